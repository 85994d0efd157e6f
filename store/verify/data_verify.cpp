#include "store/verify/data_verify.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "store/io/codec.h"
#include "store/data/data_file.h"
#include "store/driver.h"
#include "store/fields.h"
#include "store/file_names.h"
#include "store/keys/key_marker.h"
#include "store/verify/key_verify.h"
#include "store/data/memo_file.h"
#include "store/ops/operations.h"
#include "runtime/fs/path_names.h"

namespace vtl::store {

namespace {

std::string base_name(std::string_view path) { return std::string(rt::base_name(path)); }

// Key pages kept while a key's leaves are walked.
constexpr std::size_t kWalkCachePages = 64;

// Pages of a key file read straight from it, 64 consecutive pages at a
// time; a page asked for outside the pages read starts a new read there.
class PageWindow {
 public:
  explicit PageWindow(rt::File& file) : file_(file), pages_(kPages) {}

  const KeyPage* at(PageNumber n) {
    if (n == 0) return nullptr;
    if (n < first_ || n >= first_ + held_ || held_ == 0) {
      first_ = n;
      held_ = 0;
      std::vector<std::uint8_t>& buf = buffer_;
      buf.resize(kPages * keyfmt::kPageSize);
      const rt::IoResult r = file_.read_at(std::uint64_t{n} * keyfmt::kPageSize, buf);
      if (!r.ok()) return nullptr;
      held_ = r.count / keyfmt::kPageSize;
      for (std::size_t i = 0; i < held_; ++i)
        std::copy_n(buf.begin() + static_cast<std::ptrdiff_t>(i * keyfmt::kPageSize), keyfmt::kPageSize,
                    pages_[i].bytes().begin());
      if (held_ == 0) return nullptr;
    }
    return &pages_[n - first_];
  }

 private:
  static constexpr std::size_t kPages = 64;
  rt::File& file_;
  std::vector<KeyPage> pages_;
  std::vector<std::uint8_t> buffer_;
  PageNumber first_ = 0;
  std::size_t held_ = 0;
};

// The slots of a data file read in order, many at a time: slot n's record
// header and image as far as the file holds them (an empty header when not
// even the header is there, an empty image when the image is cut short).
class SlotReader {
 public:
  explicit SlotReader(OpenFileState& s)
      : s_(s),
        slot_length_(s.header.slot_length()),
        need_(datafmt::kRecordHeaderSize + s.decl->record_length) {
    // A header whose slots cannot hold a record is read a slot at a time.
    per_read_ = slot_length_ < need_ ? 1 : std::max<std::size_t>(1, kReadBytes / slot_length_);
    // No more slots a read than the file holds: a small file needs no
    // megabyte of buffer.
    std::uint64_t size = 0;
    if (slot_length_ > 0 && s.data->size(size) == rt::dos::kOk)
      per_read_ = std::min<std::uint64_t>(per_read_, size / slot_length_ + 1);
  }

  struct Slot {
    std::span<const std::uint8_t> header;
    std::span<const std::uint8_t> image;
  };

  Slot at(RecordNumber n) {
    if (n < first_ || n >= first_ + per_read_ || first_ == 0) fill(n);
    const std::size_t at = std::size_t{n - first_} * slot_length_;
    Slot out;
    if (have_ < at + datafmt::kRecordHeaderSize) return out;
    const std::span<const std::uint8_t> bytes(buffer_.data() + at, have_ - at);
    out.header = bytes.first(datafmt::kRecordHeaderSize);
    const std::size_t len = s_.decl->record_length;
    if (bytes.size() >= datafmt::kRecordHeaderSize + len)
      out.image = bytes.subspan(datafmt::kRecordHeaderSize, len);
    return out;
  }

 private:
  static constexpr std::size_t kReadBytes = std::size_t{1} << 20;

  void fill(RecordNumber n) {
    first_ = n;
    buffer_.resize(std::max(per_read_ * slot_length_, need_));
    const rt::IoResult r = s_.data->read_at(s_.header.slot_offset(n), buffer_);
    have_ = r.ok() ? r.count : 0;
    if (!r.ok() && per_read_ > 1) {
      // A failed read of many slots: each slot read on its own, so that
      // only those that cannot be read are named.
      per_read_ = 1;
      fill(n);
    }
  }

  OpenFileState& s_;
  std::size_t slot_length_;
  std::size_t need_;
  std::size_t per_read_;
  RecordNumber first_ = 0;
  std::size_t have_ = 0;
  std::vector<std::uint8_t> buffer_;
};

class Check {
 public:
  // at_rest: no program has the file open (it was opened for the check),
  // so a lock bit or a held bit in it was left by one that stopped.
  Check(OpenFileState& s, std::size_t max, bool at_rest) : s_(s), max_(max), at_rest_(at_rest) {}

  std::vector<std::string> run() {
    // Left by a load, a rebuild or an APPEND that did not get to its end.
    if (!s_.keys_marked && key_marker_present(s_.path))
      problem(key_marker_path(s_.path), "the key files may be behind the data file");
    header();
    if (!full()) records();
    if (!full() && s_.memo.is_open()) memo();
    if (!full()) keys();
    return std::move(problems_);
  }

 private:
  bool full() const { return problems_.size() >= max_; }

  template <typename... Parts>
  void problem(const std::string& file, Parts&&... parts) {
    if (full()) return;
    std::string line = base_name(file) + ": ";
    (line.append(parts), ...);
    problems_.push_back(std::move(line));
  }
  template <typename... Parts>
  void data_problem(Parts&&... parts) {
    problem(s_.path, std::forward<Parts>(parts)...);
  }
  static std::string rec(RecordNumber n) { return "record " + std::to_string(n) + ": "; }
  static std::string num(std::uint64_t n) { return std::to_string(n); }

  void header() {
    const DataFileHeader& h = s_.header;
    const FileDeclaration& f = *s_.decl;
    if (check_header(h, f) != err::kNone) data_problem("header does not match the declaration");
    // The descriptor area as CREATE writes it.
    const DescriptorArea area = build_descriptor_area(f);
    if (h.data_offset() != datafmt::kHeaderSize + area.size()) {
      data_problem("data offset ", num(h.data_offset()), ", the declaration gives ",
                   num(datafmt::kHeaderSize + area.size()));
    } else {
      std::vector<std::uint8_t> want = area.fields;
      for (const auto& k : area.keys) want.insert(want.end(), k.begin(), k.end());
      want.insert(want.end(), area.pictures.begin(), area.pictures.end());
      std::vector<std::uint8_t> have(want.size());
      rt::IoResult r = s_.data->read_at(datafmt::kHeaderSize, have);
      if (!r.ok() || r.count != have.size() || have != want)
        data_problem("descriptor area differs from the declaration");
    }
    fixed_fields(area);
    // Marks of a program's lock, and the stamp of the last change.
    if (at_rest_ && (attributes_on_disk() & datafmt::attr::kLocked) != 0)
      data_problem("the header's lock bit is set: left by a LOCK of a program that stopped");
    if (h.reserved() != 0)
      data_problem("the header's reserved dword is ", num(h.reserved()), ": a lock left by a program that stopped");
    if (h.change_time() >= datafmt::kHundredthsPerDay)
      data_problem("the header's change time ", num(h.change_time()), " is no time of day (hundredths of a second)");
    if (h.picture_count() != area.picture_count)
      data_problem("picture count ", num(h.picture_count()), ", the declaration gives ",
                   num(area.picture_count));
    if (h.deleted_count() > h.slot_count())
      data_problem("deleted count ", num(h.deleted_count()), " above the slot count ",
                   num(h.slot_count()));
    std::uint64_t size = 0;
    s_.data->size(size);
    const std::uint64_t end = h.data_offset() + std::uint64_t{h.slot_count()} * h.slot_length();
    if (size > end)
      data_problem(num(size - end), " bytes past the last slot the header counts (a write that stopped "
                   "before the header counted its record)");
    if (size < end) {
      data_problem("the file ends at ", num(size), ", inside the ", num(h.slot_count()),
                   " slots the header counts (", num(end), " bytes)");
      slots_ = size <= h.data_offset() ? 0
                                       : static_cast<RecordNumber>((size - h.data_offset()) / h.slot_length());
    } else {
      slots_ = h.slot_count();
    }
  }

  // The attributes as the disk has them (OPEN drops a stale lock bit from
  // the copy it keeps).
  std::uint16_t attributes_on_disk() {
    std::array<std::uint8_t, 2> w{};
    const rt::IoResult r = s_.data->read_at(datafmt::kHdrAttributes, w);
    return r.ok() && r.count == w.size() ? codec::load_u16(w, 0) : s_.header.attributes();
  }

  // Every header field whose value the format fixes, against the header
  // CREATE writes for the declaration (the counts, range, free head and
  // change stamp vary; the lock bit may be set by LOCK).
  void fixed_fields(const DescriptorArea& area) {
    const FileDeclaration& f = *s_.decl;
    DataFileHeader want = initial_header(f);
    want.set_key_count(static_cast<std::uint8_t>(described_key_count(f)));
    want.set_picture_count(area.picture_count);
    want.set_data_offset(static_cast<std::uint32_t>(datafmt::kHeaderSize + area.size()));
    want.set_text(datafmt::kHdrKeyPrefix, datafmt::kPrefixWidth, area.key_prefix, 0);
    want.set_text(datafmt::kHdrFieldPrefix, datafmt::kPrefixWidth, area.field_prefix, 0);
    want.set_attributes(want.attributes() | (s_.header.attributes() & datafmt::attr::kLocked));
    struct Field {
      const char* name;
      std::size_t at, size;
    };
    static constexpr Field kFixed[] = {
        {"signature", datafmt::kHdrSignature, 2},      {"attributes", datafmt::kHdrAttributes, 2},
        {"key count", datafmt::kHdrKeyCount, 1},       {"field count", datafmt::kHdrFieldCount, 2},
        {"array count", datafmt::kHdrArrayCount, 2},   {"slot length", datafmt::kHdrSlotLength, 2},
        {"record name", datafmt::kHdrRecordName, 12},  {"memo name", datafmt::kHdrMemoName, 12},
        {"key prefix", datafmt::kHdrKeyPrefix, 3},     {"field prefix", datafmt::kHdrFieldPrefix, 3},
        {"memo length", datafmt::kHdrMemoLength, 2},   {"memo width", datafmt::kHdrMemoWidth, 2},
        {"checksum", datafmt::kHdrChecksum, 2},
    };
    const auto have = s_.header.bytes();
    const auto expect = want.bytes();
    for (const Field& x : kFixed) {
      if (std::equal(have.begin() + x.at, have.begin() + x.at + x.size, expect.begin() + x.at)) continue;
      if (x.at == datafmt::kHdrChecksum && (f.attributes & fileattr::kOwned) != 0) continue;
      data_problem("header ", x.name, " is not the one the declaration gives");
    }
  }

  // Packed decimal fields whose digits or sign cannot be read.
  void decimals(std::span<const std::uint8_t> image, RecordNumber n) {
    for (const FieldDescriptor& fd : s_.decl->fields) {
      if (fd.type != FieldType::Decimal || std::size_t{fd.offset} + fd.size > image.size()) continue;
      if (rt::DecimalResult d = FieldView(fd, image).get_decimal(); !d.ok())
        data_problem(rec(n), std::string(fd.name), ": ", std::string(rt::describe(d.status)));
    }
  }

  void records() {
    const DataFileHeader& h = s_.header;
    constexpr std::uint8_t kKnown = datafmt::status::kAdded | datafmt::status::kPut |
                                    datafmt::status::kDeleted | datafmt::status::kHeld;
    std::uint32_t deleted = 0;
    RecordNumber lo = 0, hi = 0;
    live_.assign(std::size_t{slots_} + 1, false);
    deleted_.assign(std::size_t{slots_} + 1, false);
    start_key_sums();
    SlotReader reader(s_);
    for (RecordNumber n = 1; n <= slots_ && !full(); ++n) {
      const SlotReader::Slot slot = reader.at(n);
      if (slot.header.empty()) {
        data_problem(rec(n), "cannot be read");
        continue;
      }
      const RecordHeader rh = RecordHeader::decode(slot.header);
      if ((rh.status & ~kKnown) != 0) data_problem(rec(n), "unknown status bits ", num(rh.status));
      if ((rh.status & datafmt::status::kAdded) == 0)
        data_problem(rec(n), "status ", num(rh.status), " lacks the bit every written slot has (1)");
      if (at_rest_ && (rh.status & datafmt::status::kHeld) != 0)
        data_problem(rec(n), "held bit set: left by a program that stopped");
      if (rh.deleted()) {
        ++deleted;
        deleted_[n] = true;
        links_[n] = rh.link;
      } else {
        live_[n] = true;
        ++live_count_;
        if (rh.link != 0) memo_links_.emplace_back(n, rh.link);
        if (lo == 0) lo = n;
        hi = n;
        if (!slot.image.empty()) {
          add_to_key_sums(slot.image, n);
          decimals(slot.image, n);
        }
      }
    }
    if (deleted != h.deleted_count())
      data_problem("deleted count ", num(h.deleted_count()), ", but ", num(deleted),
                   " slots are marked deleted");
    // The deleted chain.
    std::vector<bool> on_chain(std::size_t{slots_} + 1, false);
    for (RecordNumber n = h.free_head(); n != 0 && !full();) {
      if (n > slots_) {
        data_problem(rec(n), "on the deleted chain but beyond the last slot");
        break;
      }
      if (!deleted_[n]) {
        data_problem(rec(n), "on the deleted chain but not deleted");
        break;
      }
      if (on_chain[n]) {
        data_problem(rec(n), "the deleted chain loops here");
        break;
      }
      on_chain[n] = true;
      n = links_[n];
    }
    for (RecordNumber n = 1; n <= slots_; ++n)
      if (deleted_[n] && !on_chain[n]) data_problem(rec(n), "deleted but not on the deleted chain");
    // The range of sequential reading must cover every live record.
    if (live_count_ != 0) {
      if (h.lowest() == 0 || h.lowest() > lo)
        data_problem("lowest written ", num(h.lowest()), " above the first live record ", num(lo));
      if (h.highest() < hi)
        data_problem("highest written ", num(h.highest()), " below the last live record ", num(hi));
    }
    if (h.highest() > h.slot_count())
      data_problem("highest written ", num(h.highest()), " beyond the slot count ", num(h.slot_count()));
    if (s_.decl->memos.empty()) {
      for (const auto& [n, link] : memo_links_)
        data_problem(rec(n), "names memo block ", num(link), " but the file has no memo");
    }
  }

  void memo() {
    const std::string mpath = with_extension(s_.path, kMemoExtension);
    std::uint32_t blocks = 0;
    if (s_.memo.block_count(blocks) != err::kNone) {
      problem(mpath, "size cannot be read");
      return;
    }
    std::uint64_t msize = 0;
    if (s_.memo.file()->size(msize) == rt::dos::kOk &&
        msize > memofmt::kHeaderSize + std::uint64_t{blocks} * memofmt::kBlockSize)
      problem(mpath, num(msize - memofmt::kHeaderSize - std::uint64_t{blocks} * memofmt::kBlockSize),
              " bytes past the last whole block");
    std::unordered_map<std::uint32_t, RecordNumber> owner;
    for (const auto& [n, link] : memo_links_) {
      for (std::uint32_t b = link; b != 0 && !full();) {
        if (b > blocks) {
          problem(mpath, rec(n), "memo chain reaches block ", num(b), " beyond the file (", num(blocks),
                  " blocks)");
          break;
        }
        auto [it, fresh] = owner.emplace(b, n);
        if (!fresh) {
          if (it->second == n)
            problem(mpath, rec(n), "memo chain loops at block ", num(b));
          else
            problem(mpath, rec(n), "memo block ", num(b), " is also in the chain of record ",
                    num(it->second));
          break;
        }
        if (s_.memo.read_next(b, b) != err::kNone) {
          problem(mpath, rec(n), "memo block cannot be read");
          break;
        }
      }
    }
    std::unordered_set<std::uint32_t> free_blocks;
    for (std::uint32_t b = s_.memo.free_head(); b != 0 && !full();) {
      if (b > blocks) {
        problem(mpath, "free list reaches block ", num(b), " beyond the file");
        break;
      }
      if (!free_blocks.insert(b).second) {
        problem(mpath, "free list loops at block ", num(b));
        break;
      }
      if (auto it = owner.find(b); it != owner.end())
        problem(mpath, "block ", num(b), " is on the free list and in the chain of record ",
                num(it->second));
      if (s_.memo.read_next(b, b) != err::kNone) {
        problem(mpath, "free block cannot be read");
        break;
      }
    }
    // Blocks that neither a chain nor the free list holds are lost to every
    // later note (a write stopped after it took them from the free list).
    std::uint32_t lost = 0, first_lost = 0;
    for (std::uint32_t b = 1; b <= blocks; ++b) {
      if (owner.count(b) != 0 || free_blocks.count(b) != 0) continue;
      if (lost++ == 0) first_lost = b;
    }
    if (lost != 0)
      problem(mpath, num(lost), lost == 1 ? " block" : " blocks", " in no chain and not on the free list (",
              lost == 1 ? "block " : "the first is block ", num(first_lost), ")");
  }

  void keys() {
    for (auto& kp : s_.keys) {
      OpenKeyState& k = *kp;
      if (k.index || full()) continue;
      const std::string kpath = ops::key_path(s_, k);
      if (!k.file.is_open()) {
        ErrorCode e = k.file.open(ops::fs(), kpath, s_.mode);
        if (e != err::kNone) {
          problem(kpath, "cannot be opened: ", message_text(e), " (", num(e), ")");
          continue;
        }
      }
      const bool unique = !k.file.shape().dup();
      std::uint64_t ksize = 0;
      const std::uint64_t kend = (std::uint64_t{k.file.header().highest} + 1) * keyfmt::kPageSize;
      if (k.file.file()->size(ksize) == rt::dos::kOk && ksize > kend)
        problem(kpath, num(ksize - kend), " bytes past the last page in use");
      std::vector<std::string> structure = verify_key_file(k.file, max_ - problems_.size());
      for (std::string& p : structure)
        if (!full()) problems_.push_back(std::move(p));
      if (!structure.empty()) {  // the entries cannot be walked safely
        if (unique) duplicates(k, kpath);
        continue;
      }
      // Each leaf is read once in key order: no need to keep it.
      const std::size_t pages = k.file.cache_pages();
      k.file.set_cache_pages(kWalkCachePages);
      const std::size_t i = static_cast<std::size_t>(&kp - &s_.keys[0]);
      std::vector<std::pair<RecordNumber, RecordNumber>> same;
      if (entries_match(k, sums_[i], unique ? &same : nullptr)) {
        // The key holds every record: records sharing a value lie side by side.
        for (const auto& [first, other] : same) same_value(k, kpath, other, first);
      } else {
        if (unique) duplicates(k, kpath);
        entries(k, kpath);
      }
      k.file.set_cache_pages(pages);
    }
  }

  // Records that share a value in a key without duplicates: a load or a
  // write that went wrong let them in, and a BUILD can only leave all but
  // one of them out of the key. When the key holds exactly the records'
  // entries they are found side by side in its walk (entries_match);
  // otherwise the records are read for them once more.
  void duplicates(OpenKeyState& k, const std::string& kpath) {
    const KeyShape& shape = k.file.shape();
    std::unordered_map<std::string, RecordNumber> first;
    SlotReader reader(s_);
    for (RecordNumber n = 1; n <= slots_; ++n) {
      if (full()) return;
      if (!live_[n]) continue;
      const std::span<const std::uint8_t> image = reader.at(n).image;
      if (image.empty() || shape.leaves_out(image)) continue;
      const KeyEntry e = shape.build_entry(image, n);
      auto [it, fresh] =
          first.emplace(std::string(reinterpret_cast<const char*>(e.value().data()), e.value().size()), n);
      if (!fresh) same_value(k, kpath, n, it->second);
    }
  }
  void same_value(const OpenKeyState& k, const std::string& kpath, RecordNumber n, RecordNumber first) {
    problem(kpath, rec(n), "has the same value as record ", num(first), " in ",
            std::string(s_.decl->keys[k.position].name), ", which allows no duplicates");
  }

  // --- the entries against the records, in one walk of the leaves ---------
  //
  // The scan of the records sums a hash of the entry each live record
  // should have in each key. A sound key gives the same count and sum
  // from its leaves, names only live records, and names none twice; then
  // it holds exactly the records' entries (a different set of entries with
  // the same 64-bit sum is as good as impossible by chance), and nothing
  // more is read. Otherwise the entries are checked one by one against the
  // records (entries() below), which names each fault.

  struct KeySum {
    std::uint64_t count = 0;
    std::uint64_t sum = 0;
  };

  static std::uint64_t entry_hash(std::span<const std::uint8_t> bytes) {
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (std::uint8_t b : bytes) h = (h ^ b) * 0x100000001B3ull;
    h ^= h >> 31;
    h *= 0x7FB5D329728EA185ull;
    h ^= h >> 27;
    h *= 0x81DADEF4BC2DD44Dull;
    return h ^ (h >> 33);
  }

  void start_key_sums() { sums_.assign(s_.keys.size(), KeySum{}); }

  void add_to_key_sums(std::span<const std::uint8_t> image, RecordNumber n) {
    for (std::size_t i = 0; i < s_.keys.size(); ++i) {
      const OpenKeyState& k = *s_.keys[i];
      if (k.index) continue;
      const KeyShape& shape = k.file.shape();
      if (shape.leaves_out(image)) continue;
      ++sums_[i].count;
      sums_[i].sum += entry_hash(shape.build_entry(image, n).bytes());
    }
  }

  // The leaves are read straight from the file, whole pages, many at a
  // time where they follow each other (as BUILD writes them), after the
  // structure walk found the file sound. Held changes mean the disk is not
  // the key yet: the entries are then checked one by one.
  // With `same`, entries of equal value are gathered as (first record of
  // the value, another record of it).
  bool entries_match(OpenKeyState& k, const KeySum& want,
                     std::vector<std::pair<RecordNumber, RecordNumber>>* same = nullptr) {
    KeyFile& kf = k.file;
    const KeyHeader& h = kf.header();
    if (kf.holds_changes() || kf.file() == nullptr || h.entries != want.count) return false;
    const std::size_t es = kf.shape().entry_size();
    const std::size_t capacity = kf.shape().capacity();
    PageWindow pages(*kf.file());
    PageNumber pn = h.root;
    for (std::uint16_t level = h.levels; level > 1; --level) {
      const KeyPage* p = pages.at(pn);
      if (p == nullptr || p->count() == 0 || p->count() > capacity) return false;
      pn = p->number(0, es);
    }
    std::vector<bool> seen(std::size_t{slots_} + 1, false);
    KeySum have;
    std::vector<std::uint8_t> last_value;
    RecordNumber value_first = 0;
    for (std::uint64_t walked = 0; pn != 0; ++walked) {
      const KeyPage* p = pages.at(pn);
      if (walked > h.highest || p == nullptr || p->count() > capacity) return false;
      for (std::size_t i = 0; i < p->count(); ++i) {
        const std::span<const std::uint8_t> entry = p->slot(i, es);
        const RecordNumber r = codec::load_u32(entry, 0);
        if (r == 0 || r > slots_ || !live_[r] || seen[r]) return false;
        seen[r] = true;
        if (same != nullptr) {
          const std::span<const std::uint8_t> value = entry.subspan(keyfmt::kEntryNumberSize);
          if (value_first != 0 && std::equal(value.begin(), value.end(), last_value.begin(), last_value.end())) {
            same->emplace_back(value_first, r);
          } else {
            last_value.assign(value.begin(), value.end());
            value_first = r;
          }
        }
        have.sum += entry_hash(entry);
        ++have.count;
      }
      pn = p->next();
    }
    return have.count == want.count && have.sum == want.sum;
  }

  // Walks the entries of a sound key and compares them with the records.
  void entries(OpenKeyState& k, const std::string& kpath) {
    KeyFile& kf = k.file;
    const KeyShape& shape = kf.shape();
    // Entries per record (255 stands for 255 or more); slots_ + 1 for
    // entries naming no record.
    std::vector<std::uint8_t> seen(std::size_t{slots_} + 2, 0);
    const std::uint64_t bound = std::uint64_t{kf.header().highest} * (shape.capacity() + 1) + 1;
    KeyCursor c;
    bool found = false;
    if (kf.first(c, found) != err::kNone) {
      problem(kpath, "cannot be read in key order");
      return;
    }
    std::vector<std::uint8_t> image(s_.decl->record_length);
    const std::size_t before = problems_.size();
    for (std::uint64_t steps = 0; found && !full(); ++steps) {
      if (steps > bound) {
        problem(kpath, "the leaf level does not end");
        return;
      }
      const RecordNumber r = c.entry.record();
      std::uint8_t& count = seen[r == 0 || r > slots_ ? std::size_t{slots_} + 1 : r];
      if (count < 255) ++count;
      const std::string at = "entry of record " + num(r) + ": ";
      if (r == 0 || r > slots_) {
        problem(kpath, at, "no such record");
      } else if (deleted_[r]) {
        problem(kpath, at, "the record is deleted");
      } else {
        rt::IoResult rr = s_.data->read_at(s_.header.slot_offset(r) + datafmt::kRecordHeaderSize, image);
        if (rr.ok() && rr.count == image.size()) {
          KeyEntry want = shape.build_entry(image, r);
          if (!(want == c.entry)) problem(kpath, at, "its value is not the record's");
        }
      }
      if (kf.next(c, found) != err::kNone) {
        problem(kpath, "cannot be read in key order");
        return;
      }
    }
    if (problems_.size() != before) return;
    std::uint64_t expected = 0;
    SlotReader reader(s_);
    for (RecordNumber n = 1; n <= slots_; ++n) {
      if (!live_[n]) continue;
      const std::span<const std::uint8_t> record = reader.at(n).image;
      if (record.empty() || shape.leaves_out(record)) continue;
      ++expected;
      const int count = seen[n];
      if (count != 1) problem(kpath, rec(n), "has ", num(count), " entries instead of 1");
    }
    if (kf.header().entries != expected)
      problem(kpath, "header counts ", num(kf.header().entries), " entries, the records give ",
              num(expected));
  }

  OpenFileState& s_;
  std::size_t max_;
  bool at_rest_;
  std::vector<std::string> problems_;
  RecordNumber slots_ = 0;
  // By record number: a bit per slot, so that memory stays small however
  // many records the file holds.
  std::vector<bool> live_;
  std::vector<bool> deleted_;
  std::uint64_t live_count_ = 0;
  std::unordered_map<RecordNumber, std::uint32_t> links_;  // deleted: next on the chain
  // Live records that name a memo block, in record order, with the block.
  std::vector<std::pair<RecordNumber, std::uint32_t>> memo_links_;
  std::vector<KeySum> sums_;  // by key, from the records
};

}  // namespace

std::vector<std::string> verify_data_file(FileDeclaration& f, std::size_t max_problems) {
  const bool was_open = f.open_state != nullptr;
  if (!was_open) {
    ErrorCode e = ops::open_without_keys(f, rt::mode::kRead | rt::mode::kDenyWrite);
    if (e != err::kNone) {
      FileNameResult p = data_file_path(f);
      if (e == err::kMemoFileMissing)
        return {base_name(memo_file_name(p.path)) + ": missing: the memo file of " + base_name(p.path) +
                " is not there"};
      return {base_name(p.path) + ": cannot be opened: " + message_text(e) + " (" + std::to_string(e) + ")"};
    }
  }
  std::vector<std::string> problems = Check(*f.open_state, max_problems, !was_open).run();
  if (!was_open) ops::close(f);
  return problems;
}

}  // namespace vtl::store
