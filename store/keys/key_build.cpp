#include "store/keys/key_build.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <new>
#include <queue>
#include <system_error>
#include <thread>
#include <vector>

#include "store/io/write_routine.h"
#include "store/file_names.h"

namespace vtl::store {

namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::size_t kMinMergeBuffer = 4096;
constexpr std::size_t kSpillChunk = std::size_t{1} << 20;
// Pages the tree loader collects before writing them out, in runs of
// consecutive pages, one write each.
constexpr std::size_t kWriteBatchPages = 128;
// Runs of fewer entries are sorted where they are loaded, without a thread.
constexpr std::size_t kThreadedSortMinimum = 2048;

// Collects the pages of a build and writes them through the store's write
// routine in batches: sorted by page number, each run of consecutive pages
// in one write. Nothing reads the pages before the build is complete.
class PageWriter {
 public:
  explicit PageWriter(KeyFile& key) : key_(key) {}

  ErrorCode put(PageNumber page, const KeyPage& p) {
    if (page == 0 || page > keyfmt::kMaxPage) return err::kKeyFileMustBeRebuilt;
    pending_.push_back(Pending{page, p});
    if (pending_.size() >= kWriteBatchPages) return flush();
    return err::kNone;
  }

  ErrorCode flush() {
    if (pending_.empty()) return err::kNone;
    if (key_.file() == nullptr) return err::kFileNotOpen;
    // The pages are put in order by their places in pending_, not moved.
    order_.resize(pending_.size());
    for (std::size_t i = 0; i < order_.size(); ++i) order_[i] = static_cast<std::uint32_t>(i);
    std::sort(order_.begin(), order_.end(),
              [&](std::uint32_t a, std::uint32_t b) { return pending_[a].page < pending_[b].page; });
    auto page_at = [&](std::size_t k) -> const Pending& { return pending_[order_[k]]; };
    for (std::size_t i = 0; i < order_.size();) {
      std::size_t j = i + 1;
      while (j < order_.size() && page_at(j).page == page_at(j - 1).page + 1) ++j;
      staging_.resize((j - i) * keyfmt::kPageSize);
      for (std::size_t k = i; k < j; ++k)
        std::memcpy(staging_.data() + (k - i) * keyfmt::kPageSize, page_at(k).page_bytes.bytes().data(),
                    keyfmt::kPageSize);
      if (ErrorCode e = write_at(*key_.file(), std::uint64_t{page_at(i).page} * keyfmt::kPageSize, staging_))
        return e;
      i = j;
    }
    pending_.clear();
    return err::kNone;
  }

 private:
  struct Pending {
    PageNumber page;
    KeyPage page_bytes;
  };
  KeyFile& key_;
  std::vector<Pending> pending_;
  std::vector<std::uint32_t> order_;
  std::vector<std::uint8_t> staging_;
};

// The entries a BUILD puts on each page but the last of its level: all but
// an eighth of the page's slots (at least one), so that the edits after a
// build find room where they land, as after any run of edits, instead of
// splitting full leaves and full parents (and rewriting the parent link of
// every child a split parent moves). A page of fewer than four slots is
// filled.
constexpr std::size_t build_fill(std::size_t capacity) {
  return capacity < 4 ? capacity : capacity - std::max<std::size_t>(1, capacity / 8);
}
static_assert(build_fill(22) == 20 && build_fill(8) == 7 && build_fill(3) == 3 && build_fill(1) == 1);

// Builds the tree bottom-up while the sorted entries stream in: one open
// page per level; a page that holds build_fill entries (or is the last of
// its level) passes its separator to the level above, which tells it its
// parent, and is written.
class TreeLoader {
 public:
  explicit TreeLoader(KeyFile& key)
      : key_(key), writer_(key), es_(key.shape().entry_size()),
        fill_(build_fill(key.shape().capacity())) {}

  // e: an entry of entry_size bytes.
  ErrorCode add_leaf_entry(const std::uint8_t* e) {
    const RecordNumber record = codec::load_u32(std::span<const std::uint8_t>(e, es_), 0);
    if (entries_ == 0) first_record_ = record;
    last_record_ = record;
    ++entries_;
    PageNumber unused = 0;
    return add(0, e, unused);
  }

  ErrorCode finish() {
    KeyHeader h = key_.header();
    if (levels_.empty()) return err::kNone;  // no entries: the empty file stays
    for (std::size_t l = 0; l < levels_.size(); ++l) {
      if (l + 1 == levels_.size() && levels_[l].pages == 1) {
        Level& top = levels_[l];
        top.page.set_parent(0);
        if (ErrorCode e = writer_.put(top.number, top.page)) return e;
        h.root = top.number;
        h.levels = static_cast<std::uint16_t>(l + 1);
        break;
      }
      if (ErrorCode e = close_page(l)) return e;
    }
    if (ErrorCode e = writer_.flush()) return e;
    last_leaf_ = levels_[0].number;
    h.entries = static_cast<std::uint32_t>(entries_);
    h.highest = next_page_ - 1;
    h.last_leaf = last_leaf_;
    h.first_record = first_record_;
    h.last_record = last_record_;
    h.free_head = 0;
    header_ = h;
    return err::kNone;
  }

  const KeyHeader& header() const { return header_; }
  std::uint64_t entries() const { return entries_; }

 private:
  struct Level {
    KeyPage page;
    PageNumber number = 0;
    PageNumber prev = 0;
    bool open = false;
    std::uint64_t pages = 0;
  };

  PageNumber allocate() { return next_page_++; }

  // Puts e on the open page of level l, opening a new page when it holds
  // fill_ entries;
  // receiving tells which page holds it.
  ErrorCode add(std::size_t l, const std::uint8_t* e, PageNumber& receiving) {
    if (l >= levels_.size()) levels_.resize(l + 1);
    if (!levels_[l].open) {
      Level& lv = levels_[l];
      lv.number = allocate();
      lv.page.clear();
      lv.open = true;
      lv.pages = 1;
    } else if (levels_[l].page.count() == fill_) {
      const PageNumber fresh = allocate();
      levels_[l].page.set_next(fresh);
      if (ErrorCode r = close_page(l)) return r;
      Level& lv = levels_[l];
      lv.prev = lv.number;
      lv.number = fresh;
      lv.page.clear();
      lv.page.set_prev(lv.prev);
      ++lv.pages;
    }
    Level& lv = levels_[l];
    std::memcpy(lv.page.slot(lv.page.count(), es_).data(), e, es_);
    lv.page.set_count(static_cast<std::uint8_t>(lv.page.count() + 1));
    receiving = lv.number;
    return err::kNone;
  }

  // The open page of level l is complete: its separator goes up, then it is
  // written with its parent.
  ErrorCode close_page(std::size_t l) {
    std::array<std::uint8_t, keyfmt::kMaxEntrySize> sep;
    std::memcpy(sep.data(), levels_[l].page.slot(levels_[l].page.count() - 1, es_).data(), es_);
    codec::store_u32(sep, 0, levels_[l].number);
    PageNumber parent = 0;
    if (ErrorCode r = add(l + 1, sep.data(), parent)) return r;
    Level& lv = levels_[l];
    lv.page.set_parent(parent);
    return writer_.put(lv.number, lv.page);
  }

  KeyFile& key_;
  PageWriter writer_;
  std::size_t es_;
  std::size_t fill_;
  std::vector<Level> levels_;
  PageNumber next_page_ = 1;
  PageNumber last_leaf_ = 1;
  std::uint64_t entries_ = 0;
  RecordNumber first_record_ = 0;
  RecordNumber last_record_ = 0;
  KeyHeader header_;
};

// Removes the work file when the build ends, however it ends.
class WorkFile {
 public:
  WorkFile(rt::FileSystem& fs, std::string path) : fs_(fs), path_(std::move(path)) {}
  ~WorkFile() {
    if (file_) {
      file_.reset();
      fs_.remove(path_);
    }
  }
  ErrorCode open() {
    if (file_) return err::kNone;
    const rt::DosError e = fs_.create(path_, rt::mode::kReadWrite | rt::mode::kDenyAll, file_);
    return e == rt::dos::kOk ? err::kNone : write_error(e);
  }
  ErrorCode append(std::span<const std::uint8_t> bytes) {
    rt::IoResult r = file_->write_at(size_, bytes);
    if (!r.ok()) return write_error(r.error);
    if (r.count != bytes.size()) return err::kDiskFull;
    size_ += bytes.size();
    return err::kNone;
  }
  ErrorCode read(std::uint64_t at, std::span<std::uint8_t> out) {
    rt::IoResult r = file_->read_at(at, out);
    if (!r.ok()) return read_error(r.error);
    if (r.count != out.size()) return err::kAccessDenied;
    return err::kNone;
  }
  std::uint64_t size() const { return size_; }

 private:
  rt::FileSystem& fs_;
  std::string path_;
  std::unique_ptr<rt::File> file_;
  std::uint64_t size_ = 0;
};

// Entries gathered in memory, sorted by value and record number.
//
// Each entry is kept as its sort record: the value with the collation's
// weights applied (KeyShape::weigh_value), then the record number
// big-endian, so that memcmp of two sort records is the order of the two
// entries and sorting asks nothing of the collation. Under a collation with
// weights the entry itself follows its sort record (the weights cannot be
// undone); otherwise the entry is rebuilt from the sort record.
//
// Sorting orders 16-byte handles: 8 bytes of the sort record read as a
// big-endian number, and the entry's index. The handles are put in order of
// the first 8 bytes (a radix sort on that number, skipping the digits every
// handle shares); each group of handles with equal numbers then takes the
// next 8 bytes of its records and is sorted the same way, until the bytes
// run out. Sort records are all different (the record number ends them), so
// every group is settled by then, in memcmp order of the whole records.
class Run {
 public:
  Run(const KeyShape& shape, std::size_t limit)
      : shape_(shape),
        es_(shape.entry_size()),
        sort_len_(shape.key_length() + keyfmt::kEntryNumberSize),
        weighted_(collation().weighted()),
        stride_(sort_len_ + (weighted_ ? es_ : 0)) {
    capacity_ = std::max<std::size_t>(1, limit / (stride_ + sizeof(Handle)));
  }
  bool full() const { return count_ >= capacity_; }
  bool empty() const { return count_ == 0; }
  std::size_t count() const { return count_; }
  std::size_t sort_length() const { return sort_len_; }
  std::size_t stride() const { return stride_; }
  bool sorted() const { return sorted_; }

  void add(std::span<const std::uint8_t> record, RecordNumber number) {
    // The whole run's memory at once (growing by doubling would briefly
    // hold half as much again), left uninitialised: the system gives it
    // pages only as the entries fill it.
    if (!bytes_) bytes_.reset(new std::uint8_t[capacity_ * stride_]);
    std::uint8_t* at = bytes_.get() + count_ * stride_;
    if (weighted_) {
      std::span<std::uint8_t> value(scratch_.data() + keyfmt::kEntryNumberSize, shape_.key_length());
      shape_.encode_value(record, value);
      shape_.weigh_value(value, {at, shape_.key_length()});
      codec::store_u32(scratch_, 0, number);
      std::memcpy(at + sort_len_, scratch_.data(), es_);
    } else {
      shape_.encode_value(record, {at, shape_.key_length()});
    }
    store_be32(at + shape_.key_length(), number);
    ++count_;
    sorted_ = false;
  }

  // Takes the memory the sort needs (may throw std::bad_alloc), so that
  // sort() itself allocates nothing and may run on a thread of its own.
  void make_room_to_sort() {
    // Left uninitialised (every handle is written before it is read): the
    // pages are touched first by the thread that sorts.
    if (!order_ || order_size_ != count_) {
      order_.reset(new Handle[count_]);
      order_size_ = count_;
    }
    if (!spare_ || spare_size_ != count_) {
      spare_.reset(new Handle[count_]);
      spare_size_ = count_;
    }
  }
  void sort() {
    if (sorted_) return;
    make_room_to_sort();
    for (std::size_t i = 0; i < count_; ++i)
      order_[i] = Handle{chunk(record(i), 0), static_cast<std::uint32_t>(i)};
    sort_from(0, count_, 0);
    spare_.reset();
    sorted_ = true;
  }
  // The i-th stored record (sort record, and the entry under weights) in
  // sorted order.
  std::span<const std::uint8_t> sorted(std::size_t i) const { return {record(order_[i].index), stride_}; }

  // Sorts the run and puts its entries side by side in sorted order (may
  // throw std::bad_alloc), giving up the stored records: entries() then
  // holds count() entries of entry_size bytes, to be read in order.
  void sort_into_entries() {
    sort();
    entries_.reset(new std::uint8_t[count_ * es_]);
    for (std::size_t i = 0; i < count_; ++i) entry_of(record(order_[i].index), entries_.get() + i * es_);
    bytes_.reset();
    order_.reset();
    order_size_ = 0;
  }
  const std::uint8_t* entries() const { return entries_.get(); }

  // The entry of a stored record, into out (entry_size bytes).
  void entry_of(const std::uint8_t* stored, std::uint8_t* out) const {
    if (weighted_) {
      std::memcpy(out, stored + sort_len_, es_);
    } else {
      const std::uint32_t number = load_be32(stored + shape_.key_length());
      for (std::size_t i = 0; i < keyfmt::kEntryNumberSize; ++i)
        out[i] = static_cast<std::uint8_t>(number >> (8 * i));
      std::memcpy(out + keyfmt::kEntryNumberSize, stored, shape_.key_length());
    }
  }

  void clear() {
    count_ = 0;
    sorted_ = false;
  }
  void release() {
    bytes_.reset();
    entries_.reset();
    order_.reset();
    spare_.reset();
    order_size_ = 0;
    clear();
  }

 private:
  struct Handle {
    std::uint64_t key;
    std::uint32_t index;
  };
  // Below this many handles a group is sorted by comparisons.
  static constexpr std::size_t kSmallGroup = 64;

  static void store_be32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 3; i >= 0; --i, v >>= 8) p[i] = static_cast<std::uint8_t>(v);
  }
  static std::uint32_t load_be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
  }
  // Bytes depth.. of the sort record r as a big-endian number, zeros past
  // its end.
  std::uint64_t chunk(const std::uint8_t* r, std::size_t depth) const {
    if (depth + 8 <= sort_len_) {
      std::uint64_t v;
      std::memcpy(&v, r + depth, sizeof v);
      if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
      return v;
    }
    std::uint64_t v = 0;
    for (std::size_t i = depth; i < depth + 8; ++i) v = (v << 8) | (i < sort_len_ ? r[i] : 0);
    return v;
  }

  // Handles [lo, hi) in order of their records' bytes from depth on; their
  // keys hold the 8 bytes at depth.
  void sort_from(std::size_t lo, std::size_t hi, std::size_t depth) {
    sort_by_key(order_.get() + lo, hi - lo, spare_.get() + lo);
    if (depth + 8 >= sort_len_) return;
    for (std::size_t i = lo; i < hi;) {
      std::size_t j = i + 1;
      while (j < hi && order_[j].key == order_[i].key) ++j;
      if (j - i > 1) {
        for (std::size_t k = i; k < j; ++k) order_[k].key = chunk(record(order_[k].index), depth + 8);
        sort_from(i, j, depth + 8);
      }
      i = j;
    }
  }

  // a[0..n) in order of key (equal keys in any order); spare: room for n.
  static void sort_by_key(Handle* a, std::size_t n, Handle* spare) {
    if (n < kSmallGroup) {
      std::sort(a, a + n, [](const Handle& x, const Handle& y) { return x.key < y.key; });
      return;
    }
    std::array<std::array<std::uint32_t, 256>, 8> counts{};
    const std::uint64_t first = a[0].key;
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint64_t k = a[i].key;
      for (std::size_t d = 0; d < 8; ++d) ++counts[d][(k >> (8 * d)) & 0xFF];
    }
    Handle* from = a;
    Handle* to = spare;
    for (std::size_t d = 0; d < 8; ++d) {
      std::array<std::uint32_t, 256>& c = counts[d];
      if (c[(first >> (8 * d)) & 0xFF] == n) continue;  // every handle has this digit
      std::uint32_t at = 0;
      for (std::uint32_t& x : c) {
        const std::uint32_t here = x;
        x = at;
        at += here;
      }
      for (std::size_t i = 0; i < n; ++i) to[c[(from[i].key >> (8 * d)) & 0xFF]++] = from[i];
      std::swap(from, to);
    }
    if (from != a) std::memcpy(a, from, n * sizeof(Handle));
  }

  const std::uint8_t* record(std::size_t i) const { return bytes_.get() + i * stride_; }

  const KeyShape& shape_;
  std::size_t es_;
  std::size_t sort_len_;
  bool weighted_;
  std::size_t stride_;
  std::size_t capacity_;
  std::size_t count_ = 0;
  bool sorted_ = false;
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::unique_ptr<std::uint8_t[]> entries_;
  std::unique_ptr<Handle[]> order_;
  std::unique_ptr<Handle[]> spare_;
  std::size_t order_size_ = 0;  // handles order_ has room for
  std::size_t spare_size_ = 0;  // and spare_, while a sort needs it
  std::array<std::uint8_t, keyfmt::kMaxEntrySize> scratch_{};
};

// Reads one spilled run back through a buffer.
class RunReader {
 public:
  RunReader(WorkFile& work, std::uint64_t begin, std::uint64_t count, std::size_t es, std::size_t buffer)
      : work_(work), at_(begin), left_(count), es_(es) {
    per_fill_ = std::max<std::size_t>(1, buffer / es);
  }
  // Loads the next entry; false at the end of the run.
  ErrorCode advance(bool& more) {
    ++pos_;
    if (pos_ >= filled_) {
      if (left_ == 0) {
        more = false;
        return err::kNone;
      }
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left_, per_fill_));
      buf_.resize(n * es_);
      if (ErrorCode e = work_.read(at_, buf_)) return e;
      at_ += buf_.size();
      left_ -= n;
      filled_ = n;
      pos_ = 0;
    }
    more = true;
    return err::kNone;
  }
  std::span<const std::uint8_t> current() const { return {buf_.data() + pos_ * es_, es_}; }

 private:
  WorkFile& work_;
  std::uint64_t at_;
  std::uint64_t left_;
  std::size_t es_;
  std::size_t per_fill_;
  std::vector<std::uint8_t> buf_;
  std::size_t filled_ = 0;
  std::size_t pos_ = 0;
};

// Takes the sorted entries: drops and reports duplicates of a unique key,
// passes the rest to the tree.
class Sink {
 public:
  Sink(KeyFile& key, TreeLoader& tree, DuplicateReport& report)
      : key_(key), shape_(key.shape()), tree_(tree), report_(report) {}

  // e: an entry of entry_size bytes.
  ErrorCode take(const std::uint8_t* e) {
    if (!shape_.dup()) {
      const std::size_t es = shape_.entry_size();
      std::span<const std::uint8_t> entry(e, es);
      if (have_prev_ && shape_.compare_values(std::span<const std::uint8_t>(prev_).subspan(keyfmt::kEntryNumberSize),
                                              entry.subspan(keyfmt::kEntryNumberSize)) == 0) {
        ++dropped_;
        // A report that cannot be written does not stop the key from being
        // built; its error is returned once the key is complete.
        if (ErrorCode r = report_.left_out(key_.path(), codec::load_u32(prev_, 0), codec::load_u32(entry, 0));
            r && !report_error_)
          report_error_ = r;
        return err::kNone;
      }
      std::memcpy(prev_.data(), e, es);  // the entry kept, which later equal ones are left out against
      have_prev_ = true;
    }
    return tree_.add_leaf_entry(e);
  }
  std::uint64_t dropped() const { return dropped_; }
  ErrorCode report_error() const { return report_error_; }

 private:
  KeyFile& key_;
  const KeyShape& shape_;
  TreeLoader& tree_;
  DuplicateReport& report_;
  std::array<std::uint8_t, keyfmt::kMaxEntrySize> prev_{};
  bool have_prev_ = false;
  std::uint64_t dropped_ = 0;
  ErrorCode report_error_ = err::kNone;
};

}  // namespace

std::string report_path_for(std::string_view key_path) { return with_extension(key_path, ".BLD"); }
std::string work_path_for(std::string_view key_path) { return with_extension(key_path, ".$SR"); }

DuplicateReport::DuplicateReport(rt::FileSystem& fs, std::string path) : fs_(fs), path_(std::move(path)) {}
DuplicateReport::~DuplicateReport() = default;

ErrorCode DuplicateReport::write(std::string_view text) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  rt::IoResult r = file_->write_at(at_, {p, text.size()});
  if (!r.ok()) return write_error(r.error);
  if (r.count != text.size()) return err::kDiskFull;
  at_ += text.size();
  return err::kNone;
}

ErrorCode DuplicateReport::left_out(std::string_view key_name, RecordNumber kept, RecordNumber dropped) {
  ++dropped_;
  if (failed_) return failed_;
  if (!file_) {
    const rt::DosError e = fs_.create(path_, rt::mode::kReadWrite | rt::mode::kDenyWrite, file_);
    if (e != rt::dos::kOk) {
      file_.reset();
      failed_ = write_error(e);
      return failed_;
    }
  }
  if (!any_heading_ || key_name != current_key_) {
    std::string heading;
    if (any_heading_) heading += kCrLf;
    heading += "The Following record numbers are duplicates for:";
    heading += kCrLf;
    heading += key_name;
    heading += kCrLf;
    if (ErrorCode e = write(heading)) return e;
    any_heading_ = true;
    current_key_ = std::string(key_name);
    current_kept_ = 0;
  }
  std::string lines;
  if (kept != current_kept_) {
    lines += kCrLf;
    lines += "RECORD NUMBER: " + std::to_string(kept);
    lines += kCrLf;
    current_kept_ = kept;
  }
  lines += "RECORD NUMBER: " + std::to_string(dropped);
  lines += kCrLf;
  return write(lines);
}

namespace {

// One key of a build: its run in memory, the runs it spilled to the work
// file (which the keys of one build share), and the first error met while
// gathering.
struct KeyBuild;
ErrorCode finish_gathering(KeyBuild& b, std::vector<std::uint8_t>& chunk);
ErrorCode load(KeyBuild& b, DuplicateReport& report, BuildResult* result, const BuildOptions& options);

struct KeyBuild {
  KeyBuild(KeyFile& k, WorkFile& w, std::size_t run_bytes) : key(k), work(w), run(k.shape(), run_bytes) {}
  ~KeyBuild() { wait_for_load(); wait_for_sort(); }
  KeyBuild(const KeyBuild&) = delete;
  KeyBuild& operator=(const KeyBuild&) = delete;

  // Sorts the run in memory on a thread of its own while the caller goes
  // on (nothing else touches the run until wait_for_sort). Where no memory
  // or thread can be had, the run stays unsorted and is sorted later where
  // it is needed.
  void sort_meanwhile() {
    if (run.count() < kThreadedSortMinimum) return;
    try {
      run.make_room_to_sort();
      if (spilled.empty()) {
        sorter = std::thread([this] {
          try {
            run.sort_into_entries();
          } catch (const std::bad_alloc&) {  // sorted in place; read from there
          }
        });
      } else {
        sorter = std::thread([this] { run.sort(); });
      }
    } catch (const std::bad_alloc&) {
    } catch (const std::system_error&) {
    }
  }
  void wait_for_sort() {
    if (sorter.joinable()) sorter.join();
  }

  // A key sorted in memory on a thread of its own whose file is ready,
  // with no duplicate report to write (DUP) and a file that may be written
  // from another thread, may be loaded there too while the caller loads
  // another (no hook or undo watching the writes).
  bool may_load_meanwhile() const {
    return spilled.empty() && sorter.joinable() && key.shape().dup() && key.is_open() &&
           key.file()->commits_concurrently() && !writes_watched();
  }
  // Loads the key on that thread once its sort is done; the outcome is
  // `loaded`. From here on the loader, not the caller, waits for the sort.
  bool load_meanwhile(DuplicateReport& report, BuildResult* result, const BuildOptions& options) {
    try {
      loader = std::thread([this, &report, result, &options] {
        wait_for_sort();
        try {
          std::vector<std::uint8_t> unused;  // no spilled run to go through it
          loaded = finish_gathering(*this, unused);
          if (loaded == err::kNone) loaded = load(*this, report, result, options);
        } catch (const std::bad_alloc&) {
          loaded = err::kInsufficientMemory;
        }
      });
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  }
  void wait_for_load() {
    if (loader.joinable()) loader.join();
  }

  struct Spilled {
    std::uint64_t begin;
    std::uint64_t count;
  };

  KeyFile& key;
  WorkFile& work;
  Run run;
  std::vector<Spilled> spilled;
  ErrorCode failed = err::kNone;
  std::thread sorter;
  std::thread loader;
  ErrorCode loaded = err::kNone;
};

// Sorts the run in memory and appends it to the work file.
ErrorCode spill(KeyBuild& b, std::vector<std::uint8_t>& chunk) {
  if (ErrorCode e = b.work.open()) return e;
  b.run.sort();
  const KeyBuild::Spilled sp{b.work.size(), b.run.count()};
  chunk.clear();
  for (std::size_t i = 0; i < b.run.count(); ++i) {
    auto r = b.run.sorted(i);
    chunk.insert(chunk.end(), r.begin(), r.end());
    if (chunk.size() >= kSpillChunk) {
      if (ErrorCode e = b.work.append(chunk)) return e;
      chunk.clear();
    }
  }
  if (!chunk.empty())
    if (ErrorCode e = b.work.append(chunk)) return e;
  b.spilled.push_back(sp);
  b.run.clear();
  return err::kNone;
}

// Puts what was gathered for the key in order: sorted in memory, or the
// last run spilled after the others. Touches no key file.
ErrorCode finish_gathering(KeyBuild& b, std::vector<std::uint8_t>& chunk) {
  if (b.spilled.empty()) {
    if (b.run.entries() == nullptr && !b.run.sorted()) {
      try {
        b.run.sort_into_entries();
      } catch (const std::bad_alloc&) {  // sorted in place, read from there
        b.run.sort();
      }
    }
    return err::kNone;
  }
  if (!b.run.empty())
    if (ErrorCode e = spill(b, chunk)) return e;
  b.run.release();
  std::vector<std::uint8_t>().swap(chunk);
  return err::kNone;
}

// Loads the tree from the entries finish_gathering put in order.
ErrorCode load(KeyBuild& b, DuplicateReport& report, BuildResult* result, const BuildOptions& options) {
  KeyFile& key = b.key;
  TreeLoader tree(key);
  Sink sink(key, tree, report);
  std::array<std::uint8_t, keyfmt::kMaxEntrySize> entry;
  if (b.spilled.empty()) {
    if (b.run.entries() != nullptr) {
      const std::size_t es = key.shape().entry_size();
      for (std::size_t i = 0; i < b.run.count(); ++i)
        if (ErrorCode e = sink.take(b.run.entries() + i * es)) return e;
    } else {
      for (std::size_t i = 0; i < b.run.count(); ++i) {
        b.run.entry_of(b.run.sorted(i).data(), entry.data());
        if (ErrorCode e = sink.take(entry.data())) return e;
      }
    }
    b.run.release();
  } else {
    const std::size_t stride = b.run.stride();
    const std::size_t sort_len = b.run.sort_length();
    const std::size_t per_run = std::max(kMinMergeBuffer, options.merge_bytes / b.spilled.size());
    std::vector<RunReader> readers;
    readers.reserve(b.spilled.size());
    for (const KeyBuild::Spilled& sp : b.spilled) readers.emplace_back(b.work, sp.begin, sp.count, stride, per_run);
    auto later = [&](std::size_t x, std::size_t y) {
      return std::memcmp(readers[x].current().data(), readers[y].current().data(), sort_len) > 0;
    };
    std::priority_queue<std::size_t, std::vector<std::size_t>, decltype(later)> heap(later);
    for (std::size_t i = 0; i < readers.size(); ++i) {
      bool more = false;
      if (ErrorCode e = readers[i].advance(more)) return e;
      if (more) heap.push(i);
    }
    while (!heap.empty()) {
      const std::size_t i = heap.top();
      heap.pop();
      b.run.entry_of(readers[i].current().data(), entry.data());
      if (ErrorCode e = sink.take(entry.data())) return e;
      bool more = false;
      if (ErrorCode e = readers[i].advance(more)) return e;
      if (more) heap.push(i);
    }
  }
  if (ErrorCode e = tree.finish()) return e;
  if (tree.entries() > 0) {
    if (ErrorCode e = key.replace_header(tree.header())) return e;
  }
  // A file written over where it lay may hold old pages past the new ones.
  if (ErrorCode e = key.cut_to_pages()) return e;
  if (result) {
    result->entries = tree.entries();
    result->dropped = sink.dropped();
    result->runs = b.spilled.empty() ? 1 : b.spilled.size();
  }
  return sink.report_error();
}

}  // namespace

ErrorCode build_key(KeyFile& key, const RecordScan& scan, rt::FileSystem& fs, DuplicateReport& report,
                    BuildResult* result, const BuildOptions& options) {
  KeyFile* keys[] = {&key};
  return build_keys(keys, scan, fs, report, nullptr, result, options);
}

ErrorCode build_keys(std::span<KeyFile* const> keys, const RecordScan& scan, rt::FileSystem& fs,
                     DuplicateReport& report, const PrepareKey& prepare, BuildResult* results,
                     const BuildOptions& options) {
  if (keys.empty()) return err::kNone;
  // A key that prepare made is empty already (a key file is created empty).
  auto ready = [&](std::size_t i) -> ErrorCode {
    if (prepare)
      if (ErrorCode e = prepare(i)) return e;
    if (!keys[i]->is_open()) return err::kFileNotOpen;
    return prepare ? err::kNone : keys[i]->make_empty();
  };
  if (!prepare)
    for (KeyFile* k : keys)
      if (!k->is_open()) return err::kFileNotOpen;

  // One work file for the runs of every key, next to the first key's file
  // (the others may not be made yet); removed when the build ends.
  WorkFile work(fs, options.work_path.empty() ? work_path_for(keys[0]->path()) : options.work_path);
  // The memory of one run is shared by the keys gathered together.
  const std::size_t run_bytes = std::max<std::size_t>(1, options.run_bytes / keys.size());
  std::vector<std::unique_ptr<KeyBuild>> builds;
  builds.reserve(keys.size());
  for (KeyFile* k : keys) builds.push_back(std::make_unique<KeyBuild>(*k, work, run_bytes));
  std::vector<std::uint8_t> chunk;

  const ErrorCode scanned = scan([&](std::span<const std::uint8_t> image, RecordNumber number) -> ErrorCode {
    for (std::size_t i = 0; i < builds.size(); ++i) {
      KeyBuild& b = *builds[i];
      if (b.failed || b.key.shape().leaves_out(image)) continue;
      b.run.add(image, number);
      if (b.run.full()) {
        b.failed = spill(b, chunk);
        // The first key's failure ends the build, as it would alone; a later
        // key's once the records are read.
        if (b.failed && i == 0) return b.failed;
      }
    }
    return err::kNone;
  });
  if (scanned) return scanned;

  // The keys after the first are sorted on threads of their own while the
  // first is sorted here. Then every file is made ready, in key order, and
  // the keys are loaded: those that may (KeyBuild::may_load_meanwhile) on
  // their threads, the others here, in key order.
  for (std::size_t i = 1; i < builds.size(); ++i)
    if (!builds[i]->failed) builds[i]->sort_meanwhile();
  for (const auto& b : builds)
    if (b->failed) return b->failed;
  if (ErrorCode e = finish_gathering(*builds[0], chunk)) return e;
  for (std::size_t i = 0; i < builds.size(); ++i)
    if (ErrorCode e = ready(i)) return e;
  std::vector<bool> meanwhile(builds.size(), false);
  for (std::size_t i = 1; i < builds.size(); ++i)
    if (builds[i]->may_load_meanwhile())
      meanwhile[i] = builds[i]->load_meanwhile(report, results ? &results[i] : nullptr, options);
  std::vector<ErrorCode> outcome(builds.size(), err::kNone);
  for (std::size_t i = 0; i < builds.size(); ++i) {
    if (meanwhile[i]) continue;
    KeyBuild& b = *builds[i];
    b.wait_for_sort();
    if (i > 0) outcome[i] = finish_gathering(b, chunk);
    if (outcome[i] == err::kNone) outcome[i] = load(b, report, results ? &results[i] : nullptr, options);
    if (outcome[i] != err::kNone) break;
  }
  // The first failure in key order is the build's.
  for (std::size_t i = 0; i < builds.size(); ++i) {
    builds[i]->wait_for_load();
    if (meanwhile[i]) outcome[i] = builds[i]->loaded;
  }
  for (ErrorCode e : outcome)
    if (e != err::kNone) return e;
  return err::kNone;
}

}  // namespace vtl::store
