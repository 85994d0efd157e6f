// `db backup DIR ARCHIVE`: every data, key and memo file of DIR into a
// tar.gz whose first member is a manifest of their sizes and SHA-256 sums.
//
//   0. a transaction a stopped program left in DIR is rolled back;
//   1. each file of the set is opened for reading with writers denied, so
//      no program can change it until the archive is written (refused, or
//      waited for with --wait, while a program holds it for writing);
//   2. every data file is checked with its key and memo files by the
//      store's verify; any problem stops the backup;
//   3. sizes and sums are taken, then the archive is written to a new file
//      beside ARCHIVE (sealed when a passphrase is given), synchronised to
//      disk and only then renamed to ARCHIVE: an earlier archive of that
//      name stays whole until the new one is complete (see
//      runtime/device/replacing_file.h: a killed backup's work file is
//      removed by the next backup of that name). ARCHIVE "-" is standard
//      output, written as it is made (the summary then goes to standard
//      error); an ARCHIVE that is a link, a node or a folder is refused.
//
// With problems found in step 2 the backup is refused and the command that
// mends them named, unless --as-is asks for the files as they are: the
// manifest then records verify's findings, and a restore of the archive
// says they are still to be mended.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>
#include <thread>
#include <vector>

#include "app/dbtool/archive_io.h"
#include "app/dbtool/byte_stream.h"
#include "app/dbtool/commands.h"
#include "app/dbtool/data_set.h"
#include "app/dbtool/manifest.h"
#include "app/dbtool/sealed_stream.h"
#include "app/dbtool/sha256.h"
#include "app/dbtool/sodium_library.h"
#include "runtime/types/shown_text.h"
#include "app/dbtool/tool_support.h"
#include "app/dbtool/verify_advice.h"
#include "core/dictionary.h"
#include "runtime/device/replacing_file.h"
#include "core/unfinished_transaction.h"
#include "runtime/fs/file_services.h"
#include "store/verify/data_verify.h"

namespace vtl::dbtool {

namespace {

constexpr std::uint8_t kHoldMode = rt::mode::kRead | rt::mode::kDenyWrite;
constexpr std::size_t kBlock = 1 << 20;

struct HeldFile {
  SetFile file;
  std::unique_ptr<rt::File> handle;
  std::uint64_t size = 0;
  std::time_t mtime = 0;
  std::string sha256;
};

bool refused_by_sharing(rt::DosError e) {
  return e == rt::dos::kAccessDenied || e == rt::dos::kSharingViolation ||
         e == rt::dos::kLockViolation;
}

// Opens every file; kOk, or the error of the first that failed (nothing
// held then).
rt::DosError hold_all(std::vector<HeldFile>& files, std::string& failed_path) {
  for (HeldFile& f : files) {
    if (rt::DosError e = rt::file_system().open(f.file.path, kHoldMode, f.handle); e != rt::dos::kOk) {
      failed_path = f.file.path;
      for (HeldFile& g : files) g.handle.reset();
      return e;
    }
  }
  return rt::dos::kOk;
}

// Reads the whole file through its held handle, handing each block on.
template <typename Use>
bool read_blocks(HeldFile& f, std::vector<std::uint8_t>& block, std::ostream& err, Use use) {
  std::uint64_t offset = 0;
  for (;;) {
    const rt::IoResult r = f.handle->read_at(offset, block);
    if (!r.ok()) {
      err << "cannot read " << f.file.path << " (DOS error " << r.error << ")\n";
      return false;
    }
    if (r.count == 0) return true;
    if (!use(std::span<const std::uint8_t>(block.data(), r.count))) return false;
    offset += r.count;
  }
}

}  // namespace

int backup_command(const std::string& dir, const std::string& archive, const BackupOptions& options,
                   std::ostream& out, std::ostream& err) {
  DataDirectory data_dir(dir);
  if (!data_dir.usable(err)) return kExitFailed;
  const std::string shown_dir = rt::shown_argument(dir.empty() ? "." : dir);

  std::vector<HeldFile> files;
  for (SetFile& f : existing_set_files(dir)) files.push_back(HeldFile{std::move(f), nullptr, 0, 0, {}});
  if (files.empty()) {
    err << "no data files in " << shown_dir << "; nothing to back up\n";
    return kExitFailed;
  }
  // A change a stopped program left unfinished is undone first, as the
  // program's start would: the backup holds the files as they were before it.
  for (bool told = false; app::recover_unfinished_transaction() != store::err::kNone;) {
    if (!options.wait) {
      err << "a change to the files of " << shown_dir << " is in progress in another program: "
          << "close it and try again, or give --wait to wait for it\n";
      return kExitFailed;
    }
    if (!told) err << "waiting for the program that changes the files of " << shown_dir << " to end its change...\n";
    told = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }

  // The archive goes to a regular file (or a new one), or to standard
  // output when that is no terminal.
  const bool to_stdout = archive == "-";
  if (to_stdout) {
    if (::isatty(options.output_fd)) {
      err << "no backup written: standard output is a terminal; send it to a file or a pipe "
          << "(vitalogue db backup " << shown_dir << " - > backup.tgz)\n";
      return kExitFailed;
    }
  } else if (const std::string why = rt::device::refusal(rt::device::path_kind(archive)); !why.empty()) {
    err << "no backup written: " << rt::shown_argument(archive) << " " << why << '\n';
    return kExitFailed;
  }
  // The summary goes where the archive does not.
  std::ostream& said = to_stdout ? err : out;

  // The archive is renamed to its name at the end: that name must not be
  // one of the files backed up (whatever path leads to it).
  if (struct stat a {}; !to_stdout && ::stat(archive.c_str(), &a) == 0) {
    for (const HeldFile& f : files) {
      struct stat s {};
      if (::stat(f.file.path.c_str(), &s) == 0 && s.st_dev == a.st_dev && s.st_ino == a.st_ino) {
        err << "no backup written: " << rt::shown_argument(archive) << " is " << f.file.path
            << ", one of the files backed up; name the archive otherwise\n";
        return kExitFailed;
      }
    }
  }

  // 1. Hold every file against writers.
  bool told_waiting = false;
  for (;;) {
    std::string failed;
    const rt::DosError e = hold_all(files, failed);
    if (e == rt::dos::kOk) break;
    if (!refused_by_sharing(e)) {
      err << "cannot open " << failed << " (DOS error " << e << ")\n";
      return kExitFailed;
    }
    // Only a program that holds the files is waited for: a file this user
    // may not read, or one that is no regular file, stays so.
    if (const std::string cause = refusal_cause(dir, false); !cause.empty()) {
      err << "cannot back up " << shown_dir << ": " << cause;
      return kExitFailed;
    }
    if (!options.wait) {
      err << failed << " is open for writing in another program (the Health Files program "
          << "keeps its files open until it ends): close it and try again, or give --wait to "
          << "wait for it\n";
      return kExitFailed;
    }
    if (!told_waiting) {
      err << "waiting for the program that writes the files of " << shown_dir << " to close them...\n";
      told_waiting = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }

  // 2. Verify.
  std::vector<std::string> findings, advice;
  for (store::FileDeclaration* decl : app::all_files()) {
    if (!rt::file_system().exists(data_path(*decl))) continue;
    CloseOnExit closer(*decl);
    const std::vector<std::string> problems = store::verify_data_file(*decl);
    for (const std::string& line : problems) err << line << '\n';
    if (!problems.empty()) advice.push_back(verify_advice(problems, data_path(*decl), dir, decl->label_text()));
    findings.insert(findings.end(), problems.begin(), problems.end());
  }
  if (!findings.empty() && !options.as_is) {
    err << "no backup written: the files of " << shown_dir << " have " << findings.size()
        << " problem" << (findings.size() == 1 ? "" : "s") << "; ";
    for (const std::string& a : advice) err << a << ", ";
    err << "or give --as-is to back the files up as they are first\n";
    return kExitFailed;
  }

  // 3. Sizes and sums.
  if (std::string why_not; !sodium_ready(why_not)) {
    err << "no backup written: " << why_not << '\n';
    return kExitFailed;
  }
  std::vector<std::uint8_t> block(kBlock);
  Manifest manifest;
  manifest.created = utc_now_text();
  manifest.findings = findings;
  for (HeldFile& f : files) {
    Sha256 sum;
    f.size = 0;
    if (!read_blocks(f, block, err, [&](std::span<const std::uint8_t> b) {
          sum.update(b);
          f.size += b.size();
          return true;
        }))
      return kExitFailed;
    f.sha256 = sum.hex();
    struct stat st {};
    if (::stat(f.file.path.c_str(), &st) == 0) f.mtime = st.st_mtime;
    manifest.files.push_back({f.file.name, f.size, f.sha256});
  }

  std::optional<std::string> passphrase;
  if (options.passphrase) {
    passphrase = options.passphrase(true, err);
    if (!passphrase) return kExitFailed;
  }

  // 4. The archive.
  std::unique_ptr<rt::device::ReplacingFile> temp;
  if (!to_stdout) {
    std::string why;
    temp = rt::device::ReplacingFile::create(archive, why);
    if (!temp) {
      err << "no backup written: " << why << '\n';
      return kExitFailed;
    }
  }
  const std::string incomplete =
      to_stdout ? "the archive written to standard output is incomplete: " : "no backup written: ";
  FdSink file_sink(temp ? temp->fd() : options.output_fd);
  std::unique_ptr<SealingSink> sealing;
  if (passphrase) {
    std::string why;
    sealing = SealingSink::start(file_sink, *passphrase, why);
    wipe(passphrase->data(), passphrase->size());
    if (!sealing) {
      err << "no backup written: " << why << '\n';
      return kExitFailed;
    }
  }
  ByteSink& sink = sealing ? static_cast<ByteSink&>(*sealing) : file_sink;
  {
    ArchiveWriter writer(sink);
    const std::string text = manifest_text(manifest);
    const auto* text_bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    bool ok = writer.begin_file(kManifestName, text.size(), std::time(nullptr)) &&
              writer.write({text_bytes, text.size()});
    for (HeldFile& f : files) {
      if (!ok) break;
      Sha256 again;
      ok = writer.begin_file(f.file.name, f.size, f.mtime) &&
           read_blocks(f, block, err, [&](std::span<const std::uint8_t> b) {
             again.update(b);
             return writer.write(b);
           });
      if (ok && again.hex() != f.sha256) {
        err << incomplete << f.file.path << " changed while it was copied\n";
        return kExitFailed;
      }
    }
    ok = ok && writer.close() && (!sealing || sealing->finish());
    if (!ok) {
      err << incomplete << (writer.error().empty() ? sink.error() : writer.error()) << '\n';
      return kExitFailed;
    }
  }
  if (std::string why; temp && !temp->commit(why)) {
    err << "no backup written: " << why << '\n';
    return kExitFailed;
  }

  std::uint64_t total = 0;
  for (const HeldFile& f : files) {
    said << f.file.name << "  " << f.size << " bytes  sha256 " << f.sha256 << '\n';
    total += f.size;
  }
  said << "backed up " << files.size() << " files (" << total << " bytes) of " << shown_dir << " to "
       << (to_stdout ? std::string("standard output") : rt::shown_argument(archive)) << (sealing ? ", encrypted" : "") << '\n';
  if (!findings.empty()) {
    said << "as they are, with " << findings.size() << " problem" << (findings.size() == 1 ? "" : "s")
         << " recorded in the manifest; ";
    for (std::size_t i = 0; i < advice.size(); ++i) said << (i ? ", " : "") << advice[i];
    said << '\n';
    return kExitFound;
  }
  return kExitOk;
}

}  // namespace vtl::dbtool
