// Key rebuilds and writes of the data tool at names that are not the
// files themselves: a symbolic link (to a file of the user's, or leading
// nowhere), a FIFO or a device node made in the test's own folder is
// refused with a message that names it, and nothing behind it changes; a
// hard link keeps its bytes, because a key file is made new and renamed
// into place. The folder itself may be a link.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <sstream>

#include "app/dbtool/commands.h"

namespace vtl::dbtool {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

enum class At { Link, Dangling, Fifo, Node, HardLink };

class Links : public ::testing::TestWithParam<At> {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("vtl-links-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "d");
    std::ofstream(root_ / "victim.txt") << "the user's own file\n";
    std::istringstream in(R"({"MHF:PERSONID":"00001","MHF:MEDCATEGORY":"Eye","MHF:WHAT":"x"})" "\n");
    std::ostringstream o, e;
    ASSERT_EQ(load_command(dir(), "MEDHISTORY", Format::Jsonl, in, o, e), kExitOk) << e.str();
  }
  void TearDown() override { fs::remove_all(root_); }
  std::string dir() const { return (root_ / "d").string(); }

  // Puts the planted thing at the name; false when this machine cannot
  // make it (a device node needs root).
  bool plant(const fs::path& name) {
    fs::remove(name);
    switch (GetParam()) {
      case At::Link:
        fs::create_symlink(root_ / "victim.txt", name);
        return true;
      case At::Dangling:
        fs::create_symlink(root_ / "nowhere.txt", name);
        return true;
      case At::Fifo:
        return ::mkfifo(name.c_str(), 0600) == 0;
      case At::Node:
        return ::mknod(name.c_str(), S_IFCHR | 0600, ::makedev(1, 3)) == 0;
      case At::HardLink:
        fs::create_hard_link(root_ / "victim.txt", name);
        return true;
    }
    return false;
  }
  fs::path root_;
};

TEST_P(Links, RebuildRepairAndLoadNeverWriteThroughTheName) {
  const At at = GetParam();
  struct Step {
    const char* what;
    const char* name;  // where the thing is planted
    std::function<int(std::ostream&, std::ostream&)> run;
  } steps[] = {
      {"rebuild", "MEDHISTO.K02", [&](std::ostream& o, std::ostream& e) { return rebuild_command(dir(), "MEDHISTORY", o, e); }},
      {"repair", "MEDHISTO.K03", [&](std::ostream& o, std::ostream& e) { return repair_command(dir(), "MEDHISTORY", o, e); }},
      {"load", "MEDHISTO.DAT",
       [&](std::ostream& o, std::ostream& e) {
         std::istringstream in(R"({"MHF:PERSONID":"00002","MHF:MEDCATEGORY":"Eye","MHF:WHAT":"y"})" "\n");
         return load_command(dir(), "MEDHISTORY", Format::Jsonl, in, o, e);
       }},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    const fs::path name = root_ / "d" / s.name;
    const std::string saved = slurp(name);
    if (!plant(name)) GTEST_SKIP() << "cannot make the node here";
    struct stat before {};
    ASSERT_EQ(::lstat(name.c_str(), &before), 0);
    std::ostringstream o, e;
    const int status = s.run(o, e);
    EXPECT_EQ(slurp(root_ / "victim.txt"), "the user's own file\n") << "written through " << s.name;
    EXPECT_FALSE(fs::exists(root_ / "nowhere.txt")) << "the dangling link's target was made";
    if (at == At::HardLink) {
      if (std::string(s.what) != "load") {
        EXPECT_EQ(status, kExitOk) << e.str();
        struct stat after {};
        ASSERT_EQ(::lstat(name.c_str(), &after), 0);
        EXPECT_NE(after.st_ino, before.st_ino) << "the key file was made new";
      }
    } else {
      EXPECT_EQ(status, kExitFailed) << o.str();
      EXPECT_NE(e.str().find(s.name), std::string::npos) << "the message names the file: " << e.str();
      EXPECT_EQ(e.str().find("another program"), std::string::npos) << e.str();
      struct stat after {};
      ASSERT_EQ(::lstat(name.c_str(), &after), 0);
      EXPECT_EQ(after.st_mode, before.st_mode) << "the name is still what was planted";
    }
    // The file itself back for the next step.
    fs::remove(name);
    std::ofstream(name, std::ios::binary) << saved;
    if (std::string(s.name) != "MEDHISTO.DAT") {
      std::ostringstream o2, e2;
      ASSERT_EQ(rebuild_command(dir(), "MEDHISTORY", o2, e2), kExitOk) << e2.str();
    }
  }
}

std::string planted_name(const ::testing::TestParamInfo<At>& info) {
  static const char* const names[] = {"Link", "Dangling", "Fifo", "Node", "HardLink"};
  return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Planted, Links,
                         ::testing::Values(At::Link, At::Dangling, At::Fifo, At::Node, At::HardLink),
                         planted_name);

// The folder may be a link: the files in it are rebuilt as usual.
TEST(LinkedFolder, RebuildsThroughALinkToTheFolder) {
  const fs::path root = fs::temp_directory_path() / ("vtl-linked-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "d");
  fs::create_directory_symlink(root / "d", root / "link");
  std::istringstream in(R"({"MHF:PERSONID":"00001","MHF:MEDCATEGORY":"Eye","MHF:WHAT":"x"})" "\n");
  std::ostringstream o, e;
  ASSERT_EQ(load_command((root / "link").string(), "MEDHISTORY", Format::Jsonl, in, o, e), kExitOk) << e.str();
  EXPECT_EQ(rebuild_command((root / "link").string(), "MEDHISTORY", o, e), kExitOk) << e.str();
  EXPECT_EQ(verify_command((root / "link").string(), o, e), kExitOk) << o.str() << e.str();
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(root / "d" / "MEDHISTO.K02")));
  fs::remove_all(root);
}

}  // namespace
}  // namespace vtl::dbtool
