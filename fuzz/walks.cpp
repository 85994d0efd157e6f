#include "fuzz/walks.h"

#include "store/verify/data_verify.h"
#include "store/driver.h"
#include "store/fields.h"
#include "store/keys/key_encoding.h"

namespace vtl::fuzz {

namespace {

// No valid file holds more entries than its bytes can: a walk that reads
// more is going round in circles.
std::size_t bound_for(std::size_t file_bytes, std::size_t unit) {
  return (unit == 0 ? file_bytes : file_bytes / unit) + 2;
}

void check_bound(std::size_t reads, std::size_t bound) {
  if (reads > bound) __builtin_trap();
}

}  // namespace

WalkCounts exercise_operations(store::FileDeclaration& decl, const std::vector<FuzzFile>& files) {
  WalkCounts counts;
  if (store::open(decl, rt::mode::kRead | rt::mode::kDenyWrite) != store::err::kNone) return counts;
  counts.opened = 1;

  for (std::size_t i = 0; i < decl.keys.size(); ++i) {
    store::KeyDeclaration& key = decl.keys[i];
    store::KeyShape shape;
    if (store::KeyShape::from_declaration(decl, key, shape) != store::err::kNone) continue;
    const std::size_t bound = bound_for(files[1 + i].bytes.size(), shape.entry_size());
    std::size_t n = 0;
    store::set_key_order(decl, key);
    while (store::next(decl) == store::err::kNone) check_bound(++n, bound);
    counts.key_entries += n;
    n = 0;
    store::set_key_order(decl, key);
    while (store::previous(decl) == store::err::kNone) check_bound(++n, bound);
    // The record buffer holds the last record read: look its value up, and
    // walk from it.
    store::get(decl, key);
    store::set_key_order_by_value(decl, key);
    n = 0;
    while (store::next(decl) == store::err::kNone) check_bound(++n, bound);
    store::records(decl, key);
    store::get_ordinal(decl, key, 1);
    store::get_ordinal(decl, key, static_cast<std::int64_t>(store::records(decl, key)));
  }

  const std::size_t slot = decl.record_length + 5u;
  const std::size_t bound = bound_for(files[0].bytes.size(), slot);
  std::size_t n = 0;
  store::set_record_order(decl);
  while (store::next(decl) == store::err::kNone) check_bound(++n, bound);
  counts.record_reads = n;
  n = 0;
  store::set_record_order(decl);
  while (store::previous(decl) == store::err::kNone) check_bound(++n, bound);

  const std::uint32_t live = store::records(decl);
  for (store::RecordNumber r = 0; r <= 40 && r <= bound; ++r) store::get(decl, r);
  for (store::RecordNumber r : {live, live + 1, static_cast<std::uint32_t>(bound),
                                0x7FFFFFFFu, 0xFFFFFFFFu})
    store::get(decl, r);
  store::close(decl);
  return counts;
}

void exercise_writes(store::FileDeclaration& decl, const std::vector<FuzzFile>& files) {
  if (store::open(decl) != store::err::kNone) return;
  const std::uint32_t slots = store::records(decl) + 2;
  const store::FieldDescriptor& first = decl.fields[0];
  for (store::RecordNumber r = 1; r <= 4 && r <= slots; ++r) {
    if (store::get(decl, r) != store::err::kNone) continue;
    // Change the first field (a text in all three files), which is also
    // the first component of a key, so that the keys must move the entry.
    decl.record[first.offset] = static_cast<std::uint8_t>(decl.record[first.offset] ^ 0x01);
    if (store::MemoDeclaration* m = decl.memo()) m->buffer.assign(m->length, 'm');
    store::put(decl);
  }
  if (store::get(decl, store::RecordNumber{2}) == store::err::kNone) store::erase(decl);
  store::clear_record(decl);
  decl.record[first.offset] = 'Z';
  store::add(decl);
  store::KeyShape shape;
  if (!decl.keys.empty() &&
      store::KeyShape::from_declaration(decl, decl.keys[0], shape) == store::err::kNone) {
    // The changes above add at most a few pages of entries.
    const std::size_t bound = bound_for(files[1].bytes.size(), shape.entry_size()) + 8 * shape.capacity();
    store::set_key_order(decl, decl.keys[0]);
    for (std::size_t n = 0; store::next(decl) == store::err::kNone;) check_bound(++n, bound);
  }
  store::close(decl);
}

void close_after(store::FileDeclaration& decl) {
  if (!store::is_open(decl)) return;
  try {
    store::close(decl);
  } catch (...) {
  }
}

std::size_t verify_walk(store::FileDeclaration& decl, rt::FileSystem& fs) {
  rt::ScopedFileSystem scoped(fs);
  return store::verify_data_file(decl).size();
}

}  // namespace vtl::fuzz
