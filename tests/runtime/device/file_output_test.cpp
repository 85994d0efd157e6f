// Files written for the user: beside their name and renamed into place when
// complete, a FIFO or a device node written through, a link refused; the
// work file of a killed run removed by the next writer.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>

#include "runtime/device/output.h"
#include "runtime/device/replacing_file.h"

namespace vtl::rt::device {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void spit(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// A reader still waiting in its open of the FIFO at `p` let go by a writer
// that writes nothing, so that a test never waits for ever when the writer
// it expected did not come. The open fails until the reader is waiting; ten
// seconds at most.
void release_reader(const fs::path& p) {
  for (int i = 0; i < 1000; ++i) {
    const int fd = ::open(p.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      ::close(fd);
      return;
    }
    ::usleep(10000);
  }
}

std::vector<std::string> names(const fs::path& dir) {
  std::vector<std::string> v;
  for (const auto& e : fs::directory_iterator(dir)) v.push_back(e.path().filename().string());
  std::sort(v.begin(), v.end());
  return v;
}

class FileOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vtl-output-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "out");
    spit(dir_ / "victim.txt", "not yours\n");
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(FileOutput, ARegularFileKeepsItsOldContentUntilTheNewIsComplete) {
  const fs::path name = dir_ / "out" / "report.txt";
  spit(name, "yesterday\n");
  ::chmod(name.c_str(), 0640);
  std::string error;
  {
    auto out = open_file(name.string(), error);
    ASSERT_TRUE(out) << error;
    ASSERT_TRUE(out->write("half of"));
    EXPECT_EQ(slurp(name), "yesterday\n");
    // Destroyed without close(): a run that failed or was stopped.
  }
  EXPECT_EQ(slurp(name), "yesterday\n");
  EXPECT_EQ(names(dir_ / "out"), std::vector<std::string>{"report.txt"});

  auto out = open_file(name.string(), error);
  ASSERT_TRUE(out) << error;
  ASSERT_TRUE(out->write("today\r\n"));
  EXPECT_EQ(slurp(name), "yesterday\n");
  ASSERT_TRUE(out->close()) << out->error();
  EXPECT_EQ(slurp(name), "today\r\n");
  struct stat st {};
  ASSERT_EQ(::stat(name.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "a replaced file keeps its mode";
  EXPECT_EQ(names(dir_ / "out"), std::vector<std::string>{"report.txt"});

  const fs::path fresh = dir_ / "out" / "new.txt";
  auto made = open_file(fresh.string(), error);
  ASSERT_TRUE(made && made->write("x") && made->close()) << error;
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "a new file is its owner's alone";
}

// Whatever stands at the name: the link's target is never written, a link
// or node is never replaced, and nothing is left beside the name.
TEST_F(FileOutput, LinksAreRefusedAndNodesWrittenThrough) {
  const fs::path at = dir_ / "out" / "report.txt";
  struct Case {
    const char* what;
    std::function<bool()> make;  // false: cannot be made here (skipped)
    bool written;                // the bytes go through
  };
  const Case cases[] = {
      {"link to a file", [&] { return ::symlink((dir_ / "victim.txt").c_str(), at.c_str()) == 0; }, false},
      {"dangling link", [&] { return ::symlink((dir_ / "none.txt").c_str(), at.c_str()) == 0; }, false},
      {"folder", [&] { return ::mkdir(at.c_str(), 0700) == 0; }, false},
      {"FIFO", [&] { return ::mkfifo(at.c_str(), 0600) == 0; }, true},
      // The null device's numbers, made in the test's own folder.
      {"device node", [&] { return ::mknod(at.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(at);
    if (!c.make()) {
      std::cerr << "skipped (cannot be made here): " << c.what << '\n';
      continue;
    }
    struct stat before {};
    ASSERT_EQ(::lstat(at.c_str(), &before), 0);
    std::future<std::string> reader;
    if (S_ISFIFO(before.st_mode)) reader = std::async(std::launch::async, [&] { return slurp(at); });
    std::string error;
    auto out = open_file(at.string(), error);
    EXPECT_EQ(bool(out), c.written) << error;
    if (out) {
      EXPECT_TRUE(out->write("report\r\n"));
      EXPECT_TRUE(out->close()) << out->error();
    } else {
      EXPECT_NE(error.find("report.txt"), std::string::npos) << error;
      if (reader.valid()) release_reader(at);
    }
    if (reader.valid()) {
      EXPECT_EQ(reader.get(), "report\r\n");
    }
    struct stat after {};
    ASSERT_EQ(::lstat(at.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the node was replaced";
    EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
    EXPECT_EQ(slurp(dir_ / "victim.txt"), "not yours\n");
    EXPECT_FALSE(fs::exists(dir_ / "none.txt"));
    EXPECT_EQ(names(dir_ / "out"), std::vector<std::string>{"report.txt"});
  }
}

TEST_F(FileOutput, AWorkFileNoWriterHoldsIsRemovedByTheNext) {
  const fs::path name = dir_ / "out" / "b.tgz";
  spit(dir_ / "out" / "b.tgz.tmp-AbC123", "left by a killed run");
  spit(dir_ / "out" / "b.tgz.tmp-held99", "being written");
  spit(dir_ / "out" / "b.tgz.tmp-notours", "no work file of ours (7 letters)");
  ::symlink((dir_ / "victim.txt").c_str(), (dir_ / "out" / "b.tgz.tmp-linked").c_str());
  const int held = ::open((dir_ / "out" / "b.tgz.tmp-held99").c_str(), O_RDONLY);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  // A lock of another open file description: as another writer's.
  std::string error;
  auto work = ReplacingFile::create(name.string(), error);
  ASSERT_TRUE(work) << error;
  const std::string own = fs::path(work->work_path()).filename().string();
  std::vector<std::string> expected = {"b.tgz.tmp-held99", "b.tgz.tmp-linked", "b.tgz.tmp-notours", own};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names(dir_ / "out"), expected);
  // And its own work file is not taken by a second writer's sweep.
  auto second = ReplacingFile::create(name.string(), error);
  ASSERT_TRUE(second) << error;
  EXPECT_TRUE(fs::exists(work->work_path()));
  ASSERT_TRUE(::write(work->fd(), "A", 1) == 1);
  ASSERT_TRUE(work->commit(error)) << error;
  EXPECT_EQ(slurp(name), "A");
  second.reset();
  ::close(held);
  EXPECT_EQ(slurp(dir_ / "victim.txt"), "not yours\n");
}

}  // namespace
}  // namespace vtl::rt::device
