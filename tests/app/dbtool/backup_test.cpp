// Backup and restore: byte-for-byte round trips, plain and sealed; every
// damaged, tampered or wrongly unlocked archive refused with the folder
// untouched; a crash at every step of a restore leaving the old set or the
// new one; backups refused while a program holds the files for writing.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <future>

#include "app/dbtool/archive_io.h"
#include "app/dbtool/byte_stream.h"
#include "app/dbtool/commands.h"
#include "app/dbtool/manifest.h"
#include "app/dbtool/sha256.h"
#include "runtime/fs/file_services.h"

namespace vtl::dbtool {
namespace {

namespace fs = std::filesystem;
using Folder = std::map<std::string, std::string>;  // file name -> content

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void spit(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

Folder snapshot(const fs::path& dir) {
  Folder f;
  for (const auto& e : fs::directory_iterator(dir)) f[e.path().filename().string()] = slurp(e.path());
  return f;
}

PassphraseSource fixed(std::string pass) {
  return [pass](bool, std::ostream&) -> std::optional<std::string> { return pass; };
}

std::string categories(int n, const char* prefix) {
  std::string rows;
  for (int i = 0; i < n; ++i)
    rows += std::string(R"({"MCF:MEDCAT":")") + prefix + std::to_string(100 + i) + "\"}\n";
  return rows;
}
const char* kPerson =
    R"({"MPF:LASTNAME":"Smith","MPF:FIRSTNAME":"Anna","MPF:PERSONID":"00001","MPF:MEDNOTE":"Allergic to penicillin."})"
    "\n";

class Backup : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("vtl-backup-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "data");
    fs::create_directories(root_ / "old");
    // The set backed up: categories and a member with a note.
    load(root_ / "data", "MEDCATEGORY", categories(30, "New "));
    load(root_ / "data", "MEDPERSON", kPerson);
    // The set a restore replaces: other categories, no members, and a file
    // of the user's that must survive.
    load(root_ / "old", "MEDCATEGORY", categories(3, "Old "));
    spit(root_ / "old" / "notes.txt", "keep me\n");
  }
  void TearDown() override { fs::remove_all(root_); }

  void load(const fs::path& d, const char* file, const std::string& rows) {
    std::istringstream in(rows);
    std::ostringstream o, e;
    ASSERT_EQ(load_command(d.string(), file, Format::Jsonl, in, o, e), kExitOk) << e.str();
  }
  int backup(const fs::path& d, const fs::path& archive, BackupOptions options = {}) {
    std::ostringstream o, e;
    const int status = backup_command(d.string(), archive.string(), options, o, e);
    out = o.str();
    err = e.str();
    return status;
  }
  int restore(const fs::path& archive, const fs::path& d, RestoreOptions options = {}) {
    std::ostringstream o, e;
    const int status = restore_command(archive.string(), d.string(), options, o, e);
    out = o.str();
    err = e.str();
    return status;
  }
  // The names in root_ other than the ones the fixture made: leftovers.
  std::vector<std::string> strays() const {
    std::vector<std::string> v;
    for (const auto& e : fs::directory_iterator(root_)) {
      const std::string n = e.path().filename().string();
      if (n.starts_with(".")) v.push_back(n);
    }
    return v;
  }
  Folder with_notes(Folder f) const {
    f["notes.txt"] = "keep me\n";
    return f;
  }

  fs::path root_;
  std::string out, err;
};

TEST_F(Backup, RoundTripsByteForBytePlainAndSealedKeepingOtherFiles) {
  const Folder data = snapshot(root_ / "data");
  ASSERT_EQ(data.size(), 6u);  // 2 data, 3 keys, 1 memo
  for (const bool sealed : {false, true}) {
    SCOPED_TRACE(sealed ? "sealed" : "plain");
    fs::remove_all(root_ / "old");
    fs::create_directories(root_ / "old");
    load(root_ / "old", "MEDCATEGORY", categories(3, "Old "));
    spit(root_ / "old" / "notes.txt", "keep me\n");

    const fs::path archive = root_ / (sealed ? "b.vtl" : "b.tgz");
    BackupOptions b;
    if (sealed) b.passphrase = fixed("correct horse");
    ASSERT_EQ(backup(root_ / "data", archive, b), kExitOk) << err;
    const std::string bytes = slurp(archive);
    EXPECT_EQ(bytes.starts_with("VTLSEAL1"), sealed);
    if (!sealed) {
      EXPECT_EQ(bytes.substr(0, 2), "\x1f\x8b");  // gzip
    }

    RestoreOptions r;
    r.passphrase = fixed("correct horse");
    ASSERT_EQ(restore(archive, root_ / "old", r), kExitOk) << err;
    EXPECT_EQ(snapshot(root_ / "old"), with_notes(data));
    // Into a folder that does not exist yet.
    ASSERT_EQ(restore(archive, root_ / "fresh", r), kExitOk) << err;
    EXPECT_EQ(snapshot(root_ / "fresh"), data);
    EXPECT_EQ(strays(), std::vector<std::string>{});
    fs::remove_all(root_ / "fresh");
  }
}

// An archive with the given members, written through the same writer the
// backup uses; the manifest is made from `manifest_of` (name -> content).
void write_archive(const fs::path& path, const Folder& members, const Folder& manifest_of) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.close();
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  FdSink sink(fd);
  ArchiveWriter w(sink);
  Manifest m;
  for (const auto& [name, bytes] : manifest_of) {
    Sha256 s;
    s.update({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    m.files.push_back({name, bytes.size(), s.hex()});
  }
  auto put = [&](const std::string& name, const std::string& bytes) {
    ASSERT_TRUE(w.begin_file(name, bytes.size(), 0)) << w.error();
    ASSERT_TRUE(w.write({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}));
  };
  put(kManifestName, manifest_text(m));
  for (const auto& [name, bytes] : members) put(name, bytes);
  ASSERT_TRUE(w.close()) << w.error();
  ::close(fd);
}

TEST_F(Backup, DamagedTamperedAndWronglyOpenedArchivesReplaceNothing) {
  const fs::path plain = root_ / "b.tgz", sealed = root_ / "b.vtl";
  ASSERT_EQ(backup(root_ / "data", plain), kExitOk) << err;
  BackupOptions b;
  b.passphrase = fixed("correct horse");
  ASSERT_EQ(backup(root_ / "data", sealed, b), kExitOk) << err;
  const std::string plain_bytes = slurp(plain), sealed_bytes = slurp(sealed);
  const Folder data = snapshot(root_ / "data");

  // A key file whose first two leaf entries are swapped: out of order, so
  // verify finds it although the manifest's sums match.
  Folder damaged = data;
  {
    std::string& key = damaged["MEDCATEG.K01"];
    const std::size_t entry = 4 + 18, first = 512 + 13 + 4;
    const std::string a = key.substr(first, 18), c = key.substr(first + entry, 18);
    key.replace(first, 18, c);
    key.replace(first + entry, 18, a);
  }
  Folder outsider = data;
  outsider["../escape"] = "x";
  auto flipped = [](std::string s, std::size_t at) {
    s[at] = static_cast<char>(s[at] ^ 0x01);
    return s;
  };

  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    const char* pass;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"wrong passphrase", [&](const fs::path& p) { spit(p, sealed_bytes); }, "wrong horse",
       "passphrase is wrong"},
      {"sealed: a byte of the header changed", [&](const fs::path& p) { spit(p, flipped(sealed_bytes, 30)); },
       "correct horse", "passphrase is wrong"},
      {"sealed: a byte of the data changed",
       [&](const fs::path& p) { spit(p, flipped(sealed_bytes, sealed_bytes.size() / 2)); }, "correct horse",
       "changed"},
      {"sealed: cut short", [&](const fs::path& p) { spit(p, sealed_bytes.substr(0, sealed_bytes.size() - 5)); },
       "correct horse", "cut short"},
      {"sealed: bytes after the end", [&](const fs::path& p) { spit(p, sealed_bytes + "x"); }, "correct horse",
       "after its end"},
      {"plain: a byte of the compressed data changed",
       [&](const fs::path& p) { spit(p, flipped(plain_bytes, plain_bytes.size() / 2)); }, "", "damaged"},
      {"plain: cut short", [&](const fs::path& p) { spit(p, plain_bytes.substr(0, plain_bytes.size() / 2)); }, "",
       "damaged"},
      {"no archive at all", [&](const fs::path& p) { spit(p, "hello, world\n"); }, "", "tar.gz"},
      {"a file differs from its manifest", [&](const fs::path& p) { write_archive(p, damaged, data); }, "",
       "does not have the size and SHA-256 sum"},
      {"a damaged file with a matching manifest", [&](const fs::path& p) { write_archive(p, damaged, damaged); },
       "", "problem"},
      {"a file the manifest does not list",
       [&](const fs::path& p) {
         Folder more = data;
         more["MEDHISTO.DAT"] = "x";
         write_archive(p, more, data);
       },
       "", "does not list"},
      {"a file the manifest lists is missing",
       [&](const fs::path& p) {
         Folder fewer = data;
         fewer.erase("MEDPERSO.MEM");
         write_archive(p, fewer, data);
       },
       "", "lacks MEDPERSO.MEM"},
      {"a name outside the folder", [&](const fs::path& p) { write_archive(p, outsider, data); }, "",
       "no plain file name"},
      // Refused before a byte of it is written, whatever size it has.
      {"a member larger than its manifest gives",
       [&](const fs::path& p) {
         Folder bigger = data;
         bigger["MEDCATEG.DAT"] = std::string(8 << 20, '\0');
         write_archive(p, bigger, data);
       },
       "", "MEDCATEG.DAT is 8388608 bytes, its manifest gives"},
  };
  const Folder before = snapshot(root_ / "old");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path archive = root_ / "case.archive";
    c.make(archive);
    RestoreOptions r;
    r.passphrase = fixed(c.pass);
    EXPECT_EQ(restore(archive, root_ / "old", r), kExitFailed);
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    EXPECT_NE(err.find("nothing restored"), std::string::npos) << err;
    EXPECT_EQ(snapshot(root_ / "old"), before);
    EXPECT_FALSE(fs::exists(root_ / "escape"));
    EXPECT_EQ(strays(), std::vector<std::string>{});
  }
}

TEST_F(Backup, ACrashAtEveryStepOfARestoreLeavesTheOldSetOrTheNewOne) {
  const fs::path archive = root_ / "b.tgz";
  ASSERT_EQ(backup(root_ / "data", archive), kExitOk) << err;
  const Folder old_set = snapshot(root_ / "old"), new_set = with_notes(snapshot(root_ / "data"));
  int saw_old = 0, saw_new = 0;
  for (int crash_at = 1;; ++crash_at) {
    SCOPED_TRACE("crash at step " + std::to_string(crash_at));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int step = 0;
      RestoreOptions r;
      r.at_step = [&](std::string_view) {
        if (++step == crash_at) ::_exit(99);  // no clean-up runs: as if the power failed
      };
      std::ostringstream o, e;
      ::_exit(restore_command(archive.string(), (root_ / "old").string(), r, o, e));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    const Folder now = snapshot(root_ / "old");
    if (now == old_set) ++saw_old;
    else if (now == new_set) ++saw_new;
    else FAIL() << "a mixed folder of " << now.size() << " files";
    if (WEXITSTATUS(status) == kExitOk) break;  // the restore ran through: no more steps
    ASSERT_EQ(WEXITSTATUS(status), 99);
    // A crash before the exchange leaves its marked folder, and the next
    // restore removes it: there is never more than the latest one.
    if (now == old_set) {
      ASSERT_EQ(strays().size(), 1u);
      EXPECT_TRUE(fs::exists(root_ / strays()[0] / ".restore-unfinished"));
    }
    // The next attempt starts from the old set again, as a user would after
    // the crash; a crash after the exchange left the new set already, and
    // the old files beside it, which the user removes.
    if (now == new_set) {
      for (const std::string& n : strays()) fs::remove_all(root_ / n);
      fs::remove_all(root_ / "old");
      fs::create_directories(root_ / "old");
      for (const auto& [name, bytes] : old_set) spit(root_ / "old" / name, bytes);
    }
    ASSERT_LT(crash_at, 100);
  }
  EXPECT_EQ(strays(), std::vector<std::string>{});
  EXPECT_GE(saw_old, 9);  // folder made, six files written, verified, a file kept, ready
  EXPECT_GE(saw_new, 2);  // exchanged, done
}

// The text written to it, and a flag raised once that text says the
// command waits: another thread acts on the wait, not on a guess of time.
class WatchedText : public std::streambuf {
 public:
  bool waiting() const { return waiting_; }
  std::string text() {
    std::lock_guard<std::mutex> l(mu_);
    return text_;
  }

 protected:
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) xsputn(reinterpret_cast<const char*>(&c), 1);
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::lock_guard<std::mutex> l(mu_);
    text_.append(s, static_cast<std::size_t>(n));
    if (text_.find("waiting") != std::string::npos) waiting_ = true;
    return n;
  }

 private:
  std::mutex mu_;
  std::string text_;
  std::atomic<bool> waiting_{false};
};

TEST_F(Backup, RefusedOrWaitingWhileAProgramHoldsTheFilesForWriting) {
  const fs::path archive = root_ / "b.tgz";
  std::unique_ptr<rt::File> writer;
  ASSERT_EQ(rt::file_system().open((root_ / "data" / "MEDPERSO.DAT").string(),
                                   rt::mode::kReadWrite | rt::mode::kDenyWrite, writer),
            rt::dos::kOk);
  EXPECT_EQ(backup(root_ / "data", archive), kExitFailed);
  EXPECT_NE(err.find("open for writing in another program"), std::string::npos) << err;
  EXPECT_NE(err.find("--wait"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(archive));

  // A restore into the folder the program writes is refused as well.
  const Folder before = snapshot(root_ / "data");
  std::unique_ptr<rt::File> other;
  ASSERT_EQ(rt::file_system().open((root_ / "old" / "MEDCATEG.DAT").string(),
                                   rt::mode::kReadWrite | rt::mode::kDenyWrite, other),
            rt::dos::kOk);
  // --wait: the backup is made once the writer has closed the file, which
  // it does when the backup has said that it waits.
  WatchedText watched;
  std::ostream watched_err(&watched);
  std::thread release([&] {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!watched.waiting() && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    writer.reset();
  });
  BackupOptions waiting;
  waiting.wait = true;
  std::ostringstream waiting_out;
  const int waited = backup_command((root_ / "data").string(), archive.string(), waiting, waiting_out, watched_err);
  release.join();
  err = watched.text();
  EXPECT_EQ(waited, kExitOk) << err;
  EXPECT_TRUE(watched.waiting()) << err;
  EXPECT_EQ(restore(archive, root_ / "old"), kExitFailed);
  EXPECT_NE(err.find("open in another program"), std::string::npos) << err;
  other.reset();
  ASSERT_EQ(restore(archive, root_ / "old"), kExitOk) << err;
  EXPECT_EQ(snapshot(root_ / "old"), with_notes(before));
}

// The restored files hold medical data: the owner's alone, or the group's
// mode VTLFILEMODE gives, whatever the umask.
TEST_F(Backup, RestoredFilesGetTheModeOfNewFiles) {
  ASSERT_EQ(backup(root_ / "data", root_ / "b.tgz"), kExitOk) << err;
  const mode_t saved_mask = ::umask(022);
  for (const char* setting : {"", "0660"}) {
    SCOPED_TRACE(setting);
    ::setenv("VTLFILEMODE", setting, 1);
    const fs::path to = root_ / (std::string("to") + setting);
    ASSERT_EQ(restore(root_ / "b.tgz", to), kExitOk) << err;
    int files = 0;
    for (const auto& e : fs::directory_iterator(to)) {
      struct stat st{};
      ASSERT_EQ(::stat(e.path().c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, *setting ? 0660u : 0600u) << e.path();
      ++files;
    }
    EXPECT_EQ(files, 6);
  }
  ::unsetenv("VTLFILEMODE");
  ::umask(saved_mask);
}

// A key file gives its one line, read no further than just past 4 KiB
// (a device that never ends is no passphrase); a file that cannot be read
// is a message.
TEST_F(Backup, AKeyFileIsOneShortLine) {
  const fs::path key = root_ / "key";
  const struct {
    const char* what;
    std::function<bool()> make;
    std::optional<std::string> pass;
    const char* says;
  } cases[] = {
      {"a line", [&] { spit(key, "correct horse\n"); return true; }, "correct horse", ""},
      {"a line ended by CR LF", [&] { spit(key, "correct horse\r\n"); return true; }, "correct horse", ""},
      {"no line end", [&] { spit(key, "correct horse"); return true; }, "correct horse", ""},
      {"4096 bytes", [&] { spit(key, std::string(4096, 'k') + "\n"); return true; }, std::string(4096, 'k'), ""},
      {"empty", [&] { spit(key, ""); return true; }, std::nullopt, "is empty"},
      {"4097 bytes", [&] { spit(key, std::string(4097, 'k')); return true; }, std::nullopt, "one line of at most 4096"},
      {"two lines", [&] { spit(key, "correct\nhorse\n"); return true; }, std::nullopt, "one line of at most 4096"},
      // The numbers of the random device, made in the test's own folder.
      {"a device that never ends", [&] { return ::mknod(key.c_str(), S_IFCHR | 0600, makedev(1, 9)) == 0; },
       std::nullopt, "one line of at most 4096"},
      {"a folder", [&] { return fs::create_directory(key); }, std::nullopt, "cannot read the key file"},
      {"missing", [&] { return true; }, std::nullopt, "cannot read the key file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(key);
    if (!c.make()) {
      std::cerr << "skipped (cannot be made here): " << c.what << '\n';
      continue;
    }
    std::ostringstream e;
    EXPECT_EQ(passphrase_from_file(key.string())(false, e), c.pass);
    EXPECT_NE(e.str().find(c.says), std::string::npos) << e.str();
  }
}

// Whatever stands at ARCHIVE that is not a regular file is refused: a link
// is not followed, a node not replaced, and nothing is left beside it.
TEST_F(Backup, AnArchiveNameThatIsNoFileIsRefused) {
  spit(root_ / "victim.txt", "not yours\n");
  const fs::path at = root_ / "b.tgz";
  const struct {
    const char* what;
    std::function<bool()> make;
  } cases[] = {
      {"link to a file", [&] { return ::symlink((root_ / "victim.txt").c_str(), at.c_str()) == 0; }},
      {"dangling link", [&] { return ::symlink((root_ / "none.tgz").c_str(), at.c_str()) == 0; }},
      {"FIFO", [&] { return ::mkfifo(at.c_str(), 0600) == 0; }},
      // The null device's numbers, in the test's own folder.
      {"device node", [&] { return ::mknod(at.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0; }},
      {"folder", [&] { return ::mkdir(at.c_str(), 0700) == 0; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(at);
    if (!c.make()) {
      std::cerr << "skipped (cannot be made here): " << c.what << '\n';
      continue;
    }
    struct stat before {}, after {};
    ASSERT_EQ(::lstat(at.c_str(), &before), 0);
    EXPECT_EQ(backup(root_ / "data", at), kExitFailed);
    EXPECT_NE(err.find("no backup written: " + at.string() + " is a"), std::string::npos) << err;
    ASSERT_EQ(::lstat(at.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
    EXPECT_EQ(slurp(root_ / "victim.txt"), "not yours\n");
    EXPECT_FALSE(fs::exists(root_ / "none.tgz"));
    for (const auto& e : fs::directory_iterator(root_))
      EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
  }
}

// "-" streams the archive to standard output (the summary goes to
// standard error), and what came out restores byte for byte; a terminal
// is refused.
TEST_F(Backup, DashStreamsTheArchiveToStandardOutput) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  std::future<std::string> got = std::async(std::launch::async, [fd = pipe_fds[0]] {
    std::string bytes;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) bytes.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return bytes;
  });
  BackupOptions options;
  options.output_fd = pipe_fds[1];
  const int status = backup(root_ / "data", "-", options);
  ::close(pipe_fds[1]);
  ASSERT_EQ(status, kExitOk) << err;
  EXPECT_EQ(out, "");
  EXPECT_NE(err.find("to standard output"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(fs::current_path() / "-"));
  spit(root_ / "streamed.tgz", got.get());
  ASSERT_EQ(restore(root_ / "streamed.tgz", root_ / "back"), kExitOk) << err;
  EXPECT_EQ(snapshot(root_ / "back"), snapshot(root_ / "data"));

  const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY);
  if (tty >= 0) {
    options.output_fd = tty;
    EXPECT_EQ(backup(root_ / "data", "-", options), kExitFailed);
    EXPECT_NE(err.find("standard output is a terminal"), std::string::npos) << err;
    ::close(tty);
  }
}

// What a killed backup leaves (its work file, no longer locked) goes with
// the next backup of that name; the members carry the mode of the
// program's files, so `tar x` gives no world-readable medical files.
TEST_F(Backup, AKilledBackupsWorkFileGoesAndMembersAreTheOwners) {
  spit(root_ / "b.tgz.tmp-Kd93xQ", "half an archive");
  for (const char* setting : {"", "0640"}) {
    SCOPED_TRACE(setting);
    ::setenv("VTLFILEMODE", setting, 1);
    ASSERT_EQ(backup(root_ / "data", root_ / "b.tgz"), kExitOk) << err;
    EXPECT_FALSE(fs::exists(root_ / "b.tgz.tmp-Kd93xQ"));
    const fs::path x = root_ / (std::string("x") + setting);
    fs::create_directories(x);
    ASSERT_EQ(std::system(("tar -xpzf '" + (root_ / "b.tgz").string() + "' -C '" + x.string() + "'").c_str()), 0);
    int members = 0;
    for (const auto& e : fs::directory_iterator(x)) {
      struct stat st {};
      ASSERT_EQ(::stat(e.path().c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, *setting ? 0640u : 0600u) << e.path();
      ++members;
    }
    EXPECT_EQ(members, 7);  // the manifest and six files
  }
  ::unsetenv("VTLFILEMODE");
}

// Damaged files: the refusal names the command that mends them; --as-is
// backs them up as they are (exit 1, the findings in the manifest), and
// the restore gives them back as they were, saying they are to be mended.
TEST_F(Backup, DamagedFilesNameTheMendAndAsIsKeepsThem) {
  std::string person = slurp(root_ / "data" / "MEDPERSO.DAT");
  person[640] = 0x11;  // record 1 deleted, not on the deleted chain
  spit(root_ / "data" / "MEDPERSO.DAT", person);
  EXPECT_EQ(backup(root_ / "data", root_ / "b.tgz"), kExitFailed);
  EXPECT_NE(err.find("run `vitalogue db repair " + (root_ / "data").string() + " MEDPERSON`"), std::string::npos)
      << err;
  EXPECT_NE(err.find("--as-is"), std::string::npos) << err;
  EXPECT_EQ(err.find("db rebuild"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(root_ / "b.tgz"));

  BackupOptions as_is;
  as_is.as_is = true;
  const Folder damaged = snapshot(root_ / "data");
  EXPECT_EQ(backup(root_ / "data", root_ / "b.tgz", as_is), kExitFound) << err;
  EXPECT_NE(out.find("problems recorded in the manifest; run `vitalogue db repair"), std::string::npos) << out;
  EXPECT_EQ(snapshot(root_ / "data"), damaged);
  EXPECT_EQ(restore(root_ / "b.tgz", root_ / "back"), kExitFound) << err;
  EXPECT_NE(out.find("backed up as they were, with "), std::string::npos) << out;
  EXPECT_EQ(snapshot(root_ / "back"), damaged);
}

TEST_F(Backup, DamagedFilesAreNotBackedUp) {
  const fs::path key = root_ / "data" / "MEDCATEG.K01";
  std::string bytes = slurp(key);
  const std::size_t entry = 4 + 18, first = 512 + 13 + 4;
  const std::string a = bytes.substr(first, 18), c = bytes.substr(first + entry, 18);
  bytes.replace(first, 18, c);
  bytes.replace(first + entry, 18, a);
  spit(key, bytes);
  const fs::path archive = root_ / "b.tgz";
  spit(archive, "yesterday's backup");
  EXPECT_EQ(backup(root_ / "data", archive), kExitFailed);
  EXPECT_NE(err.find("MEDCATEG.K01"), std::string::npos) << err;
  EXPECT_NE(err.find("no backup written"), std::string::npos) << err;
  EXPECT_EQ(slurp(archive), "yesterday's backup");
  EXPECT_EQ(strays(), std::vector<std::string>{});
  for (const auto& e : fs::directory_iterator(root_))
    EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
}

// An archive named as one of the files it holds (by its own name or
// another path to it) would be renamed over that file: refused, nothing
// written, the file as it was.
TEST_F(Backup, ArchiveThatIsOneOfTheHeldFilesIsRefused) {
  const Folder before = snapshot(root_ / "data");
  for (const fs::path& archive : {root_ / "data" / "MEDCATEG.DAT", root_ / "data" / "." / "MEDPERSO.MEM"}) {
    EXPECT_EQ(backup(root_ / "data", archive), kExitFailed) << archive;
    EXPECT_NE(err.find("no backup written"), std::string::npos) << err;
    EXPECT_EQ(snapshot(root_ / "data"), before) << archive;
  }
}

}  // namespace
}  // namespace vtl::dbtool
