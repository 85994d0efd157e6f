// The pager of a key file: the bounded page cache every page read and
// write of the tree goes through, the pages and header held while commits
// wait, writing them out and committing, and the snapshot of one change
// that puts the cache back when the change fails (taking part in the record
// write's operation undo, store/write_routine.h). Sharing and transactions work
// here; the tree (store/key_tree.cpp) sees pages only through read_page and
// write_page.
#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

#include "store/key_file.h"

namespace vtl::store {

namespace {

constexpr ErrorCode kRebuild = err::kKeyFileMustBeRebuilt;


}  // namespace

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
  mark_clean(c);
  return err::kNone;
}

void KeyFile::mark_clean(CachedPage& c) {
  clean_lru_.splice(clean_lru_.begin(), dirty_lru_, c.lru);
  c.lru = clean_lru_.begin();
  c.dirty = false;
}

// Changed pages are written out only between changes and outside a record
// write: a record write that fails then finds every page it changed still
// in the cache, and the disk as it was.
bool KeyFile::may_write_back() const { return !snapshot_.open && active_undo() == nullptr; }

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
  if (page == 0 || page > keyfmt::kMaxPage) return kRebuild;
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

ErrorCode KeyFile::read_neighbour(PageNumber from, PageNumber to, bool forward, KeyPage& out) {
  if (ErrorCode e = read_page(to, out)) return e;
  // Each link must have its partner, or the level is broken (a loop, or a
  // page that belongs elsewhere).
  if ((forward ? out.prev() : out.next()) != from) return kRebuild;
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
  if (OperationUndo* j = active_undo()) {
    j->enlist(*this);
    undo_ = j;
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

void KeyFile::leave_undo() {
  if (undo_ != nullptr) undo_->withdraw(*this);
  undo_ = nullptr;
}

void KeyFile::undo_rolled_back() {
  undo_ = nullptr;
  restore_snapshot();
}

void KeyFile::undo_ended() {
  undo_ = nullptr;
  snapshot_.reset();
  // The record write stands: the cache goes back within its bound. A write
  // that fails here leaves its page held, to be written (or its error
  // reported) later.
  if (file_) shed(may_write_back());
}

// One change of the tree (an insert or a delete with its header). While
// commits wait, what the cache held before is saved, and put back when the
// change fails; within a record write the operation undo decides, at its end,
// whether it stays. With commits after every write, a failed change reads
// the header again (resync).

ErrorCode KeyFile::ChangeScope::begin() {
  if (!k_.file_) return err::kFileNotOpen;
  if (!k_.holding()) {
    // Held changes left from before commits came back on (a FLUSH whose
    // write failed) are written before anything else. They are earlier
    // operations' and stay whatever becomes of this one.
    if (!k_.holds_changes()) return err::kNone;
    UndoPause earlier;
    return k_.flush();
  }
  if (k_.snapshot_.open) return err::kNone;  // already within this record write
  if (ErrorCode e = k_.shed(k_.may_write_back())) return e;
  k_.open_snapshot();
  local_ = !k_.snapshot_.enlisted;
  return err::kNone;
}

ErrorCode KeyFile::ChangeScope::fail(ErrorCode failure) {
  if (k_.snapshot_.open) {
    k_.leave_undo();
    k_.restore_snapshot();
    return failure;
  }
  return k_.resync(failure);
}

ErrorCode KeyFile::ChangeScope::unchanged(ErrorCode failure) {
  if (local_ && k_.snapshot_.open) k_.restore_snapshot();
  return failure;
}

ErrorCode KeyFile::ChangeScope::done(ErrorCode result) {
  if (result != err::kNone) return fail(result);
  if (local_ && k_.snapshot_.open) {
    k_.snapshot_.reset();
    return k_.shed(k_.may_write_back());
  }
  return err::kNone;
}

// --- writing out and committing ------------------------------------------------

ErrorCode KeyFile::flush() {
  if (!file_) return err::kFileNotOpen;
  if (!dirty_lru_.empty()) {
    std::vector<PageNumber> pages(dirty_lru_.begin(), dirty_lru_.end());
    std::sort(pages.begin(), pages.end());  // in file order
    // The pages that make the file longer go first: a full disk then stops
    // the flush before any page of the tree on disk is overwritten (with
    // links to pages never written), and the file is cut back to what it
    // held, so the key file stays as the last flush left it.
    std::uint64_t size = 0;
    if (rt::DosError d = file_->size(size); d != rt::dos::kOk) return write_error(d);
    const auto grown = std::partition_point(pages.begin(), pages.end(), [&](PageNumber n) {
      return (std::uint64_t{n} + 1) * keyfmt::kPageSize <= size;
    });
    for (auto it = grown; it != pages.end(); ++it) {
      const KeyPage& p = cache_.at(*it).page;
      if (ErrorCode e = write_at(*file_, std::uint64_t{*it} * keyfmt::kPageSize, p.bytes())) {
        cut_at(*file_, size);
        return e;
      }
    }
    for (auto it = grown; it != pages.end(); ++it) mark_clean(cache_.at(*it));
    for (auto it = pages.begin(); it != grown; ++it)
      if (ErrorCode e = write_back(*it, cache_.at(*it))) return e;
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

}  // namespace vtl::store
