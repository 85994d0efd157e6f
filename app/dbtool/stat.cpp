// `db stat`: for each data file in the directory the records and deleted
// slots, and for each key its entries, levels, pages and how full its
// leaves are. Reads the files directly, so it works on files that OPEN
// would refuse (a missing key file, for instance), and shows the file lock
// and the held records that sharing stations leave in them.
#include <array>
#include <cstdio>
#include <vector>
#include <ostream>

#include "core/dictionary.h"
#include "app/dbtool/commands.h"
#include "app/dbtool/tool_support.h"
#include "runtime/fs/file_services.h"
#include "store/data/data_file.h"
#include "store/file_names.h"
#include "store/keys/key_file.h"

namespace vtl::dbtool {

namespace {

// Read access that denies nobody, so the open can be granted beside stations that share the file
// and does not shut them out while it lasts.
constexpr std::uint8_t kReadShared = rt::mode::kRead | rt::mode::kDenyNone;

// Totals of one level as counted from its pages, not taken from the header.
struct LevelCount {
  std::uint32_t pages = 0;
  std::uint64_t entries = 0;
};

// Pages and entries of every level, from the root down, following the
// first child of each level's leftmost page and the next links along it.
store::ErrorCode walk_levels(store::KeyFile& kf, std::vector<LevelCount>& levels) {
  const store::KeyHeader& h = kf.header();
  store::PageNumber leftmost = h.root;
  for (std::uint16_t level = 0; level < h.levels; ++level) {
    LevelCount count;
    store::KeyPage page;
    store::PageNumber first_child = 0;
    for (store::PageNumber p = leftmost; p != 0;) {
      // Next links in a damaged file can form a ring. With highest = 3 the walk reads at most 4
      // pages of a level and then gives up instead of running for ever.
      if (count.pages > h.highest) return store::err::kKeyFileMustBeRebuilt;  // a loop
      if (store::ErrorCode e = kf.read_page(p, page)) return e;
      // Only the leftmost page, met while the count is still 0, tells where the level below
      // starts. On the last level the value is picked up as well, but the loop ends before it is
      // used.
      if (count.pages == 0 && page.count() > 0)
        first_child = page.number(0, kf.shape().entry_size());
      ++count.pages;
      count.entries += page.count();
      p = page.next();
    }
    levels.push_back(count);
    leftmost = first_child;
    if (level + 1 < h.levels && leftmost == 0) break;  // an empty interior level
  }
  return store::err::kNone;
}

// Counts the free list by its next links from free_head. The bound on n stops a looping list at
// highest + 1, and an unreadable page ends the count early, so the result is then only the part
// that could be followed.
std::uint32_t free_pages(store::KeyFile& kf) {
  std::uint32_t n = 0;
  store::KeyPage page;
  for (store::PageNumber p = kf.header().free_head; p != 0 && n <= kf.header().highest; ++n) {
    if (kf.read_page(p, page) != store::err::kNone) break;
    p = page.next();
  }
  return n;
}

// Prints the line of key number n. status is written only when something is wrong, so a good key
// leaves standing what an earlier file or key has set.
void stat_key(store::FileDeclaration& decl, store::KeyDeclaration& key, unsigned n,
              const std::string& data, std::ostream& out, int& status) {
  const std::string path = store::key_file_name(data, n);
  out << "  key " << key.name << " (" << path << "): ";
  store::KeyShape shape;
  // The shape has to come first: the key file object is built from it, and the fill figure further
  // down uses its capacity.
  if (store::ErrorCode e = store::KeyShape::from_declaration(decl, key, shape)) {
    out << "unusable declaration: " << error_text(e) << '\n';
    status = kExitFailed;
    return;
  }
  if (!rt::file_system().exists(path)) {
    out << "no key file\n";
    status = kExitFound;
    return;
  }
  store::KeyFile kf(shape);
  if (store::ErrorCode e = kf.open(rt::file_system(), path, kReadShared)) {
    out << "cannot be read: " << error_text(e) << '\n';
    status = kExitFound;
    return;
  }
  const store::KeyHeader& h = kf.header();
  std::vector<LevelCount> levels;
  const store::ErrorCode walked = walk_levels(kf, levels);
  // These figures are what the header states, while the leaf figures further on are counted from
  // the pages. They are printed even when the walk has failed.
  out << h.entries << " entr" << (h.entries == 1 ? "y" : "ies") << ", " << h.levels << " level"
      << (h.levels == 1 ? "" : "s") << ", " << h.highest << " page" << (h.highest == 1 ? "" : "s");
  const std::uint32_t free = free_pages(kf);
  if (free > 0) out << " (" << free << " free)";
  if (walked == store::err::kNone && !levels.empty()) {
    const LevelCount& leaves = levels.back();
    // Entries are set against the room in all leaves: 4 leaves of 50 entries make 200 places, so
    // 150 entries print as 75.0%. A level without pages gives capacity 0 and prints 0.0% instead
    // of dividing by zero.
    const double capacity = static_cast<double>(leaves.pages) * shape.capacity();
    char fill[32];
    std::snprintf(fill, sizeof fill, "%.1f%%", capacity > 0 ? 100.0 * leaves.entries / capacity : 0.0);
    out << ", " << leaves.pages << " lea" << (leaves.pages == 1 ? "f" : "ves") << " " << fill
        << " full (" << shape.capacity() << " entries a page)\n";
  } else {
    out << "; the pages cannot be walked: " << error_text(walked) << " (see `vitalogue db verify`)\n";
    status = kExitFound;
  }
}

// The file lock of a station and the records held, as the file shows them.
void stat_locks(rt::File& file, const store::DataFileHeader& header, std::ostream& out) {
  const bool locked = (header.attributes() & store::datafmt::attr::kLocked) != 0;
  out << "  file lock: " << (locked ? "set" : "none");
  if (header.reserved() != 0) out << " (reserved word " << header.reserved() << ": locked elsewhere)";
  std::vector<store::RecordNumber> held;
  std::array<std::uint8_t, store::datafmt::kRecordHeaderSize> rh{};
  for (store::RecordNumber r = 1; r <= header.slot_count(); ++r) {
    // Reads just the header of each slot, counting from 1. A failed or short read ends the scan,
    // and the line then lists the holds found up to there.
    rt::IoResult got = file.read_at(header.slot_offset(r), rh);
    if (!got.ok() || got.count != rh.size()) break;
    const store::RecordHeader h = store::RecordHeader::decode(rh);
    if (!h.deleted() && h.held()) held.push_back(r);
  }
  out << "; held records: ";
  if (held.empty()) out << "none";
  // At most 20 numbers are written out; with 23 records held, the line ends in "and 3 more".
  for (std::size_t i = 0; i < held.size() && i < 20; ++i) out << (i ? ", " : "") << held[i];
  if (held.size() > 20) out << " and " << held.size() - 20 << " more";
  out << '\n';
}

}  // namespace

// Walks the declared files one by one. A file that is absent is skipped without touching the
// status; one that cannot be read or has a wrong header sets kExitFound, and the loop goes on to
// the next.
int stat_command(const std::string& dir, std::ostream& out, std::ostream& err) {
  DataDirectory data_dir(dir);
  if (!data_dir.usable(err)) return kExitFailed;
  int status = kExitOk;
  bool any = false;
  for (store::FileDeclaration* decl : app::all_files()) {
    const std::string path = data_path(*decl);
    if (!rt::file_system().exists(path)) continue;
    any = true;
    out << path << " (" << decl->label_text() << ")\n";
    std::unique_ptr<rt::File> file;
    if (rt::DosError e = rt::file_system().open(path, kReadShared, file)) {
      out << "  cannot be read: " << error_text(store::read_error(e)) << '\n';
      status = kExitFound;
      continue;
    }
    store::DataFileHeader header;
    rt::IoResult r = file->read_at(0, header.bytes());
    // The count is tested before the signature, so a file shorter than the header is turned away
    // before its header fields are looked at.
    if (!r.ok() || r.count < store::datafmt::kHeaderSize ||
        header.signature() != store::datafmt::kSignature) {
      out << "  not a data file (header unreadable or signature wrong)\n";
      status = kExitFound;
      continue;
    }
    out << "  records " << header.live_records() << ", deleted slots " << header.deleted_count()
        << ", slots " << header.slot_count() << " of " << header.slot_length() << " bytes\n";
    stat_locks(*file, header, out);
    unsigned n = 0;
    // Keys are numbered from 1 in the order of the declaration, and that number goes into
    // key_file_name, so the order of decl->keys decides which file each key is read from.
    for (store::KeyDeclaration& k : decl->keys) stat_key(*decl, k, ++n, path, out, status);
    if (decl->memo() != nullptr) {
      const std::string memo = store::memo_file_name(path);
      std::unique_ptr<rt::File> mf;
      std::uint64_t size = 0;
      if (rt::file_system().open(memo, kReadShared, mf) == rt::dos::kOk && mf->size(size) == rt::dos::kOk) {
        // The first 6 bytes are left out and a partial block is dropped: 600 bytes give 594 / 256
        // = 2 blocks. The size test keeps the unsigned subtraction from wrapping on a shorter
        // file.
        const std::uint64_t blocks = size > 6 ? (size - 6) / 256 : 0;
        out << "  memo " << decl->memo()->name << " (" << memo << "): " << blocks << " block"
            << (blocks == 1 ? "" : "s") << " of 256 bytes\n";
      } else {
        out << "  memo " << decl->memo()->name << " (" << memo << "): no memo file\n";
        status = kExitFound;
      }
    }
  }
  if (!any) out << "no data files in " << (dir.empty() ? "." : dir) << '\n';
  return status;
}

}  // namespace vtl::dbtool
