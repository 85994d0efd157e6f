// Reading a key file in key order: cursors on the leaf level, their moves
// along the leaves, and finding their place again when a leaf they copied
// has changed.
#include <algorithm>

#include "store/keys/key_file.h"

namespace vtl::store {

namespace {

constexpr ErrorCode kRebuild = err::kKeyFileMustBeRebuilt;

}  // namespace

ErrorCode KeyFile::load_cursor(PageNumber page, std::uint16_t index, KeyCursor& c) {
  KeyPage p;
  if (ErrorCode e = read_page(page, p)) return e;
  c.leaf = p;
  c.page = page;
  c.index = index;
  c.seen = writes_;
  c.hops = 0;
  c.direction = 0;
  c.on_entry = index < p.count();
  if (c.on_entry) {
    c.entry.assign(p.slot(index, shape_.entry_size()));
  }
  return err::kNone;
}

// Checks the cursor's copy against the page as it is now. moved is set when
// the leaf changed, and the cursor must find its place again.
ErrorCode KeyFile::refresh(KeyCursor& c, bool& moved) {
  moved = false;
  if (c.seen == writes_) return err::kNone;
  if (c.page == 0 || c.page > header_.highest) {
    moved = true;
    return err::kNone;
  }
  // A shared file may have been changed by another station: the disk, not
  // the root cache, tells.
  KeyPage now;
  const ErrorCode e = shared_ ? read_page_from_disk(c.page, now) : read_page(c.page, now);
  if (e == kRebuild) {
    moved = true;
    return err::kNone;
  }
  if (e) return e;
  if (now == c.leaf) {
    c.seen = writes_;
  } else {
    moved = true;
  }
  return err::kNone;
}

// Moves the cursor to the nearest page in the direction that has entries,
// its first (forward) or last entry. found is false at the end of the level.
ErrorCode KeyFile::step_page(KeyCursor& c, bool forward, bool& found) {
  found = false;
  const std::int8_t dir = forward ? 1 : -1;
  if (c.direction != dir) {
    c.direction = dir;
    c.hops = 0;
  }
  PageNumber from = c.page;
  PageNumber pn = forward ? c.leaf.next() : c.leaf.prev();
  while (pn != 0) {
    if (++c.hops > header_.highest) return kRebuild;
    KeyPage p;
    if (ErrorCode e = read_neighbour(from, pn, forward, p)) return e;
    if (p.count() > 0) {
      const std::uint32_t hops = c.hops;
      if (ErrorCode e = load_cursor(pn, static_cast<std::uint16_t>(forward ? 0 : p.count() - 1), c)) return e;
      c.hops = hops;
      c.direction = dir;
      found = true;
      return err::kNone;
    }
    from = pn;
    pn = forward ? p.next() : p.prev();
  }
  return err::kNone;
}

ErrorCode KeyFile::edge(KeyCursor& c, bool forward, bool& found) {
  found = false;
  if (!file_) return err::kFileNotOpen;
  if (shared_)
    if (ErrorCode e = read_header()) return e;
  if (header_.entries == 0 && root_.count() == 0) return err::kNone;
  PageNumber pn = 0;
  if (ErrorCode e = edge_leaf(forward, pn)) return e;
  std::uint16_t index = 0;
  if (!forward) {
    KeyPage p;
    if (ErrorCode e = read_page(pn, p)) return e;
    index = static_cast<std::uint16_t>(p.count() ? p.count() - 1 : 0);
  }
  if (ErrorCode e = load_cursor(pn, index, c)) return e;
  if (c.on_entry) {
    found = true;
    return err::kNone;
  }
  return step_page(c, forward, found);
}

ErrorCode KeyFile::first(KeyCursor& c, bool& found) { return edge(c, true, found); }

ErrorCode KeyFile::last(KeyCursor& c, bool& found) { return edge(c, false, found); }

ErrorCode KeyFile::seek(const KeyEntry& entry, KeyCursor& c, SearchState& state) {
  KeyPosition at;
  if (ErrorCode e = search(entry, false, at)) return e;
  state = at.state;
  return load_cursor(at.page, at.index, c);
}

ErrorCode KeyFile::next(KeyCursor& c, bool& found) {
  found = false;
  if (!file_) return err::kFileNotOpen;
  if (c.page == 0) return err::kNone;
  bool moved = false;
  if (ErrorCode e = refresh(c, moved)) return e;
  if (moved) {
    // The leaf changed: find the remembered entry again and take the first
    // one after it, whether or not it is still there.
    if (!c.on_entry) return err::kNone;  // after the end, and stays there
    KeyCursor probe;
    SearchState state;
    if (ErrorCode e = seek(c.entry, probe, state)) return e;
    if (state == SearchState::PastEnd) return err::kNone;
    c = probe;
    if (state == SearchState::Greater) {
      found = true;
      return err::kNone;
    }
  }
  if (!c.on_entry) return err::kNone;
  if (c.index + 1u < c.leaf.count()) {
    ++c.index;
    c.entry.assign(c.leaf.slot(c.index, shape_.entry_size()));
    found = true;
    return err::kNone;
  }
  KeyCursor moving = c;
  if (ErrorCode e = step_page(moving, true, found)) return e;
  if (found) c = moving;
  return err::kNone;
}

bool KeyFile::step_in_leaf(KeyCursor& c, bool forward) const {
  if (!file_ || c.page == 0 || !c.on_entry || c.seen != writes_) return false;
  if (forward ? c.index + 1u >= c.leaf.count() : (c.index == 0 || c.index > c.leaf.count()))
    return false;
  c.index = static_cast<std::uint16_t>(forward ? c.index + 1 : c.index - 1);
  c.entry.assign(c.leaf.slot(c.index, shape_.entry_size()));
  return true;
}

ErrorCode KeyFile::previous(KeyCursor& c, bool& found) {
  found = false;
  if (!file_) return err::kFileNotOpen;
  if (c.page == 0) return err::kNone;
  bool moved = false;
  if (ErrorCode e = refresh(c, moved)) return e;
  if (moved) {
    // The last entry before the remembered one.
    if (!c.on_entry) return last(c, found);
    KeyCursor probe;
    SearchState state;
    if (ErrorCode e = seek(c.entry, probe, state)) return e;
    if (state == SearchState::PastEnd) return last(c, found);
    KeyCursor before = probe;
    if (ErrorCode e = previous(before, found)) return e;
    if (found) c = before;
    return err::kNone;
  }
  // On an entry: the one before it; after the end: the last of the page.
  const std::size_t index = std::min<std::size_t>(c.index, c.leaf.count());
  if (index > 0) {
    c.index = static_cast<std::uint16_t>(index - 1);
    c.entry.assign(c.leaf.slot(c.index, shape_.entry_size()));
    c.on_entry = true;
    found = true;
    return err::kNone;
  }
  KeyCursor moving = c;
  if (ErrorCode e = step_page(moving, false, found)) return e;
  if (found) c = moving;
  return err::kNone;
}

ErrorCode KeyFile::nth(std::uint32_t n, KeyCursor& c, bool& found) {
  found = false;
  if (!file_) return err::kFileNotOpen;
  if (shared_)
    if (ErrorCode e = read_header()) return e;
  if (n == 0 || header_.entries == 0) return err::kNone;
  PageNumber pn = 0;
  if (ErrorCode e = edge_leaf(true, pn)) return e;
  KeyPage p;
  if (ErrorCode e = read_page(pn, p)) return e;
  std::uint32_t left = n;
  for (std::uint64_t followed = 0;; ++followed) {
    if (left <= p.count()) {
      if (ErrorCode e = load_cursor(pn, static_cast<std::uint16_t>(left - 1), c)) return e;
      found = true;
      return err::kNone;
    }
    left -= p.count();
    if (p.next() == 0) return err::kNone;
    if (followed >= header_.highest) return kRebuild;
    const PageNumber from = pn;
    pn = p.next();
    if (ErrorCode e = read_neighbour(from, pn, true, p)) return e;
  }
}

ErrorCode KeyFile::ordinal(const KeyEntry& entry, std::uint32_t& out) {
  out = 0;
  KeyPosition at;
  if (ErrorCode e = search(entry, false, at)) return e;
  if (at.state != SearchState::Found) return err::kNone;
  std::uint64_t total = at.index + 1u;
  KeyPage p;
  if (ErrorCode e = read_page(at.page, p)) return e;
  PageNumber pn = at.page;
  for (std::uint64_t followed = 0; p.prev() != 0; ++followed) {
    if (followed >= header_.highest) return kRebuild;
    const PageNumber from = pn;
    pn = p.prev();
    if (ErrorCode e = read_neighbour(from, pn, false, p)) return e;
    total += p.count();
  }
  out = static_cast<std::uint32_t>(total);
  return err::kNone;
}

}  // namespace vtl::store
