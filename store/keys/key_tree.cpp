// The tree of a key file: search, insert and delete, on pages read and
// written through the pager (store/keys/key_pager.cpp) only.
//
// What holds for every key file this code writes, and what it relies on
// when it reads one (a file where it does not hold is 46, Key File Must Be
// Rebuilt, never an assertion):
//
// - Levels. All leaves are at the same depth; header.levels counts the
//   levels (1: the root is a leaf), at most keyfmt::kMaxLevels. The root's
//   parent is 0.
// - Order. Within a page entries are in order of value, then record number,
//   and each level read along its links is in that order too.
// - Separators. An interior entry is (child page, separator). The separator
//   is at least the highest value in its child's subtree: an insert raises
//   it to the child's new last value, a delete lowers only the separator
//   of the page it changed, so those higher up may stay above.
// - Links. Each level is a list of pages joined by next and previous; each
//   link has its partner (q.next == p exactly when p.prev == q), the first
//   page's previous and the last page's next are 0, and header.last_leaf is
//   the last page of the leaf level. Every page's parent is the interior
//   page that holds its separator.
// - Pages. A page holds at most the header's entries-per-page. Every page
//   of the tree but the root holds at least one entry: a page a delete
//   empties leaves its level and its parent. An emptied root stays the
//   root, all zero, and is never on the free list.
// - Free pages. header.free_head starts a list through the pages' next
//   link; a free page is zero but for that link. Pages are taken from the
//   list before the file grows; header.highest is the highest page in use
//   (at most keyfmt::kMaxPage), and the file holds at least highest + 1
//   pages.
// - Slots past the count. A delete of the last slot in use zeroes it; a
//   delete of any other slot moves the entries after it down and leaves
//   the slot after the new count holding a stale copy of the last entry,
//   as other readers of the format expect. A split zeroes the slots it
//   empties.
// - Header. entries counts the leaf entries; first_record and last_record
//   are the record numbers of the first and last entries (0 when empty).
#include <algorithm>
#include <cstring>

#include "store/keys/key_file.h"

namespace vtl::store {

namespace {

constexpr ErrorCode kRebuild = err::kKeyFileMustBeRebuilt;

// memcmp's order of two short byte strings, eight bytes at a time, in line:
// a search compares a few dozen values of at most a few dozen bytes.
int bytes_compare(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
  for (; n >= 8; a += 8, b += 8, n -= 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
    if (x != y) {
      x = __builtin_bswap64(x);
      y = __builtin_bswap64(y);
      return x < y ? -1 : 1;
    }
  }
  for (; n > 0; ++a, ++b, --n)
    if (*a != *b) return *a < *b ? -1 : 1;
  return 0;
}

}  // namespace

// The tree algorithms, kept out of the header. They work on the pages
// through read_page/write_page only.
struct KeyFile::Impl {
  KeyFile& k;
  std::size_t es;   // entry size
  std::size_t cap;  // entries per page

  explicit Impl(KeyFile& key) : k(key), es(key.shape_.entry_size()), cap(key.shape_.capacity()) {}

  // --- slot moves within a page -------------------------------------------

  void place(KeyPage& p, std::size_t index, std::span<const std::uint8_t> e) const {
    const std::size_t count = p.count();
    auto& b = p.bytes();
    std::uint8_t* base = b.data() + keyfmt::kPageEntries;
    std::memmove(base + (index + 1) * es, base + index * es, (count - index) * es);
    std::memcpy(base + index * es, e.data(), es);
    p.set_count(static_cast<std::uint8_t>(count + 1));
  }

  // Removes slot index. When it was the last slot in use it is zeroed;
  // otherwise the following entries move down and the slot after the new
  // count keeps a copy of the last entry, as other readers of the format
  // expect to find.
  void take_out(KeyPage& p, std::size_t index) const {
    const std::size_t count = p.count();
    auto& b = p.bytes();
    std::uint8_t* base = b.data() + keyfmt::kPageEntries;
    if (index + 1 == count) {
      std::memset(base + index * es, 0, es);
    } else {
      std::memmove(base + index * es, base + (index + 1) * es, (count - index - 1) * es);
    }
    p.set_count(static_cast<std::uint8_t>(count - 1));
  }

  void zero_tail(KeyPage& p) const {
    auto& b = p.bytes();
    std::fill(b.begin() + keyfmt::kPageEntries + p.count() * es, b.end(), std::uint8_t{0});
  }

  KeyEntry entry(const KeyPage& p, std::size_t i) const { return KeyEntry(p.slot(i, es)); }

  // The offset in a page of slot i: a change that moves or writes slots
  // from i on writes nothing of the page before it but the head.
  std::size_t slot_at(std::size_t i) const { return keyfmt::kPageEntries + i * es; }

  // --- links ----------------------------------------------------------------

  // The index of the entry of parent that names child.
  ErrorCode find_child(const KeyPage& parent, PageNumber child, std::size_t& out) const {
    for (std::size_t i = 0; i < parent.count(); ++i) {
      if (parent.number(i, es) == child) {
        out = i;
        return err::kNone;
      }
    }
    return kRebuild;
  }

  ErrorCode set_parent(PageNumber child, PageNumber parent) {
    KeyPage scratch;
    const KeyPage* seen = nullptr;
    if (ErrorCode e = k.page_ref(child, seen, scratch)) return e;
    if (seen->parent() == parent) return err::kNone;
    KeyPage* p = nullptr;
    if (ErrorCode e = k.edit_page(child, keyfmt::kPageSize, scratch, p)) return e;
    p->set_parent(parent);
    return k.end_edit(child, *p);
  }

  ErrorCode set_parents(const KeyPage& page, PageNumber self) {
    for (std::size_t i = 0; i < page.count(); ++i)
      if (ErrorCode e = set_parent(page.number(i, es), self)) return e;
    return err::kNone;
  }

  // What a page's separator in its parent is to become: the value of the
  // page's last entry (taken before the page is let go).
  struct Separator {
    PageNumber parent = 0;  // 0: nothing to raise
    std::array<std::uint8_t, keyfmt::kMaxKeyLength> value;
  };
  Separator separator_of(const KeyPage& child) const {
    Separator s;
    if (child.count() == 0) return s;
    s.parent = child.parent();
    const auto last = child.value(child.count() - 1, es);
    std::copy(last.begin(), last.end(), s.value.begin());
    return s;
  }

  // The separator of child in its parent takes the value of child's last
  // entry; when that separator is the parent's last entry the change goes on
  // upward.
  ErrorCode raise_separator(PageNumber child_no, const Separator& to) {
    const std::span<const std::uint8_t> last(to.value.data(), es - keyfmt::kEntryNumberSize);
    PageNumber parent_no = to.parent;
    for (std::uint16_t guard = 0; guard <= keyfmt::kMaxLevels; ++guard) {
      if (parent_no == 0) return err::kNone;
      KeyPage scratch;
      const KeyPage* parent = nullptr;
      if (ErrorCode e = k.page_ref(parent_no, parent, scratch)) return e;
      std::size_t j = 0;
      if (ErrorCode e = find_child(*parent, child_no, j)) return e;
      const std::size_t count = parent->count();
      const PageNumber above = parent->parent();
      auto sep = parent->value(j, es);
      // An unchanged separator does not end the climb: one higher up may
      // still be lower (separators above a delete are left as they were).
      // The parent's last value is then the same as the child's.
      if (!std::equal(last.begin(), last.end(), sep.begin())) {
        KeyPage* w = nullptr;
        if (ErrorCode e = k.edit_page(parent_no, slot_at(j), scratch, w)) return e;
        std::copy(last.begin(), last.end(), w->slot(j, es).begin() + keyfmt::kEntryNumberSize);
        if (ErrorCode e = k.end_edit(parent_no, *w)) return e;
      }
      if (j + 1 != count) return err::kNone;
      child_no = parent_no;
      parent_no = above;
    }
    return kRebuild;
  }

  // A page for the tree: the head of the free list, else a new one.
  ErrorCode allocate(PageNumber& out) {
    KeyHeader& h = k.header_;
    if (h.free_head != 0) {
      const PageNumber n = h.free_head;
      if (n == h.root) return kRebuild;
      KeyPage p;
      if (ErrorCode e = k.read_page(n, p)) return e;
      // A free page is zero but for its link; anything else means the list
      // runs into pages in use.
      if (p.count() != 0 || p.prev() != 0 || p.parent() != 0) return kRebuild;
      h.free_head = p.next();
      out = n;
      return err::kNone;
    }
    if (h.highest >= keyfmt::kMaxPage) return kRebuild;
    out = ++h.highest;
    return err::kNone;
  }

  // --- insert ---------------------------------------------------------------

  // Inserts e at index of page pn. leaf tells the level; append is set when
  // the new entry lies after every entry of the tree (the search ended past
  // the end), which makes a split put it alone on a new last page.
  ErrorCode insert_in_page(PageNumber pn, std::size_t index, const KeyEntry& e, bool leaf,
                           bool append, int depth) {
    if (depth > keyfmt::kMaxLevels) return kRebuild;
    // The page is looked at where it is kept, and changed there (edit_page)
    // once it is known what changes.
    KeyPage scratch;
    const KeyPage* seen = nullptr;
    if (ErrorCode r = k.page_ref(pn, seen, scratch)) return r;
    const std::size_t count = seen->count();
    const PageNumber prev = seen->prev(), next = seen->next();
    if (index > count) return kRebuild;
    // Only an entry that goes after the page's last one can start a page
    // of its own.
    append = append && index == count;
    auto child_of = [&](const KeyEntry& x) { return static_cast<PageNumber>(x.record()); };

    // Room in the page.
    if (count < cap) {
      KeyPage* p = nullptr;
      if (ErrorCode r = k.edit_page(pn, slot_at(index), scratch, p)) return r;
      place(*p, index, e.bytes());
      Separator up;
      if (index == count) up = separator_of(*p);
      if (ErrorCode r = k.end_edit(pn, *p)) return r;
      if (!leaf)
        if (ErrorCode r = set_parent(child_of(e), pn)) return r;
      if (index == count) return raise_separator(pn, up);
      return err::kNone;
    }
    // Full: one entry may move to a neighbour.
    const KeyEntry first = entry(*seen, 0);
    const KeyEntry last = entry(*seen, count - 1);

    // Full: the previous page takes one entry when it has room.
    if (index < count && !(!leaf && index == 0) && prev != 0) {
      const PageNumber qn = prev;
      KeyPage qscratch;
      const KeyPage* qv = nullptr;
      if (ErrorCode r = k.neighbour_ref(pn, qn, false, qv, qscratch)) return r;
      if (qv->count() < cap) {
        KeyPage* q = nullptr;
        if (ErrorCode r = k.edit_page(qn, slot_at(qv->count()), qscratch, q)) return r;
        place(*q, q->count(), (index == 0 ? e : first).bytes());
        const Separator up = separator_of(*q);
        if (ErrorCode r = k.end_edit(qn, *q)) return r;
        if (index != 0) {
          KeyPage* p = nullptr;
          if (ErrorCode r = k.edit_page(pn, slot_at(0), scratch, p)) return r;
          take_out(*p, 0);
          place(*p, index - 1, e.bytes());
          if (ErrorCode r = k.end_edit(pn, *p)) return r;
          if (!leaf) {
            if (ErrorCode r = set_parent(child_of(first), qn)) return r;
            if (ErrorCode r = set_parent(child_of(e), pn)) return r;
          }
        }
        return raise_separator(qn, up);
      }
    }

    // Then the next page.
    if (next != 0) {
      const PageNumber rn = next;
      KeyPage rscratch;
      const KeyPage* rv = nullptr;
      if (ErrorCode r = k.neighbour_ref(pn, rn, true, rv, rscratch)) return r;
      if (rv->count() < cap) {
        KeyPage* rp = nullptr;
        if (ErrorCode r = k.edit_page(rn, slot_at(0), rscratch, rp)) return r;
        place(*rp, 0, (index == count ? e : last).bytes());
        if (ErrorCode r = k.end_edit(rn, *rp)) return r;
        if (index == count) {
          if (!leaf) return set_parent(child_of(e), rn);
          return err::kNone;
        }
        KeyPage* p = nullptr;
        if (ErrorCode r = k.edit_page(pn, slot_at(index), scratch, p)) return r;
        take_out(*p, count - 1);
        place(*p, index, e.bytes());
        const Separator up = separator_of(*p);
        if (ErrorCode r = k.end_edit(pn, *p)) return r;
        if (!leaf) {
          if (ErrorCode r = set_parent(child_of(last), rn)) return r;
          if (ErrorCode r = set_parent(child_of(e), pn)) return r;
        }
        // This page's last entry went to its next page: its separator
        // takes the value of its new last entry (and upward as for a raise).
        return raise_separator(pn, up);
      }
    }

    KeyPage p;
    if (ErrorCode r = k.read_page(pn, p)) return r;
    return split(pn, p, index, e, leaf, append, depth);
  }

  ErrorCode split(PageNumber pn, KeyPage& p, std::size_t index, const KeyEntry& e, bool leaf,
                  bool append, int depth) {
    KeyHeader& h = k.header_;
    const std::size_t count = p.count();

    // A full root first gets a new root above it holding its one separator.
    if (pn == h.root) {
      PageNumber rn = 0;
      if (ErrorCode r = allocate(rn)) return r;
      if (h.levels >= keyfmt::kMaxLevels) return kRebuild;
      KeyPage root;
      KeyEntry sep = entry(p, count - 1);
      sep.set_record(pn);
      place(root, 0, sep.bytes());
      h.root = rn;
      ++h.levels;
      p.set_parent(rn);
      if (ErrorCode r = k.write_page(rn, root)) return r;
      if (ErrorCode r = k.write_page(pn, p)) return r;
    }
    const PageNumber parent_no = p.parent();
    if (parent_no == 0) return kRebuild;

    PageNumber nn = 0;
    if (ErrorCode r = allocate(nn)) return r;
    KeyPage n;
    n.set_parent(parent_no);

    if (append) {
      // The new entry lies beyond every entry: it goes alone on a new page
      // after the full one, which keeps all of its entries.
      n.set_prev(pn);
      n.set_next(p.next());
      if (p.next() != 0) {
        KeyPage s;
        if (ErrorCode r = k.read_neighbour(pn, p.next(), true, s)) return r;
        s.set_prev(nn);
        if (ErrorCode r = k.write_page(p.next(), s)) return r;
      }
      p.set_next(nn);
      place(n, 0, e.bytes());
      if (ErrorCode r = k.write_page(pn, p)) return r;
      if (ErrorCode r = k.write_page(nn, n)) return r;
      if (leaf && n.next() == 0) h.last_leaf = nn;
      if (!leaf)
        if (ErrorCode r = set_parent(static_cast<PageNumber>(e.record()), nn)) return r;
      KeyPage parent;
      if (ErrorCode r = k.read_page(parent_no, parent)) return r;
      std::size_t j = 0;
      if (ErrorCode r = find_child(parent, pn, j)) return r;
      KeyEntry sep = e;
      sep.set_record(nn);
      return insert_in_page(parent_no, j + 1, sep, false, true, depth + 1);
    }

    // The new page takes the lower half and goes before the full page.
    const std::size_t half = count / 2;
    auto& pb = p.bytes();
    auto& nb = n.bytes();
    std::memcpy(nb.data() + keyfmt::kPageEntries, pb.data() + keyfmt::kPageEntries, half * es);
    n.set_count(static_cast<std::uint8_t>(half));
    std::memmove(pb.data() + keyfmt::kPageEntries, pb.data() + keyfmt::kPageEntries + half * es,
                 (count - half) * es);
    p.set_count(static_cast<std::uint8_t>(count - half));
    zero_tail(p);

    const PageNumber before = p.prev();
    n.set_prev(before);
    n.set_next(pn);
    p.set_prev(nn);
    if (before != 0) {
      KeyPage q;
      if (ErrorCode r = k.read_neighbour(pn, before, false, q)) return r;
      q.set_next(nn);
      if (ErrorCode r = k.write_page(before, q)) return r;
    }
    const bool into_new = index <= half;
    if (into_new) {
      place(n, index, e.bytes());
    } else {
      place(p, index - half, e.bytes());
    }
    if (ErrorCode r = k.write_page(pn, p)) return r;
    if (ErrorCode r = k.write_page(nn, n)) return r;
    if (!leaf) {
      // Children that moved to the new page (and the new entry) learn their
      // new parent.
      if (ErrorCode r = set_parents(n, nn)) return r;
      if (!into_new)
        if (ErrorCode r = set_parent(static_cast<PageNumber>(e.record()), pn)) return r;
    }
    const bool new_last_of_full = !into_new && index - half + 1 == p.count();

    KeyPage parent;
    if (ErrorCode r = k.read_page(parent_no, parent)) return r;
    std::size_t j = 0;
    if (ErrorCode r = find_child(parent, pn, j)) return r;
    KeyEntry sep = entry(n, n.count() - 1);
    sep.set_record(nn);
    if (ErrorCode r = insert_in_page(parent_no, j, sep, false, false, depth + 1)) return r;
    if (new_last_of_full) {
      // Only when an interior insert lands after the full page's last
      // entry outside an append; the full page's separator rises with it.
      KeyPage again;
      if (ErrorCode r = k.read_page(pn, again)) return r;
      return raise_separator(pn, separator_of(again));
    }
    return err::kNone;
  }

  // --- delete ---------------------------------------------------------------

  // Removes entry index of page pn; an emptied page leaves its level and the
  // tree, and its separator is removed from its parent the same way.
  // emptied_prev receives the previous page of an emptied leaf.
  ErrorCode delete_in_page(PageNumber pn, std::size_t index, int depth, bool& emptied,
                           PageNumber& emptied_prev) {
    if (depth > keyfmt::kMaxLevels) return kRebuild;
    KeyHeader& h = k.header_;
    KeyPage p;
    if (ErrorCode r = k.read_page(pn, p)) return r;
    const std::size_t count = p.count();
    if (index >= count) return kRebuild;
    const bool was_last = index + 1 == count;
    take_out(p, index);
    if (p.count() > 0) {
      emptied = false;
      if (ErrorCode r = k.write_page(pn, p)) return r;
      if (!was_last || p.parent() == 0) return err::kNone;
      // One level only: the parent's separator for this page.
      KeyPage parent;
      if (ErrorCode r = k.read_page(p.parent(), parent)) return r;
      std::size_t j = 0;
      if (ErrorCode r = find_child(parent, pn, j)) return r;
      auto last = p.value(p.count() - 1, es);
      std::copy(last.begin(), last.end(), parent.slot(j, es).begin() + keyfmt::kEntryNumberSize);
      return k.write_page(p.parent(), parent);
    }

    emptied = true;
    emptied_prev = p.prev();
    const PageNumber prev = p.prev(), next = p.next(), parent_no = p.parent();
    if (prev != 0) {
      KeyPage q;
      if (ErrorCode r = k.read_neighbour(pn, prev, false, q)) return r;
      q.set_next(next);
      if (ErrorCode r = k.write_page(prev, q)) return r;
    }
    if (next != 0) {
      KeyPage s;
      if (ErrorCode r = k.read_neighbour(pn, next, true, s)) return r;
      s.set_prev(prev);
      if (ErrorCode r = k.write_page(next, s)) return r;
    }
    p.clear();
    if (pn == h.root) {
      // The root stays the root, all zero: an empty leaf. It is not put on
      // the free list, where a later allocation would hand out the root.
      return k.write_page(pn, p);
    }
    p.set_next(h.free_head);
    if (ErrorCode r = k.write_page(pn, p)) return r;
    h.free_head = pn;
    if (parent_no == 0) return kRebuild;
    KeyPage parent;
    if (ErrorCode r = k.read_page(parent_no, parent)) return r;
    std::size_t j = 0;
    if (ErrorCode r = find_child(parent, pn, j)) return r;
    bool up_emptied = false;
    PageNumber up_prev = 0;
    return delete_in_page(parent_no, j, depth + 1, up_emptied, up_prev);
  }
};

// Down from the root through the first (or last) entry of every interior
// page to a leaf.
ErrorCode KeyFile::edge_leaf(bool leftmost, PageNumber& out) {
  const std::size_t es = shape_.entry_size();
  PageNumber pn = header_.root;
  for (std::uint16_t level = header_.levels; level > 1; --level) {
    KeyPage p;
    if (ErrorCode r = read_page(pn, p)) return r;
    if (p.count() == 0) return kRebuild;
    pn = p.number(leftmost ? 0 : p.count() - 1, es);
  }
  out = pn;
  return err::kNone;
}

// --- searching and changing ----------------------------------------------------

ErrorCode KeyFile::search(const KeyEntry& entry, bool value_only, KeyPosition& out) {
  if (!file_) return err::kFileNotOpen;
  if (shared_)
    if (ErrorCode e = read_header()) return e;
  if (header_.entries == 0) {
    // An empty tree: its root is the only page that counts.
    if (root_.count() != 0) return kRebuild;
    header_.last_leaf = header_.root;
    header_.free_head = 0;
    header_.levels = 1;
    out = {SearchState::PastEnd, header_.root, 0, 0};
    return err::kNone;
  }
  Impl t(*this);
  const auto v = entry.value();
  const RecordNumber r = entry.record();
  // Without weights the encoded values compare as bytes: the order in
  // force is looked up once per search, not once per comparison.
  const bool plain = !collation().weighted();
  const std::size_t length = shape_.key_length();
  auto compare = [&](std::span<const std::uint8_t> a) {
    return plain ? bytes_compare(a.data(), v.data(), length) : shape_.compare_values(a, v);
  };
  PageNumber pn = header_.root;
  std::uint16_t level = header_.levels;
  std::uint64_t followed = 0;
  // The pages are looked at where the cache keeps them (a page read from
  // the disk lands in `scratch`); each pointer is used only until the next
  // page is asked for.
  KeyPage scratch;
  const KeyPage* p = nullptr;
  bool linked = false;  // p was read (and checked) by following a link
  for (;;) {
    if (!linked)
      if (ErrorCode e = page_ref(pn, p, scratch)) return e;
    linked = false;
    const std::size_t count = p->count();
    // The first entry not below the value, by halving (the entries of a
    // page are in order); from there on one at a time.
    std::size_t lo = 0;
    for (std::size_t hi = count; lo < hi;) {
      const std::size_t mid = lo + (hi - lo) / 2;
      if (compare(p->value(mid, t.es)) < 0) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    if (level > 1) {
      const std::size_t i = lo;
      if (i < count) {
        pn = p->number(i, t.es);
        --level;
        continue;
      }
    } else {
      for (std::size_t i = lo; i < count; ++i) {
        const int c = compare(p->value(i, t.es));
        if (c < 0) continue;
        const RecordNumber here = p->number(i, t.es);
        if (c == 0) {
          if (value_only || r == 0 || here == r) {
            out = {SearchState::Found, pn, static_cast<std::uint16_t>(i), here};
            return err::kNone;
          }
          if (here < r) continue;
        }
        out = {SearchState::Greater, pn, static_cast<std::uint16_t>(i), here};
        return err::kNone;
      }
    }
    // Past the last entry of this page: on along the level.
    if (p->next() == 0) break;
    if (++followed > header_.highest) return kRebuild;
    const PageNumber from = pn;
    pn = p->next();
    if (ErrorCode e = page_ref(pn, p, scratch)) return e;
    if (p->prev() != from) return kRebuild;  // each link must have its partner
    linked = true;
  }
  // Past the last entry of the tree: after the last entry of the last leaf.
  while (level > 1) {
    if (p->count() == 0) return kRebuild;
    pn = p->number(p->count() - 1, t.es);
    --level;
    if (ErrorCode e = page_ref(pn, p, scratch)) return e;
  }
  out = {SearchState::PastEnd, pn, p->count(), r};
  return err::kNone;
}

ErrorCode KeyFile::insert_at(const KeyEntry& entry, const KeyPosition& at) {
  if (!file_) return err::kFileNotOpen;
  if (entry.size() != shape_.entry_size()) return err::kInvalidKeyLength;
  Impl t(*this);
  KeyPage scratch;
  const KeyPage* p = nullptr;
  if (ErrorCode e = page_ref(at.page, p, scratch)) return e;
  if (at.index == 0 && p->prev() == 0) header_.first_record = entry.record();
  const bool append = at.state == SearchState::PastEnd;
  if (append) header_.last_record = entry.record();
  return t.insert_in_page(at.page, at.index, entry, true, append, 0);
}

ErrorCode KeyFile::erase_at(const KeyPosition& at) {
  if (!file_) return err::kFileNotOpen;
  Impl t(*this);
  KeyPage p;
  if (ErrorCode e = read_page(at.page, p)) return e;
  if (at.index >= p.count()) return kRebuild;
  const RecordNumber rec = p.number(at.index, t.es);
  const bool was_first = rec == header_.first_record;
  const bool was_last = rec == header_.last_record;
  bool emptied = false;
  PageNumber emptied_prev = 0;
  if (ErrorCode e = t.delete_in_page(at.page, at.index, 0, emptied, emptied_prev)) return e;

  if (root_.count() == 0) {
    header_.first_record = 0;
    header_.last_record = 0;
    header_.last_leaf = 1;
    return err::kNone;
  }
  if (was_first) {
    PageNumber leaf = 0;
    if (ErrorCode e = edge_leaf(true, leaf)) return e;
    KeyPage l;
    if (ErrorCode e = read_page(leaf, l)) return e;
    header_.first_record = l.count() ? l.number(0, t.es) : 0;
  }
  if (was_last) {
    const PageNumber holder = emptied ? emptied_prev : at.page;
    KeyPage l;
    if (holder == 0) return kRebuild;
    if (ErrorCode e = read_page(holder, l)) return e;
    if (l.count() == 0) return kRebuild;
    header_.last_leaf = holder;
    header_.last_record = l.number(l.count() - 1, t.es);
  }
  return err::kNone;
}

ErrorCode KeyFile::insert(const KeyEntry& entry) {
  ChangeScope change(*this);
  if (ErrorCode e = change.begin()) return e;
  KeyPosition at;
  if (ErrorCode e = search(entry, false, at)) return change.unchanged(e);
  if (ErrorCode e = insert_at(entry, at)) return change.fail(e);
  ++header_.entries;
  return change.done(write_header());
}

ErrorCode KeyFile::erase(const KeyEntry& entry, bool& found) {
  found = false;
  ChangeScope change(*this);
  if (ErrorCode e = change.begin()) return e;
  KeyPosition at;
  if (ErrorCode e = search(entry, false, at)) return change.unchanged(e);
  if (at.state != SearchState::Found || entry.record() == 0) return change.done(err::kNone);
  if (ErrorCode e = erase_at(at)) return change.fail(e);
  found = true;
  if (header_.entries > 0) --header_.entries;
  return change.done(write_header());
}

ErrorCode KeyFile::find_value(const KeyEntry& entry, RecordNumber& first) {
  first = 0;
  KeyPosition at;
  if (ErrorCode e = search(entry, true, at)) return e;
  if (at.state == SearchState::Found) first = at.record;
  return err::kNone;
}

ErrorCode KeyFile::has_duplicate(const KeyEntry& entry, RecordNumber self, bool& duplicate) {
  duplicate = false;
  KeyPosition at;
  if (ErrorCode e = search(entry, true, at)) return e;
  if (at.state != SearchState::Found) return err::kNone;
  if (at.record != self) {
    duplicate = true;
    return err::kNone;
  }
  // The first of the value is the record itself: another one may follow.
  KeyCursor c;
  if (ErrorCode e = load_cursor(at.page, at.index, c)) return e;
  bool found = false;
  if (ErrorCode e = next(c, found)) return e;
  duplicate = found && shape_.compare_values(c.entry.value(), entry.value()) == 0;
  return err::kNone;
}

}  // namespace vtl::store
