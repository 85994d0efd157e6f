#include "store/key_build.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <queue>
#include <vector>

#include "store/write_routine.h"

namespace vtl::store {

namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::size_t kMinMergeBuffer = 4096;
constexpr std::size_t kSpillChunk = std::size_t{1} << 20;
// Pages the tree loader collects before writing them out, in runs of
// consecutive pages, one write each.
constexpr std::size_t kWriteBatchPages = 128;

std::string with_extension(std::string_view path, std::string_view ext) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::size_t dot = path.find_last_of('.');
  const bool has_ext = dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash);
  std::string out(has_ext ? path.substr(0, dot) : path);
  out += ext;
  return out;
}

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
    std::sort(pending_.begin(), pending_.end(),
              [](const Pending& a, const Pending& b) { return a.page < b.page; });
    for (std::size_t i = 0; i < pending_.size();) {
      std::size_t j = i + 1;
      while (j < pending_.size() && pending_[j].page == pending_[j - 1].page + 1) ++j;
      staging_.resize((j - i) * keyfmt::kPageSize);
      for (std::size_t k = i; k < j; ++k)
        std::memcpy(staging_.data() + (k - i) * keyfmt::kPageSize, pending_[k].page_bytes.bytes().data(),
                    keyfmt::kPageSize);
      if (ErrorCode e = write_at(*key_.file(), std::uint64_t{pending_[i].page} * keyfmt::kPageSize, staging_))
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
  std::vector<std::uint8_t> staging_;
};

// Builds the tree bottom-up while the sorted entries stream in: one open
// page per level; a page that is full (or the last of its level) passes its
// separator to the level above, which tells it its parent, and is written.
class TreeLoader {
 public:
  explicit TreeLoader(KeyFile& key)
      : key_(key), writer_(key), es_(key.shape().entry_size()), cap_(key.shape().capacity()) {}

  ErrorCode add_leaf_entry(const KeyEntry& e) {
    if (entries_ == 0) first_record_ = e.record();
    last_record_ = e.record();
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

  // Puts e on the open page of level l, opening a new page when it is full;
  // receiving tells which page holds it.
  ErrorCode add(std::size_t l, const KeyEntry& e, PageNumber& receiving) {
    if (l >= levels_.size()) levels_.resize(l + 1);
    if (!levels_[l].open) {
      Level& lv = levels_[l];
      lv.number = allocate();
      lv.page.clear();
      lv.open = true;
      lv.pages = 1;
    } else if (levels_[l].page.count() == cap_) {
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
    std::memcpy(lv.page.slot(lv.page.count(), es_).data(), e.bytes().data(), es_);
    lv.page.set_count(static_cast<std::uint8_t>(lv.page.count() + 1));
    receiving = lv.number;
    return err::kNone;
  }

  // The open page of level l is complete: its separator goes up, then it is
  // written with its parent.
  ErrorCode close_page(std::size_t l) {
    KeyEntry sep(levels_[l].page.slot(levels_[l].page.count() - 1, es_));
    sep.set_record(levels_[l].number);
    PageNumber parent = 0;
    if (ErrorCode r = add(l + 1, sep, parent)) return r;
    Level& lv = levels_[l];
    lv.page.set_parent(parent);
    return writer_.put(lv.number, lv.page);
  }

  KeyFile& key_;
  PageWriter writer_;
  std::size_t es_;
  std::size_t cap_;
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
// undone); otherwise the entry is rebuilt from the sort record. Sorting
// orders 16-byte handles (the first 8 bytes of the sort record as a number,
// and the entry's index), going to the sort records only for handles with
// equal first bytes.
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

  void add(std::span<const std::uint8_t> record, RecordNumber number) {
    // The whole run's memory at once (growing by doubling would briefly
    // hold half as much again), left uninitialised: the system gives it
    // pages only as the entries fill it.
    if (!bytes_) bytes_.reset(new std::uint8_t[capacity_ * stride_]);
    std::uint8_t* at = bytes_.get() + count_ * stride_;
    std::span<std::uint8_t> value(scratch_.data() + keyfmt::kEntryNumberSize, shape_.key_length());
    shape_.encode_value(record, value);
    shape_.weigh_value(value, {at, shape_.key_length()});
    store_be32(at + shape_.key_length(), number);
    if (weighted_) {
      codec::store_u32(scratch_, 0, number);
      std::memcpy(at + sort_len_, scratch_.data(), es_);
    }
    ++count_;
  }

  void sort() {
    order_.resize(count_);
    for (std::size_t i = 0; i < count_; ++i) order_[i] = Handle{prefix(record(i)), static_cast<std::uint32_t>(i)};
    std::sort(order_.begin(), order_.end(), [&](const Handle& a, const Handle& b) {
      if (a.prefix != b.prefix) return a.prefix < b.prefix;
      return less_after_prefix(record(a.index), record(b.index));
    });
  }
  // The i-th stored record (sort record, and the entry under weights) in
  // sorted order.
  std::span<const std::uint8_t> sorted(std::size_t i) const { return {record(order_[i].index), stride_}; }

  // The entry of a stored record.
  std::span<const std::uint8_t> entry_of(std::span<const std::uint8_t> stored, KeyEntry& out) const {
    out.resize(es_);
    if (weighted_) {
      std::memcpy(out.bytes().data(), stored.data() + sort_len_, es_);
    } else {
      out.set_record(load_be32(stored.data() + shape_.key_length()));
      std::memcpy(out.value().data(), stored.data(), shape_.key_length());
    }
    return out.bytes();
  }

  void clear() { count_ = 0; }
  void release() {
    bytes_.reset();
    std::vector<Handle>().swap(order_);
    count_ = 0;
  }

 private:
  struct Handle {
    std::uint64_t prefix;
    std::uint32_t index;
  };

  static void store_be32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 3; i >= 0; --i, v >>= 8) p[i] = static_cast<std::uint8_t>(v);
  }
  static std::uint32_t load_be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
  }
  static std::uint64_t load_be64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    return v;
  }
  // Sort records a and b of equal first 8 bytes: a before b. Compared 8
  // bytes at a time, as numbers, which is memcmp's order.
  bool less_after_prefix(const std::uint8_t* a, const std::uint8_t* b) const {
    std::size_t i = 8;
    for (; i + 8 <= sort_len_; i += 8) {
      const std::uint64_t x = load_be64(a + i), y = load_be64(b + i);
      if (x != y) return x < y;
    }
    return i < sort_len_ && std::memcmp(a + i, b + i, sort_len_ - i) < 0;
  }
  std::uint64_t prefix(const std::uint8_t* r) const {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < 8; ++i) v = (v << 8) | (i < sort_len_ ? r[i] : 0);
    return v;
  }
  const std::uint8_t* record(std::size_t i) const { return bytes_.get() + i * stride_; }

  const KeyShape& shape_;
  std::size_t es_;
  std::size_t sort_len_;
  bool weighted_;
  std::size_t stride_;
  std::size_t capacity_;
  std::size_t count_ = 0;
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::vector<Handle> order_;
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

  ErrorCode take(std::span<const std::uint8_t> bytes) {
    KeyEntry e(bytes);
    if (have_prev_ && !shape_.dup() && shape_.compare_values(prev_.value(), e.value()) == 0) {
      ++dropped_;
      // A report that cannot be written does not stop the key from being
      // built; its error is returned once the key is complete.
      if (ErrorCode r = report_.left_out(key_.path(), prev_.record(), e.record()); r && !report_error_)
        report_error_ = r;
      return err::kNone;
    }
    prev_ = e;
    have_prev_ = true;
    return tree_.add_leaf_entry(e);
  }
  std::uint64_t dropped() const { return dropped_; }
  ErrorCode report_error() const { return report_error_; }

 private:
  KeyFile& key_;
  const KeyShape& shape_;
  TreeLoader& tree_;
  DuplicateReport& report_;
  KeyEntry prev_;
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
struct KeyBuild {
  KeyBuild(KeyFile& k, WorkFile& w, std::size_t run_bytes) : key(k), work(w), run(k.shape(), run_bytes) {}

  struct Spilled {
    std::uint64_t begin;
    std::uint64_t count;
  };

  KeyFile& key;
  WorkFile& work;
  Run run;
  std::vector<Spilled> spilled;
  ErrorCode failed = err::kNone;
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

// Sorts what was gathered for the key and loads the tree from it.
ErrorCode load(KeyBuild& b, DuplicateReport& report, std::vector<std::uint8_t>& chunk,
               BuildResult* result, const BuildOptions& options) {
  KeyFile& key = b.key;
  TreeLoader tree(key);
  Sink sink(key, tree, report);
  KeyEntry entry;
  if (b.spilled.empty()) {
    b.run.sort();
    for (std::size_t i = 0; i < b.run.count(); ++i)
      if (ErrorCode e = sink.take(b.run.entry_of(b.run.sorted(i), entry))) return e;
    b.run.release();
  } else {
    if (!b.run.empty())
      if (ErrorCode e = spill(b, chunk)) return e;
    b.run.release();
    std::vector<std::uint8_t>().swap(chunk);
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
      if (ErrorCode e = sink.take(b.run.entry_of(readers[i].current(), entry))) return e;
      bool more = false;
      if (ErrorCode e = readers[i].advance(more)) return e;
      if (more) heap.push(i);
    }
  }
  if (ErrorCode e = tree.finish()) return e;
  if (tree.entries() > 0) {
    if (ErrorCode e = key.replace_header(tree.header())) return e;
  }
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
  if (ErrorCode e = ready(0)) return e;

  // One work file for the runs of every key, next to the first key's file
  // (the others may not be made yet); removed when the build ends.
  WorkFile work(fs, work_path_for(keys[0]->path()));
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
        // key's is returned when its turn comes.
        if (b.failed && i == 0) return b.failed;
      }
    }
    return err::kNone;
  });
  if (scanned) return scanned;

  for (std::size_t i = 0; i < builds.size(); ++i) {
    if (i > 0)
      if (ErrorCode e = ready(i)) return e;
    KeyBuild& b = *builds[i];
    if (b.failed) return b.failed;
    if (ErrorCode e = load(b, report, chunk, results ? &results[i] : nullptr, options)) return e;
    builds[i].reset();
  }
  return err::kNone;
}

}  // namespace vtl::store
