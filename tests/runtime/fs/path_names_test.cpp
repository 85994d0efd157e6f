#include "runtime/fs/path_names.h"

#include <gtest/gtest.h>

#include <string>

namespace vtl::rt {
namespace {

struct Split {
  std::string path, base, directory, folder, with_mem;
};

// Each row: the path, its base name, its directory, the folder to open, and
// the path with the extension ".MEM".
const Split kSplits[] = {
    {"A.DAT", "A.DAT", "", ".", "A.MEM"},
    {"DIR/A.DAT", "A.DAT", "DIR", "DIR", "DIR/A.MEM"},
    {"/A.DAT", "A.DAT", "/", "/", "/A.MEM"},
    {"/data/sub/A", "A", "/data/sub", "/data/sub", "/data/sub/A.MEM"},
    {"DIR.X/A", "A", "DIR.X", "DIR.X", "DIR.X/A.MEM"},   // a dot in a folder is no extension
    {"DIR/A.B.C", "A.B.C", "DIR", "DIR", "DIR/A.B.MEM"},  // the last dot
    {"DIR/", "", "DIR", "DIR", "DIR/.MEM"},
    {"A\\B.DAT", "A\\B.DAT", "", ".", "A\\B.MEM"},      // a backslash is part of a name
    {"", "", "", ".", ".MEM"},
};

TEST(PathNames, SplitsAtTheLastSlash) {
  for (const Split& s : kSplits) {
    SCOPED_TRACE("path \"" + s.path + "\"");
    EXPECT_EQ(base_name(s.path), s.base);
    EXPECT_EQ(directory_of(s.path), s.directory);
    EXPECT_EQ(folder_of(s.path), s.folder);
    EXPECT_EQ(with_extension(s.path, ".MEM"), s.with_mem);
  }
}

TEST(PathNames, JoinsANameToAFolder) {
  EXPECT_EQ(join_directory("DIR", "A.DAT"), "DIR/A.DAT");
  EXPECT_EQ(join_directory("DIR/", "A.DAT"), "DIR/A.DAT");
  EXPECT_EQ(join_directory("", "A.DAT"), "A.DAT");
  EXPECT_EQ(join_directory("DIR", "/abs/A.DAT"), "/abs/A.DAT");
  // What directory_of and base_name split, join_directory puts back.
  for (const Split& s : kSplits) {
    if (s.path.empty() || s.path.back() == '/' || s.directory == "/") continue;
    EXPECT_EQ(join_directory(s.directory, s.base), s.path) << s.path;
  }
}

}  // namespace
}  // namespace vtl::rt
