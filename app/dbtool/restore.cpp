// `db restore ARCHIVE DIR`: the set of files of a backup back into DIR, as
// a whole or not at all.
//
//   1. DIR's present data files are held against writers (refused while a
//      program holds them for writing) and DIR is checked for entries the
//      swap below could not carry over;
//   2. the archive is read into a new folder beside DIR: the manifest
//      first, then each file, checked against the manifest's size and
//      SHA-256 sum, synchronised to disk; a sealed archive is opened with
//      its passphrase, every chunk authenticated, its end checked;
//   3. the new files are checked with the store's verify;
//   4. DIR's other files (anything that does not belong with the data
//      files) are linked into the new folder, which takes DIR's permissions;
//   5. the new folder and DIR are exchanged in one rename (or the new
//      folder renamed to DIR when there was none), and the parent folder
//      synchronised;
//   6. the old folder, now beside DIR, is removed; anything another
//      program put into DIR meanwhile is moved back into it.
//
// A failure before step 5 removes the new folder and leaves DIR as it was.
// A crash before step 5 leaves DIR untouched (and the new folder beside it,
// named ".DIR.restore-XXXXXX", marked as unfinished until just before the
// exchange); a crash after it leaves the new set in DIR. Before step 2 the
// folders earlier restores left beside DIR are removed when provably
// unfinished and named otherwise (restore_leftovers.h).
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>
#include <set>
#include <utility>
#include <vector>

#include "app/dbtool/archive_io.h"
#include "app/dbtool/byte_stream.h"
#include "app/dbtool/commands.h"
#include "app/dbtool/data_set.h"
#include "app/dbtool/manifest.h"
#include "app/dbtool/restore_leftovers.h"
#include "app/dbtool/sealed_stream.h"
#include "app/dbtool/sha256.h"
#include "runtime/types/shown_text.h"
#include "app/dbtool/sodium_library.h"
#include "app/dbtool/tool_support.h"
#include "core/dictionary.h"
#include "runtime/fs/file_services.h"
#include "runtime/fs/host_file_system.h"
#include "store/verify/data_verify.h"

namespace vtl::dbtool {

namespace {

namespace fs = std::filesystem;

constexpr std::uint8_t kHoldMode = rt::mode::kRead | rt::mode::kDenyWrite;

std::string why() { return std::strerror(errno); }

void sync_directory(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// A file descriptor closed on every way out.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// The new folder: removed with everything in it unless handed over.
class NewFolder {
 public:
  explicit NewFolder(std::string pattern) : path_(std::move(pattern)) {
    made_ = ::mkdtemp(path_.data()) != nullptr;
  }
  ~NewFolder() {
    if (made_ && !handed_over_) {
      std::error_code ec;
      fs::remove_all(path_, ec);
    }
  }
  NewFolder(const NewFolder&) = delete;
  NewFolder& operator=(const NewFolder&) = delete;
  bool made() const { return made_; }
  const std::string& path() const { return path_; }
  void hand_over() { handed_over_ = true; }

 private:
  std::string path_;
  bool made_ = false;
  bool handed_over_ = false;
};

// Writes one member of the archive to `path`, checking it against its
// manifest entry. False after telling `err`.
bool write_member(ArchiveReader& reader, const ManifestEntry& entry, const std::string& path,
                  std::ostream& err) {
  // Medical data: the mode every file of the program gets (the owner's
  // alone unless VTLFILEMODE gives a group's), whatever the umask.
  const auto perms = static_cast<mode_t>(rt::new_file_mode());
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, perms));
  if (fd.get() < 0 || ::fchmod(fd.get(), perms) != 0) {
    err << "cannot create " << path << ": " << why() << '\n';
    return false;
  }
  FdSink sink(fd.get());
  Sha256 sum;
  std::uint64_t count = 0;
  std::vector<std::uint8_t> block(1 << 16);
  for (;;) {
    const std::ptrdiff_t n = reader.read(block);
    if (n < 0) {
      err << "the archive is damaged: " << reader.error() << '\n';
      return false;
    }
    if (n == 0) break;
    const std::span<const std::uint8_t> bytes(block.data(), static_cast<std::size_t>(n));
    sum.update(bytes);
    count += bytes.size();
    // Never more than the manifest declares: a member that runs past it is
    // refused at once, not written out first.
    if (count > entry.size) {
      err << "the archive is damaged: " << entry.name << " holds more than the " << entry.size
          << " bytes its manifest gives\n";
      return false;
    }
    if (!sink.write(bytes)) {
      err << "cannot write " << path << ": " << sink.error() << '\n';
      return false;
    }
  }
  if (count != entry.size || sum.hex() != entry.sha256) {
    err << "the archive is damaged: " << entry.name
        << " does not have the size and SHA-256 sum its manifest gives\n";
    return false;
  }
  if (::fsync(fd.get()) != 0 || ::close(fd.release()) != 0) {
    err << "cannot write " << path << ": " << why() << '\n';
    return false;
  }
  return true;
}

std::size_t verify_folder(const std::string& dir, std::ostream& err) {
  DataDirectory data_dir(dir);
  std::size_t problems = 0;
  for (store::FileDeclaration* decl : app::all_files()) {
    if (!rt::file_system().exists(data_path(*decl))) continue;
    CloseOnExit closer(*decl);
    for (const std::string& line : store::verify_data_file(*decl)) {
      err << line << '\n';
      ++problems;
    }
  }
  return problems;
}

}  // namespace

int restore_command(const std::string& archive, const std::string& dir,
                    const RestoreOptions& options, std::ostream& out, std::ostream& err) {
  auto step = [&](std::string_view name) {
    if (options.at_step) options.at_step(name);
  };
  std::error_code ec;
  const std::string shown_archive = rt::shown_argument(archive);

  // Where the files go.
  fs::path target = fs::absolute(dir.empty() ? "." : dir, ec).lexically_normal();
  if (!target.has_filename()) target = target.parent_path();
  const bool existed = fs::exists(target, ec);
  if (existed) {
    if (!fs::is_directory(target, ec)) {
      err << "\"" << rt::shown_argument(dir) << "\" is not a directory\n";
      return kExitFailed;
    }
    target = fs::canonical(target, ec);
  }
  const fs::path parent = target.parent_path();
  if (target == target.root_path() || target.filename().empty()) {
    err << "cannot restore into " << target.string() << ": give a folder of its own\n";
    return kExitFailed;
  }
  if (!fs::is_directory(parent, ec)) {
    err << "\"" << parent.string() << "\" is not a directory\n";
    return kExitFailed;
  }

  // The archive.
  Fd archive_fd(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
  if (archive_fd.get() < 0) {
    err << "cannot open " << shown_archive << ": " << why() << '\n';
    return kExitFailed;
  }
  std::array<std::uint8_t, sealfmt::kMagic.size()> magic{};
  const bool sealed = ::pread(archive_fd.get(), magic.data(), magic.size(), 0) ==
                          static_cast<ssize_t>(magic.size()) &&
                      is_sealed(magic);
  FdSource file_source(archive_fd.get());
  std::unique_ptr<OpeningSource> opening;
  if (sealed) {
    if (!options.passphrase) {
      err << shown_archive << " is encrypted, and no passphrase can be asked for\n";
      return kExitFailed;
    }
    std::optional<std::string> passphrase = options.passphrase(false, err);
    if (!passphrase) return kExitFailed;
    std::string problem;
    opening = OpeningSource::start(file_source, *passphrase, problem);
    wipe(passphrase->data(), passphrase->size());
    if (!opening) {
      err << "nothing restored: " << problem << '\n';
      return kExitFailed;
    }
  }
  ByteSource& source = opening ? static_cast<ByteSource&>(*opening) : file_source;

  // 1. The present files held; what else DIR holds.
  std::vector<std::unique_ptr<rt::File>> held;
  std::vector<std::string> carried;
  if (existed) {
    for (const SetFile& f : existing_set_files(target.string())) {
      std::unique_ptr<rt::File> h;
      if (rt::DosError e = rt::file_system().open(f.path, kHoldMode, h); e != rt::dos::kOk) {
        err << "nothing restored: " << f.path
            << (e == rt::dos::kAccessDenied || e == rt::dos::kSharingViolation
                    ? " is open in another program (the Health Files program keeps its files "
                      "open until it ends); close it first\n"
                    : " cannot be opened (DOS error " + std::to_string(e.number()) + ")\n");
        return kExitFailed;
      }
      held.push_back(std::move(h));
    }
    for (const fs::directory_entry& e : fs::directory_iterator(target, ec)) {
      const std::string name = e.path().filename().string();
      const fs::file_status st = e.symlink_status(ec);
      // What stands at a name of the set is replaced: only the program's
      // own files are, never a link, a node or a FIFO someone put there.
      if (belongs_with_set(name)) {
        if (fs::is_regular_file(st)) continue;
        err << "nothing restored: " << target.string() << " holds " << rt::shown(name)
            << ", which is no plain file but has the name of one of the program's files; move it "
            << "elsewhere first or restore into another folder\n";
        return kExitFailed;
      }
      if (!fs::is_regular_file(st) && !fs::is_symlink(st)) {
        err << "nothing restored: " << target.string() << " holds " << rt::shown(name)
            << ", which is no plain file; a restore replaces the folder as a whole, so move "
            << rt::shown(name) << " elsewhere first or restore into another folder\n";
        return kExitFailed;
      }
      carried.push_back(name);
    }
    if (ec) {
      err << "cannot read the folder " << target.string() << ": " << ec.message() << '\n';
      return kExitFailed;
    }
  }

  // The files' sums need the crypto library: before anything is made.
  if (std::string why_not; !sodium_ready(why_not)) {
    err << "nothing restored: " << why_not << '\n';
    return kExitFailed;
  }

  // 2. The new folder, filled from the archive.
  settle_restore_leftovers(target, true, err);
  NewFolder fresh((parent / (restore_folder_prefix(target) + "XXXXXX")).string());
  UnfinishedMark mark;
  if (!fresh.made() || !mark.place(fresh.path(), target)) {
    err << "cannot make a folder in " << parent.string() << ": " << why() << '\n';
    return kExitFailed;
  }
  step("folder made");
  ArchiveReader reader(source);
  ArchiveReader::Member member;
  int r = reader.next(member);
  if (r < 0) {
    err << "nothing restored: " << shown_archive << ": " << reader.error() << '\n';
    return kExitFailed;
  }
  if (r == 0 || member.name != kManifestName || member.size > kMaxManifestSize) {
    err << "nothing restored: " << shown_archive << " is no backup of this program (it does not begin "
        << "with its manifest)\n";
    return kExitFailed;
  }
  std::string text(static_cast<std::size_t>(member.size), '\0');
  {
    std::size_t got = 0;
    while (got < text.size()) {
      const std::ptrdiff_t n =
          reader.read({reinterpret_cast<std::uint8_t*>(text.data()) + got, text.size() - got});
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (got != text.size()) {
      err << "nothing restored: " << shown_archive << ": the archive is damaged"
          << (reader.error().empty() ? "" : ": " + reader.error()) << '\n';
      return kExitFailed;
    }
  }
  std::string problem;
  const std::optional<Manifest> manifest = parse_manifest(text, problem);
  if (!manifest) {
    err << "nothing restored: " << shown_archive << ": " << problem << '\n';
    return kExitFailed;
  }
  std::set<std::string> written;
  while ((r = reader.next(member)) == 1) {
    const auto entry = std::find_if(manifest->files.begin(), manifest->files.end(),
                                    [&](const ManifestEntry& e) { return e.name == member.name; });
    if (entry == manifest->files.end() || written.count(member.name) != 0) {
      err << "nothing restored: " << shown_archive << " holds " << rt::shown(member.name)
          << (entry == manifest->files.end() ? ", which its manifest does not list\n" : " twice\n");
      return kExitFailed;
    }
    if (member.size != entry->size) {
      err << "nothing restored: " << shown_archive << ": the archive is damaged: " << rt::shown(member.name) << " is "
          << member.size << " bytes, its manifest gives " << entry->size << '\n';
      return kExitFailed;
    }
    if (!write_member(reader, *entry, (fs::path(fresh.path()) / member.name).string(), err)) {
      err << "nothing restored\n";
      return kExitFailed;
    }
    written.insert(member.name);
    step("wrote " + member.name);
  }
  if (r < 0 || (opening && !opening->read_to_end())) {
    err << "nothing restored: " << shown_archive << ": "
        << (r < 0 ? reader.error() : opening->error()) << '\n';
    return kExitFailed;
  }
  for (const ManifestEntry& e : manifest->files) {
    if (written.count(e.name) == 0) {
      err << "nothing restored: " << shown_archive << " lacks " << e.name << ", which its manifest lists\n";
      return kExitFailed;
    }
  }

  // 3. Verify.
  // A backup taken as it was (--as-is) comes back as it was: its problems
  // are named, to be mended after the restore.
  const std::size_t problems = verify_folder(fresh.path(), err);
  if (problems != 0 && manifest->findings.empty()) {
    err << "nothing restored: the files in " << shown_archive << " have " << problems << " problem"
        << (problems == 1 ? "" : "s") << '\n';
    return kExitFailed;
  }
  step("verified");

  // 4. DIR's other files, and its permissions.
  for (const std::string& name : carried) {
    const fs::path from = target / name;
    const fs::path to = fs::path(fresh.path()) / name;
    if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0) != 0) {
      err << "nothing restored: cannot keep " << from.string() << " in the restored folder: "
          << why() << '\n';
      return kExitFailed;
    }
    step("kept " + name);
  }
  struct stat dir_stat {};
  if (existed && ::stat(target.c_str(), &dir_stat) == 0) {
    ::chmod(fresh.path().c_str(), dir_stat.st_mode & 07777);
    if (::geteuid() == 0) {
      // Run as root on a user's folder: the restored files stay the user's.
      bool given = ::lchown(fresh.path().c_str(), dir_stat.st_uid, dir_stat.st_gid) == 0;
      for (const std::string& name : written) {
        const std::string p = (fs::path(fresh.path()) / name).string();
        given = ::lchown(p.c_str(), dir_stat.st_uid, dir_stat.st_gid) == 0 && given;
      }
      if (!given) err << "note: the restored files could not all be given to the folder's owner\n";
    }
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(fresh.path().c_str(), 0777 & ~mask);
  }
  sync_directory(fresh.path());
  step("ready");

  // 5. The exchange.
  const int flags = existed ? RENAME_EXCHANGE : RENAME_NOREPLACE;
  if (!mark.lift() || ::renameat2(AT_FDCWD, fresh.path().c_str(), AT_FDCWD, target.c_str(), flags) != 0) {
    err << "nothing restored: cannot put the restored folder in place of " << target.string()
        << ": " << why() << '\n';
    return kExitFailed;
  }
  fresh.hand_over();
  sync_directory(parent);
  step("exchanged");

  // 6. The old folder.
  held.clear();
  if (existed) {
    const fs::path old = fresh.path();
    for (const fs::directory_entry& e : fs::directory_iterator(old, ec)) {
      const std::string name = e.path().filename().string();
      const bool ours = belongs_with_set(name) ||
                        std::find(carried.begin(), carried.end(), name) != carried.end();
      if (ours) {
        fs::remove(e.path(), ec);
      } else if (::renameat2(AT_FDCWD, e.path().c_str(), AT_FDCWD, (target / name).c_str(),
                             RENAME_NOREPLACE) != 0) {
        err << "note: " << e.path().string() << " appeared during the restore and was left there\n";
      }
    }
    if (!fs::remove(old, ec))
      err << "note: the folder of the old files is left at " << old.string() << '\n';
    sync_directory(parent);
  }
  step("done");

  std::uint64_t total = 0;
  for (const ManifestEntry& e : manifest->files) total += e.size;
  out << "restored " << manifest->files.size() << " files (" << total << " bytes) from " << shown_archive
      << " into " << target.string() << (sealed ? ", decrypted" : "") << '\n';
  if (problems != 0) {
    out << "the files were backed up as they were, with " << problems << " problem" << (problems == 1 ? "" : "s")
        << ": `vitalogue db verify " << target.string() << "` names what mends them\n";
    return kExitFound;
  }
  return kExitOk;
}

}  // namespace vtl::dbtool
