#include "store/key_file.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>

namespace vtl::store {

namespace {

// A tree deeper than this cannot be real: even with two entries per page
// it would index more records than a record number can count.
constexpr std::uint16_t kMaxLevels = 40;
// Page numbers are kept below this so that page * 512 fits a DOS file
// offset and highest + 1 never wraps.
constexpr PageNumber kMaxPage = 0x007FFFFF;

constexpr ErrorCode kRebuild = err::kKeyFileMustBeRebuilt;

ErrorCode read_error(rt::DosError e) { return static_cast<ErrorCode>(e); }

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
    KeyPage p;
    if (ErrorCode e = k.read_page(child, p)) return e;
    if (p.parent() == parent) return err::kNone;
    p.set_parent(parent);
    return k.write_page(child, p);
  }

  ErrorCode set_parents(const KeyPage& page, PageNumber self) {
    for (std::size_t i = 0; i < page.count(); ++i)
      if (ErrorCode e = set_parent(page.number(i, es), self)) return e;
    return err::kNone;
  }

  // The separator of child in its parent takes the value of child's last
  // entry; when that separator is the parent's last entry the change goes on
  // upward.
  ErrorCode raise_separator(PageNumber child_no, KeyPage child) {
    for (std::uint16_t guard = 0; guard <= kMaxLevels; ++guard) {
      const PageNumber parent_no = child.parent();
      if (parent_no == 0 || child.count() == 0) return err::kNone;
      KeyPage parent;
      if (ErrorCode e = k.read_page(parent_no, parent)) return e;
      std::size_t j = 0;
      if (ErrorCode e = find_child(parent, child_no, j)) return e;
      auto last = child.value(child.count() - 1, es);
      auto sep = parent.slot(j, es).subspan(keyfmt::kEntryNumberSize);
      // An unchanged separator does not end the climb: one higher up may
      // still be lower (separators above a delete are left as they were).
      if (!std::equal(last.begin(), last.end(), sep.begin())) {
        std::copy(last.begin(), last.end(), sep.begin());
        if (ErrorCode e = k.write_page(parent_no, parent)) return e;
      }
      if (j + 1 != parent.count()) return err::kNone;
      child_no = parent_no;
      child = parent;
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
    if (h.highest >= kMaxPage) return kRebuild;
    out = ++h.highest;
    return err::kNone;
  }

  // --- insert ---------------------------------------------------------------

  // Inserts e at index of page pn. leaf tells the level; append is set when
  // the new entry lies after every entry of the tree (the search ended past
  // the end), which makes a split put it alone on a new last page.
  ErrorCode insert_in_page(PageNumber pn, std::size_t index, const KeyEntry& e, bool leaf,
                           bool append, int depth) {
    if (depth > kMaxLevels) return kRebuild;
    KeyPage p;
    if (ErrorCode r = k.read_page(pn, p)) return r;
    const std::size_t count = p.count();
    if (index > count) return kRebuild;
    // Only an entry that goes after the page's last one can start a page
    // of its own.
    append = append && index == count;
    auto child_of = [&](const KeyEntry& x) { return static_cast<PageNumber>(x.record()); };

    // Room in the page.
    if (count < cap) {
      place(p, index, e.bytes());
      if (ErrorCode r = k.write_page(pn, p)) return r;
      if (!leaf)
        if (ErrorCode r = set_parent(child_of(e), pn)) return r;
      if (index == count) return raise_separator(pn, p);
      return err::kNone;
    }

    // Full: the previous page takes one entry when it has room.
    if (index < count && !(!leaf && index == 0) && p.prev() != 0) {
      const PageNumber qn = p.prev();
      KeyPage q;
      if (ErrorCode r = k.read_neighbour(pn, qn, false, q)) return r;
      if (q.count() < cap) {
        if (index == 0) {
          place(q, q.count(), e.bytes());
          if (ErrorCode r = k.write_page(qn, q)) return r;
        } else {
          const KeyEntry first = entry(p, 0);
          take_out(p, 0);
          place(q, q.count(), first.bytes());
          if (ErrorCode r = k.write_page(qn, q)) return r;
          place(p, index - 1, e.bytes());
          if (ErrorCode r = k.write_page(pn, p)) return r;
          if (!leaf) {
            if (ErrorCode r = set_parent(child_of(first), qn)) return r;
            if (ErrorCode r = set_parent(child_of(e), pn)) return r;
          }
        }
        return raise_separator(qn, q);
      }
    }

    // Then the next page.
    if (p.next() != 0) {
      const PageNumber rn = p.next();
      KeyPage rp;
      if (ErrorCode r = k.read_neighbour(pn, rn, true, rp)) return r;
      if (rp.count() < cap) {
        if (index == count) {
          place(rp, 0, e.bytes());
          if (ErrorCode r = k.write_page(rn, rp)) return r;
          if (!leaf) return set_parent(child_of(e), rn);
          return err::kNone;
        }
        const KeyEntry last = entry(p, count - 1);
        take_out(p, count - 1);
        place(rp, 0, last.bytes());
        if (ErrorCode r = k.write_page(rn, rp)) return r;
        place(p, index, e.bytes());
        if (ErrorCode r = k.write_page(pn, p)) return r;
        if (!leaf) {
          if (ErrorCode r = set_parent(child_of(last), rn)) return r;
          if (ErrorCode r = set_parent(child_of(e), pn)) return r;
        }
        return lower_separator(pn, p);
      }
    }

    return split(pn, p, index, e, leaf, append, depth);
  }

  // This page's last entry went to its next page: its separator takes the
  // value of its new last entry (and upward as for a raise).
  ErrorCode lower_separator(PageNumber pn, const KeyPage& p) { return raise_separator(pn, p); }

  ErrorCode split(PageNumber pn, KeyPage& p, std::size_t index, const KeyEntry& e, bool leaf,
                  bool append, int depth) {
    KeyHeader& h = k.header_;
    const std::size_t count = p.count();

    // A full root first gets a new root above it holding its one separator.
    if (pn == h.root) {
      PageNumber rn = 0;
      if (ErrorCode r = allocate(rn)) return r;
      if (h.levels >= kMaxLevels) return kRebuild;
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
      return raise_separator(pn, again);
    }
    return err::kNone;
  }

  // --- delete ---------------------------------------------------------------

  // Removes entry index of page pn; an emptied page leaves its level and the
  // tree, and its separator is removed from its parent the same way.
  // emptied_prev receives the previous page of an emptied leaf.
  ErrorCode delete_in_page(PageNumber pn, std::size_t index, int depth, bool& emptied,
                           PageNumber& emptied_prev) {
    if (depth > kMaxLevels) return kRebuild;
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

  // --- walking --------------------------------------------------------------

  // Down from the root through the first (or last) entry of every interior
  // page to a leaf.
  ErrorCode edge_leaf(bool leftmost, PageNumber& out) {
    PageNumber pn = k.header_.root;
    for (std::uint16_t level = k.header_.levels; level > 1; --level) {
      KeyPage p;
      if (ErrorCode r = k.read_page(pn, p)) return r;
      if (p.count() == 0) return kRebuild;
      pn = p.number(leftmost ? 0 : p.count() - 1, es);
    }
    out = pn;
    return err::kNone;
  }
};

// --- KeyFile ------------------------------------------------------------------

KeyFile::KeyFile(KeyShape shape) : shape_(std::move(shape)) {}
KeyFile::~KeyFile() { close(); }
KeyFile::KeyFile(KeyFile&&) noexcept = default;
KeyFile& KeyFile::operator=(KeyFile&&) noexcept = default;

ErrorCode KeyFile::open(rt::FileSystem& fs, std::string_view path, std::uint8_t mode) {
  close();
  std::unique_ptr<rt::File> f;
  const rt::DosError e = fs.open(path, mode, f);
  if (e == rt::dos::kFileNotFound) return kRebuild;
  if (e != rt::dos::kOk) return read_error(e);
  path_ = std::string(path);
  return adopt(std::move(f));
}

ErrorCode KeyFile::adopt(std::unique_ptr<rt::File> file) {
  if (path_.empty() && file) path_ = file->path();
  file_ = std::move(file);
  if (ErrorCode e = read_header()) {
    close();
    return e;
  }
  // A key file of another kind of key than the one declared.
  const std::uint8_t mask = keyfmt::kFlagDup | keyfmt::kFlagNotOpt | keyfmt::kFlagNoCase;
  if ((header_.flags & mask) != (shape_.file_flags() & mask)) {
    close();
    return err::kInvalidKeyFile;
  }
  if (ErrorCode e = check_header()) {
    close();
    return e;
  }
  return err::kNone;
}

ErrorCode KeyFile::create(rt::FileSystem& fs, std::string_view path, std::uint8_t mode) {
  close();
  std::unique_ptr<rt::File> f;
  const rt::DosError e = fs.create(path, mode, f);
  if (e != rt::dos::kOk) return read_error(e);
  file_ = std::move(f);
  path_ = std::string(path);
  if (ErrorCode r = make_empty()) {
    close();
    return r;
  }
  return err::kNone;
}

ErrorCode KeyFile::make_empty() {
  if (!file_) return err::kFileNotOpen;
  KeyHeader h;
  h.flags = shape_.file_flags();
  h.per_page = static_cast<std::uint8_t>(shape_.capacity());
  h.components = static_cast<std::uint8_t>(shape_.components().size());
  h.entry_size = static_cast<std::uint16_t>(shape_.entry_size());
  std::array<std::uint8_t, keyfmt::kEmptyFileSize> bytes{};
  h.encode(std::span<std::uint8_t>(bytes).first(keyfmt::kHeaderSize));
  // Whatever the cache held is replaced by the empty file.
  cache_clear();
  header_dirty_ = false;
  header_on_disk_known_ = false;
  snapshot_.reset();
  leave_journal();
  if (ErrorCode e = write_at(*file_, 0, bytes)) return e;
  if (ErrorCode e = cut_at(*file_, keyfmt::kEmptyFileSize)) return e;
  std::copy_n(bytes.begin(), keyfmt::kHeaderSize, header_on_disk_.begin());
  header_on_disk_known_ = true;
  header_ = h;
  root_.clear();
  ++writes_;
  if (commit_after_write_) return commit();
  return err::kNone;
}

void KeyFile::close() {
  if (file_) flush();
  leave_journal();
  file_.reset();
  path_.clear();
  header_ = KeyHeader{};
  root_.clear();
  cache_clear();
  header_dirty_ = false;
  header_on_disk_known_ = false;
  snapshot_.reset();
  ++writes_;
}

ErrorCode KeyFile::read_header() {
  if (!file_) return err::kFileNotOpen;
  if (holds_changes()) return err::kNone;
  std::array<std::uint8_t, keyfmt::kHeaderSize> raw{};
  rt::IoResult r = file_->read_at(0, raw);
  if (!r.ok()) return read_error(r.error);
  if (r.count != raw.size()) return kRebuild;
  const KeyHeader h = KeyHeader::decode(raw);
  if (h.root == 0 || h.root > kMaxPage) return kRebuild;
  KeyPage root;
  r = file_->read_at(std::uint64_t{h.root} * keyfmt::kPageSize, root.bytes());
  if (!r.ok()) return read_error(r.error);
  if (r.count != keyfmt::kPageSize) return kRebuild;
  header_ = h;
  root_ = root;
  header_on_disk_ = raw;
  header_on_disk_known_ = true;
  // The disk may hold other pages than the ones cached (another station, or
  // an undone change).
  cache_clear();
  if (!shared_) cache_put(h.root, root, false);
  ++writes_;  // what cursors copied may be older than what was just read
  if (shared_) return check_header();
  return err::kNone;
}

// The header must describe this key and a tree that can exist.
ErrorCode KeyFile::check_header() {
  const KeyHeader& h = header_;
  if (h.entry_size != shape_.entry_size() || h.per_page != shape_.capacity() ||
      h.components != shape_.components().size())
    return kRebuild;
  if (h.highest == 0 || h.highest > kMaxPage || h.root > h.highest || h.last_leaf == 0 ||
      h.last_leaf > h.highest || h.free_head > h.highest || h.levels == 0 || h.levels > kMaxLevels)
    return kRebuild;
  if (root_.count() > shape_.capacity()) return kRebuild;
  std::uint64_t size = 0;
  if (rt::DosError e = file_->size(size)) return read_error(e);
  if (size < (std::uint64_t{h.highest} + 1) * keyfmt::kPageSize) return kRebuild;
  return err::kNone;
}

ErrorCode KeyFile::write_header_bytes(std::span<const std::uint8_t> raw) {
  std::span<const std::uint8_t> before;
  if (header_on_disk_known_) before = header_on_disk_;
  if (ErrorCode e = write_at(*file_, 0, raw, before)) {
    header_on_disk_known_ = false;
    return e;
  }
  std::copy(raw.begin(), raw.end(), header_on_disk_.begin());
  header_on_disk_known_ = true;
  return err::kNone;
}

ErrorCode KeyFile::write_header() {
  if (!file_) return err::kFileNotOpen;
  std::array<std::uint8_t, keyfmt::kHeaderSize> raw{};
  header_.encode(raw);
  if (holding()) {
    // The bytes as they stand now are the ones to write later: the header
    // in memory may still change without being written (an empty tree's
    // search).
    header_held_ = raw;
    header_dirty_ = true;
    return err::kNone;
  }
  if (ErrorCode e = write_header_bytes(raw)) return e;
  if (!commit_after_write_) return err::kNone;
  if (defer_commits_) {
    commit_due_ = true;
    return err::kNone;
  }
  return commit();
}

ErrorCode KeyFile::commit_together(std::span<KeyFile* const> files) {
  std::vector<KeyFile*> due;
  for (KeyFile* k : files) {
    if (k == nullptr || !k->commit_due_) continue;
    k->commit_due_ = false;
    if (!k->file_) return err::kFileNotOpen;
    if (ErrorCode e = k->flush()) return e;
    due.push_back(k);
  }
  std::vector<rt::DosError> results(due.size(), rt::dos::kOk);
  std::vector<std::thread> threads;
  threads.reserve(due.size());
  for (std::size_t i = 0; i < due.size(); ++i) {
    rt::File& f = *due[i]->file_;
    // The last one (and any a thread cannot be had for) on this thread.
    if (i + 1 < due.size() && f.commits_concurrently()) {
      try {
        threads.emplace_back([&f, &r = results[i]] { r = f.commit(); });
        continue;
      } catch (const std::system_error&) {
      }
    }
    results[i] = f.commit();
  }
  for (std::thread& t : threads) t.join();
  for (rt::DosError e : results)
    if (e != rt::dos::kOk) return write_error(e);
  return err::kNone;
}

ErrorCode KeyFile::replace_header(const KeyHeader& header) {
  if (!file_) return err::kFileNotOpen;
  header_ = header;
  if (ErrorCode e = write_header()) return e;
  if (ErrorCode e = flush()) return e;
  return read_header();
}

ErrorCode KeyFile::flush() {
  if (!file_) return err::kFileNotOpen;
  if (!dirty_lru_.empty()) {
    std::vector<PageNumber> pages(dirty_lru_.begin(), dirty_lru_.end());
    std::sort(pages.begin(), pages.end());  // in file order
    for (PageNumber n : pages)
      if (ErrorCode e = write_back(n, cache_.at(n))) return e;
  }
  if (header_dirty_) {
    if (ErrorCode e = write_header_bytes(header_held_)) return e;
    header_dirty_ = false;
  }
  return err::kNone;
}

ErrorCode KeyFile::commit() {
  if (!file_) return err::kFileNotOpen;
  if (ErrorCode e = flush()) return e;
  const rt::DosError e = file_->commit();
  return e == rt::dos::kOk ? err::kNone : write_error(e);
}

// --- the page cache -------------------------------------------------------------

KeyFile::CachedPage* KeyFile::cached(PageNumber page) {
  auto it = cache_.find(page);
  if (it == cache_.end()) return nullptr;
  std::list<PageNumber>& order = it->second.dirty ? dirty_lru_ : clean_lru_;
  order.splice(order.begin(), order, it->second.lru);
  return &it->second;
}

void KeyFile::cache_put(PageNumber page, const KeyPage& p, bool dirty) {
  auto [it, added] = cache_.try_emplace(page);
  CachedPage& c = it->second;
  std::list<PageNumber>& to = dirty ? dirty_lru_ : clean_lru_;
  if (added) {
    to.push_front(page);
  } else {
    std::list<PageNumber>& from = c.dirty ? dirty_lru_ : clean_lru_;
    to.splice(to.begin(), from, c.lru);
  }
  c.lru = to.begin();
  c.page = p;
  c.dirty = dirty;
}

void KeyFile::cache_drop(PageNumber page) {
  auto it = cache_.find(page);
  if (it == cache_.end()) return;
  (it->second.dirty ? dirty_lru_ : clean_lru_).erase(it->second.lru);
  cache_.erase(it);
}

void KeyFile::cache_clear() {
  cache_.clear();
  clean_lru_.clear();
  dirty_lru_.clear();
}

ErrorCode KeyFile::write_back(PageNumber page, CachedPage& c) {
  if (ErrorCode e = write_at(*file_, std::uint64_t{page} * keyfmt::kPageSize, c.page.bytes())) return e;
  clean_lru_.splice(clean_lru_.begin(), dirty_lru_, c.lru);
  c.lru = clean_lru_.begin();
  c.dirty = false;
  return err::kNone;
}

// Changed pages are written out only between changes and outside a record
// write: a record write that fails then finds every page it changed still
// in the cache, and the disk as it was.
bool KeyFile::may_write_back() const { return !snapshot_.open && active_journal() == nullptr; }

ErrorCode KeyFile::shed(bool may_write) {
  while (cache_.size() > cache_pages_ && !clean_lru_.empty()) {
    cache_.erase(clean_lru_.back());
    clean_lru_.pop_back();
  }
  while (may_write && cache_.size() > cache_pages_ && !dirty_lru_.empty()) {
    const PageNumber n = dirty_lru_.back();
    CachedPage& c = cache_.at(n);
    if (ErrorCode e = write_back(n, c)) return e;
    clean_lru_.erase(c.lru);
    cache_.erase(n);
  }
  return err::kNone;
}

ErrorCode KeyFile::read_page_from_disk(PageNumber page, KeyPage& out) {
  if (!file_) return err::kFileNotOpen;
  rt::IoResult r = file_->read_at(std::uint64_t{page} * keyfmt::kPageSize, out.bytes());
  if (!r.ok()) return read_error(r.error);
  if (r.count != keyfmt::kPageSize) return kRebuild;
  return err::kNone;
}

ErrorCode KeyFile::read_page(PageNumber page, KeyPage& out) {
  if (page == 0 || page > header_.highest) return kRebuild;
  if (page == header_.root) {
    out = root_;
  } else if (CachedPage* c = cached(page)) {
    out = c->page;
  } else {
    if (ErrorCode e = read_page_from_disk(page, out)) return e;
    // A shared file's pages may change under it: only the root is kept,
    // and read again before each search.
    if (!shared_ && out.count() <= shape_.capacity()) {
      cache_put(page, out, false);
      shed(false);
    }
  }
  if (out.count() > shape_.capacity()) return kRebuild;
  return err::kNone;
}

ErrorCode KeyFile::write_page(PageNumber page, const KeyPage& in) {
  if (!file_) return err::kFileNotOpen;
  if (page == 0 || page > kMaxPage) return kRebuild;
  ++writes_;
  if (holding()) {
    save_page(page);
    cache_put(page, in, true);
    if (page == header_.root) root_ = in;
    // Out of a change (BUILD loading its pages) the cache keeps its bound.
    return shed(may_write_back());
  }
  CachedPage* c = cached(page);
  std::span<const std::uint8_t> before;
  if (c != nullptr && !c->dirty) before = c->page.bytes();
  if (ErrorCode e = write_at(*file_, std::uint64_t{page} * keyfmt::kPageSize, in.bytes(), before)) {
    cache_drop(page);
    return e;
  }
  // Pages written but not read (BUILD loading a file) are not taken in.
  if (c != nullptr) c->page = in;
  if (page == header_.root) root_ = in;
  return err::kNone;
}

// --- changes while commits wait -----------------------------------------------------

void KeyFile::open_snapshot() {
  snapshot_.open = true;
  snapshot_.header = header_;
  snapshot_.root = root_;
  snapshot_.header_dirty = header_dirty_;
  snapshot_.header_held = header_held_;
  snapshot_.pages.clear();
  if (UndoJournal* j = active_journal()) {
    j->enlist(*this);
    journal_ = j;
    snapshot_.enlisted = true;
  }
}

void KeyFile::save_page(PageNumber page) {
  if (!snapshot_.open) return;
  for (const SavedPage& p : snapshot_.pages)
    if (p.page == page) return;
  SavedPage saved;
  saved.page = page;
  auto it = cache_.find(page);
  if (it != cache_.end()) {
    saved.cached = true;
    saved.dirty = it->second.dirty;
    saved.content = it->second.page;
  }
  snapshot_.pages.push_back(saved);
}

// Puts back the pages and header held when the change began. Nothing of
// the change reached the disk (pages are only written between changes).
void KeyFile::restore_snapshot() {
  if (!snapshot_.open) return;
  for (auto it = snapshot_.pages.rbegin(); it != snapshot_.pages.rend(); ++it) {
    if (it->cached) {
      cache_put(it->page, it->content, it->dirty);
    } else {
      cache_drop(it->page);
    }
  }
  header_ = snapshot_.header;
  root_ = snapshot_.root;
  header_dirty_ = snapshot_.header_dirty;
  header_held_ = snapshot_.header_held;
  snapshot_.reset();
  ++writes_;
}

void KeyFile::leave_journal() {
  if (journal_ != nullptr) journal_->withdraw(*this);
  journal_ = nullptr;
}

void KeyFile::journal_rolled_back() {
  journal_ = nullptr;
  restore_snapshot();
}

void KeyFile::journal_ended() {
  journal_ = nullptr;
  snapshot_.reset();
  // The record write stands: the cache goes back within its bound. A write
  // that fails here leaves its page held, to be written (or its error
  // reported) later.
  if (file_) shed(may_write_back());
}

// One change of the tree (an insert or a delete with its header). While
// commits wait, what the cache held before is saved, and put back when the
// change fails; within a record write the journal decides, at its end,
// whether it stays. With commits after every write, a failed change reads
// the header again (resync).
class KeyFile::ChangeScope {
 public:
  explicit ChangeScope(KeyFile& k) : k_(k) {}

  ErrorCode begin() {
    if (!k_.file_) return err::kFileNotOpen;
    if (!k_.holding()) {
      // Held changes left from before commits came back on (a FLUSH whose
      // write failed) are written before anything else. They are earlier
      // operations' and stay whatever becomes of this one.
      if (!k_.holds_changes()) return err::kNone;
      JournalPause earlier;
      return k_.flush();
    }
    if (k_.snapshot_.open) return err::kNone;  // already within this record write
    if (ErrorCode e = k_.shed(k_.may_write_back())) return e;
    k_.open_snapshot();
    local_ = !k_.snapshot_.enlisted;
    return err::kNone;
  }

  ErrorCode fail(ErrorCode failure) {
    if (k_.snapshot_.open) {
      k_.leave_journal();
      k_.restore_snapshot();
      return failure;
    }
    return k_.resync(failure);
  }

  // The change stopped before it changed anything (its search failed).
  ErrorCode unchanged(ErrorCode failure) {
    if (local_ && k_.snapshot_.open) k_.restore_snapshot();
    return failure;
  }

  ErrorCode done(ErrorCode result) {
    if (result != err::kNone) return fail(result);
    if (local_ && k_.snapshot_.open) {
      k_.snapshot_.reset();
      return k_.shed(k_.may_write_back());
    }
    return err::kNone;
  }

 private:
  KeyFile& k_;
  bool local_ = false;
};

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
  PageNumber pn = header_.root;
  std::uint16_t level = header_.levels;
  std::uint64_t followed = 0;
  KeyPage p;
  bool linked = false;  // p was read (and checked) by following a link
  for (;;) {
    if (!linked)
      if (ErrorCode e = read_page(pn, p)) return e;
    linked = false;
    const std::size_t count = p.count();
    if (level > 1) {
      std::size_t i = 0;
      while (i < count && shape_.compare_values(p.value(i, t.es), v) < 0) ++i;
      if (i < count) {
        pn = p.number(i, t.es);
        --level;
        continue;
      }
    } else {
      for (std::size_t i = 0; i < count; ++i) {
        const int c = shape_.compare_values(p.value(i, t.es), v);
        if (c < 0) continue;
        const RecordNumber here = p.number(i, t.es);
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
    if (p.next() == 0) break;
    if (++followed > header_.highest) return kRebuild;
    const PageNumber from = pn;
    pn = p.next();
    if (ErrorCode e = read_neighbour(from, pn, true, p)) return e;
    linked = true;
  }
  // Past the last entry of the tree: after the last entry of the last leaf.
  while (level > 1) {
    if (p.count() == 0) return kRebuild;
    pn = p.number(p.count() - 1, t.es);
    --level;
    if (ErrorCode e = read_page(pn, p)) return e;
  }
  out = {SearchState::PastEnd, pn, p.count(), r};
  return err::kNone;
}

ErrorCode KeyFile::insert_at(const KeyEntry& entry, const KeyPosition& at) {
  if (!file_) return err::kFileNotOpen;
  if (entry.size() != shape_.entry_size()) return err::kInvalidKeyLength;
  Impl t(*this);
  KeyPage p;
  if (ErrorCode e = read_page(at.page, p)) return e;
  if (at.index == 0 && p.prev() == 0) header_.first_record = entry.record();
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
    if (ErrorCode e = t.edge_leaf(true, leaf)) return e;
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

// After a failed change the header in memory may say more than the disk
// holds; it is read again so that the handle describes the file as it is.
ErrorCode KeyFile::resync(ErrorCode failure) {
  if (failure != err::kNone && file_) read_header();
  return failure;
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

// --- reading in key order -------------------------------------------------------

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
    c.entry = KeyEntry(p.slot(index, shape_.entry_size()));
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

ErrorCode KeyFile::read_neighbour(PageNumber from, PageNumber to, bool forward, KeyPage& out) {
  if (ErrorCode e = read_page(to, out)) return e;
  // Each link must have its partner, or the level is broken (a loop, or a
  // page that belongs elsewhere).
  if ((forward ? out.prev() : out.next()) != from) return kRebuild;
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

ErrorCode KeyFile::first(KeyCursor& c, bool& found) {
  found = false;
  if (!file_) return err::kFileNotOpen;
  if (shared_)
    if (ErrorCode e = read_header()) return e;
  if (header_.entries == 0 && root_.count() == 0) return err::kNone;
  Impl t(*this);
  PageNumber pn = 0;
  if (ErrorCode e = t.edge_leaf(true, pn)) return e;
  if (ErrorCode e = load_cursor(pn, 0, c)) return e;
  if (c.on_entry) {
    found = true;
    return err::kNone;
  }
  return step_page(c, true, found);
}

ErrorCode KeyFile::last(KeyCursor& c, bool& found) {
  found = false;
  if (!file_) return err::kFileNotOpen;
  if (shared_)
    if (ErrorCode e = read_header()) return e;
  if (header_.entries == 0 && root_.count() == 0) return err::kNone;
  Impl t(*this);
  PageNumber pn = 0;
  if (ErrorCode e = t.edge_leaf(false, pn)) return e;
  KeyPage p;
  if (ErrorCode e = read_page(pn, p)) return e;
  if (ErrorCode e = load_cursor(pn, static_cast<std::uint16_t>(p.count() ? p.count() - 1 : 0), c)) return e;
  if (c.on_entry) {
    found = true;
    return err::kNone;
  }
  return step_page(c, false, found);
}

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
    c.entry = KeyEntry(c.leaf.slot(c.index, shape_.entry_size()));
    found = true;
    return err::kNone;
  }
  KeyCursor moving = c;
  if (ErrorCode e = step_page(moving, true, found)) return e;
  if (found) c = moving;
  return err::kNone;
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
    c.entry = KeyEntry(c.leaf.slot(c.index, shape_.entry_size()));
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
  Impl t(*this);
  PageNumber pn = 0;
  if (ErrorCode e = t.edge_leaf(true, pn)) return e;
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
