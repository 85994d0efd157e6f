// Sharing modes and region locks between two real processes: the helper
// program holds opens and locks while this process tries its own.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "runtime/fs/host_file_system.h"
#include "runtime/fs/mem_file_system.h"
#include "tests/runtime/fs/support/temp_dir.h"

#ifndef VTL_SHARE_HELPER
#error "VTL_SHARE_HELPER must name the helper program"
#endif

namespace vtl::rt {
namespace {

// The second process, driven line by line through pipes.
class Helper {
 public:
  Helper() {
    int to_child[2], from_child[2];
    if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(to_child[0], 0);
      ::dup2(from_child[1], 1);
      ::execl(VTL_SHARE_HELPER, VTL_SHARE_HELPER, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    out_ = ::fdopen(to_child[1], "w");
    in_ = ::fdopen(from_child[0], "r");
  }
  ~Helper() {
    if (out_ != nullptr) std::fclose(out_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    if (in_ != nullptr) std::fclose(in_);
  }

  // Sends one command and returns the DOS error it answered, 0xFFFF when
  // the helper did not answer.
  DosError send(const std::string& command) {
    post(command);
    return answer();
  }
  // The two halves of send, so that two helpers can be made to race.
  void post(const std::string& command) {
    std::fprintf(out_, "%s\n", command.c_str());
    std::fflush(out_);
  }
  DosError answer() {
    unsigned result = 0;
    if (std::fscanf(in_, "%u", &result) != 1) return DosError{0xFFFF};
    return DosError{static_cast<std::uint16_t>(result)};
  }
  DosError open(int id, const std::string& path, unsigned mode) {
    char buf[16];
    std::snprintf(buf, sizeof buf, " %x", mode);
    return send("open " + std::to_string(id) + " " + path + buf);
  }
  DosError lock(int id, std::uint64_t off, std::uint64_t len) {
    return send("lock " + std::to_string(id) + " " + std::to_string(off) + " " + std::to_string(len));
  }
  DosError unlock(int id, std::uint64_t off, std::uint64_t len) {
    return send("unlock " + std::to_string(id) + " " + std::to_string(off) + " " + std::to_string(len));
  }
  DosError close(int id) { return send("close " + std::to_string(id)); }

  void kill_hard() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
  FILE* in_ = nullptr;
};

// The documented sharing table: rows the open already held, columns the new
// open, each group of three being read, write, read/write access.
constexpr std::array<unsigned, 5> kShares = {0x00, 0x10, 0x20, 0x30, 0x40};
constexpr std::array<const char*, 15> kTable = {
    // compat  deny all  deny wr  deny rd  deny none
    "YYY" "NNN" "NNN" "NNN" "NNN",  // compat R
    "YYY" "NNN" "NNN" "NNN" "NNN",  // compat W
    "YYY" "NNN" "NNN" "NNN" "NNN",  // compat RW
    "NNN" "NNN" "NNN" "NNN" "NNN",  // deny all R
    "NNN" "NNN" "NNN" "NNN" "NNN",  // deny all W
    "NNN" "NNN" "NNN" "NNN" "NNN",  // deny all RW
    "NNN" "NNN" "YNN" "NNN" "YNN",  // deny write R
    "NNN" "NNN" "NNN" "YNN" "YNN",  // deny write W
    "NNN" "NNN" "NNN" "NNN" "YNN",  // deny write RW
    "NNN" "NNN" "NYN" "NNN" "NYN",  // deny read R
    "NNN" "NNN" "NNN" "NYN" "NYN",  // deny read W
    "NNN" "NNN" "NNN" "NNN" "NYN",  // deny read RW
    "NNN" "NNN" "YYY" "NNN" "YYY",  // deny none R
    "NNN" "NNN" "NNN" "YYY" "YYY",  // deny none W
    "NNN" "NNN" "NNN" "NNN" "YYY",  // deny none RW
};
unsigned mode_of(int index) { return kShares[static_cast<std::size_t>(index / 3)] | static_cast<unsigned>(index % 3); }

TEST(HostSharing, TableBetweenProcesses) {
  test::TempDir dir;
  const std::string path = dir.file("TABLE.DAT");
  dir.write("TABLE.DAT", "data");
  Helper helper;
  HostFileSystem fs;
  for (int held = 0; held < 15; ++held) {
    ASSERT_EQ(helper.open(1, path, mode_of(held)), dos::kOk) << "held mode " << std::hex << mode_of(held);
    for (int wanted = 0; wanted < 15; ++wanted) {
      std::unique_ptr<File> f;
      const bool allowed = kTable[static_cast<std::size_t>(held)][wanted] == 'Y';
      EXPECT_EQ(fs.open(path, static_cast<std::uint8_t>(mode_of(wanted)), f), allowed ? dos::kOk : dos::kAccessDenied)
          << std::hex << "held 0x" << mode_of(held) << " by the helper, opening 0x" << mode_of(wanted);
    }
    ASSERT_EQ(helper.close(1), dos::kOk);
  }
}

// The same rules hold between two handles of one process, on the host and in
// memory.
TEST(HostSharing, TableBetweenHandlesOfOneProcess) {
  test::TempDir dir;
  HostFileSystem host;
  MemFileSystem mem;
  dir.write("TABLE.DAT", "data");
  mem.add_file(dir.file("TABLE.DAT"), "data");
  for (FileSystem* fs : {static_cast<FileSystem*>(&host), static_cast<FileSystem*>(&mem)}) {
    const char* name = fs == &host ? "host" : "memory";
    for (int held = 0; held < 15; ++held) {
      std::unique_ptr<File> first;
      ASSERT_EQ(fs->open(dir.file("TABLE.DAT"), static_cast<std::uint8_t>(mode_of(held)), first), dos::kOk);
      for (int wanted = 0; wanted < 15; ++wanted) {
        std::unique_ptr<File> second;
        const bool allowed = kTable[static_cast<std::size_t>(held)][wanted] == 'Y';
        EXPECT_EQ(fs->open(dir.file("table.dat"), static_cast<std::uint8_t>(mode_of(wanted)), second),
                  allowed ? dos::kOk : dos::kAccessDenied)
            << name << std::hex << ": held 0x" << mode_of(held) << ", opening 0x" << mode_of(wanted);
      }
    }
  }
}

// Two processes opening deny-all at the same moment: exactly one wins,
// every time.
TEST(HostSharing, RacingConflictingOpensNeverBothSucceed) {
  test::TempDir dir;
  const std::string path = dir.file("RACE.DAT");
  dir.write("RACE.DAT", "r");
  Helper a, b;
  for (int round = 0; round < 300; ++round) {
    a.post("open 1 " + path + " 12");
    b.post("open 1 " + path + " 12");
    const DosError ra = a.answer(), rb = b.answer();
    ASSERT_TRUE((ra == dos::kOk && rb == dos::kAccessDenied) || (ra == dos::kAccessDenied && rb == dos::kOk))
        << "round " << round << ": " << ra << " and " << rb;
    a.close(1);
    b.close(1);
  }
}

TEST(HostSharing, ModesAndLocksOfAKilledProcessVanish) {
  test::TempDir dir;
  const std::string path = dir.file("KILLED.DAT");
  dir.write("KILLED.DAT", "0123456789");
  HostFileSystem fs;
  std::unique_ptr<File> f;
  {
    Helper helper;
    ASSERT_EQ(helper.open(1, path, mode::kReadWrite | mode::kDenyWrite), dos::kOk);
    ASSERT_EQ(helper.lock(1, 0, 1), dos::kOk);
    ASSERT_EQ(fs.open(path, mode::kReadWrite | mode::kDenyNone, f), dos::kAccessDenied);
    ASSERT_EQ(fs.open(path, mode::kRead | mode::kDenyNone, f), dos::kOk);
    EXPECT_EQ(f->lock_region(0, 1), dos::kLockViolation);
    helper.kill_hard();
  }
  EXPECT_EQ(f->lock_region(0, 1), dos::kOk);
  std::unique_ptr<File> g;
  EXPECT_EQ(fs.open(path, mode::kReadWrite | mode::kDenyAll, g), dos::kAccessDenied);  // f is still open
  f.reset();
  EXPECT_EQ(fs.open(path, mode::kReadWrite | mode::kDenyAll, g), dos::kOk);
}

TEST(HostSharing, RegionLocksBetweenProcesses) {
  test::TempDir dir;
  const std::string path = dir.file("REGION.DAT");
  dir.write("REGION.DAT", std::string(100, 'x'));
  Helper helper;
  HostFileSystem fs;
  ASSERT_EQ(helper.open(1, path, mode::kReadWrite | mode::kDenyNone), dos::kOk);
  std::unique_ptr<File> f;
  ASSERT_EQ(fs.open(path, mode::kReadWrite | mode::kDenyNone, f), dos::kOk);

  ASSERT_EQ(helper.lock(1, 10, 10), dos::kOk);  // bytes 10..19
  struct Case {
    std::uint64_t offset, length;
    DosError expected;
  };
  for (const Case& c : {Case{15, 1, dos::kLockViolation}, Case{0, 11, dos::kLockViolation},
                        Case{19, 5, dos::kLockViolation}, Case{0, 10, dos::kOk}, Case{20, 80, dos::kOk}}) {
    EXPECT_EQ(f->lock_region(c.offset, c.length), c.expected) << c.offset << "+" << c.length;
  }
  EXPECT_EQ(f->unlock_region(10, 10), dos::kLockViolation);  // not this handle's lock
  EXPECT_EQ(helper.unlock(1, 10, 5), dos::kLockViolation);   // must match what was locked
  EXPECT_EQ(helper.unlock(1, 10, 10), dos::kOk);
  EXPECT_EQ(f->lock_region(10, 10), dos::kOk);
  EXPECT_EQ(helper.lock(1, 12, 1), dos::kLockViolation);

  // The whole data range locked does not touch the sharing modes.
  EXPECT_EQ(f->unlock_region(0, 10), dos::kOk);
  EXPECT_EQ(f->unlock_region(10, 10), dos::kOk);
  EXPECT_EQ(f->unlock_region(20, 80), dos::kOk);
  ASSERT_EQ(f->lock_region(0, host_layout::kReservedBase), dos::kOk);
  EXPECT_EQ(helper.open(2, path, mode::kReadWrite | mode::kDenyNone), dos::kOk);
  EXPECT_EQ(helper.open(3, path, mode::kRead | mode::kDenyWrite), dos::kAccessDenied);
  EXPECT_EQ(f->lock_region(host_layout::kReservedBase, 1), dos::kInvalidAccess);
}

TEST(HostSharing, RegionLocksOfOneHandle) {
  test::TempDir dir;
  dir.write("ONE.DAT", "abc");
  HostFileSystem fs;
  std::unique_ptr<File> f;
  ASSERT_EQ(fs.open(dir.file("ONE.DAT"), mode::kReadWrite | mode::kDenyNone, f), dos::kOk);
  EXPECT_EQ(f->lock_region(0, 4), dos::kOk);
  EXPECT_EQ(f->lock_region(2, 4), dos::kLockViolation);  // overlaps its own lock, as DOS refuses
  EXPECT_EQ(f->lock_region(0, 0), dos::kInvalidAccess);
  EXPECT_EQ(f->unlock_region(0, 1), dos::kLockViolation);
  EXPECT_EQ(f->unlock_region(0, 4), dos::kOk);
  EXPECT_EQ(f->unlock_region(0, 4), dos::kLockViolation);
}

// Changes that would destroy another process's open file are refused and
// leave the file as it was.
TEST(HostSharing, FileOpenElsewhereIsNotEmptiedRemovedOrRenamed) {
  test::TempDir dir;
  const std::string path = dir.file("KEEP.DAT");
  dir.write("KEEP.DAT", "precious");
  HostFileSystem fs;
  {
    Helper helper;
    ASSERT_EQ(helper.open(1, path, mode::kReadWrite | mode::kDenyWrite), dos::kOk);
    std::unique_ptr<File> f;
    EXPECT_EQ(fs.create(path, mode::kReadWrite | mode::kDenyAll, f), dos::kAccessDenied);
    EXPECT_EQ(fs.remove(path), dos::kAccessDenied);
    EXPECT_EQ(fs.rename(path, dir.file("OTHER.DAT")), dos::kAccessDenied);
    EXPECT_EQ(dir.read("KEEP.DAT"), "precious");
    EXPECT_FALSE(fs.exists(dir.file("OTHER.DAT")));
  }  // the helper ends, closing its file
  EXPECT_EQ(fs.rename(path, dir.file("OTHER.DAT")), dos::kOk);
  EXPECT_EQ(fs.remove(dir.file("OTHER.DAT")), dos::kOk);
  EXPECT_FALSE(fs.exists(dir.file("OTHER.DAT")));
}

// A compatibility-mode reader of a read-only file shares it with deny-write
// and deny-none readers.
TEST(HostSharing, CompatReaderOfReadOnlyFile) {
  test::TempDir dir;
  const std::string path = dir.file("RO.DAT");
  dir.write("RO.DAT", "ro");
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  Helper helper;
  HostFileSystem fs;
  ASSERT_EQ(helper.open(1, path, mode::kRead | mode::kCompat), dos::kOk);
  std::unique_ptr<File> a, b, c;
  EXPECT_EQ(fs.open(path, mode::kRead | mode::kDenyWrite, a), dos::kOk);
  EXPECT_EQ(fs.open(path, mode::kRead | mode::kDenyNone, b), dos::kOk);
  EXPECT_EQ(fs.open(path, mode::kRead | mode::kDenyRead, c), dos::kAccessDenied);
  std::array<std::uint8_t, 4> buf{};
  const IoResult r = a->read_at(0, buf);
  EXPECT_EQ(r.error, dos::kOk);
  EXPECT_EQ(r.count, 2u);
}

}  // namespace
}  // namespace vtl::rt
