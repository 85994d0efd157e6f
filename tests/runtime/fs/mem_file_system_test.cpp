/*
 * Checks the in-memory file system that stands in for a disk in other tests. A file has current
 * bytes, which writes and cuts change at once, and committed bytes, which catch up on commit;
 * crash throws the current ones away unless the file counts as written back. The tests compare the
 * two through contents and committed_contents, and also cover names, sharing modes, region locks
 * and space limits. A crash also ends the handles opened before it, so files must be opened again.
 */
#include "runtime/fs/mem_file_system.h"

#include <string>

#include <gtest/gtest.h>

namespace vtl::rt {
namespace {

using Bytes = MemFileSystem::Bytes;

Bytes b(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Deny-all shuts out any second open of the file, while deny-none below lets two such handles
// share it.
constexpr std::uint8_t kRwDenyAll = mode::kReadWrite | mode::kDenyAll;
constexpr std::uint8_t kRwDenyNone = mode::kReadWrite | mode::kDenyNone;

TEST(MemFileSystem, CommitMakesCurrentBytesDurable) {
  MemFileSystem fs;
  // A file put in with add_file counts as committed from the start, which is why "old" is durable
  // before any commit.
  fs.add_file("OLD.DAT", "old");
  std::unique_ptr<File> f;
  ASSERT_EQ(fs.open("OLD.DAT", kRwDenyNone, f), dos::kOk);
  ASSERT_EQ(f->write_at(3, b("+new")).error, dos::kOk);
  EXPECT_EQ(fs.contents("OLD.DAT"), b("old+new"));
  EXPECT_EQ(fs.committed_contents("OLD.DAT"), b("old"));
  ASSERT_EQ(f->commit(), dos::kOk);
  EXPECT_EQ(fs.committed_contents("OLD.DAT"), b("old+new"));
  // A cut waits for a commit just as a write does: the durable copy keeps all seven bytes.
  ASSERT_EQ(f->truncate(1), dos::kOk);
  EXPECT_EQ(fs.contents("OLD.DAT"), b("o"));
  EXPECT_EQ(fs.committed_contents("OLD.DAT"), b("old+new"));
}

TEST(MemFileSystem, CrashRevertsToCommittedBytesAndEndsHandles) {
  MemFileSystem fs;
  fs.add_file("KEPT.DAT", "kept");
  // Three fates in one crash: a committed file with unsaved changes, a new file never committed,
  // and a new file committed and then written to again.
  std::unique_ptr<File> kept, fresh, saved;
  ASSERT_EQ(fs.open("KEPT.DAT", kRwDenyAll, kept), dos::kOk);
  ASSERT_EQ(kept->lock_region(0, 1), dos::kOk);
  ASSERT_EQ(kept->write_at(0, b("lost")).error, dos::kOk);
  ASSERT_EQ(fs.create("FRESH.DAT", kRwDenyAll, fresh), dos::kOk);  // never committed
  ASSERT_EQ(fresh->write_at(0, b("x")).error, dos::kOk);
  ASSERT_EQ(fs.create("SAVED.DAT", kRwDenyAll, saved), dos::kOk);
  ASSERT_EQ(saved->write_at(0, b("durable")).error, dos::kOk);
  ASSERT_EQ(saved->commit(), dos::kOk);
  // Offset 7 is the end of "durable", so this appends after the commit and must be lost.
  ASSERT_EQ(saved->write_at(7, b(" and more")).error, dos::kOk);

  fs.crash();
  EXPECT_EQ(fs.contents("KEPT.DAT"), b("kept"));
  EXPECT_FALSE(fs.exists("FRESH.DAT"));
  EXPECT_EQ(fs.contents("SAVED.DAT"), b("durable"));

  // Handles of before the crash are dead; their modes and locks are gone.
  std::uint8_t buf[4];
  EXPECT_EQ(kept->read_at(0, buf).error, dos::kInvalidHandle);
  EXPECT_EQ(kept->write_at(0, b("z")).error, dos::kInvalidHandle);
  EXPECT_EQ(kept->commit(), dos::kInvalidHandle);
  std::unique_ptr<File> again;
  // Would be refused if the deny-all mode of the dead handle were still held, and the lock below
  // if its lock were.
  ASSERT_EQ(fs.open("KEPT.DAT", kRwDenyAll, again), dos::kOk);
  EXPECT_EQ(again->lock_region(0, 1), dos::kOk);
  kept.reset();  // closing a dead handle touches nothing
  // The count is that of the new handle: closing the dead one must not take it down to 0.
  EXPECT_EQ(fs.open_count("KEPT.DAT"), 1u);
}

TEST(MemFileSystem, CrashCanKeepUncommittedNewFilesEmpty) {
  MemFileSystem fs;
  std::unique_ptr<File> f;
  ASSERT_EQ(fs.create("NEW.DAT", kRwDenyAll, f), dos::kOk);
  ASSERT_EQ(f->write_at(0, b("abc")).error, dos::kOk);
  // Models a disk that recorded the name but not the data: "abc" is lost while the file stays. The
  // plain crash() removes such a file.
  fs.crash(MemFileSystem::CreatedFiles::kKeepEmpty);
  EXPECT_EQ(fs.contents("NEW.DAT"), Bytes{});
}

// Files the system wrote out before the stop keep what they were given,
// committed or not (a new one too); the others go back to their commit.
TEST(MemFileSystem, CrashKeepsTheCurrentBytesOfFilesWrittenBack) {
  MemFileSystem fs;
  fs.add_file("DATA.DAT", "old");
  fs.add_file("DATA.LOG", "log");
  std::unique_ptr<File> data, log, fresh;
  ASSERT_EQ(fs.open("DATA.DAT", kRwDenyAll, data), dos::kOk);
  ASSERT_EQ(fs.open("DATA.LOG", kRwDenyAll, log), dos::kOk);
  ASSERT_EQ(fs.create("NEW.DAT", kRwDenyAll, fresh), dos::kOk);
  ASSERT_EQ(data->write_at(0, b("new")).error, dos::kOk);
  ASSERT_EQ(log->write_at(3, b("+more")).error, dos::kOk);
  ASSERT_EQ(fresh->write_at(0, b("n")).error, dos::kOk);
  // Picks by name which files reached the disk unasked. Data outliving the log is the order a
  // store that relies on its log has to fear.
  fs.set_written_back([](std::string_view name) { return name.ends_with(".DAT"); });
  fs.crash();
  EXPECT_EQ(fs.contents("DATA.DAT"), b("new"));
  EXPECT_EQ(fs.contents("NEW.DAT"), b("n"));
  EXPECT_EQ(fs.contents("DATA.LOG"), b("log"));
}

TEST(MemFileSystem, CreateOfCommittedFileRevertsOnCrash) {
  MemFileSystem fs;
  fs.add_file("DATA.DAT", "before");
  std::unique_ptr<File> f;
  // Empties the current bytes alone; "before" remains the committed state because nothing commits
  // the create.
  ASSERT_EQ(fs.create("data.dat", kRwDenyAll, f), dos::kOk);  // same file, other case
  EXPECT_EQ(fs.contents("DATA.DAT"), Bytes{});
  // The file keeps its first spelling and no second entry appears for the lower-case name.
  EXPECT_EQ(fs.file_names(), std::vector<std::string>{"DATA.DAT"});
  fs.crash();
  EXPECT_EQ(fs.contents("DATA.DAT"), b("before"));
}

TEST(MemFileSystem, NamesRemoveRenameAndErrors) {
  MemFileSystem fs;
  fs.add_file("dir/medhisto.dat", "h");
  fs.add_file("dir/OTHER.DAT", "o");
  fs.make_directory("empty");
  std::unique_ptr<File> f;
  EXPECT_TRUE(fs.exists("dir/MEDHISTO.DAT"));
  // Never made as such: adding a file beneath it is enough for the directory to exist.
  EXPECT_TRUE(fs.is_directory("dir"));
  EXPECT_TRUE(fs.is_directory("empty"));
  EXPECT_FALSE(fs.is_directory("dir/OTHER.DAT"));
  struct Case {
    const char* what;
    DosError got;
    DosError expected;
  };
  // The calls run in order while the array is built. Each is expected to fail, so no case alters
  // the files for the next.
  const Case cases[] = {
      {"open missing", fs.open("dir/NONE.DAT", mode::kRead, f), dos::kFileNotFound},
      {"open through a file", fs.open("dir/OTHER.DAT/X", mode::kRead, f), dos::kPathNotFound},
      {"open a directory", fs.open("dir", mode::kRead, f), dos::kAccessDenied},
      {"bad access", fs.open("dir/OTHER.DAT", 0x03, f), dos::kInvalidAccess},
      {"rename onto existing", fs.rename("dir/OTHER.DAT", "dir/MEDHISTO.DAT"), dos::kAccessDenied},
      {"remove missing", fs.remove("dir/NONE.DAT"), dos::kFileNotFound},
      {"rename missing", fs.rename("dir/NONE.DAT", "dir/N.DAT"), dos::kFileNotFound},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;

  ASSERT_EQ(fs.open("dir/MEDHISTO.DAT", mode::kRead | mode::kDenyNone, f), dos::kOk);
  EXPECT_EQ(f->path(), "dir/medhisto.dat");
  EXPECT_EQ(fs.remove("dir/MEDHISTO.DAT"), dos::kAccessDenied);  // open
  EXPECT_EQ(fs.rename("dir/MEDHISTO.DAT", "dir/X.DAT"), dos::kAccessDenied);
  f.reset();
  // The same call was refused while f was open, so closing the handle is what lets it through.
  EXPECT_EQ(fs.rename("dir/MEDHISTO.DAT", "dir/X.DAT"), dos::kOk);
  // Needs no commit of its own: the rename carries the committed bytes along.
  EXPECT_EQ(fs.committed_contents("dir/X.DAT"), b("h"));  // durable under its new name
  EXPECT_EQ(fs.remove("dir/x.dat"), dos::kOk);
  EXPECT_FALSE(fs.exists("dir/X.DAT"));
}

TEST(MemFileSystem, ReadOnlyFile) {
  MemFileSystem fs;
  fs.add_file("RO.DAT", "ro");
  fs.set_read_only("RO.DAT", true);
  std::unique_ptr<File> a, c;
  // Nobody else has the file open, so the refusal comes from asking for write access.
  EXPECT_EQ(fs.open("RO.DAT", mode::kReadWrite | mode::kDenyNone, a), dos::kAccessDenied);
  EXPECT_EQ(fs.create("RO.DAT", kRwDenyAll, a), dos::kAccessDenied);
  ASSERT_EQ(fs.open("RO.DAT", mode::kRead | mode::kCompat, c), dos::kOk);
  EXPECT_EQ(fs.open("RO.DAT", mode::kRead | mode::kDenyWrite, a), dos::kOk);  // compat reader counts as deny write
  // The refused create must not have emptied the file on its way to the error.
  EXPECT_EQ(fs.contents("RO.DAT"), b("ro"));
}

TEST(MemFileSystem, RegionLocks) {
  MemFileSystem fs;
  fs.add_file("R.DAT", "0123456789");
  std::unique_ptr<File> a, c;
  ASSERT_EQ(fs.open("R.DAT", kRwDenyNone, a), dos::kOk);
  ASSERT_EQ(fs.open("R.DAT", kRwDenyNone, c), dos::kOk);
  // Offset 2, length 3: bytes 2 to 4. The next two calls overlap it at byte 4 and byte 2, the
  // first of them through the same handle.
  EXPECT_EQ(a->lock_region(2, 3), dos::kOk);
  EXPECT_EQ(a->lock_region(4, 1), dos::kLockViolation);
  EXPECT_EQ(c->lock_region(0, 3), dos::kLockViolation);
  // Starts at byte 5, right after the lock of a, so neighbours do not clash.
  EXPECT_EQ(c->lock_region(5, 5), dos::kOk);
  // The range matches exactly, but the lock belongs to the other handle.
  EXPECT_EQ(c->unlock_region(2, 3), dos::kLockViolation);
  a.reset();  // closing releases its locks
  // Bytes 0 to 4 take in the old lock of a and end just before this handle's own, which starts at
  // 5.
  EXPECT_EQ(c->lock_region(0, 5), dos::kOk);
}

TEST(MemFileSystem, WritesBeyondTheSizeLimitAreDiskFull) {
  MemFileSystem fs;
  std::unique_ptr<File> f;
  ASSERT_EQ(fs.create("BIG.DAT", kRwDenyAll, f), dos::kOk);
  // One byte at the limit would make the file one too long. Nothing is stored, and the file is not
  // stretched to the offset either.
  const IoResult r = f->write_at(MemFileSystem::kMaxFileSize, b("x"));
  EXPECT_EQ(r.error, dos::kHandleDiskFull);
  EXPECT_EQ(fs.contents("BIG.DAT"), Bytes{});
}

// A disk of limited size: growing writes take what fits and report a full
// disk; writes inside a file and cuts still work.
TEST(MemFileSystem, FullDiskWritesWhatFitsAndReportsError39) {
  MemFileSystem fs;
  fs.add_file("A.DAT", "12345");
  // A.DAT takes 5 of the 8 bytes, which leaves 3 for B.DAT.
  fs.set_capacity(8);
  std::unique_ptr<File> f;
  ASSERT_EQ(fs.create("B.DAT", kRwDenyAll, f), dos::kOk);
  EXPECT_EQ(f->write_at(0, b("ab")).error, dos::kOk);
  // Two bytes are in use and one is free. "X" overwrites the "b", "Y" takes the last free byte,
  // and "ZW" finds no room, hence a count of 2.
  const IoResult r = f->write_at(1, b("XYZW"));
  EXPECT_EQ(r.error, dos::kHandleDiskFull);
  EXPECT_EQ(r.count, 2u);
  EXPECT_EQ(fs.contents("B.DAT"), b("aXY"));
  EXPECT_EQ(fs.used_bytes(), 8u);
  EXPECT_EQ(f->write_at(10, b("q")).count, 0u);  // not even the gap fits
  // Overwrites two bytes in place and needs no space, so a full disk does not matter.
  EXPECT_EQ(f->write_at(0, b("zz")).error, dos::kOk);
  // Truncating to 4 would grow the 3-byte file, so it needs space like a write.
  EXPECT_EQ(f->truncate(4), dos::kHandleDiskFull);
  // Cutting to 1 frees two bytes, exactly what the next write takes.
  EXPECT_EQ(f->truncate(1), dos::kOk);
  EXPECT_EQ(f->write_at(1, b("12")).error, dos::kOk);
  // No value means no limit, so the append that follows may go past 8 bytes.
  fs.set_capacity(std::nullopt);
  EXPECT_EQ(f->write_at(3, b("free")).error, dos::kOk);
  EXPECT_EQ(fs.contents("B.DAT"), b("z12free"));
}

}  // namespace
}  // namespace vtl::rt
