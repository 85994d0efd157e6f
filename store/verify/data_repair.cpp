/*
 * Repairs a data file, and the memo file beside it when one is open, by judging what is stored
 * against the slots and blocks found there. The entry point opens the file with all others denied,
 * runs one Repair over the open state, closes the file and then calls the build step. The passes
 * depend on their order: the slot count is settled before the slots are scanned, and the scan
 * collects the live records whose chains the memo pass follows. Header corrections gather in a
 * working copy that is written once, after every pass has succeeded.
 */
#include "store/verify/data_repair.h"

#include <array>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "store/file_names.h"
#include "store/io/codec.h"
#include "store/ops/operations.h"
#include "runtime/fs/path_names.h"

namespace vtl::store {

namespace {

std::string base_name(std::string_view path) { return std::string(rt::base_name(path)); }
std::string num(std::uint64_t n) { return std::to_string(n); }

// Holds one repair over an already open file. The passes share the working header, the list of
// live records and the list of messages, so an object serves for a single run.
class Repair {
 public:
  explicit Repair(OpenFileState& s) : s_(s), h_(s.header) {}

  // The first error ends the run. Slot and block writes made before it stay made, but header
  // corrections are dropped, because the working copy reaches s_.header only after the last pass.
  // The data file is committed before the memo file.
  ErrorCode run() {
    marks();
    if (ErrorCode e = slots(); e != err::kNone) return e;
    if (ErrorCode e = records(); e != err::kNone) return e;
    if (s_.memo.is_open()) {
      if (ErrorCode e = memo(); e != err::kNone) return e;
    }
    if (header_changed_) {
      s_.header = h_;
      if (ErrorCode e = ops::write_header(s_, true); e != err::kNone) return e;
    }
    if (ErrorCode e = ops::commit_data(s_); e != err::kNone) return e;
    if (s_.memo.is_open()) return s_.memo.commit();
    return err::kNone;
  }

  // Moves the list out, so it can be taken only once, after run().
  std::vector<std::string> done() { return std::move(done_); }

 private:
  void did(const std::string& file, const std::string& what) {
    done_.push_back(base_name(file) + ": " + what);
  }
  void did_data(const std::string& what) { did(s_.path, what); }

  // What a program that stopped left in the header: its lock (the lock bit,
  // the reserved dword), and a change time that is no time of day (the
  // header is written with a new stamp).
  void marks() {
    // OPEN dropped a stale lock bit from its copy of the header only.
    std::array<std::uint8_t, 2> on_disk{};
    // A failed or short read falls back on the attributes of the opened header.
    const rt::IoResult r = s_.data->read_at(datafmt::kHdrAttributes, on_disk);
    const std::uint16_t attributes = r.ok() && r.count == on_disk.size() ? codec::load_u16(on_disk, 0) : h_.attributes();
    if ((attributes & datafmt::attr::kLocked) != 0) {
      h_.set_attributes(h_.attributes() & ~datafmt::attr::kLocked);
      did_data("the header's lock bit cleared (left by a LOCK of a program that stopped)");
      header_changed_ = true;
    }
    if (h_.reserved() != 0) {
      did_data("the header's reserved dword " + num(h_.reserved()) + " cleared (a lock left by a program that stopped)");
      h_.set_reserved(0);
      header_changed_ = true;
    }
    // The working copy keeps its bad time here; setting the flag is enough, since it forces the
    // header write that brings the new stamp.
    if (h_.change_time() >= datafmt::kHundredthsPerDay) {
      did_data("the header's change time " + num(h_.change_time()) + " set to the time of the repair");
      header_changed_ = true;
    }
  }

  // The slot count against the size of the file.
  ErrorCode slots() {
    std::uint64_t size = 0;
    if (rt::DosError e = s_.data->size(size); e) return write_error(e);
    const std::uint64_t start = h_.data_offset();
    const std::uint64_t len = h_.slot_length();
    // The first test keeps the unsigned subtraction from wrapping on a file that ends inside its
    // header. With data at 100, slots of 50 bytes and a size of 320, whole is 4: a count of 6
    // becomes 4, end is 300 and 20 bytes are cut. A count of 3 is kept, so end is 250 and 70 bytes
    // go.
    const std::uint64_t whole = size <= start ? 0 : (size - start) / len;
    if (whole < h_.slot_count()) {
      did_data("slot count " + num(h_.slot_count()) + " set to the " + num(whole) +
               " whole slots the file holds");
      h_.set_slot_count(static_cast<std::uint32_t>(whole));
      header_changed_ = true;
    }
    const std::uint64_t end = start + std::uint64_t{h_.slot_count()} * len;
    if (size > end) {
      if (ErrorCode e = cut_at(*s_.data, end); e != err::kNone) return e;
      did_data("cut " + num(size - end) + " bytes past the last slot (a record write that " +
               "stopped before it was counted)");
    }
    return err::kNone;
  }

  ErrorCode records() {
    const RecordNumber slots = h_.slot_count();
    std::vector<RecordNumber> deleted;
    std::unordered_map<RecordNumber, RecordHeader> deleted_headers;
    RecordNumber lo = 0, hi = 0;
    // The test for 0 ends the loop should n wrap after the largest record number.
    for (RecordNumber n = 1; n <= slots && n != 0; ++n) {
      RecordHeader rh;
      if (ErrorCode e = ops::read_record_header(s_, n, rh); e != err::kNone) return e;
      // Every written slot has the bit of a write; a held bit at rest was
      // left by a program that stopped; other bits mean nothing.
      namespace st = datafmt::status;
      if (const auto status = static_cast<std::uint8_t>((rh.status & (st::kPut | st::kDeleted)) | st::kAdded);
          status != rh.status) {
        if (statuses_mended_++ == 0) first_status_mended_ = n;
        rh.status = status;
        if (ErrorCode e = ops::write_record_header(s_, n, rh); e != err::kNone) return e;
      }
      if (rh.deleted()) {
        deleted.push_back(n);
        // Stored after the status is mended, so a later rewrite of the link does not bring the old
        // status back.
        deleted_headers[n] = rh;
      } else {
        live_.push_back({n, rh});
        if (lo == 0) lo = n;
        hi = n;
      }
    }
    if (statuses_mended_ != 0)
      did_data("status byte of " + num(statuses_mended_) + (statuses_mended_ == 1 ? " slot" : " slots") +
               " mended (held and unknown bits cleared, the bit of a written slot set; record " +
               num(first_status_mended_) + (statuses_mended_ == 1 ? ")" : " is the first)"));
    if (h_.deleted_count() != deleted.size()) {
      did_data("deleted count " + num(h_.deleted_count()) + " set to " + num(deleted.size()));
      h_.set_deleted_count(static_cast<std::uint32_t>(deleted.size()));
      header_changed_ = true;
    }
    // The chain is kept when it runs through exactly the deleted slots.
    bool sound = true;
    std::set<RecordNumber> on_chain;
    // A number that is not a deleted slot, or one met twice, ends the walk, so a looping chain
    // cannot hang it.
    for (RecordNumber n = h_.free_head(); n != 0;) {
      auto it = deleted_headers.find(n);
      if (it == deleted_headers.end() || !on_chain.insert(n).second) {
        sound = false;
        break;
      }
      n = it->second.link;
    }
    if (!sound || on_chain.size() != deleted.size()) {
      // Links the deleted slots in ascending order and writes only those whose link differs.
      // Deleted slots 2, 5 and 9 become 2 to 5 to 9 to 0, with 2 as the head.
      for (std::size_t i = 0; i < deleted.size(); ++i) {
        RecordHeader rh = deleted_headers[deleted[i]];
        const RecordNumber next = i + 1 < deleted.size() ? deleted[i + 1] : 0;
        if (rh.link == next) continue;
        rh.link = next;
        if (ErrorCode e = ops::write_record_header(s_, deleted[i], rh); e != err::kNone) return e;
      }
      const RecordNumber head = deleted.empty() ? 0 : deleted.front();
      h_.set_free_head(head);
      header_changed_ = true;
      did_data("deleted chain rebuilt through the " + num(deleted.size()) + " deleted slots");
    }
    // The range of sequential reading covers every live record.
    if (!live_.empty() && (h_.lowest() == 0 || h_.lowest() > lo)) {
      did_data("lowest written " + num(h_.lowest()) + " set to " + num(lo));
      h_.set_lowest(lo);
      header_changed_ = true;
    }
    // A value between the last live record and the slot count is kept, since it still covers every
    // live record. With no live record hi is 0.
    if (h_.highest() < hi || h_.highest() > slots) {
      did_data("highest written " + num(h_.highest()) + " set to " + num(hi));
      h_.set_highest(hi);
      header_changed_ = true;
    }
    return err::kNone;
  }

  ErrorCode memo() {
    const std::string mpath = with_extension(s_.path, kMemoExtension);
    MemoFile& m = s_.memo;
    std::uint64_t size = 0;
    if (rt::DosError e = m.file()->size(size); e) return write_error(e);
    std::uint32_t blocks = 0;
    if (ErrorCode e = m.block_count(blocks); e != err::kNone) return e;
    if (size > memofmt::kHeaderSize + std::uint64_t{blocks} * memofmt::kBlockSize) {
      if (ErrorCode e = m.cut_to_blocks(blocks); e != err::kNone) return e;
      did(mpath, "cut the part of a block past the last whole block");
    }
    // Each live record's chain, as far as it is sound.
    std::unordered_set<std::uint32_t> owned;
    // Only live records are followed, because in a deleted slot the same link field holds the next
    // deleted slot. The reference keeps the list in step when a link is cleared.
    for (auto& [n, rh] : live_) {
      if (rh.link == 0) continue;
      std::uint32_t last = 0;  // the last sound block of the chain so far
      for (std::uint32_t b = rh.link; b != 0;) {
        // The set spans all records, so a shared block stays with the lowest record number. If
        // record 1 holds 3 and 4, and record 2 runs 5 to 4, record 2 is ended at block 5. A chain
        // that loops back on itself is caught the same way.
        if (b > blocks || owned.count(b) != 0) {
          const std::string why = b > blocks ? "reached block " + num(b) + " beyond the file"
                                             : "ran into block " + num(b) + " of another chain";
          // With no sound block yet, the bad number sits in the record's own header; otherwise it
          // sits in the last sound block.
          if (last == 0) {
            rh.link = 0;
            if (ErrorCode e = ops::write_record_header(s_, n, rh); e != err::kNone) return e;
            did(mpath, "record " + num(n) + ": memo link removed (it " + why + ")");
          } else {
            if (ErrorCode e = m.set_next(last, 0); e != err::kNone) return e;
            did(mpath, "record " + num(n) + ": memo chain ended at block " + num(last) + " (it " +
                           why + ")");
          }
          break;
        }
        owned.insert(b);
        last = b;
        if (ErrorCode e = m.read_next(b, b); e != err::kNone) return e;
      }
    }
    // The free list: every block no chain holds, kept when it is exactly that.
    std::vector<std::uint32_t> unused;
    for (std::uint32_t b = 1; b <= blocks; ++b)
      if (owned.count(b) == 0) unused.push_back(b);
    std::unordered_set<std::uint32_t> listed;
    bool sound = true;
    for (std::uint32_t b = m.free_head(); b != 0;) {
      if (b > blocks || owned.count(b) != 0 || !listed.insert(b).second) {
        sound = false;
        break;
      }
      if (ErrorCode e = m.read_next(b, b); e != err::kNone) return e;
    }
    // Listed blocks are distinct, in range and unowned, so equal sizes mean that both sets are the
    // same.
    if (sound && listed.size() == unused.size()) return err::kNone;
    for (std::size_t i = 0; i < unused.size(); ++i) {
      if (ErrorCode e = m.set_next(unused[i], i + 1 < unused.size() ? unused[i + 1] : 0);
          e != err::kNone)
        return e;
    }
    if (ErrorCode e = m.set_free_head(unused.empty() ? 0 : unused.front()); e != err::kNone) return e;
    std::size_t reclaimed = 0;
    for (std::uint32_t b : unused)
      if (listed.count(b) == 0) ++reclaimed;
    did(mpath, "free list rebuilt through the " + num(unused.size()) + " blocks no record uses (" +
                   num(reclaimed) + " of them were on no list)");
    return err::kNone;
  }

  OpenFileState& s_;
  DataFileHeader h_;
  bool header_changed_ = false;
  std::uint64_t statuses_mended_ = 0;
  RecordNumber first_status_mended_ = 0;
  // Filled by records() in ascending order and read by memo().
  std::vector<std::pair<RecordNumber, RecordHeader>> live_;
  std::vector<std::string> done_;
};

}  // namespace

RepairResult repair_data_file(FileDeclaration& f) {
  RepairResult out;
  if (f.open_state != nullptr) {
    out.error = err::kFileAlreadyOpen;
    return out;
  }
  if (ErrorCode e = ops::open_without_keys(f, rt::mode::kReadWrite | rt::mode::kDenyAll);
      e != err::kNone) {
    out.error = e;
    return out;
  }
  Repair repair(*f.open_state);
  out.error = repair.run();
  out.done = repair.done();
  const ErrorCode closed = ops::close(f);
  // The close is made even after a failed repair, and its error counts only when the repair had
  // none.
  if (out.error == err::kNone) out.error = closed;
  // Runs on the closed file, and only when both the repair and the close succeeded.
  if (out.error == err::kNone) out.error = ops::build(f, nullptr);
  return out;
}

}  // namespace vtl::store
