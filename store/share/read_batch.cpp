/*
 * Decides whether the next sequential step can be taken from a batch already filled, and takes it.
 * serves_from_batch only looks ahead, leaving the cursor and next_leaf alone; step_in_batch then
 * moves them. The second relies on the first having just returned true for the same direction, as
 * it takes the next leaf unchecked.
 */
#include "store/share/read_batch.h"

#include "runtime/clock/clock.h"
#include "store/ops/open_file.h"

namespace vtl::store::shared {

bool batch_reads(const OpenFileState& s) {
  return s.shared && s.read_only && s.decl != nullptr && s.decl->memo() == nullptr;
}

namespace {

// The record the batch's next entry points to, 0 when the batch has none.
RecordNumber next_in_batch(const OpenFileState& s, bool forward) {
  const Sequence& q = s.seq;
  const KeyCursor& c = q.cursor;
  const std::size_t size = q.key->file.shape().entry_size();
  const std::size_t count = c.leaf.count();
  // With 5 entries, forward from index 3 gives entry 4, while index 4 goes on to the next leaf;
  // backward, index 0 does, which also keeps the unsigned subtraction from wrapping.
  if (forward ? c.index + 1u < count : (c.index > 0 && c.index <= count))
    return c.leaf.number(forward ? c.index + 1u : c.index - 1u, size);
  if (s.batch.next_leaf < s.batch.leaves.size()) return s.batch.leaves[s.batch.next_leaf].record();
  return 0;
}

}  // namespace

bool serves_from_batch(OpenFileState& s, bool forward) {
  const ReadBatch& b = s.batch;
  if (!b.active || b.forward != forward || !batch_reads(s) || s.hold_armed || s.header_locked) return false;
  const Sequence& q = s.seq;
  if (q.order != Order::Key || q.key == nullptr || !q.key->file.is_open() || q.pending != 0 ||
      q.before_start || q.past_end || !q.cursor.on_entry || !s.current_valid)
    return false;
  if (!s.header_on_disk || *s.header_on_disk != b.header) return false;
  // A batch filled at tick 100 still serves at 101, but not at 102.
  if (rt::monotonic_ticks() - b.filled_at >= ReadBatch::kTicks) return false;
  const RecordNumber n = next_in_batch(s, forward);
  return n != 0 && s.slot_cache.window().ready(n);
}

RecordNumber step_in_batch(OpenFileState& s, bool forward) {
  Sequence& q = s.seq;
  KeyCursor& c = q.cursor;
  const std::size_t count = c.leaf.count();
  if (forward ? c.index + 1u < count : (c.index > 0 && c.index <= count))
    return q.key->file.step_in_leaf(c, forward) ? c.record() : 0;  // 0: the leaf's copy is no longer trusted
  c = s.batch.leaves[s.batch.next_leaf++];
  return c.record();
}

}  // namespace vtl::store::shared
