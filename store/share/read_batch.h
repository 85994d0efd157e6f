// Reading a shared file in key order in batches.
//
// A shared file (opened deny-none) is read under the header lock: every
// operation takes it, reads the data header again and releases it, so
// that it sees whole what the other stations wrote (store/share/
// share_frame.h). For a scan (NEXT after NEXT) that is two lock calls and
// a header read for every record.
//
// A file opened shared and only for reading, without memo, reads its key
// order in batches instead:
//
//   1. A NEXT (PREVIOUS) that takes the header lock as ever and reads the
//      header fills the batch while it holds the lock: the record numbers
//      of the next entries of the key, as many as the slot window takes
//      (store/data/slot_window.h: 256 at first, more each time a scan reads
//      one to its end), with a cursor kept on each leaf it crosses (read
//      from the disk), and their slots, read together in file order.
//   2. The NEXTs (PREVIOUSes) that follow, in the same direction, take
//      their entry from the batch's leaves and their record from its slots,
//      without the lock and without reading the disk, as long as
//        - nothing but plain reads came between (any other operation drops
//          the slot window, and with it the batch),
//        - the sequence was not set again and holds no HOLD armed,
//        - the header the last locked operation read is the one the batch
//          was filled under (bytes alike), and
//        - the batch is younger than kTicks (about a tenth of a second).
//   3. Any other NEXT takes the lock, reads the header (noticing the
//      changes of other stations as every operation does: a changed change
//      stamp makes the key position be searched again) and fills a new
//      batch.
//
// So every record a scan returns was read whole under the header lock,
// with its key entries, at the start of its batch: a scan sees the file as
// it stood at most kTicks earlier, never a record a writer was writing, and
// notices the changes of other stations at every batch, by the header as
// before. Files open for writing, with a memo, or read in
// record order, read as before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "store/data/data_file.h"
#include "store/keys/key_file.h"

namespace vtl::store {

struct OpenFileState;

struct ReadBatch {
  static constexpr std::uint64_t kTicks = 2;

  bool active = false;
  bool forward = true;
  std::uint64_t filled_at = 0;                       // monotonic ticks
  DataFileHeader::Bytes header{};                    // as read under the lock
  std::vector<KeyCursor> leaves;                     // the cursor on each leaf crossed
  std::size_t next_leaf = 0;

  void drop() {
    active = false;
    leaves.clear();
    next_leaf = 0;
  }
};

namespace shared {

// Whether `s` reads its key order in batches (shared, only for reading, no
// memo).
bool batch_reads(const OpenFileState& s);
// Whether the next NEXT (forward) or PREVIOUS is served by the batch alone,
// without the header lock (step 2 above).
bool serves_from_batch(OpenFileState& s, bool forward);
// Moves the sequence's cursor to its next entry from the batch (when
// serves_from_batch) and gives its record.
RecordNumber step_in_batch(OpenFileState& s, bool forward);

}  // namespace shared

}  // namespace vtl::store
