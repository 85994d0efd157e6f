/*
 * Exercises the search for a program file and the reading of its bytes on real directories. The
 * fixture builds a new root with three subdirectories for each test and removes it afterwards, so
 * files written by one test cannot satisfy another.
 */
#include "runtime/program/program_files.h"

#include <stdlib.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vtl::rt {
namespace {

class ProgramFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = ::testing::TempDir() + "vtl_program_files_XXXXXX";
    // mkdtemp replaces the X's in place, so root_ is taken from the buffer only after the call.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    for (const char* d : {"a", "b", "c"}) std::filesystem::create_directories(root_ / d);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  void write(const std::filesystem::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
  }
  std::filesystem::path root_;
};

TEST_F(ProgramFiles, TheFirstRegularFileInTheDirectoriesIsFound) {
  // The empty entry must be passed over without ending the search: b and c come after it.
  const std::vector<std::filesystem::path> dirs{root_ / "a", {}, root_ / "b", root_ / "c"};
  EXPECT_FALSE(find_program_file("VTL.HLP", dirs));
  write(root_ / "c" / "VTL.HLP", "c");
  EXPECT_EQ(find_program_file("VTL.HLP", dirs), root_ / "c" / "VTL.HLP");
  write(root_ / "b" / "VTL.HLP", "b");
  EXPECT_EQ(find_program_file("VTL.HLP", dirs), root_ / "b" / "VTL.HLP");
  // A directory of that name is not the file.
  std::filesystem::create_directories(root_ / "a" / "VTL.HLP");
  EXPECT_EQ(find_program_file("VTL.HLP", dirs), root_ / "b" / "VTL.HLP");
}

TEST_F(ProgramFiles, ReadGivesEveryByteOrNamesThePath) {
  std::string error;
  EXPECT_FALSE(read_program_file(root_ / "missing", error));
  EXPECT_EQ(error, (root_ / "missing").string() + ": cannot be read");
  // The length is given because the text holds a NUL; without it the string would stop after six
  // bytes.
  const std::string bytes("line\r\n\0\xFF\f", 9);
  write(root_ / "a" / "x", bytes);
  EXPECT_EQ(read_program_file(root_ / "a" / "x", error), bytes);
}

}  // namespace
}  // namespace vtl::rt
