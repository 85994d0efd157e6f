// The pager of a key file: the bounded page cache (a clock over a flat
// table of frames) every page read and
// write of the tree goes through, the pages and header held while commits
// wait, writing them out and committing, and the snapshot of one change
// that puts the cache back when the change fails (taking part in the record
// write's operation undo, store/io/write_routine.h). Sharing and transactions work
// here; the tree (store/keys/key_tree.cpp) sees pages only through read_page and
// write_page.
#include <algorithm>
#include <vector>

#include "store/keys/key_file.h"

namespace vtl::store {

namespace {

constexpr ErrorCode kRebuild = err::kKeyFileMustBeRebuilt;


// Asks for every cache line of a page at once. A search halves the page
// and each look depends on the one before: without this each would wait for
// its line in turn; with it they arrive together.
void prefetch(const KeyPage& p) {
  const auto* b = reinterpret_cast<const char*>(p.bytes().data());
  for (std::size_t at = 0; at < keyfmt::kPageSize; at += 64) __builtin_prefetch(b + at);
  __builtin_prefetch(b + keyfmt::kPageSize - 1);
}

}  // namespace

// --- the page cache -------------------------------------------------------------

KeyFile::CachedPage* KeyFile::frame_of(PageNumber page) {
  if (page >= frame_index_.size() || frame_index_[page] == 0) return nullptr;
  return &frames_[frame_index_[page] - 1];
}

KeyFile::CachedPage* KeyFile::cached(PageNumber page) {
  CachedPage* c = frame_of(page);
  if (c != nullptr) {
    c->used = true;
    if (c->ahead) {
      c->ahead = false;
      ++ahead_used_;
    }
  }
  return c;
}

void KeyFile::cache_put(PageNumber page, const KeyPage& p, bool dirty) {
  CachedPage* c = frame_of(page);
  if (c == nullptr) {
    if (page >= frame_index_.size()) frame_index_.resize(std::size_t{page} + page / 2 + 64, 0);
    std::uint32_t at;
    if (!free_frames_.empty()) {
      at = free_frames_.back();
      free_frames_.pop_back();
    } else {
      at = static_cast<std::uint32_t>(frames_.size());
      frames_.emplace_back();
    }
    frame_index_[page] = at + 1;
    c = &frames_[at];
    c->number = page;
    c->dirty = false;
    ++cached_pages_;
  }
  if (dirty != c->dirty) {
    if (dirty) {
      ++dirty_pages_;
    } else {
      --dirty_pages_;
    }
  }
  c->page = p;
  c->dirty = dirty;
  c->used = true;
  c->ahead = false;
}

void KeyFile::evict(CachedPage& c) {
  if (c.dirty) --dirty_pages_;
  if (c.ahead) ++ahead_wasted_;
  free_frames_.push_back(frame_index_[c.number] - 1);
  frame_index_[c.number] = 0;
  c.number = 0;
  c.dirty = c.used = c.ahead = false;
  --cached_pages_;
}

void KeyFile::cache_drop(PageNumber page) {
  if (CachedPage* c = frame_of(page)) evict(*c);
}

void KeyFile::cache_clear() {
  frames_.clear();
  frame_index_.clear();
  free_frames_.clear();
  cached_pages_ = dirty_pages_ = hand_ = 0;
}

ErrorCode KeyFile::write_back(PageNumber page, CachedPage& c) {
  if (ErrorCode e = write_at(*file_, std::uint64_t{page} * keyfmt::kPageSize, c.page.bytes())) return e;
  mark_clean(c);
  return err::kNone;
}

void KeyFile::mark_clean(CachedPage& c) {
  c.dirty = false;
  --dirty_pages_;
}

// Changed pages are written out only between changes and outside a record
// write: a record write that fails then finds every page it changed still
// in the cache, and the disk as it was.
bool KeyFile::may_write_back() const { return !snapshot_.open && active_undo() == nullptr; }

// The clock hand goes round the frames: a frame used since it last came by
// gets another round, a clean one is shed, a changed one is written out
// first when may_write (else left held). Two full rounds without a frame to
// shed mean every frame left is held.
ErrorCode KeyFile::shed(bool may_write) {
  std::size_t idle = 0;
  const std::size_t bound = scan_cache_ ? std::min(cache_pages_, kAheadCachePages) : cache_pages_;
  while (cached_pages_ > bound && idle < 2 * frames_.size()) {
    if (hand_ >= frames_.size()) hand_ = 0;
    CachedPage& c = frames_[hand_++];
    if (c.number == 0 || (c.dirty && !may_write)) {
      ++idle;
      continue;
    }
    if (c.used) {
      c.used = false;
      ++idle;
      continue;
    }
    if (c.dirty) {
      if (ErrorCode e = write_back(c.number, c)) return e;
    }
    evict(c);
    idle = 0;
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

// One read of the pages from `page` on (up to kAheadPages, none past the
// highest page in use nor the file's end, none the cache has) for a file
// read ahead; the pages after `page` are taken in, except those whose count
// cannot be right: they stay on the disk, so that the read asking for one
// reports it. False when the run could not be read: the page is then read
// alone, as without read-ahead, and its own read reports what is wrong.
// Once more pages read ahead were shed unasked than were asked for (leaves
// far apart in the file, more of them than the cache keeps), the file
// reads one page at a time until it is opened again.
bool KeyFile::read_run(PageNumber page, KeyPage& out) {
  if (!file_ || (ahead_wasted_ >= kAheadPages && ahead_wasted_ > ahead_used_)) return false;
  // Up to the first page the cache has (or the root): a run carries no
  // page twice.
  const std::size_t most = std::min<std::size_t>(kAheadPages, std::size_t{header_.highest} - page + 1);
  std::size_t pages = 1;
  while (pages < most && page + pages != header_.root && frame_of(static_cast<PageNumber>(page + pages)) == nullptr)
    ++pages;
  if (pages < 2) return false;
  ahead_.resize(kAheadPages * keyfmt::kPageSize);
  const std::span<std::uint8_t> run(ahead_.data(), pages * keyfmt::kPageSize);
  const rt::IoResult r = file_->read_at(std::uint64_t{page} * keyfmt::kPageSize, run);
  if (!r.ok() || r.count < keyfmt::kPageSize) return false;
  std::copy_n(run.begin(), keyfmt::kPageSize, out.bytes().begin());
  KeyPage p;
  for (std::size_t i = 1; i < r.count / keyfmt::kPageSize; ++i) {
    const auto n = static_cast<PageNumber>(page + i);
    if (n == header_.root || frame_of(n) != nullptr) continue;
    std::copy_n(run.begin() + i * keyfmt::kPageSize, keyfmt::kPageSize, p.bytes().begin());
    if (p.count() > shape_.capacity()) continue;
    cache_put(n, p, false);
    frame_of(n)->ahead = true;
  }
  return true;
}

ErrorCode KeyFile::read_page(PageNumber page, KeyPage& out) {
  if (page == 0 || page > header_.highest) return kRebuild;
  if (page == header_.root) {
    out = root_;
  } else if (CachedPage* c = cached(page)) {
    out = c->page;
  } else {
    const bool ahead = reads_ahead() && read_run(page, out);
    if (!ahead) {
      if (ErrorCode e = read_page_from_disk(page, out)) return e;
    }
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
    if (page == header_.root) {
      save_root();
      root_ = in;
    }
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

ErrorCode KeyFile::page_ref(PageNumber page, const KeyPage*& out, KeyPage& scratch) {
  if (page == 0 || page > header_.highest) return kRebuild;
  if (page == header_.root) {
    out = &root_;
  } else if (CachedPage* c = cached(page)) {
    out = &c->page;
    prefetch(*out);
  } else {
    if (ErrorCode e = read_page(page, scratch)) return e;
    out = &scratch;
  }
  if (out->count() > shape_.capacity()) return kRebuild;
  return err::kNone;
}

ErrorCode KeyFile::neighbour_ref(PageNumber from, PageNumber to, bool forward, const KeyPage*& out,
                                 KeyPage& scratch) {
  if (ErrorCode e = page_ref(to, out, scratch)) return e;
  if ((forward ? out->prev() : out->next()) != from) return kRebuild;
  return err::kNone;
}

ErrorCode KeyFile::edit_page(PageNumber page, std::size_t from, KeyPage& scratch, KeyPage*& out) {
  if (!file_) return err::kFileNotOpen;
  if (!holding() || page == header_.root) {
    if (ErrorCode e = read_page(page, scratch)) return e;
    out = &scratch;
    return err::kNone;
  }
  if (page == 0 || page > header_.highest) return kRebuild;
  CachedPage* c = cached(page);
  if (c == nullptr) {
    if (ErrorCode e = read_page_from_disk(page, scratch)) return e;
    if (scratch.count() > shape_.capacity()) return kRebuild;
    cache_put(page, scratch, false);
    c = frame_of(page);
  } else if (c->page.count() > shape_.capacity()) {
    return kRebuild;
  }
  save_page(page, from);
  // Changed, the frame is not shed before the change ends (shed passes
  // over changed pages while a change is open).
  if (!c->dirty) {
    c->dirty = true;
    ++dirty_pages_;
  }
  out = &c->page;
  return err::kNone;
}

ErrorCode KeyFile::end_edit(PageNumber page, KeyPage& edited) {
  const CachedPage* c = frame_of(page);
  if (c == nullptr || &c->page != &edited) return write_page(page, edited);
  ++writes_;
  return shed(may_write_back());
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
  snapshot_.root_saved = false;
  snapshot_.header_dirty = header_dirty_;
  snapshot_.header_held = header_held_;
  snapshot_.saved = 0;
  if (OperationUndo* j = active_undo()) {
    j->enlist(*this);
    undo_ = j;
    snapshot_.enlisted = true;
  }
}

void KeyFile::save_root() {
  if (!snapshot_.open || snapshot_.root_saved) return;
  snapshot_.root = root_;
  snapshot_.root_saved = true;
}

void KeyFile::save_page(PageNumber page, std::size_t from) {
  if (!snapshot_.open) return;
  from = std::clamp(from, keyfmt::kPageEntries, keyfmt::kPageSize);
  const CachedPage* c = frame_of(page);
  for (std::size_t i = 0; i < snapshot_.saved; ++i) {
    SavedPage& saved = snapshot_.pages[i];
    if (saved.page != page) continue;
    // Bytes before the saved ones are unchanged so far: they are added as
    // the cache has them.
    if (saved.cached && c != nullptr && from < saved.from) {
      std::copy(c->page.bytes().begin() + from, c->page.bytes().begin() + saved.from,
                saved.content.bytes().begin() + from);
      saved.from = static_cast<std::uint16_t>(from);
    }
    return;
  }
  if (snapshot_.saved == snapshot_.pages.size()) snapshot_.pages.emplace_back();
  SavedPage& saved = snapshot_.pages[snapshot_.saved++];
  saved.page = page;
  saved.cached = saved.dirty = false;
  saved.from = keyfmt::kPageSize;
  if (c != nullptr) {
    saved.cached = true;
    saved.dirty = c->dirty;
    saved.from = static_cast<std::uint16_t>(from);
    const auto& b = c->page.bytes();
    auto& to = saved.content.bytes();
    std::copy(b.begin(), b.begin() + keyfmt::kPageEntries, to.begin());
    std::copy(b.begin() + from, b.end(), to.begin() + from);
  }
}

// Puts back the pages and header held when the change began. Nothing of
// the change reached the disk (pages are only written between changes).
void KeyFile::restore_snapshot() {
  if (!snapshot_.open) return;
  for (std::size_t i = snapshot_.saved; i-- > 0;) {
    const SavedPage& saved = snapshot_.pages[i];
    CachedPage* c = frame_of(saved.page);
    if (!saved.cached) {
      cache_drop(saved.page);
      continue;
    }
    if (c == nullptr) continue;  // never: see SavedPage
    const auto& b = saved.content.bytes();
    auto& to = c->page.bytes();
    std::copy(b.begin(), b.begin() + keyfmt::kPageEntries, to.begin());
    std::copy(b.begin() + saved.from, b.end(), to.begin() + saved.from);
    if (c->dirty != saved.dirty) {
      if (saved.dirty) {
        ++dirty_pages_;
      } else {
        --dirty_pages_;
      }
      c->dirty = saved.dirty;
    }
  }
  header_ = snapshot_.header;
  if (snapshot_.root_saved) root_ = snapshot_.root;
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

// Writes the held pages of [first, last) (sorted page numbers), a run of
// consecutive pages in one write; each run is marked clean once written
// when `mark`.
ErrorCode KeyFile::write_runs(std::vector<PageNumber>::const_iterator first,
                              std::vector<PageNumber>::const_iterator last, bool mark) {
  constexpr std::ptrdiff_t kRun = 64;
  std::vector<std::uint8_t> run;
  while (first != last) {
    auto end = first + 1;
    while (end != last && end - first < kRun && *end == *(end - 1) + 1) ++end;
    run.clear();
    for (auto it = first; it != end; ++it) {
      const auto bytes = frame_of(*it)->page.bytes();
      run.insert(run.end(), bytes.begin(), bytes.end());
    }
    if (ErrorCode e = write_at(*file_, std::uint64_t{*first} * keyfmt::kPageSize, run)) return e;
    if (mark)
      for (auto it = first; it != end; ++it) mark_clean(*frame_of(*it));
    first = end;
  }
  return err::kNone;
}

ErrorCode KeyFile::flush() {
  if (!file_) return err::kFileNotOpen;
  if (dirty_pages_ != 0) {
    std::vector<PageNumber> pages;
    pages.reserve(dirty_pages_);
    for (std::size_t i = 0; i < frames_.size(); ++i)
      if (const CachedPage& c = frames_[i]; c.number != 0 && c.dirty) pages.push_back(c.number);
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
    if (ErrorCode e = write_runs(grown, pages.end(), false)) {
      cut_at(*file_, size);
      return e;
    }
    for (auto it = grown; it != pages.end(); ++it) mark_clean(*frame_of(*it));
    if (ErrorCode e = write_runs(pages.begin(), grown, true)) return e;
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
  if (!sync_at_commit_) return err::kNone;
  const rt::DosError e = file_->commit();
  return e == rt::dos::kOk ? err::kNone : write_error(e);
}

ErrorCode KeyFile::commit_together(std::span<KeyFile* const> files, rt::CommitCrew& crew, bool sync) {
  std::vector<rt::File*> due;
  for (KeyFile* k : files) {
    if (k == nullptr || !k->commit_due_) continue;
    k->commit_due_ = false;
    if (!k->file_) return err::kFileNotOpen;
    if (ErrorCode e = k->flush()) return e;
    if (k->sync_at_commit_ && sync) due.push_back(&*k->file_);
  }
  const rt::DosError e = crew.commit(due);
  return e == rt::dos::kOk ? err::kNone : write_error(e);
}

}  // namespace vtl::store
