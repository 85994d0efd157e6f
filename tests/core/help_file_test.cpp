/*
 * Gives short texts to HelpFile::parse and files to HelpFile::load, then looks the topics up with
 * find. On failure both return a value that tests false and leave the reason in err; load puts the
 * file's path in front of it. An unknown topic is a null pointer from find, not an error.
 */
#include "core/help_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

namespace vtl::app {
namespace {

using Lines = std::vector<std::string>;

TEST(HelpFile, ParsesTopicsTitlesAndText) {
  std::string err;
  // The sample mixes CRLF with bare LF line ends, puts two blanks before a topic name and leaves
  // the last line without an end; none of this may show in the parsed result.
  auto f = HelpFile::parse(
      "# comment before any topic\n"
      "@topic mainmenu Main Menu\r\n"
      "First line\r\n"
      "\n"
      "  indented @ not a tag\n"
      "@@topic written literally\n"
      "\n"
      "\n"
      "@topic  showmessage\n"
      "Ok closes the box.",
      err);
  ASSERT_TRUE(f) << err;
  ASSERT_EQ(f->topics().size(), 2u);
  // Look-up ignores letter case: the file spells this topic mainmenu.
  const HelpTopic* m = f->find("MAINMENU");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->title, "Main Menu");
  // The blank line inside the text stays, while the two before the next tag are dropped. A doubled
  // @ at the start of a line stands for one.
  EXPECT_EQ(m->lines, (Lines{"First line", "", "  indented @ not a tag", "@topic written literally"}));
  const HelpTopic* s = f->find("showmessage");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->title, "");
  EXPECT_EQ(s->lines, (Lines{"Ok closes the box."}));
  EXPECT_EQ(f->find("persontable"), nullptr);
  // The whole name must match; a known topic that is merely the beginning of the name asked for
  // does not count.
  EXPECT_EQ(f->find("mainmenux"), nullptr);
}

TEST(HelpFile, MalformedFilesNameTheLine) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"@topic a\nx\n@topic\n", "line 3: @topic without a topic name"},
      {"@topic a\n@topic A again\n", "line 2: topic \"A\" is defined twice"},
      {"# only comments\n", "the help file holds no @topic"},
      {"", "the help file holds no @topic"},
  };
  for (const auto& c : cases) {
    std::string err;
    EXPECT_FALSE(HelpFile::parse(c.text, err)) << c.text;
    EXPECT_EQ(err, c.error) << c.text;
  }
}

// "@topicx" is text, not a tag, and belongs to the topic before it.
TEST(HelpFile, TagNeedsASeparator) {
  std::string err;
  auto f = HelpFile::parse("@topic a\n@topicx\n", err);
  ASSERT_TRUE(f) << err;
  EXPECT_EQ(f->find("a")->lines, (Lines{"@topicx"}));
}

class HelpFileOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be an array that can be changed,
    // not a pointer to a literal.
    char tmpl[] = "/tmp/vtl_help_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  void write(const std::filesystem::path& p, const std::string& text) {
    // The unnamed stream is closed at the end of this statement, so the bytes are on disk before
    // load reads them.
    std::ofstream(p, std::ios::binary) << text;
  }
  std::filesystem::path root_;
};

TEST_F(HelpFileOnDisk, LoadReportsThePath) {
  std::string err;
  EXPECT_FALSE(HelpFile::load(root_ / "missing.hlp", err));
  EXPECT_EQ(err, (root_ / "missing.hlp").string() + ": cannot be read");

  write(root_ / "bad.hlp", "@topic\n");
  EXPECT_FALSE(HelpFile::load(root_ / "bad.hlp", err));
  EXPECT_EQ(err, (root_ / "bad.hlp").string() + ": line 1: @topic without a topic name");

  write(root_ / "good.hlp", "@topic x Title\nbody\n");
  auto f = HelpFile::load(root_ / "good.hlp", err);
  ASSERT_TRUE(f) << err;
  EXPECT_EQ(f->find("x")->lines, (Lines{"body"}));
}

// The help file shipped with the program parses and has the topics of the
// screens this module owns.
TEST(HelpFile, ShippedFileHasTheProgramsTopics) {
  std::string err;
  // This file sits at tests/core/ of the source tree.
  const auto root = std::filesystem::path(__FILE__).parent_path() / ".." / "..";
  auto f = HelpFile::load(root / "VTL.HLP", err);
  ASSERT_TRUE(f) << err;
  for (const char* topic : {"mainmenu", "showmessage"})
    EXPECT_NE(f->find(topic), nullptr) << topic;
}

}  // namespace
}  // namespace vtl::app
