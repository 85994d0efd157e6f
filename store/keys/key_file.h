// One open key file: a B+-tree of 512-byte pages (layout in
// store/keys/key_format.h) holding one entry per record of a data file, in key
// order. The record operations keep it in step with the data file and walk
// its leaves in key order; BUILD (store/keys/key_build.h) recreates it.
//
// The class is written in four files, one job each: store/keys/key_file.cpp (the
// file and its header), store/keys/key_pager.cpp (the page cache, held changes,
// commits and the snapshot of a change), store/keys/key_tree.cpp (search, insert
// and delete, and the tree's invariants at its head) and
// store/keys/key_cursor.cpp (reading in key order).
//
// Every function that can fail returns an error code of the store (0 = no
// error): DOS errors of reads as they are, of writes through write_error();
// 46 (Key File Must Be Rebuilt) for a file too short, a page chain that loops
// or any page or header whose bytes cannot be right; 38 (Invalid Key File)
// when the header's flags disagree with the declaration. Nothing here
// asserts on the bytes of a file.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/fs/commit_crew.h"
#include "runtime/fs/file_services.h"
#include "store/errors.h"
#include "store/keys/key_encoding.h"
#include "store/keys/key_format.h"
#include "store/io/write_routine.h"

namespace vtl::store {

// The outcome of a search.
enum class SearchState : std::uint8_t {
  Found = 1,    // an entry equal to the one searched for
  Greater = 2,  // positioned at the first greater entry
  PastEnd = 4,  // after the last entry of the tree
};

// Where a search ended: the leaf page and the index in it, and the record
// number of the entry there (for PastEnd, the record number searched for).
struct KeyPosition {
  SearchState state = SearchState::PastEnd;
  PageNumber page = 0;
  std::uint16_t index = 0;
  RecordNumber record = 0;
};

// A place in the leaf level for reading in key order: the leaf page and
// index, the entry there, and a private copy of that leaf. When on_entry is
// false the cursor stands after the last entry of the tree (or nowhere).
// A cursor whose leaf has been written since (by this program, or on disk by
// another station) finds its place again by searching for its entry.
struct KeyCursor {
  PageNumber page = 0;
  std::uint16_t index = 0;
  bool on_entry = false;
  KeyEntry entry;          // the entry at the cursor when on_entry
  KeyPage leaf;            // the private copy of page
  std::uint64_t seen = 0;  // write count of the key file when the copy was taken
  // Pages crossed in one direction since the cursor was placed; more than
  // the file has pages means the links loop.
  std::uint32_t hops = 0;
  std::int8_t direction = 0;

  RecordNumber record() const { return on_entry ? entry.record() : 0; }
  // Makes the next move check its leaf against the disk (shared files, when
  // the data file's change stamp moved).
  void invalidate() { seen = ~std::uint64_t{0}; }
};

// Pages are kept in a bounded cache, so that searches and inserts read
// each page from the disk once: a flat table of frames that grows with the
// pages actually read, up to its bound, found by page number through a
// table indexed by it, and shed by a clock hand (a frame used since the
// hand last passed it is passed over once). While commits wait (commit
// after every write off, file not shared) the changed pages and the header
// are held in the cache and written when the cache sheds them, at commit()
// and at close(); what reaches the disk is the same bytes as when every
// change is written at once. A change that fails puts back the pages and
// header it held before (with the record write's operation undo when one
// runs, store/io/write_routine.h).
class KeyFile : private UndoParticipant {
 public:
  explicit KeyFile(KeyShape shape);
  ~KeyFile();
  KeyFile(KeyFile&&) noexcept;
  KeyFile& operator=(KeyFile&&) noexcept;

  // Pages the cache holds before it sheds one (48 MiB of pages per key
  // file: every page of the history keys at a million records); memory
  // grows only with the pages read. Tests, and walks that read every page
  // once, make it small.
  static constexpr std::size_t kCachePages = 98304;
  void set_cache_pages(std::size_t pages) { cache_pages_ = pages == 0 ? 1 : pages; }
  // A file that no other program may write (share mode deny-write or
  // deny-all) reads ahead: a page the cache lacks is read with the pages
  // after it, up to kAheadPages in one read, and those the cache lacks are
  // taken in (until more of those were shed unasked than were asked for).
  // The pages of one opened only for reading are mostly read by scans that
  // pass each leaf once, so its cache keeps at most kAheadCachePages
  // (4 MiB) whatever cache_pages() says. Other files read one page at a
  // time.
  static constexpr std::size_t kAheadPages = 128;
  static constexpr std::size_t kAheadCachePages = 8192;
  bool reads_ahead() const { return read_ahead_ && !shared_; }
  std::size_t cache_pages() const { return cache_pages_; }

  const KeyShape& shape() const { return shape_; }
  const KeyHeader& header() const { return header_; }
  std::uint32_t entry_count() const { return header_.entries; }
  bool is_open() const { return file_ != nullptr; }
  const std::string& path() const { return path_; }
  rt::File* file() { return file_.get(); }

  // --- Opening and closing -------------------------------------------------

  // Opens an existing key file with the given DOS mode and reads its header
  // and root page. A missing file is 46, other DOS errors are returned as
  // they are; a short header or root is 46; flags that disagree with the
  // declaration are 38; a header that cannot describe this key (entry size,
  // capacity, component count, root, levels) is 46.
  ErrorCode open(rt::FileSystem& fs, std::string_view path, std::uint8_t mode);
  // Makes the file an empty key file: created when missing; when it is
  // there, a new file is made beside it and renamed into its place (a
  // symbolic link, FIFO or device node at the name is refused, 5).
  ErrorCode create(rt::FileSystem& fs, std::string_view path, std::uint8_t mode);
  // Takes over a file that is already open, and reads it as open() does.
  ErrorCode adopt(std::unique_ptr<rt::File> file);
  // Rewrites the open file as an empty key file of exactly 1024 bytes.
  ErrorCode make_empty();
  // create() for a rebuild that writes every page again: a file that is
  // there already keeps its bytes past the empty key file's (and the disk
  // blocks that hold them) instead of being cut, until cut_to_pages() once
  // the pages are in. Meanwhile the file holds old pages past the empty
  // tree, which nothing may read: only while the stale-keys marker stands.
  ErrorCode create_over(rt::FileSystem& fs, std::string_view path, std::uint8_t mode);
  // The work file a key file is made in before it is renamed into place:
  // the same name with the first letter of the extension made '$'
  // (MEDHISTO.K01 -> MEDHISTO.$01).
  static std::string work_path_for(std::string_view path);
  // Cuts the file to the pages its header counts (when it is longer).
  ErrorCode cut_to_pages();
  // Writes what the cache holds (see flush()) and closes; a failed write is
  // lost here, so callers that can report it flush first.
  void close();
  // Closes without writing what the cache holds: the file stays as the
  // disk has it (the data file could not take the records those changes
  // describe).
  void close_unwritten();
  // Writes every changed page and the header the cache holds, through the
  // store's write routine; the first error is returned and what could not
  // be written stays held.
  ErrorCode flush();
  // Pages and header held but not written yet.
  bool holds_changes() const { return dirty_pages_ != 0 || header_dirty_; }

  // Reads the 35-byte header and then the root page into the root cache,
  // and forgets the cached pages; a short read is 46. Shared files call this
  // before every search. While changes are held the handle, not the disk,
  // describes the file, and nothing is read.
  ErrorCode read_header();
  // Writes the 35-byte header (and commits when commit-after-write is on);
  // while commits wait it is held until flush().
  ErrorCode write_header();
  // Writes what is held, then commits the file to the disk.
  ErrorCode commit();
  // Installs a whole new header (BUILD loads the pages itself), writes it
  // and reloads the root cache from the new root.
  ErrorCode replace_header(const KeyHeader& header);

  void set_commit_after_write(bool on) { commit_after_write_ = on; }
  // While on, the commit after a write is only noted, for
  // commit_together() to make (a record write commits its keys at once).
  // While a transaction's undo log covers the file, a commit writes what
  // is held but leaves the disk's sync to the transaction's end: a stop
  // before it is undone from the log anyway.
  void set_sync_at_commit(bool on) { sync_at_commit_ = on; }
  void defer_commits(bool on) {
    defer_commits_ = on;
    if (!on) commit_due_ = false;
  }
  // Commits every file of the list with a commit noted; the files whose
  // handles allow it commit on the crew's threads at the same time, and
  // all are done before it returns. The first error in list order is
  // returned. Without `sync` what they hold is written and the disk's
  // sync is left to a later commit.
  static ErrorCode commit_together(std::span<KeyFile* const> files, rt::CommitCrew& crew, bool sync = true);
  // A shared file re-reads its header and root before each search.
  void set_shared(bool on) { shared_ = on; }
  bool shared() const { return shared_; }

  // --- Pages ---------------------------------------------------------------

  // 512 bytes at page * 512, from the cache when there; the root page comes
  // from the root cache. Page 0 and pages past the highest page in use are 46, and so is a page whose
  // entry count exceeds the capacity.
  ErrorCode read_page(PageNumber page, KeyPage& out);
  // Every page write of the key file goes through here, and from here
  // through the store's one write routine (store/io/write_routine.h), where a
  // transaction log sees the bytes before they change.
  ErrorCode write_page(PageNumber page, const KeyPage& in);
  // Counts page writes; cursors compare it to notice changes.
  std::uint64_t write_count() const { return writes_; }

  // --- Entries -------------------------------------------------------------

  KeyEntry build_entry(std::span<const std::uint8_t> record, RecordNumber number) const {
    return shape_.build_entry(record, number);
  }

  // Finds the first entry not below entry (value, then record number; a
  // record number of 0 stands for the first entry of that value). With
  // value_only any entry of equal value counts as found. An empty tree
  // resets the header's last leaf, free list and levels.
  ErrorCode search(const KeyEntry& entry, bool value_only, KeyPosition& out);

  // The tree insert at the position where search(entry, false) ended. It
  // keeps the first/last record numbers but not the entry count and does
  // not write the header; insert() below does all of it.
  ErrorCode insert_at(const KeyEntry& entry, const KeyPosition& at);
  // The tree delete of the entry at a found position; the same division of
  // work as insert_at.
  ErrorCode erase_at(const KeyPosition& at);

  // Search, insert, count and header write in one. When a write fails the
  // header is read again from the file, so the handle never describes more
  // than the disk holds.
  ErrorCode insert(const KeyEntry& entry);
  // Removes the entry with this value and record number, counts and writes
  // the header. found tells whether it was there (no error when not).
  ErrorCode erase(const KeyEntry& entry, bool& found);
  // The record number of the first entry whose value equals entry's, or 0.
  ErrorCode find_value(const KeyEntry& entry, RecordNumber& first);
  // True when a record other than self holds the value of entry.
  ErrorCode has_duplicate(const KeyEntry& entry, RecordNumber self, bool& duplicate);

  // --- Reading in key order ------------------------------------------------

  // The first (last) entry of the key; found is false for an empty key.
  ErrorCode first(KeyCursor& c, bool& found);
  ErrorCode last(KeyCursor& c, bool& found);
  // Positions at the first entry not below entry, as search does; the state
  // tells whether it is equal. For PastEnd the cursor stands after the last
  // entry, so previous() reads the last entry.
  ErrorCode seek(const KeyEntry& entry, KeyCursor& c, SearchState& state);
  // The entry after (before) the cursor's. found is false past the end
  // (before the beginning), and the cursor then stays where it was.
  ErrorCode next(KeyCursor& c, bool& found);
  ErrorCode previous(KeyCursor& c, bool& found);
  // The same move, made only when it needs nothing but the cursor's own
  // copy of its leaf: the copy is current (the file has not been written
  // since it was taken, and the cursor was not told to check it) and the
  // entry wanted lies in it. False, with the cursor unchanged, otherwise.
  bool step_in_leaf(KeyCursor& c, bool forward) const;
  // The n-th entry (from 1), walking the leaves from the leftmost one.
  ErrorCode nth(std::uint32_t n, KeyCursor& c, bool& found);
  // The 1-based position of the entry with this value and record number
  // among the key's entries, or 0 when it is not in the key.
  ErrorCode ordinal(const KeyEntry& entry, std::uint32_t& out);

 private:
  ErrorCode write_empty(bool cut);
  ErrorCode make_new(rt::FileSystem& fs, std::string_view path, std::uint8_t mode, bool cut);
  struct Impl;  // the tree's page algorithms (store/keys/key_tree.cpp)
  // One change of the tree (store/keys/key_pager.cpp).
  class ChangeScope {
   public:
    explicit ChangeScope(KeyFile& k) : k_(k) {}
    ErrorCode begin();
    ErrorCode fail(ErrorCode failure);
    // The change stopped before it changed anything (its search failed).
    ErrorCode unchanged(ErrorCode failure);
    ErrorCode done(ErrorCode result);

   private:
    KeyFile& k_;
    bool local_ = false;
  };
  // The marks first: a look at a page marks it used in the cache line
  // where its count is read too.
  struct CachedPage {
    PageNumber number = 0;  // 0: a free frame
    bool dirty = false;
    bool used = false;  // read or written since the clock hand passed
    bool ahead = false;  // read ahead and not asked for yet
    KeyPage page;
  };
  // What a change under held commits found before it: the header, the root
  // copy, and each page it changed as the cache had it.
  // A page's bytes before the change: its head (count and links) and
  // those from `from` on, all a change wrote to it; the bytes in between
  // are unchanged. A page saved while cached stays cached, changed, until
  // the change ends (shed passes over changed pages meanwhile), so it is
  // put back where it is.
  struct SavedPage {
    PageNumber page = 0;
    bool cached = false;
    bool dirty = false;
    std::uint16_t from = keyfmt::kPageSize;
    KeyPage content;
  };
  struct Snapshot {
    bool open = false;
    bool enlisted = false;  // in the running operation undo
    KeyHeader header;
    KeyPage root;
    bool root_saved = false;  // root holds the root copy from before the change
    bool header_dirty = false;
    std::array<std::uint8_t, keyfmt::kHeaderSize> header_held{};
    // The first `saved` entries are this change's; the rest are room kept
    // for the next change.
    std::vector<SavedPage> pages;
    std::size_t saved = 0;
    // Closed; the page list keeps its room for the next change.
    void reset() {
      open = enlisted = root_saved = false;
      saved = 0;
    }
  };

  // The pager (store/keys/key_pager.cpp).
  bool holding() const { return !commit_after_write_ && !shared_; }
  CachedPage* cached(PageNumber page);
  CachedPage* frame_of(PageNumber page);  // without marking it used
  void evict(CachedPage& c);
  void cache_put(PageNumber page, const KeyPage& p, bool dirty);
  void cache_drop(PageNumber page);
  void cache_clear();
  // Sheds pages beyond the cache's bound: clean ones always, changed ones
  // (written out) only when may_write.
  ErrorCode shed(bool may_write);
  bool may_write_back() const;
  ErrorCode write_back(PageNumber page, CachedPage& c);
  void mark_clean(CachedPage& c);
  ErrorCode write_runs(std::vector<PageNumber>::const_iterator first,
                       std::vector<PageNumber>::const_iterator last, bool mark);
  ErrorCode read_page_from_disk(PageNumber page, KeyPage& out);
  bool read_run(PageNumber page, KeyPage& out);
  ErrorCode read_neighbour(PageNumber from, PageNumber to, bool forward, KeyPage& out);
  // A page where the cache (or the root copy) keeps it, without a copy; a
  // page read from the disk goes into `scratch` (and into the cache, as
  // read_page does). The pointer holds until the next page operation.
  ErrorCode page_ref(PageNumber page, const KeyPage*& out, KeyPage& scratch);
  // page_ref of a neighbour on a level, with the link back checked.
  ErrorCode neighbour_ref(PageNumber from, PageNumber to, bool forward, const KeyPage*& out,
                          KeyPage& scratch);
  // A page to change in place. While changes are held it is the cache's
  // own frame (its bytes before the change saved for the snapshot, once per
  // change; changed, it stays where it is until the change ends);
  // otherwise, and for the root, `scratch` with the page read into it.
  // end_edit then counts the write and puts the change where write_page
  // would: nothing else is read or written between the two.
  // `from` is the first byte past the page's head that the change may
  // write (kPageSize: only the head).
  ErrorCode edit_page(PageNumber page, std::size_t from, KeyPage& scratch, KeyPage*& out);
  ErrorCode end_edit(PageNumber page, KeyPage& edited);
  // Saves the page's bytes before the change, the head and those from
  // `from` on (once per change; a lower `from` later adds the bytes between).
  void save_page(PageNumber page, std::size_t from = keyfmt::kPageEntries);
  // Keeps the root copy from before the change, before it first changes.
  void save_root();
  void open_snapshot();
  void restore_snapshot();
  void undo_rolled_back() override;
  void undo_ended() override;
  void leave_undo();

  // The file and its header (store/keys/key_file.cpp).
  ErrorCode write_header_bytes(std::span<const std::uint8_t> raw);
  ErrorCode check_header();
  ErrorCode resync(ErrorCode failure);

  // The tree (store/keys/key_tree.cpp) and the cursors (store/keys/key_cursor.cpp).
  ErrorCode edge_leaf(bool leftmost, PageNumber& out);
  ErrorCode load_cursor(PageNumber page, std::uint16_t index, KeyCursor& c);
  ErrorCode refresh(KeyCursor& c, bool& moved);
  ErrorCode step_page(KeyCursor& c, bool forward, bool& found);
  // first() (forward) or last().
  ErrorCode edge(KeyCursor& c, bool forward, bool& found);

  KeyShape shape_;
  KeyHeader header_;
  KeyPage root_;
  std::unique_ptr<rt::File> file_;
  std::string path_;
  std::uint64_t writes_ = 0;
  bool commit_after_write_ = true;
  bool shared_ = false;
  bool defer_commits_ = false;
  bool sync_at_commit_ = true;
  bool commit_due_ = false;

  // The frames, the frame of each page number (index + 1; 0 none), the free frames, and
  // the clock hand.
  // Frames in blocks that never move while the table grows.
  class FrameTable {
   public:
    std::size_t size() const { return size_; }
    CachedPage& operator[](std::size_t i) { return blocks_[i >> kShift][i & (kBlock - 1)]; }
    const CachedPage& operator[](std::size_t i) const { return blocks_[i >> kShift][i & (kBlock - 1)]; }
    void emplace_back() {
      if ((size_ & (kBlock - 1)) == 0) blocks_.push_back(std::make_unique<CachedPage[]>(kBlock));
      ++size_;
    }
    void clear() {
      blocks_.clear();
      size_ = 0;
    }

   private:
    static constexpr std::size_t kShift = 4;
    static constexpr std::size_t kBlock = std::size_t{1} << kShift;
    std::vector<std::unique_ptr<CachedPage[]>> blocks_;
    std::size_t size_ = 0;
  };
  FrameTable frames_;
  std::vector<std::uint32_t> frame_index_;
  std::vector<std::uint32_t> free_frames_;
  std::size_t cached_pages_ = 0;
  std::size_t dirty_pages_ = 0;
  std::size_t hand_ = 0;
  std::size_t cache_pages_ = kCachePages;
  bool read_ahead_ = false;                // set by open() from the mode
  bool scan_cache_ = false;                // read ahead, and opened only for reading
  std::vector<std::uint8_t> ahead_;        // the run read ahead
  // Pages read ahead that were asked for later, and that were shed unasked.
  std::uint64_t ahead_used_ = 0;
  std::uint64_t ahead_wasted_ = 0;
  // The header as the disk has it (for the operation undo's before-image),
  // and the one held for writing.
  std::array<std::uint8_t, keyfmt::kHeaderSize> header_on_disk_{};
  bool header_on_disk_known_ = false;
  std::array<std::uint8_t, keyfmt::kHeaderSize> header_held_{};
  bool header_dirty_ = false;
  Snapshot snapshot_;
  OperationUndo* undo_ = nullptr;  // the operation undo this file is enlisted in
};

}  // namespace vtl::store
