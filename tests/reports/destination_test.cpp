/*
 * Checks how a chosen report destination becomes a port, a file, a screen view or a refusal, and
 * how the temporary file behind a screen view gets its name. The first test works from a table
 * with a made-up port test. The others run in a folder that the fixture makes and deletes, with
 * files, links, pipes and device nodes planted in it. The store's data folder is set outside the
 * fixture's care, so a test that sets it also sets it back before it ends.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <cctype>
#include <iterator>
#include <map>
#include <set>

#include "core/globals.h"
#include "reports/destination/destination.h"
#include "store/file_names.h"

namespace vtl::reports {
namespace {

namespace fs = std::filesystem;
using Kind = Destination::Kind;

TEST(Destination, ChoicesResolveAsTabled) {
  std::set<std::string> ready{"LPT1", "LPT2"};
  std::vector<std::string> asked;
  // Records each name exactly as it was passed and upper-cases only the copy used for the look-up.
  // So lpt1 is found ready, while the table can still require that it was asked for as typed.
  const PortReady test = [&](std::string_view p) {
    asked.emplace_back(p);
    std::string up(p);
    for (char& ch : up) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return ready.contains(up);
  };
  // 41 characters, which must come back uncut in both device and view.
  const std::string long_name = "/tmp/a-report-name-longer-than-thirty.txt";
  // An empty asked means the port test must not be called: COM2 is a port without any question,
  // and COMX is a plain file. LPT2.TXT is asked about as LPT2, yet device keeps the name as typed.
  const struct {
    std::string chosen;
    Kind kind;
    std::string device, view, asked;
  } cases[] = {
      {"LPT1", Kind::port, "LPT1", "", "LPT1"},
      {"LPT3", Kind::not_ready, "LPT3", "", "LPT3"},
      {"COM2", Kind::port, "COM2", "", ""},
      {"report.txt", Kind::file, "report.txt", "report.txt", ""},
      {"", Kind::file, "", "", ""},
      {"LPT2.TXT", Kind::port, "LPT2.TXT", "", "LPT2"},
      {"lpt1", Kind::port, "lpt1", "", "lpt1"},
      {long_name, Kind::file, long_name, long_name, ""},
      {"CANCEL  ", Kind::cancel, "", "", ""},
      {"COMX", Kind::file, "COMX", "COMX", ""},
  };
  for (const auto& c : cases) {
    asked.clear();
    const Destination d = resolve_destination(c.chosen, test);
    EXPECT_EQ(d.kind, c.kind) << c.chosen;
    EXPECT_EQ(d.device, c.device) << c.chosen;
    EXPECT_EQ(d.view, c.view) << c.chosen;
    // Comparing whole lists also catches a port that is asked about twice.
    EXPECT_EQ(asked, c.asked.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.asked}) << c.chosen;
    EXPECT_TRUE(d.tmpname.empty()) << c.chosen;
  }
}

// Gives each test an empty tmp folder inside a folder named after the process, so test programs
// running side by side do not meet. Tests of one process use the same path in turn, which is why
// SetUp clears it first.
class TemporaryName : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vtl-tmpname-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "tmp");
  }
  void TearDown() override { fs::remove_all(dir_); }
  void touch(const std::string& name) { std::ofstream(dir_ / "tmp" / name) << "x"; }
  fs::path dir_;
};

// A file name that leads to a data, key or memo file of the data folder
// (open or not, by any path) is refused: the report would replace it.
TEST_F(TemporaryName, DataFilesAreNoDestination) {
  const fs::path data = dir_ / "tmp";
  touch("MEDPERSO.DAT");
  touch("MEDHISTO.K02");
  touch("notes.txt");
  store::set_data_directory(data.string());
  const PortReady any = [](std::string_view) { return true; };
  // The second path goes through "." so that a plain comparison of spellings with the data folder
  // would miss it.
  for (const fs::path& name : {data / "MEDPERSO.DAT", data / "." / "MEDHISTO.K02"}) {
    const Destination d = resolve_destination(name.string(), any);
    EXPECT_EQ(d.kind, Kind::data_file) << name;
    EXPECT_FALSE(d.error.empty()) << name;
  }
  EXPECT_EQ(resolve_destination((data / "notes.txt").string(), any).kind, Kind::file);
  EXPECT_EQ(resolve_destination((data / "MEDCATEG.DAT").string(), any).kind, Kind::file) << "not there: a new file";
  store::set_data_directory("");
}

// The names the destination screen refuses, each with its reason, made in
// the test's own folder: every kind of thing that is not a writable file.
TEST_F(TemporaryName, FileNamesThatCannotBeWrittenAreRefusedWithTheReason) {
  const fs::path d = dir_ / "tmp";
  touch("plain.txt");
  touch("MEDHISTO.DAT");
  fs::create_symlink(d / "plain.txt", d / "link.txt");
  fs::create_symlink(d / "nowhere.txt", d / "dangling.txt");
  ASSERT_EQ(::mkfifo((d / "fifo").c_str(), 0600), 0);
  // Making a device node needs privileges, so the result is kept and the check on it below is left
  // out where the call fails.
  const bool device = ::mknod((d / "null").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;  // root only
  // Set after the last ASSERT, which would leave the test early and skip the reset at the end.
  store::set_data_directory(d.string());
  const struct {
    std::string name;
    std::string why;  // empty: taken
  } cases[] = {
      {(d / "plain.txt").string(), ""},
      {(d / "new.txt").string(), ""},
      {"LPT2", ""},
      {"SCREEN", ""},
      {"", "no file name was typed"},
      {"   ", "no file name was typed"},
      {(d / "MEDHISTO.DAT").string(), "it is the data file MEDHISTO.DAT"},
      {(d / "link.txt").string(), "it is a symbolic link"},
      {(d / "dangling.txt").string(), "it is a symbolic link"},
      {(d / "fifo").string(), "it is a device or a pipe, not a file"},
      {d.string(), "it is a folder"},
      {(d / "no" / "r.txt").string(), "its folder does not exist"},
      {(d / "plain.txt" / "r.txt").string(), "its folder is not a folder"},
  };
  for (const auto& c : cases) {
    const std::string why = destination_refusal(c.name);
    // A match at position 0 is a prefix test, so a reason may go on with further detail. An empty
    // prefix matches any text, so the next check is what proves that an accepted name gives no
    // reason.
    EXPECT_EQ(why.rfind(c.why, 0), 0u) << "\"" << c.name << "\": " << why;
    EXPECT_EQ(why.empty(), c.why.empty()) << c.name << ": " << why;
  }
  if (device) {
    EXPECT_EQ(file_refusal((d / "null").string()), "it is a device or a pipe, not a file");
  }
  EXPECT_FALSE(fs::exists(d / "nowhere.txt")) << "the check makes nothing";
  EXPECT_FALSE(fs::exists(d / "new.txt"));
  store::set_data_directory("");
}

// The lowest free number is taken, not the one after the highest: with 1 and 3 present the answer
// is 2. That case also shows that a slash and blanks after the folder name are dropped.
TEST_F(TemporaryName, FirstFreeNameInTheFolderItIsWrittenTo) {
  const std::string tmp = (dir_ / "tmp").string();
  const struct {
    std::vector<std::string> present;
    std::string dir;  // VTLTMP as set
    std::string want;
  } cases[] = {
      {{}, tmp, tmp + "/RPT00001.$$$"},
      {{"RPT00001.$$$", "RPT00002.$$$"}, tmp, tmp + "/RPT00003.$$$"},
      {{"RPT00001.$$$", "RPT00003.$$$"}, tmp + "/  ", tmp + "/RPT00002.$$$"},
  };
  for (const auto& c : cases) {
    // Clears what the previous case planted and created, since either would shift the number
    // expected here.
    for (const auto& p : fs::directory_iterator(dir_ / "tmp")) fs::remove(p.path());
    for (const auto& p : c.present) touch(p);
    TemporaryFile t = create_temporary_file(c.dir);
    EXPECT_EQ(t.name, c.want) << t.error;
    EXPECT_TRUE(t.output);
  }
}

TEST_F(TemporaryName, ScreenOutputIsCreatedNewAndLinksAreNeverFollowed) {
  const std::string tmp = (dir_ / "tmp").string();
  // A link to a file, a dangling link, a FIFO and a device node (made here)
  // at the first names: each left as it is, the next name taken.
  { std::ofstream(dir_ / "existing") << "not a report\n"; }
  fs::create_symlink(dir_ / "existing", dir_ / "tmp" / "RPT00001.$$$");
  fs::create_symlink(dir_ / "victim", dir_ / "tmp" / "RPT00002.$$$");
  ASSERT_EQ(::mkfifo((dir_ / "tmp" / "RPT00003.$$$").c_str(), 0600), 0);
  const bool node = ::mknod((dir_ / "tmp" / "RPT00004.$$$").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
  // Without the node a plain file holds the fourth name, so the first free one is RPT00005 either
  // way.
  if (!node) touch("RPT00004.$$$");
  std::map<std::string, std::string> planted;
  for (const auto& e : fs::directory_iterator(dir_ / "tmp")) {
    struct stat st {};
    ::lstat(e.path().c_str(), &st);
    // lstat describes a link itself and not its target. Inode and mode together show a node that
    // was replaced or changed its type, even under the same name.
    planted[e.path().filename().string()] = std::to_string(st.st_ino) + " " + std::to_string(st.st_mode);
  }
  Destination d = resolve_destination("SCREEN", [](std::string_view) { return true; }, tmp);
  ASSERT_EQ(d.kind, Kind::screen) << d.error;
  EXPECT_EQ(d.tmpname, tmp + "/RPT00005.$$$");
  EXPECT_EQ(d.device, d.tmpname);
  EXPECT_EQ(d.view, d.tmpname);
  ASSERT_TRUE(d.output);
  EXPECT_FALSE(fs::exists(dir_ / "victim"));
  // Owner read and write only, 0600: other users cannot read a report waiting to be viewed.
  EXPECT_EQ(fs::status(d.tmpname).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // The output is let go first, so nothing is still writing through it when end_destination
  // removes the file.
  d.output.reset();
  end_destination(d);
  EXPECT_FALSE(fs::exists(d.tmpname)) << "removed when the report is done";
  EXPECT_EQ(std::string(app::rptdest.trimmed()), "SCREEN") << "the removed name is not offered again";
  std::map<std::string, std::string> left;
  for (const auto& e : fs::directory_iterator(dir_ / "tmp")) {
    struct stat st {};
    ::lstat(e.path().c_str(), &st);
    left[e.path().filename().string()] = std::to_string(st.st_ino) + " " + std::to_string(st.st_mode);
  }
  // Equal maps mean that no planted entry was lost or replaced and that no extra file stayed
  // behind.
  EXPECT_EQ(left, planted);
  std::ifstream existing(dir_ / "existing");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(existing), {}), "not a report\n");

  // A folder that cannot be written to is told, not replaced by another.
  Destination bad = resolve_destination("SCREEN", [](std::string_view) { return true; }, (dir_ / "missing").string());
  EXPECT_EQ(bad.kind, Kind::no_temporary);
  EXPECT_NE(bad.error.find("missing"), std::string::npos) << bad.error;
  // A name the destination variable cannot hold is refused.
  const fs::path deep = dir_ / std::string(60, 'd');
  fs::create_directories(deep);
  Destination wide = resolve_destination("SCREEN", [](std::string_view) { return true; }, deep.string());
  EXPECT_EQ(wide.kind, Kind::no_temporary);
  EXPECT_TRUE(fs::is_empty(deep)) << "the file made for the name is removed again";
}

}  // namespace
}  // namespace vtl::reports
