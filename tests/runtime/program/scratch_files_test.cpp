// Scratch files are removed however the program ends: by their owner, by
// exit(), by SIGTERM, SIGHUP, SIGINT and SIGQUIT (after which the signal
// does what it did before), never by SIGKILL.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "runtime/program/scratch_files.h"

namespace vtl::rt {
namespace {

namespace fs = std::filesystem;

class Scratch : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vtl-scratch-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs `body` in a child that made `name` a scratch file first; the
  // child's wait status.
  int in_child(const std::string& name, const std::function<void()>& before,
               const std::function<void()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      before();
      std::ofstream(dir_ / name) << "medical data";
      // Named by a relative path from the folder: removed all the same
      // after a change of folder.
      if (::chdir(dir_.c_str()) != 0) ::_exit(90);
      static ScratchFile* kept = new ScratchFile(name);
      static_cast<void>(kept);
      if (::chdir("/") != 0) ::_exit(91);
      body();
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
  }
  fs::path dir_;
};

TEST_F(Scratch, RemovedOnEveryEndButSigkill) {
  const struct {
    const char* how;
    std::function<void()> end;
    bool removed;
    int signal;  // 0: exited
  } cases[] = {
      {"SIGTERM", [] { ::raise(SIGTERM); }, true, SIGTERM},
      {"SIGHUP", [] { ::raise(SIGHUP); }, true, SIGHUP},
      {"SIGINT", [] { ::raise(SIGINT); }, true, SIGINT},
      {"SIGQUIT", [] { ::raise(SIGQUIT); }, true, SIGQUIT},
      {"exit()", [] { std::exit(3); }, true, 0},
      {"SIGKILL", [] { ::raise(SIGKILL); }, false, SIGKILL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    const int status = in_child("RPT00001.$$$", [] {}, c.end);
    EXPECT_EQ(fs::exists(dir_ / "RPT00001.$$$"), !c.removed);
    if (c.signal != 0) {
      ASSERT_TRUE(WIFSIGNALED(status)) << status;
      EXPECT_EQ(WTERMSIG(status), c.signal);
    } else {
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 3);
    }
    fs::remove(dir_ / "RPT00001.$$$");
  }
}

// A handler installed before (the terminal's) still runs; an ignored
// signal stays ignored.
TEST_F(Scratch, TheHandlerBeforeRunsAndIgnoredSignalsStayIgnored) {
  static std::string marker;
  marker = (dir_ / "handler-ran").string();
  const int status = in_child(
      "work.tmp",
      [] {
        struct sigaction sa {};
        sa.sa_handler = [](int) {
          const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT, 0600);
          ::close(fd);
          ::_exit(7);
        };
        sigemptyset(&sa.sa_mask);
        ::sigaction(SIGHUP, &sa, nullptr);
      },
      [] { ::raise(SIGHUP); });
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 7);
  EXPECT_TRUE(fs::exists(marker));
  EXPECT_FALSE(fs::exists(dir_ / "work.tmp"));

  const int ignored = in_child("nohup.tmp", [] { ::signal(SIGHUP, SIG_IGN); }, [] {
    ::raise(SIGHUP);
    ::_exit(5);
  });
  ASSERT_TRUE(WIFEXITED(ignored)) << ignored;
  EXPECT_EQ(WEXITSTATUS(ignored), 5);
}

TEST_F(Scratch, TheOwnerRemovesOrKeeps) {
  std::ofstream(dir_ / "a") << "x";
  std::ofstream(dir_ / "b") << "x";
  const std::size_t before = scratch_files_named();
  {
    ScratchFile a((dir_ / "a").string());
    ScratchFile b((dir_ / "b").string());
    EXPECT_EQ(scratch_files_named(), before + 2);
    b.keep();
    ScratchFile moved = std::move(a);
    EXPECT_EQ(scratch_files_named(), before + 1);
  }
  EXPECT_EQ(scratch_files_named(), before);
  EXPECT_FALSE(fs::exists(dir_ / "a"));
  EXPECT_TRUE(fs::exists(dir_ / "b"));
}

}  // namespace
}  // namespace vtl::rt
