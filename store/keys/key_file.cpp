// A key file as a file: opening, creating, emptying and closing it, and its
// 35-byte header (reading, checking, writing). The pages are the pager's
// (store/keys/key_pager.cpp), the tree is store/keys/key_tree.cpp, the cursors
// store/keys/key_cursor.cpp.
#include "store/keys/key_file.h"

#include <algorithm>

namespace vtl::store {

namespace {

constexpr ErrorCode kRebuild = err::kKeyFileMustBeRebuilt;

}  // namespace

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
  // No other program may write it: its pages on the disk change only
  // through this handle, whose cache has every page it changed and not
  // written yet.
  const std::uint8_t share = mode & rt::mode::kShareMask;
  read_ahead_ = share == rt::mode::kDenyWrite || share == rt::mode::kDenyAll;
  scan_cache_ = read_ahead_ && (mode & rt::mode::kAccessMask) == rt::mode::kRead;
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

std::string KeyFile::work_path_for(std::string_view path) {
  std::string work(path);
  const auto dot = work.find_last_of('.');
  const auto slash = work.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 1 >= work.size())
    return work + ".$";
  work[dot + 1] = '$';
  return work;
}

ErrorCode KeyFile::create(rt::FileSystem& fs, std::string_view path, std::uint8_t mode) {
  return make_new(fs, path, mode, true);
}

ErrorCode KeyFile::create_over(rt::FileSystem& fs, std::string_view path, std::uint8_t mode) {
  return make_new(fs, path, mode, false);
}

// A missing key file is created under its name (a new name: never through
// a link). One that is there is replaced: the empty key file is written to
// a new work file beside it, made durable and renamed into place, so that
// no byte goes through the name to another (a hard link keeps its bytes).
// Anything at the name but a regular file (a symbolic link, a FIFO, a
// device node) is refused (5). A file another program keeps open cannot be
// replaced under it (it would go on reading the old one): it is written
// where it lies, through a handle that follows no link.
ErrorCode KeyFile::make_new(rt::FileSystem& fs, std::string_view path, std::uint8_t mode, bool cut) {
  close();
  std::unique_ptr<rt::File> f;
  auto take = [&](std::unique_ptr<rt::File> opened, bool cut_it) -> ErrorCode {
    file_ = std::move(opened);
    path_ = std::string(path);
    if (ErrorCode r = write_empty(cut_it)) {
      close();
      return r;
    }
    return err::kNone;
  };
  if (!fs.exists(path)) {
    if (const rt::DosError e = fs.create(path, mode, f); e != rt::dos::kOk) return read_error(e);
    return take(std::move(f), true);
  }
  if (!fs.is_plain_file(path)) return err::kAccessDenied;
  const std::string work = work_path_for(path);
  if (const rt::DosError e = fs.remove(work); e != rt::dos::kOk && e != rt::dos::kFileNotFound)
    return read_error(e);
  if (const rt::DosError e = fs.create(work, rt::mode::kReadWrite | rt::mode::kDenyAll, f); e != rt::dos::kOk)
    return read_error(e);
  {
    KeyFile empty(shape_);
    empty.file_ = std::move(f);
    empty.path_ = work;
    ErrorCode r = empty.write_empty(true);
    if (r == err::kNone && empty.file_->commit() != rt::dos::kOk) r = err::kAccessDenied;
    empty.file_.reset();
    if (r != err::kNone) {
      fs.remove(work);
      return r;
    }
  }
  if (fs.remove(path) != rt::dos::kOk) {
    // Held open by another program: rewritten in place.
    fs.remove(work);
    if (const rt::DosError e = fs.open(path, mode, f); e != rt::dos::kOk) return read_error(e);
    return take(std::move(f), cut);
  }
  if (const rt::DosError e = fs.rename(work, path); e != rt::dos::kOk) return read_error(e);
  if (const rt::DosError e = fs.open(path, mode, f); e != rt::dos::kOk) return read_error(e);
  file_ = std::move(f);
  path_ = std::string(path);
  if (ErrorCode r = read_header()) {
    close();
    return r;
  }
  return err::kNone;
}

ErrorCode KeyFile::cut_to_pages() {
  if (!file_) return err::kFileNotOpen;
  const std::uint64_t pages = std::uint64_t{header_.highest} + 1;
  std::uint64_t size = 0;
  if (rt::DosError e = file_->size(size); e != rt::dos::kOk) return read_error(e);
  if (size <= pages * keyfmt::kPageSize) return err::kNone;
  return cut_at(*file_, pages * keyfmt::kPageSize);
}

ErrorCode KeyFile::make_empty() { return write_empty(true); }

ErrorCode KeyFile::write_empty(bool cut) {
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
  leave_undo();
  if (ErrorCode e = write_at(*file_, 0, bytes)) return e;
  if (cut)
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
  close_unwritten();
}

void KeyFile::close_unwritten() {
  leave_undo();
  file_.reset();
  path_.clear();
  header_ = KeyHeader{};
  root_.clear();
  cache_clear();
  header_dirty_ = false;
  header_on_disk_known_ = false;
  snapshot_.reset();
  read_ahead_ = scan_cache_ = false;
  ahead_used_ = ahead_wasted_ = 0;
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
  if (h.root == 0 || h.root > keyfmt::kMaxPage) return kRebuild;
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
  if (h.highest == 0 || h.highest > keyfmt::kMaxPage || h.root > h.highest || h.last_leaf == 0 ||
      h.last_leaf > h.highest || h.free_head > h.highest || h.levels == 0 || h.levels > keyfmt::kMaxLevels)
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

ErrorCode KeyFile::replace_header(const KeyHeader& header) {
  if (!file_) return err::kFileNotOpen;
  header_ = header;
  if (ErrorCode e = write_header()) return e;
  if (ErrorCode e = flush()) return e;
  return read_header();
}

// After a failed change the header in memory may say more than the disk
// holds; it is read again so that the handle describes the file as it is.
ErrorCode KeyFile::resync(ErrorCode failure) {
  if (failure != err::kNone && file_) read_header();
  return failure;
}

}  // namespace vtl::store
