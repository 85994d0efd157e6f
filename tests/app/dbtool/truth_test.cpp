// The data tool tells the truth about what it could and could not do:
// repair says what it could not mend (status 1) instead of calling the
// files sound; verify that could not open a file says so (status 2) and
// names the real cause (another program, no permission, no regular file, a
// missing memo file); backup --wait waits only for a program that holds
// the files, not for a file this user may never read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include "app/dbtool/commands.h"
#include "runtime/fs/file_services.h"

namespace vtl::dbtool {
namespace {

namespace fs = std::filesystem;

class Truth : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("vtl-truth-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "d");
    load("MEDCATEGORY", R"({"MCF:MEDCAT":"Dental"})" "\n" R"({"MCF:MEDCAT":"Eye"})" "\n");
    load("MEDPERSON", R"({"MPF:LASTNAME":"Smith","MPF:FIRSTNAME":"Anna","MPF:PERSONID":"00001","MPF:MEDNOTE":"a note"})" "\n");
  }
  void TearDown() override { fs::remove_all(root_); }
  std::string dir() const { return (root_ / "d").string(); }
  void load(const char* file, const std::string& rows) {
    std::istringstream in(rows);
    std::ostringstream o, e;
    ASSERT_EQ(load_command(dir(), file, Format::Jsonl, in, o, e), kExitOk) << e.str();
  }
  void patch(const char* name, std::uint64_t at, std::uint8_t byte) {
    std::fstream f(root_ / "d" / name, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(at));
    f.put(static_cast<char>(byte));
  }
  int run(const std::function<int(std::ostream&, std::ostream&)>& command) {
    std::ostringstream o, e;
    const int status = command(o, e);
    out = o.str() + e.str();
    return status;
  }
  int verify() {
    return run([&](std::ostream& o, std::ostream& e) { return verify_command(dir(), o, e); });
  }
  int repair(const char* file) {
    return run([&](std::ostream& o, std::ostream& e) { return repair_command(dir(), file, o, e); });
  }
  // Runs the command in a child process as the user nobody, who may not
  // read the files (they are their owner's alone); its status and output.
  int as_nobody(const std::function<int(std::ostream&, std::ostream&)>& command) {
    // Where the child may write what it said.
    fs::create_directories(root_ / "out");
    fs::permissions(root_ / "out", fs::perms::all);
    const fs::path said = root_ / "out" / "said.txt";
    fs::permissions(root_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec |
                               fs::perms::group_read | fs::perms::others_read);
    fs::permissions(root_ / "d", fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec |
                                     fs::perms::group_read | fs::perms::others_read);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::alarm(20);  // a wait that never ends fails the test instead of hanging it
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(99);
      std::ostringstream o, e;
      const int status = command(o, e);
      std::ofstream(said) << o.str() << e.str();
      ::_exit(status);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::ifstream in(said);
    out = std::string(std::istreambuf_iterator<char>(in), {});
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
  }
  fs::path root_;
  std::string out;
};

// A repair that cannot make verify pass says what is left, with status 1;
// what a stopped program left (its lock) is mended and called so.
TEST_F(Truth, RepairSaysWhatItCouldNotMend) {
  struct Case {
    const char* name;
    std::uint64_t at;  // in MEDCATEG.DAT
    std::uint8_t byte;
    int status;
    const char* said;
  } cases[] = {
      {"the record name", 37, 'X', kExitFound, "not mended: MEDCATEG.DAT: header record name"},
      {"the memo width", 69, 1, kExitFound, "the repair could not mend 1 problem"},
      {"a lock in the reserved dword", 71, 7, kExitOk, "repaired MEDCATEG.DAT: the header's reserved dword 7 cleared"},
      {"a lock bit", 2, 0x81, kExitOk, "repaired MEDCATEG.DAT: the header's lock bit cleared"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path data = root_ / "d" / "MEDCATEG.DAT";
    const fs::path saved = root_ / "saved.dat";
    fs::copy_file(data, saved, fs::copy_options::overwrite_existing);
    patch("MEDCATEG.DAT", c.at, c.byte);
    EXPECT_EQ(verify(), kExitFound) << out;
    EXPECT_EQ(repair("MEDCATEGORY"), c.status) << out;
    EXPECT_NE(out.find(c.said), std::string::npos) << out;
    if (c.status == kExitFound) {
      EXPECT_EQ(out.find("needed no repair"), std::string::npos) << out;
    } else {
      EXPECT_EQ(verify(), kExitOk) << out;
    }
    fs::copy_file(saved, data, fs::copy_options::overwrite_existing);
  }
}

// Verify names why it could not look at a file, with status 2, and calls
// a missing memo file missing.
TEST_F(Truth, VerifyNamesWhatItCouldNotCheckAndWhy) {
  const fs::path key = root_ / "d" / "MEDCATEG.K01";
  fs::rename(key, root_ / "k01");
  ASSERT_EQ(::mkfifo(key.c_str(), 0600), 0);
  EXPECT_EQ(verify(), kExitFailed) << out;
  EXPECT_NE(out.find("could not check MEDCATEG.K01"), std::string::npos) << out;
  EXPECT_NE(out.find("MEDCATEG.K01 is not a regular file"), std::string::npos) << out;
  EXPECT_NE(out.find("MEDPERSON: no problems"), std::string::npos) << "the other files are checked: " << out;
  fs::remove(key);
  fs::rename(root_ / "k01", key);
  ASSERT_EQ(verify(), kExitOk) << out;

  fs::rename(root_ / "d" / "MEDPERSO.MEM", root_ / "mem");
  EXPECT_EQ(verify(), kExitFound) << out;
  EXPECT_NE(out.find("MEDPERSO.MEM: missing"), std::string::npos) << out;
  EXPECT_EQ(out.find("header"), std::string::npos) << "the header is not to blame: " << out;
  fs::rename(root_ / "mem", root_ / "d" / "MEDPERSO.MEM");

  if (::geteuid() != 0) GTEST_SKIP() << "the permission cases need a second user";
  EXPECT_EQ(as_nobody([&](std::ostream& o, std::ostream& e) { return verify_command(dir(), o, e); }), kExitFailed)
      << out;
  EXPECT_NE(out.find("permission denied: this user may not read " + dir() + "/MEDCATEG.DAT"), std::string::npos)
      << out;
  EXPECT_EQ(out.find("another program"), std::string::npos) << out;
}

// --wait waits for a program that holds the files; a user who may not read
// them is told so at once instead of waiting for ever.
TEST_F(Truth, BackupWaitsOnlyForAProgramThatHoldsTheFiles) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs a second user";
  fs::create_directories(root_ / "out");
  fs::permissions(root_ / "out", fs::perms::all);
  const std::string archive = (root_ / "out" / "b.tgz").string();  // where nobody may write
  BackupOptions wait;
  wait.wait = true;
  EXPECT_EQ(as_nobody([&](std::ostream& o, std::ostream& e) { return backup_command(dir(), archive, wait, o, e); }),
            kExitFailed)
      << out;
  EXPECT_NE(out.find("permission denied: this user may not read " + dir() + "/MEDCATEG.DAT"), std::string::npos)
      << out;
  EXPECT_EQ(out.find("waiting"), std::string::npos) << out;
}

}  // namespace
}  // namespace vtl::dbtool
