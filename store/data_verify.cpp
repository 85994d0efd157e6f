/*
 * Compares a data file with its declaration, its memo file and its key files, and returns what
 * does not agree as lines of text. The checks run in a fixed order, because the header check
 * settles how many slots can be walked and the record walk sorts them into live and deleted ones
 * for the later checks. Damage is reported and the walk goes on where it can, while chains are
 * followed only until they leave the file or repeat. The list of problems has a maximum length,
 * and reaching it ends the work early.
 */
#include "store/data_verify.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "store/data_file.h"
#include "store/driver.h"
#include "store/file_names.h"
#include "store/key_marker.h"
#include "store/key_verify.h"
#include "store/memo_file.h"
#include "store/open_file.h"

namespace vtl::store {

namespace {

// Accepts either separator, so "a/b\c.dat" gives "c.dat"; a path without one is returned whole.
std::string base_name(const std::string& path) {
  std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// One run over an open file. It keeps a reference to the open state, which must outlive it, and
// run() moves the problem list out, so an object serves for a single run.
class Check {
 public:
  Check(OpenFileState& s, std::size_t max) : s_(s), max_(max) {}

  // The header check runs even when the list is full, since it sets slots_. The memo and key
  // checks need live_ and memo_links_ or deleted_ as the record walk leaves them.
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
  // With a maximum of 0 this is true from the start, and run() returns an empty list whatever the
  // state of the file.
  bool full() const { return problems_.size() >= max_; }

  template <typename... Parts>
  void problem(const std::string& file, Parts&&... parts) {
    // Dropping lines here lets callers report without testing first. It also silences totals
    // compared after a loop that stopped early because the list was full, which would otherwise be
    // false alarms.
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
    // The bytes are compared only when the offset agrees; otherwise the area has another size than
    // the one expected.
    if (h.data_offset() != datafmt::kHeaderSize + area.size()) {
      data_problem("data offset ", num(h.data_offset()), ", the declaration gives ",
                   num(datafmt::kHeaderSize + area.size()));
    } else {
      // The order on disk is fields, then keys, then pictures, and the expected bytes must be
      // joined in that order.
      std::vector<std::uint8_t> want = area.fields;
      for (const auto& k : area.keys) want.insert(want.end(), k.begin(), k.end());
      want.insert(want.end(), area.pictures.begin(), area.pictures.end());
      std::vector<std::uint8_t> have(want.size());
      rt::IoResult r = s_.data->read_at(datafmt::kHeaderSize, have);
      if (!r.ok() || r.count != have.size() || have != want)
        data_problem("descriptor area differs from the declaration");
    }
    if (h.picture_count() != area.picture_count)
      data_problem("picture count ", num(h.picture_count()), ", the declaration gives ",
                   num(area.picture_count));
    if (h.deleted_count() > h.slot_count())
      data_problem("deleted count ", num(h.deleted_count()), " above the slot count ",
                   num(h.slot_count()));
    std::uint64_t size = 0;
    s_.data->size(size);
    // Widened to 64 bits before multiplying, so a large slot count cannot wrap the end position.
    const std::uint64_t end = h.data_offset() + std::uint64_t{h.slot_count()} * h.slot_length();
    if (size < end) {
      data_problem("the file ends at ", num(size), ", inside the ", num(h.slot_count()),
                   " slots the header counts (", num(end), " bytes)");
      // Only whole slots are walked. With data offset 500, slots of 100 bytes and a file of 1250
      // bytes, slots_ is 750 / 100 = 7, whatever the header counts.
      slots_ = size <= h.data_offset() ? 0
                                       : static_cast<RecordNumber>((size - h.data_offset()) / h.slot_length());
    } else {
      slots_ = h.slot_count();
    }
  }

  // Sorts every readable slot into live or deleted in one pass, then checks the deleted chain, the
  // header's range and the memo links against the result.
  void records() {
    const DataFileHeader& h = s_.header;
    constexpr std::uint8_t kKnown = datafmt::status::kAdded | datafmt::status::kPut |
                                    datafmt::status::kDeleted | datafmt::status::kHeld;
    std::uint32_t deleted = 0;
    RecordNumber lo = 0, hi = 0;
    for (RecordNumber n = 1; n <= slots_ && !full(); ++n) {
      RecordHeader rh;
      if (ops::read_record_header(s_, n, rh) != err::kNone) {
        data_problem(rec(n), "cannot be read");
        // A record that cannot be read counts as neither live nor deleted, so later checks pass it
        // by.
        continue;
      }
      if ((rh.status & ~kKnown) != 0) data_problem(rec(n), "unknown status bits ", num(rh.status));
      if (rh.deleted()) {
        ++deleted;
        deleted_.insert(n);
        // The same header field has two meanings: the next deleted record here, the first memo
        // block for a live record.
        links_[n] = rh.link;
      } else {
        live_.push_back(n);
        memo_links_[n] = rh.link;
        // Records come in rising order, so lo keeps the first live one and hi ends as the last.
        if (lo == 0) lo = n;
        hi = n;
      }
    }
    if (deleted != h.deleted_count())
      data_problem("deleted count ", num(h.deleted_count()), ", but ", num(deleted),
                   " slots are marked deleted");
    // The deleted chain.
    std::set<RecordNumber> on_chain;
    // The tests come in this order because links_ has an entry only for records found deleted.
    // Each step adds a new record to on_chain, so the walk ends after at most as many steps as
    // there are deleted records.
    for (RecordNumber n = h.free_head(); n != 0 && !full();) {
      if (n > slots_) {
        data_problem(rec(n), "on the deleted chain but beyond the last slot");
        break;
      }
      if (!deleted_.count(n)) {
        data_problem(rec(n), "on the deleted chain but not deleted");
        break;
      }
      if (!on_chain.insert(n).second) {
        data_problem(rec(n), "the deleted chain loops here");
        break;
      }
      n = links_[n];
    }
    // When the chain walk broke off, the deleted records it had not reached are listed here too.
    for (RecordNumber n : deleted_)
      if (!on_chain.count(n)) data_problem(rec(n), "deleted but not on the deleted chain");
    // The range of sequential reading must cover every live record.
    if (!live_.empty()) {
      // A range wider than needed is accepted: lowest 3 with the first live record 5 is fine, but
      // 0 or 6 is reported.
      if (h.lowest() == 0 || h.lowest() > lo)
        data_problem("lowest written ", num(h.lowest()), " above the first live record ", num(lo));
      if (h.highest() < hi)
        data_problem("highest written ", num(h.highest()), " below the last live record ", num(hi));
    }
    if (h.highest() > h.slot_count())
      data_problem("highest written ", num(h.highest()), " beyond the slot count ", num(h.slot_count()));
    if (s_.decl->memos.empty()) {
      for (RecordNumber n : live_)
        if (memo_links_[n] != 0) data_problem(rec(n), "names memo block ", num(memo_links_[n]),
                                              " but the file has no memo");
    }
  }

  // Gives each block one owner while following the chains of the live records, then follows the
  // free list and looks for blocks that have an owner.
  void memo() {
    const std::string mpath = with_extension(s_.path, kMemoExtension);
    std::uint32_t blocks = 0;
    if (s_.memo.block_count(blocks) != err::kNone) {
      problem(mpath, "size cannot be read");
      return;
    }
    std::unordered_map<std::uint32_t, RecordNumber> owner;
    for (RecordNumber n : live_) {
      std::uint32_t link = memo_links_[n];
      std::vector<std::uint32_t> chain;
      for (std::uint32_t b = link; b != 0 && !full();) {
        if (b > blocks) {
          problem(mpath, rec(n), "memo chain reaches block ", num(b), " beyond the file (", num(blocks),
                  " blocks)");
          break;
        }
        // The first record to reach a block owns it. If record 3 has blocks 5, 6 and record 8 has
        // 9, 6, block 6 is reported for record 8. If record 3 runs 5, 6, 5, the owner is the
        // record itself, so it is a loop. Stopping here means that no block is followed twice.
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
      // The walk goes on after this report, so further shared blocks are found as well.
      if (auto it = owner.find(b); it != owner.end())
        problem(mpath, "block ", num(b), " is on the free list and in the chain of record ",
                num(it->second));
      if (s_.memo.read_next(b, b) != err::kNone) {
        problem(mpath, "free block cannot be read");
        break;
      }
    }
  }

  // Checks each key file by itself; one that cannot be opened or is damaged does not keep the
  // others from being checked.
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
      // Runs before the structure check because it needs only the key's shape and the data
      // records, so shared values are reported even when the key file's structure is damaged.
      if (!k.file.shape().dup()) duplicates(k, kpath);
      // Needed before the subtraction below: at least one line must be left for max_ -
      // problems_.size().
      if (full()) break;
      std::vector<std::string> structure = verify_key_file(k.file, max_ - problems_.size());
      for (std::string& p : structure)
        if (!full()) problems_.push_back(std::move(p));
      if (!structure.empty()) continue;  // the entries cannot be walked safely
      entries(k, kpath);
    }
  }

  // Records that share a value in a key without duplicates: a load or a
  // write that went wrong let them in, and a BUILD can only leave all but
  // one of them out of the key.
  void duplicates(OpenKeyState& k, const std::string& kpath) {
    const KeyShape& shape = k.file.shape();
    // Holds the lowest live record with each value. If records 2, 5 and 9 share one, 5 and 9 are
    // each reported against 2.
    std::map<std::vector<std::uint8_t>, RecordNumber> first;
    std::vector<std::uint8_t> image(s_.decl->record_length);
    for (RecordNumber n : live_) {
      if (full()) return;
      rt::IoResult rr = s_.data->read_at(s_.header.slot_offset(n) + datafmt::kRecordHeaderSize, image);
      // Records the key leaves out have no entry, so they cannot clash.
      if (!rr.ok() || rr.count != image.size() || shape.leaves_out(image)) continue;
      const KeyEntry e = shape.build_entry(image, n);
      auto [it, fresh] = first.emplace(std::vector<std::uint8_t>(e.value().begin(), e.value().end()), n);
      if (!fresh)
        problem(kpath, rec(n), "has the same value as record ", num(it->second), " in ",
                std::string(s_.decl->keys[k.position].name), ", which allows no duplicates");
    }
  }

  // Walks the entries of a sound key and compares them with the records.
  void entries(OpenKeyState& k, const std::string& kpath) {
    KeyFile& kf = k.file;
    const KeyShape& shape = kf.shape();
    std::map<RecordNumber, int> seen;
    // A limit on the steps, so that leaves linked in a circle cannot keep the walk going for ever.
    // With highest 10 and capacity 20 it is 10 * 21 + 1 = 211, and the walk gives up at step 212.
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
      ++seen[r];
      const std::string at = "entry of record " + num(r) + ": ";
      // The range is tested before the record is read, since its number comes from the key file
      // and gives the read position.
      if (r == 0 || r > slots_) {
        problem(kpath, at, "no such record");
      } else if (deleted_.count(r)) {
        problem(kpath, at, "the record is deleted");
      } else {
        rt::IoResult rr = s_.data->read_at(s_.header.slot_offset(r) + datafmt::kRecordHeaderSize, image);
        if (rr.ok() && rr.count == image.size()) {
          // The entry is built afresh from the record's current bytes, so one left from an older
          // value shows as different.
          KeyEntry want = shape.build_entry(image, r);
          if (!(want == c.entry)) problem(kpath, at, "its value is not the record's");
        }
      }
      if (kf.next(c, found) != err::kNone) {
        problem(kpath, "cannot be read in key order");
        return;
      }
    }
    // After any problem in the walk the counts below would mostly repeat it. A walk cut short by a
    // full list also ends here, so seen is complete from this point on.
    if (problems_.size() != before) return;
    std::uint64_t expected = 0;
    for (RecordNumber n : live_) {
      rt::IoResult rr = s_.data->read_at(s_.header.slot_offset(n) + datafmt::kRecordHeaderSize, image);
      if (!rr.ok() || rr.count != image.size()) continue;
      if (shape.leaves_out(image)) continue;
      ++expected;
      auto it = seen.find(n);
      const int count = it == seen.end() ? 0 : it->second;
      // 0 means the record is missing from the key, 2 or more that it was entered repeatedly. The
      // total alone would not show one missing entry balanced by one double entry.
      if (count != 1) problem(kpath, rec(n), "has ", num(count), " entries instead of 1");
    }
    if (kf.header().entries != expected)
      problem(kpath, "header counts ", num(kf.header().entries), " entries, the records give ",
              num(expected));
  }

  OpenFileState& s_;
  std::size_t max_;
  std::vector<std::string> problems_;
  // Slots that lie whole in the file, at most the header's count; the limit for record numbers
  // taken from chains and key entries.
  RecordNumber slots_ = 0;
  // In rising order, as the record walk found them.
  std::vector<RecordNumber> live_;
  std::set<RecordNumber> deleted_;
  std::unordered_map<RecordNumber, std::uint32_t> links_;       // deleted: next on the chain
  std::unordered_map<RecordNumber, std::uint32_t> memo_links_;  // live: first memo block
};

}  // namespace

// Works on the caller's open file when there is one and leaves it open; otherwise opens the file
// for the check and closes it again. A failed open is returned as the only line, even when
// max_problems is 0.
std::vector<std::string> verify_data_file(FileDeclaration& f, std::size_t max_problems) {
  const bool was_open = f.open_state != nullptr;
  if (!was_open) {
    // Deny-write keeps other programs from changing the file between one check and the next.
    ErrorCode e = ops::open_without_keys(f, rt::mode::kRead | rt::mode::kDenyWrite);
    if (e != err::kNone) {
      FileNameResult p = data_file_path(f);
      return {base_name(p.path) + ": cannot be opened: " + message_text(e) + " (" + std::to_string(e) + ")"};
    }
  }
  // The Check object is gone at the end of this statement, before the close below ends the state
  // it refers to; the lines have been moved out by then.
  std::vector<std::string> problems = Check(*f.open_state, max_problems).run();
  if (!was_open) ops::close(f);
  return problems;
}

}  // namespace vtl::store
