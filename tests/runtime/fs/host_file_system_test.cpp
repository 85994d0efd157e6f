#include "runtime/fs/host_file_system.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/fs/errno_map.h"
#include "tests/runtime/fs/support/temp_dir.h"

namespace vtl::rt {
namespace {

// Returns a view into s, not a copy. It is good for a call argument, where a temporary string
// lives until the call ends, but must not be stored from a temporary.
std::span<const std::uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Sizes the buffer from the handle, reads from offset 0 and trims to the count read, so a short
// read shows up as a shorter string. It uses EXPECT because gtest's ASSERT macros need a function
// that returns void.
std::string read_all(File& f) {
  std::uint64_t size = 0;
  EXPECT_EQ(f.size(size), dos::kOk);
  std::string out(size, '\0');
  const IoResult r = f.read_at(0, {reinterpret_cast<std::uint8_t*>(out.data()), out.size()});
  EXPECT_EQ(r.error, dos::kOk);
  out.resize(r.count);
  return out;
}

TEST(HostFileSystem, ReadWriteSeekCutCommit) {
  test::TempDir dir;
  HostFileSystem fs;
  std::unique_ptr<File> f;
  ASSERT_EQ(fs.create(dir.file("NEW.DAT"), mode::kReadWrite | mode::kDenyAll, f), dos::kOk);
  EXPECT_EQ(f->write(bytes("hello world")).count, 11u);
  // The write left the position at 11. Going back to 5 matters because cut ends the file at the
  // current position, leaving "hello".
  f->seek(5);
  EXPECT_EQ(f->cut(), dos::kOk);
  EXPECT_EQ(f->write_at(8, bytes("!")).error, dos::kOk);  // past the end: the gap is zeros
  EXPECT_EQ(f->commit(), dos::kOk);
  // The length is given because a plain literal would stop at the first zero: 5 letters, 3 zeros
  // for the gap and the "!" make 9.
  EXPECT_EQ(read_all(*f), std::string("hello\0\0\0!", 9));

  std::uint8_t buf[16];
  const IoResult past = f->read_at(7, buf);  // a read past the end is short, not an error
  EXPECT_EQ(past.error, dos::kOk);
  // The file is 9 bytes long, so from offset 7 two are left of the 16 asked for.
  EXPECT_EQ(past.count, 2u);
  EXPECT_EQ(f->read_at(100, buf).count, 0u);
  // The handle holds the file deny-all, so it is closed before the file is read from outside and
  // created again.
  f.reset();
  EXPECT_EQ(dir.read("NEW.DAT"), std::string("hello\0\0\0!", 9));

  // create empties an existing file.
  ASSERT_EQ(fs.create(dir.file("NEW.DAT"), mode::kReadWrite | mode::kDenyAll, f), dos::kOk);
  EXPECT_EQ(read_all(*f), "");
}

// A file no one else may write shows its bytes in place; the view follows
// the handle's own writes and cuts and never reaches past the end.
TEST(HostFileSystem, ViewsOfAFileNoOneElseMayWrite) {
  test::TempDir dir;
  HostFileSystem fs;
  std::unique_ptr<File> f;
  ASSERT_EQ(fs.create(dir.file("V.DAT"), mode::kReadWrite | mode::kDenyWrite, f), dos::kOk);
  ASSERT_EQ(f->write_at(0, bytes("abcdef")).error, dos::kOk);
  auto text = [](std::span<const std::uint8_t> v) { return std::string(v.begin(), v.end()); };
  EXPECT_EQ(text(f->view(2, 3)), "cde");
  // 4 + 3 is 7, one more than the 6 bytes there are. A view is all or nothing, where read_at would
  // give the two bytes that exist.
  EXPECT_TRUE(f->view(4, 3).empty());  // past the end
  // Grows the file from 6 to 10 bytes after it has been viewed, so a view still bound to the old
  // length would fail below.
  ASSERT_EQ(f->write_at(6, bytes("ghij")).error, dos::kOk);
  ASSERT_EQ(f->write_at(0, bytes("A")).error, dos::kOk);
  EXPECT_EQ(text(f->view(0, 10)), "Abcdefghij");
  ASSERT_EQ(f->truncate(4), dos::kOk);
  // 2 + 3 reaches 5 in a file now 4 long, while the next view ends exactly at 4 and is given.
  EXPECT_TRUE(f->view(2, 3).empty());
  EXPECT_EQ(text(f->view(0, 4)), "Abcd");

  // A file others may write is read, not viewed.
  std::unique_ptr<File> shared;
  ASSERT_EQ(fs.create(dir.file("S.DAT"), mode::kReadWrite | mode::kDenyNone, shared), dos::kOk);
  ASSERT_EQ(shared->write_at(0, bytes("xyz")).error, dos::kOk);
  // The range lies inside the file, so it is the sharing mode that empties the view. A caller has
  // to take an empty view as a sign to use read_at.
  EXPECT_TRUE(shared->view(0, 3).empty());
}

TEST(HostFileSystem, AccessModeIsEnforcedByTheHandle) {
  test::TempDir dir;
  dir.write("A.DAT", "abc");
  HostFileSystem fs;
  std::unique_ptr<File> r, w;
  // Both opens deny nothing, so they coexist and the refusals below come from the access each
  // handle was opened with.
  ASSERT_EQ(fs.open(dir.file("A.DAT"), mode::kRead | mode::kDenyNone, r), dos::kOk);
  ASSERT_EQ(fs.open(dir.file("A.DAT"), mode::kWrite | mode::kDenyNone, w), dos::kOk);
  std::uint8_t buf[3];
  EXPECT_EQ(r->write_at(0, bytes("x")).error, dos::kAccessDenied);
  EXPECT_EQ(r->truncate(0), dos::kAccessDenied);
  EXPECT_EQ(w->read_at(0, buf).error, dos::kAccessDenied);
  EXPECT_EQ(w->write_at(0, bytes("X")).error, dos::kOk);
  EXPECT_EQ(r->read_at(0, buf).count, 3u);
  EXPECT_EQ(std::string(buf, buf + 3), "Xbc");
  // The mode comes back whole, sharing bits included.
  EXPECT_EQ(r->open_mode(), mode::kRead | mode::kDenyNone);
}

TEST(HostFileSystem, NamesDifferingOnlyInCaseFindTheFile) {
  test::TempDir dir;
  dir.write("medhisto.dat", "lower");
  HostFileSystem fs;
  EXPECT_TRUE(fs.exists(dir.file("MEDHISTO.DAT")));
  // Letter case is the one difference allowed: a name cut short by a letter must not match.
  EXPECT_FALSE(fs.exists(dir.file("MEDHISTO.DA")));
  std::unique_ptr<File> f;
  ASSERT_EQ(fs.open(dir.file("MEDHISTO.DAT"), mode::kRead | mode::kDenyNone, f), dos::kOk);
  // The handle reports the name as it stands on disk, not as it was asked for.
  EXPECT_EQ(f->path(), dir.file("medhisto.dat"));
  EXPECT_EQ(read_all(*f), "lower");
  f.reset();

  // create of the upper-case name empties the existing file, making no second one.
  ASSERT_EQ(fs.create(dir.file("MEDHISTO.DAT"), mode::kReadWrite | mode::kDenyAll, f), dos::kOk);
  f.reset();
  EXPECT_EQ(dir.read("medhisto.dat"), "");
  // Asks the system directly, since fs.exists would find the lower-case file and hide a second
  // one.
  EXPECT_NE(::access(dir.file("MEDHISTO.DAT").c_str(), F_OK), 0);

  // The old name is found in any case, but the new one is made exactly as spelled, which the next
  // check confirms with the system.
  EXPECT_EQ(fs.rename(dir.file("MEDHISTO.DAT"), dir.file("MEDHISTO.OLD")), dos::kOk);
  EXPECT_EQ(::access(dir.file("MEDHISTO.OLD").c_str(), F_OK), 0);
  EXPECT_EQ(fs.remove(dir.file("medhisto.old")), dos::kOk);
  EXPECT_FALSE(fs.exists(dir.file("MEDHISTO.OLD")));

  ::mkdir(dir.file("Sub").c_str(), 0755);
  EXPECT_TRUE(fs.is_directory(dir.file("SUB")));
  EXPECT_FALSE(fs.is_directory(dir.file("SUB/X")));
}

TEST(HostFileSystem, FailuresAsDosErrors) {
  test::TempDir dir;
  dir.write("FILE.DAT", "x");
  dir.write("TARGET.DAT", "keep");
  ::mkdir(dir.file("DIR").c_str(), 0755);
  HostFileSystem fs;
  std::unique_ptr<File> f;
  struct Case {
    const char* what;
    DosError got;
    DosError expected;
  };
  // The calls run here, in order, while the array is built; the loop below merely compares. Each
  // one is expected to fail, so they can share f and leave the files as they were for the next
  // case.
  const Case cases[] = {
      {"open missing file", fs.open(dir.file("NONE.DAT"), mode::kRead, f), dos::kFileNotFound},
      {"open in missing dir", fs.open(dir.file("NODIR/X.DAT"), mode::kRead, f), dos::kPathNotFound},
      {"create in missing dir", fs.create(dir.file("NODIR/X.DAT"), mode::kReadWrite, f), dos::kPathNotFound},
      {"open through a file", fs.open(dir.file("FILE.DAT/X"), mode::kRead, f), dos::kPathNotFound},
      {"open a directory", fs.open(dir.file("DIR"), mode::kRead, f), dos::kAccessDenied},
      {"access mode 3", fs.open(dir.file("FILE.DAT"), 0x03, f), dos::kInvalidAccess},
      {"sharing mode 0x50", fs.open(dir.file("FILE.DAT"), 0x52, f), dos::kInvalidAccess},
      {"remove missing", fs.remove(dir.file("NONE.DAT")), dos::kFileNotFound},
      {"remove in missing dir", fs.remove(dir.file("NODIR/X")), dos::kPathNotFound},
      {"remove a directory", fs.remove(dir.file("DIR")), dos::kAccessDenied},
      {"rename missing", fs.rename(dir.file("NONE.DAT"), dir.file("N2.DAT")), dos::kFileNotFound},
      {"rename onto existing", fs.rename(dir.file("FILE.DAT"), dir.file("TARGET.DAT")), dos::kAccessDenied},
      {"rename onto case variant", fs.rename(dir.file("FILE.DAT"), dir.file("target.dat")), dos::kAccessDenied},
      {"rename into missing dir", fs.rename(dir.file("FILE.DAT"), dir.file("NODIR/F.DAT")), dos::kPathNotFound},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
  // A refused rename must harm neither side: the target keeps its bytes and the source keeps its
  // name.
  EXPECT_EQ(dir.read("TARGET.DAT"), "keep");
  EXPECT_EQ(dir.read("FILE.DAT"), "x");
}

TEST(HostFileSystem, TooManyFiles) {
  HostFileSystem fs;
  test::TempDir dir;
  dir.write("MANY.DAT", "m");
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = 32;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<std::unique_ptr<File>> files;
  DosError last = dos::kOk;
  for (int i = 0; i < 64 && last == dos::kOk; ++i) {
    std::unique_ptr<File> f;
    last = fs.open(dir.file("MANY.DAT"), mode::kRead | mode::kDenyNone, f);
    if (last == dos::kOk) files.push_back(std::move(f));
  }
  // The limit goes back before the files are closed: with every descriptor
  // taken, the sanitizers' check of each destructor call (which needs a
  // pipe) fails and reports a sound object as a bad one.
  ::setrlimit(RLIMIT_NOFILE, &saved);
  files.clear();
  EXPECT_EQ(last, dos::kTooManyOpenFiles);
}

// A link at a work file's name (planted by someone who can write the folder)
// must not make a create empty or make the file it points to.
TEST(HostFileSystem, CreateNeverFollowsALinkAtTheName) {
  test::TempDir dir;
  dir.write("PRECIOUS.TXT", "keep me");
  // Two dangers, two links: this one leads to an existing file that a create could empty, the next
  // to a missing one that a create could bring into being.
  ASSERT_EQ(::symlink(dir.file("PRECIOUS.TXT").c_str(), dir.file("MEDCATEG.BLD").c_str()), 0);
  ASSERT_EQ(::symlink(dir.file("PLANTED.TXT").c_str(), dir.file("MEDHISTO.$SR").c_str()), 0);
  HostFileSystem fs;
  std::unique_ptr<File> f;
  EXPECT_EQ(fs.create(dir.file("MEDCATEG.BLD"), mode::kReadWrite | mode::kDenyAll, f), dos::kAccessDenied);
  EXPECT_EQ(fs.create(dir.file("medhisto.$sr"), mode::kReadWrite | mode::kDenyAll, f), dos::kAccessDenied)
      << "a link found through another letter case";
  EXPECT_EQ(f, nullptr);
  EXPECT_EQ(dir.read("PRECIOUS.TXT"), "keep me");
  struct stat st{};
  // lstat looks at the name itself without following links, so anything made there would be seen.
  EXPECT_NE(::lstat(dir.file("PLANTED.TXT").c_str(), &st), 0) << "the link's target was made";
}

// Only regular files are files: a FIFO or a device node at a file's name
// is refused for every use (it is neither read nor written), and a
// symbolic link is followed for reading only; nothing behind a refused
// name changes. The nodes are made in the test's own folder.
TEST(HostFileSystem, LinksAreReadOnlyAndNodesAreNoFiles) {
  test::TempDir dir;
  dir.write("TARGET.TXT", "keep me");
  ASSERT_EQ(::symlink(dir.file("TARGET.TXT").c_str(), dir.file("LINK.DAT").c_str()), 0);
  ASSERT_EQ(::symlink(dir.file("NOWHERE.TXT").c_str(), dir.file("DANGLING.DAT").c_str()), 0);
  ASSERT_EQ(::mkfifo(dir.file("FIFO.DAT").c_str(), 0600), 0);
  // A node like the null device, where the test may make one (as root).
  const bool node = ::mknod(dir.file("NODE.DAT").c_str(), S_IFCHR | 0600, ::makedev(1, 3)) == 0;
  HostFileSystem fs;
  struct Case {
    const char* name;
    bool read_ok;  // an open for reading works
  } cases[] = {{"LINK.DAT", true}, {"DANGLING.DAT", false}, {"FIFO.DAT", false}, {"NODE.DAT", false}};
  for (const Case& c : cases) {
    if (std::string(c.name) == "NODE.DAT" && !node) continue;
    SCOPED_TRACE(c.name);
    struct stat before{};
    ASSERT_EQ(::lstat(dir.file(c.name).c_str(), &before), 0);
    std::unique_ptr<File> f;
    const DosError read = fs.open(dir.file(c.name), mode::kRead | mode::kDenyNone, f);
    if (c.read_ok) {
      ASSERT_EQ(read, dos::kOk);
      EXPECT_EQ(read_all(*f), "keep me");
    } else {
      EXPECT_NE(read, dos::kOk);
    }
    f.reset();
    EXPECT_NE(fs.open(dir.file(c.name), mode::kReadWrite | mode::kDenyWrite, f), dos::kOk);
    EXPECT_NE(fs.open(dir.file(c.name), mode::kWrite | mode::kDenyNone, f), dos::kOk);
    EXPECT_NE(fs.create(dir.file(c.name), mode::kReadWrite | mode::kDenyAll, f), dos::kOk);
    EXPECT_EQ(f, nullptr);
    EXPECT_FALSE(fs.is_plain_file(dir.file(c.name)));
    struct stat after{};
    ASSERT_EQ(::lstat(dir.file(c.name).c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode) << "the name is still what it was";
  }
  EXPECT_EQ(dir.read("TARGET.TXT"), "keep me");
  struct stat st{};
  EXPECT_NE(::lstat(dir.file("NOWHERE.TXT").c_str(), &st), 0) << "the dangling link's target was made";
  EXPECT_TRUE(fs.is_plain_file(dir.file("TARGET.TXT")));
}

// Every file the program makes holds medical data: its owner's alone,
// unless VTLFILEMODE names a mode for a folder a group shares.
TEST(HostFileSystem, CreatedFilesAreTheOwnersUnlessAGroupModeIsSet) {
  test::TempDir dir;
  HostFileSystem fs;
  // A mask of 022 would turn 0660 into 0640. The table expects the full 0660, so the setting has
  // to win over the mask.
  const mode_t saved_mask = ::umask(022);
  struct Case {
    const char* setting;  // nullptr: not set
    mode_t expected;
  };
  // The digits are octal with or without a leading zero. A setting that is refused falls back to
  // 0600 as a whole instead of being trimmed: 0666 does not become 0660.
  const Case cases[] = {
      {nullptr, 0600}, {"0660", 0660}, {"640", 0640}, {"0600", 0600},
      {"0666", 0600},  // others may never read it
      {"0460", 0600},  // the owner must be able to write
      {"rw", 0600},    {"", 0600},
  };
  int n = 0;
  for (const Case& c : cases) {
    // One fs serves all cases, so the variable has to be looked up again for later creates, not
    // remembered from the first.
    if (c.setting) ::setenv("VTLFILEMODE", c.setting, 1);
    else ::unsetenv("VTLFILEMODE");
    // A new name each time, because the mode is tested on files being made, not on ones that
    // already exist.
    const std::string name = "F" + std::to_string(n++) + ".DAT";
    std::unique_ptr<File> f;
    ASSERT_EQ(fs.create(dir.file(name), mode::kReadWrite | mode::kDenyAll, f), dos::kOk);
    struct stat st{};
    ASSERT_EQ(::stat(dir.file(name).c_str(), &st), 0);
    // The mask drops the file type bits but keeps the set-id and sticky bits, so a stray one would
    // fail the check.
    EXPECT_EQ(st.st_mode & 07777, c.expected) << (c.setting ? c.setting : "(not set)");
  }
  ::unsetenv("VTLFILEMODE");
  ::umask(saved_mask);
}

// Host errors that a test cannot provoke here (as root, without a failing
// disk) still map to the numbers the store relies on.
TEST(HostFileSystem, ErrnoMapping) {
  struct Case {
    int err;
    IoKind kind;
    DosError expected;
  };
  // The kind matters where one errno has two meanings: EIO is a write fault or a read fault, and
  // EACCES is access denied on open but a lock violation on lock.
  const Case cases[] = {
      {EACCES, IoKind::kOpen, dos::kAccessDenied},  {EPERM, IoKind::kOpen, dos::kAccessDenied},
      {EROFS, IoKind::kWrite, dos::kAccessDenied},  {ENOSPC, IoKind::kWrite, dos::kHandleDiskFull},
      {EDQUOT, IoKind::kWrite, dos::kHandleDiskFull}, {EIO, IoKind::kWrite, dos::kWriteFault},
      {EIO, IoKind::kRead, dos::kReadFault},        {EMFILE, IoKind::kOpen, dos::kTooManyOpenFiles},
      {ENFILE, IoKind::kOpen, dos::kTooManyOpenFiles}, {EAGAIN, IoKind::kLock, dos::kLockViolation},
      {EACCES, IoKind::kLock, dos::kLockViolation}, {ENOLCK, IoKind::kLock, dos::kSharingBufferExceeded},
      {EXDEV, IoKind::kOther, dos::kNotSameDevice}, {EBADF, IoKind::kRead, dos::kInvalidHandle},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dos_error_from_errno(c.err, c.kind), c.expected) << "errno " << c.err;
  }
}

}  // namespace
}  // namespace vtl::rt
