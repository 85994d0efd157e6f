/*
 * Checks how a declaration's label becomes the path of its data file and how the names of the key,
 * index, memo and work files follow from that path. Results carry either a path or an error code,
 * and a refused label must leave the path empty. The data directory is state shared by the whole
 * process, so the test that sets it also puts it back.
 */
#include "store/file_names.h"

#include <gtest/gtest.h>

#include <string>

namespace vtl::store {
namespace {

// Trailing blanks are dropped, and the last path component is cut to eight characters of name and
// three of extension, with .DAT supplied when it has none: NAME.TEXT gives NAME.TEX. Directory and
// letter case are kept.
TEST(DataFileName, DerivesFromTheLabel) {
  struct Case {
    std::string_view label;
    std::string_view path;
  };
  const Case cases[] = {
      {"MEDHISTORY", "MEDHISTO.DAT"},
      {"MEDCATEGORY", "MEDCATEG.DAT"},
      {"MEDPERSON", "MEDPERSO.DAT"},
      {"MEDHISTORY    ", "MEDHISTO.DAT"},
      {"SHORT", "SHORT.DAT"},
      {"EXACTLY8", "EXACTLY8.DAT"},
      {"NAME.TEXT", "NAME.TEX"},
      {"LONGFILENAME.X", "LONGFILE.X"},
      {"data/MEDHISTORY", "data/MEDHISTO.DAT"},
      {"dir.v2/NAME", "dir.v2/NAME.DAT"},  // a dot in the directory is no extension
      {"/abs/x/Name.db", "/abs/x/Name.db"},
  };
  for (const Case& c : cases) {
    const FileNameResult r = derive_data_file_name(c.label);
    ASSERT_TRUE(r.ok()) << "'" << c.label << "' -> " << r.error;
    EXPECT_EQ(r.path, c.path) << "'" << c.label << "'";
  }
}

TEST(DataFileName, RefusesBadNamesWithInvalidFilename) {
  const std::string long79(79, 'A');
  const std::string long80(80, 'A');
  EXPECT_TRUE(derive_data_file_name(long79).ok());
  EXPECT_TRUE(derive_data_file_name(long79 + "     ").ok());  // length counted after the blanks go
  // The refusals cover 80 characters left after trimming, an empty name part and an embedded NUL.
  // The count of 3 keeps that NUL in the string, which would otherwise end at A.
  const std::string bad[] = {long80, long80 + " ", "", "    ", "dir/", ".DAT",
                             std::string("A\0B", 3)};
  for (const std::string& label : bad) {
    const FileNameResult r = derive_data_file_name(label);
    EXPECT_EQ(r.error, err::kInvalidFilename) << "'" << label << "' (" << label.size() << ")";
    EXPECT_TRUE(r.path.empty());
  }
}

// The two digits are n / 36 and n % 36: 36 gives 10, and 1295 = 35 * 36 + 35 gives ZZ, the largest
// number two digits can hold.
TEST(CompanionNames, KeyAndIndexExtensionsCountInBase36) {
  const std::pair<unsigned, std::string_view> keys[] = {
      {1, ".K01"}, {9, ".K09"}, {10, ".K0A"}, {35, ".K0Z"}, {36, ".K10"}, {37, ".K11"}, {1295, ".KZZ"},
  };
  for (const auto& [n, ext] : keys) EXPECT_EQ(key_extension(n), ext) << n;
  EXPECT_EQ(index_extension(1), ".I01");
  EXPECT_EQ(index_extension(36), ".I10");
}

TEST(CompanionNames, ReplaceOnlyTheExtension) {
  EXPECT_EQ(memo_file_name("MEDPERSO.DAT"), "MEDPERSO.MEM");
  EXPECT_EQ(key_file_name("MEDHISTO.DAT", 3), "MEDHISTO.K03");
  EXPECT_EQ(key_file_name("data/MEDHISTO.DAT", 1), "data/MEDHISTO.K01");
  EXPECT_EQ(index_file_name("MEDHISTO.DAT", 2), "MEDHISTO.I02");
  for (std::string_view ext : {".BLD", ".T00", ".M00", ".LOG"})
    EXPECT_EQ(with_extension("d.x/MEDCATEG.DAT", ext), "d.x/MEDCATEG" + std::string(ext));
  EXPECT_EQ(with_extension("d.x/NOEXT", ".LOG"), "d.x/NOEXT.LOG");
}

TEST(DataDirectory, JoinsDirectoryAndName) {
  EXPECT_EQ(join_directory("", "A.DAT"), "A.DAT");
  EXPECT_EQ(join_directory("data", "A.DAT"), "data/A.DAT");
  EXPECT_EQ(join_directory("data/", "A.DAT"), "data/A.DAT");
  EXPECT_EQ(join_directory("data", "/abs/A.DAT"), "/abs/A.DAT");
}

TEST(DataDirectory, DeclarationPathUsesLabelMarkersAndDirectory) {
  // The escape is the single byte 10, the length of MEDHISTORY, because M is no hex digit and ends
  // it. The characters after those ten must be ignored.
  char prefixed[] = "\x0AMEDHISTORYjunk";
  FileDeclaration d{};
  d.label = "MEDPERSON";
  d.label_length = 9;
  EXPECT_EQ(data_file_path(d).path, "MEDPERSO.DAT");
  d.label_length = 3;  // only the first three characters are the label
  EXPECT_EQ(data_file_path(d).path, "MED.DAT");
  d.label_length = kLabelNulTerminated;
  EXPECT_EQ(data_file_path(d).path, "MEDPERSO.DAT");
  d.label = prefixed;
  d.label_length = kLabelLengthPrefixed;
  EXPECT_EQ(data_file_path(d).path, "MEDHISTO.DAT");
  for (std::int16_t bad : {std::int16_t{0}, std::int16_t{-3}}) {
    d.label_length = bad;
    EXPECT_EQ(data_file_path(d).error, err::kInvalidFieldTypeDescriptor) << bad;
  }

  set_data_directory("/tmp/vtl");
  // The loop above left a refused length behind, so the marker is set again.
  d.label_length = kLabelLengthPrefixed;
  const FileNameResult in_dir = data_file_path(d);
  set_data_directory("");
  EXPECT_EQ(in_dir.path, "/tmp/vtl/MEDHISTO.DAT");
  EXPECT_EQ(data_directory(), "");
}

}  // namespace
}  // namespace vtl::store
