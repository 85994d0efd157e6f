// `db verify`: every data, key and memo file of the three declarations that
// exists in the directory, checked on disk. The data file and its memo file
// are checked by the store's data verify walk, each key file by its key
// verify walk, and then every key against the records: each live record
// has exactly one entry, with the value its fields give, and no entry names
// a record that is deleted or does not exist. Every problem is one line of
// the output naming the file and the page or record.
#include <ostream>
#include <unordered_map>

#include "app/core/dictionary.h"
#include "app/dbtool/commands.h"
#include "app/dbtool/tool_support.h"
#include "runtime/fs/file_services.h"
#include "store/data_file.h"
#include "store/file_names.h"
#include "store/key_file.h"
#include "store/key_verify.h"

namespace vtl::dbtool {

namespace {

constexpr std::uint8_t kReadShared = rt::mode::kRead | rt::mode::kDenyNone;
// Enough to describe any damage; a file with more is reported as such.
constexpr std::size_t kMaxProblemsPerFile = 200;

class Report {
 public:
  explicit Report(std::ostream& out) : out_(out) {}
  void problem(const std::string& line) {
    out_ << line << '\n';
    ++count_;
  }
  std::size_t count() const { return count_; }

 private:
  std::ostream& out_;
  std::size_t count_ = 0;
};

// FNV-1a over an entry's bytes: records and key entries are matched by
// these, so that the check needs 8 bytes a record whatever the key length.
std::uint64_t digest(std::span<const std::uint8_t> bytes) {
  std::uint64_t h = 0xCBF29CE484222325ull;
  for (std::uint8_t b : bytes) h = (h ^ b) * 0x100000001B3ull;
  return h | 1;  // never 0, which stands for "no entry"
}

// The live records of a data file, read slot by slot, for matching against
// the keys. Reading stops at the first short read (the data verify walk has
// reported it already).
struct Records {
  store::DataFileHeader header;
  std::uint32_t slots = 0;  // slots actually present in the file
  std::vector<std::uint8_t> live;  // per record number: 1 live, 0 deleted or absent
  bool usable = false;
};

bool read_records(const std::string& path, const store::FileDeclaration& decl, Records& r) {
  std::unique_ptr<rt::File> file;
  if (rt::file_system().open(path, kReadShared, file) != rt::dos::kOk) return false;
  rt::IoResult h = file->read_at(0, r.header.bytes());
  if (!h.ok() || h.count < store::datafmt::kHeaderSize ||
      r.header.signature() != store::datafmt::kSignature ||
      r.header.slot_length() != decl.record_length + store::datafmt::kRecordHeaderSize)
    return false;
  std::uint64_t size = 0;
  if (file->size(size) != rt::dos::kOk || size < r.header.data_offset()) return false;
  const std::uint64_t whole = (size - r.header.data_offset()) / r.header.slot_length();
  r.slots = static_cast<std::uint32_t>(std::min<std::uint64_t>(whole, r.header.slot_count()));
  r.live.assign(r.slots + 1, 0);
  std::vector<std::uint8_t> slot(r.header.slot_length());
  for (store::RecordNumber n = 1; n <= r.slots; ++n) {
    rt::IoResult s = file->read_at(r.header.slot_offset(n), slot);
    if (!s.ok() || s.count < slot.size()) {
      r.slots = n - 1;
      break;
    }
    if (store::RecordHeader::decode(slot).deleted()) continue;
    r.live[n] = 1;
  }
  r.usable = true;
  return true;
}

// Streams the live record images once per key, so that memory stays at a
// slot, not the file.
template <typename Fn>
void for_each_live(const std::string& path, const Records& r, Fn fn) {
  std::unique_ptr<rt::File> file;
  if (rt::file_system().open(path, kReadShared, file) != rt::dos::kOk) return;
  std::vector<std::uint8_t> slot(r.header.slot_length());
  for (store::RecordNumber n = 1; n <= r.slots; ++n) {
    if (!r.live[n]) continue;
    rt::IoResult s = file->read_at(r.header.slot_offset(n), slot);
    if (!s.ok() || s.count < slot.size()) return;
    fn(n, std::span<const std::uint8_t>(slot).subspan(store::datafmt::kRecordHeaderSize));
  }
}

void check_entries_against_records(const std::string& data_path, const std::string& key_path,
                                   store::KeyFile& kf, const Records& records, Report& report) {
  const std::string name = key_path;
  std::size_t problems = 0;
  auto problem = [&](const std::string& what) {
    if (problems++ < kMaxProblemsPerFile) report.problem(name + ": " + what);
  };
  // The digest of each record's entry as the key holds it, by record number.
  std::vector<std::uint64_t> held(records.slots + 1, 0);
  store::KeyCursor cursor;
  bool found = false;
  if (kf.first(cursor, found) != store::err::kNone) return;  // the key walk told why
  // No more entries than the pages can hold: the walk cannot go round for ever.
  const std::uint64_t limit =
      static_cast<std::uint64_t>(kf.header().highest) * kf.shape().capacity() + 1;
  for (std::uint64_t seen = 0; found && seen <= limit; ++seen) {
    const store::RecordNumber r = cursor.entry.record();
    if (r == 0 || r > records.slots) {
      problem("an entry names record " + std::to_string(r) + ", which the data file does not have");
    } else if (!records.live[r]) {
      problem("an entry names record " + std::to_string(r) + ", which is deleted");
    } else if (held[r] != 0) {
      problem("record " + std::to_string(r) + " has more than one entry");
    } else {
      held[r] = digest(cursor.entry.bytes());
    }
    if (kf.next(cursor, found) != store::err::kNone) return;
  }
  for_each_live(data_path, records, [&](store::RecordNumber r, std::span<const std::uint8_t> image) {
    if (kf.shape().leaves_out(image)) {
      return;
    }
    if (held[r] == 0) {
      problem("record " + std::to_string(r) + " has no entry");
    } else if (held[r] != digest(kf.build_entry(image, r).bytes())) {
      problem("the entry of record " + std::to_string(r) + " does not hold the record's key value");
    }
  });
  if (problems > kMaxProblemsPerFile)
    report.problem(name + ": " + std::to_string(problems - kMaxProblemsPerFile) + " more problems");
}

void verify_file(store::FileDeclaration& decl, Report& report, std::ostream& out) {
  const std::string path = data_path(decl);
  const std::size_t before = report.count();

  Records records;
  const bool have_records = read_records(path, decl, records);
  unsigned n = 0;
  for (store::KeyDeclaration& key : decl.keys) {
    const std::string key_path = store::key_file_name(path, ++n);
    store::KeyShape shape;
    if (store::ErrorCode e = store::KeyShape::from_declaration(decl, key, shape)) {
      report.problem(key_path + ": the declaration of " + std::string(key.name) +
                     " cannot be used: " + error_text(e));
      continue;
    }
    if (!rt::file_system().exists(key_path)) {
      report.problem(key_path + ": missing (the key file of " + std::string(key.name) +
                     "; `vitalogue db rebuild` makes it again)");
      continue;
    }
    store::KeyFile kf(shape);
    if (store::ErrorCode e = kf.open(rt::file_system(), key_path, kReadShared)) {
      report.problem(key_path + ": cannot be opened: " + error_text(e));
      continue;
    }
    const std::vector<std::string> lines = store::verify_key_file(kf, kMaxProblemsPerFile);
    for (const std::string& line : lines) report.problem(line);
    if (have_records) check_entries_against_records(path, key_path, kf, records, report);
  }
  const std::size_t found = report.count() - before;
  out << decl.label_text() << ": "
      << (found == 0 ? std::string("no problems") : std::to_string(found) + " problem" + (found == 1 ? "" : "s"))
      << " in " << path << " and its key and memo files\n";
}

}  // namespace

int verify_command(const std::string& dir, std::ostream& out, std::ostream& err) {
  DataDirectory data_dir(dir);
  if (!data_dir.usable(err)) return kExitFailed;
  Report report(out);
  bool any = false;
  for (store::FileDeclaration* decl : app::all_files()) {
    if (!rt::file_system().exists(data_path(*decl))) continue;
    any = true;
    verify_file(*decl, report, out);
  }
  if (!any) out << "no data files in " << (dir.empty() ? "." : dir) << '\n';
  return report.count() == 0 ? kExitOk : kExitFound;
}

}  // namespace vtl::dbtool
