#include "store/key_build.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <queue>
#include <vector>

namespace vtl::store {

namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::size_t kMinMergeBuffer = 4096;
constexpr std::size_t kSpillChunk = std::size_t{1} << 20;

std::string with_extension(std::string_view path, std::string_view ext) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::size_t dot = path.find_last_of('.');
  const bool has_ext = dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash);
  std::string out(has_ext ? path.substr(0, dot) : path);
  out += ext;
  return out;
}

ErrorCode dos_read_error(rt::DosError e) { return static_cast<ErrorCode>(e); }

// Builds the tree bottom-up while the sorted entries stream in: one open
// page per level; a page that is full (or the last of its level) passes its
// separator to the level above, which tells it its parent, and is written.
class TreeLoader {
 public:
  explicit TreeLoader(KeyFile& key)
      : key_(key), es_(key.shape().entry_size()), cap_(key.shape().capacity()) {}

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
        if (ErrorCode e = key_.write_page(top.number, top.page)) return e;
        h.root = top.number;
        h.levels = static_cast<std::uint16_t>(l + 1);
        break;
      }
      if (ErrorCode e = close_page(l)) return e;
    }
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
    return key_.write_page(lv.number, lv.page);
  }

  KeyFile& key_;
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
    if (r.count != bytes.size()) return err::kAccessDenied;
    size_ += bytes.size();
    return err::kNone;
  }
  ErrorCode read(std::uint64_t at, std::span<std::uint8_t> out) {
    rt::IoResult r = file_->read_at(at, out);
    if (!r.ok()) return dos_read_error(r.error);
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
class Run {
 public:
  Run(const KeyShape& shape, std::size_t limit) : shape_(shape), es_(shape.entry_size()) {
    capacity_ = std::max<std::size_t>(1, limit / es_);
  }
  bool full() const { return count() >= capacity_; }
  bool empty() const { return bytes_.empty(); }
  std::size_t count() const { return bytes_.size() / es_; }
  void add(const KeyEntry& e) { bytes_.insert(bytes_.end(), e.bytes().begin(), e.bytes().end()); }
  void sort() {
    order_.resize(count());
    std::iota(order_.begin(), order_.end(), 0u);
    std::sort(order_.begin(), order_.end(), [&](std::uint32_t a, std::uint32_t b) {
      return shape_.compare_entries(entry(a), entry(b)) < 0;
    });
  }
  std::span<const std::uint8_t> sorted(std::size_t i) const { return entry(order_[i]); }
  void clear() {
    bytes_.clear();
    order_.clear();
  }

 private:
  std::span<const std::uint8_t> entry(std::size_t i) const { return {bytes_.data() + i * es_, es_}; }

  const KeyShape& shape_;
  std::size_t es_;
  std::size_t capacity_;
  std::vector<std::uint8_t> bytes_;
  std::vector<std::uint32_t> order_;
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
  if (r.count != text.size()) return err::kAccessDenied;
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

ErrorCode build_key(KeyFile& key, const RecordScan& scan, rt::FileSystem& fs, DuplicateReport& report,
                    BuildResult* result, const BuildOptions& options) {
  if (!key.is_open()) return err::kFileNotOpen;
  if (ErrorCode e = key.make_empty()) return e;
  const KeyShape& shape = key.shape();
  const std::size_t es = shape.entry_size();

  WorkFile work(fs, work_path_for(key.path()));
  Run run(shape, options.run_bytes);
  struct Spilled {
    std::uint64_t begin;
    std::uint64_t count;
  };
  std::vector<Spilled> spilled;
  std::vector<std::uint8_t> chunk;

  auto spill = [&]() -> ErrorCode {
    if (ErrorCode e = work.open()) return e;
    run.sort();
    const Spilled s{work.size(), run.count()};
    chunk.clear();
    for (std::size_t i = 0; i < run.count(); ++i) {
      auto b = run.sorted(i);
      chunk.insert(chunk.end(), b.begin(), b.end());
      if (chunk.size() >= kSpillChunk) {
        if (ErrorCode e = work.append(chunk)) return e;
        chunk.clear();
      }
    }
    if (!chunk.empty())
      if (ErrorCode e = work.append(chunk)) return e;
    spilled.push_back(s);
    run.clear();
    return err::kNone;
  };

  const ErrorCode scanned = scan([&](std::span<const std::uint8_t> image, RecordNumber number) -> ErrorCode {
    if (shape.leaves_out(image)) return err::kNone;
    run.add(shape.build_entry(image, number));
    if (run.full()) return spill();
    return err::kNone;
  });
  if (scanned) return scanned;

  TreeLoader tree(key);
  Sink sink(key, tree, report);
  if (spilled.empty()) {
    run.sort();
    for (std::size_t i = 0; i < run.count(); ++i)
      if (ErrorCode e = sink.take(run.sorted(i))) return e;
  } else {
    if (!run.empty())
      if (ErrorCode e = spill()) return e;
    std::vector<std::uint8_t>().swap(chunk);
    const std::size_t per_run = std::max(kMinMergeBuffer, options.merge_bytes / spilled.size());
    std::vector<RunReader> readers;
    readers.reserve(spilled.size());
    for (const Spilled& s : spilled) readers.emplace_back(work, s.begin, s.count, es, per_run);
    auto later = [&](std::size_t a, std::size_t b) {
      return shape.compare_entries(readers[a].current(), readers[b].current()) > 0;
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
      if (ErrorCode e = sink.take(readers[i].current())) return e;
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
    result->runs = spilled.empty() ? 1 : spilled.size();
  }
  return sink.report_error();
}

}  // namespace vtl::store
