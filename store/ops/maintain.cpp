// BUILD (every key, one key, an index from a field list), PACK, EMPTY,
// COPY, RENAME and REMOVE.
#include <algorithm>
#include <array>
#include <vector>

#include "store/fields.h"
#include "store/file_names.h"
#include "store/keys/key_build.h"
#include "store/keys/key_marker.h"
#include "store/ops/operations.h"
#include "store/io/write_routine.h"

namespace vtl::store::ops {

namespace {

// Slots read at a time when a whole file is scanned.
constexpr std::size_t kScanSlots = 256;

// Visits every live record of the open data file in record order.
ErrorCode scan_records(OpenFileState& s, const RecordVisitor& visit) {
  const std::size_t slot_len = s.header.slot_length();
  const RecordNumber count = s.header.slot_count();
  std::vector<std::uint8_t> buf(slot_len * kScanSlots);
  for (RecordNumber first = 1; first <= count && first != 0;) {
    const std::size_t n = std::min<std::size_t>(kScanSlots, count - first + 1);
    std::span<std::uint8_t> chunk(buf.data(), n * slot_len);
    rt::IoResult r = s.data->read_at(s.header.slot_offset(first), chunk);
    if (!r.ok() || r.count != chunk.size()) return err::kInvalidDataFile;
    for (std::size_t i = 0; i < n; ++i) {
      std::span<const std::uint8_t> slot = chunk.subspan(i * slot_len, slot_len);
      if (RecordHeader::decode(slot).deleted()) continue;
      if (ErrorCode e = visit(slot.subspan(datafmt::kRecordHeaderSize),
                              static_cast<RecordNumber>(first + i));
          e != err::kNone)
        return e;
    }
    first += static_cast<RecordNumber>(n);
  }
  return err::kNone;
}

// Recreates the files of several keys and loads them from one scan of the
// records; each key's file is recreated just before it is loaded, so that
// a failure leaves the keys after it as they were. mark, when given, is
// the stale-keys marker still being committed: no key file changes before
// it is through.
ErrorCode rebuild_keys(OpenFileState& s, std::span<OpenKeyState* const> keys, DuplicateReport& report,
                       KeysBehindMark* mark = nullptr) {
  if (keys.empty()) return mark ? mark->finish() : err::kNone;
  std::vector<KeyFile*> files;
  files.reserve(keys.size());
  for (OpenKeyState* k : keys) files.push_back(&k->file);
  // The files are rewritten while the stale-keys marker stands, so none
  // needs a commit of its own on the way (the empty file, the loaded one):
  // they are committed together at the end, before the marker goes.
  auto prepare = [&](std::size_t i) -> ErrorCode {
    if (i == 0 && mark)
      if (ErrorCode e = mark->finish(); e != err::kNone) return e;
    OpenKeyState& k = *keys[i];
    k.file.close();
    k.file.set_commit_after_write(false);
    // Under the marker the old file is written over where it lies (every
    // page is written again, then it is cut to the pages the key holds):
    // the disk keeps its blocks instead of freeing and finding them again.
    const ErrorCode made = mark ? k.file.create_over(fs(), key_path(s, k), s.mode)
                                : k.file.create(fs(), key_path(s, k), s.mode);
    if (made != err::kNone) return made;
    k.file.set_shared(s.shared);
    return err::kNone;
  };
  RecordScan scan = [&s](const RecordVisitor& visit) { return scan_records(s, visit); };
  BuildOptions options;
  options.work_path = work_path_for(key_path(s, *keys[0]));
  const ErrorCode built = build_keys(files, scan, fs(), report, prepare, nullptr, options);
  for (KeyFile* f : files) f->set_commit_after_write(s.commit_each_write);
  return built;
}

// Rebuilds the declared keys (or only `target`) of the open file. The
// keys are rewritten in place: a stop half-way must be noticed, so the
// stale-keys marker stands first; its commit runs while the records are
// read and sorted. Keys a failed build left half made stay marked until a
// BUILD gets through: no FLUSH or CLOSE may take the marker away.
ErrorCode rebuild_under_marker(OpenFileState& s, OpenKeyState* target) {
  DuplicateReport report(fs(), report_path_for(key_file_name(s.path, 1)));
  std::vector<OpenKeyState*> keys;
  for (auto& k : s.keys) {
    if (target != nullptr ? k.get() != target : k->index) continue;
    keys.push_back(k.get());
  }
  // A key file's name that holds no regular file (a symbolic link, a FIFO,
  // a device node) is refused before any key file changes.
  for (OpenKeyState* k : keys)
    if (const std::string p = key_path(s, *k); fs().exists(p) && !fs().is_plain_file(p)) return err::kAccessDenied;
  KeysBehindMark mark;
  ErrorCode result = mark.start(s);
  if (result != err::kNone) return result;
  result = rebuild_keys(s, keys, report, &mark);
  // A failure before the first key file changed leaves the marker's
  // commit to be waited for here.
  if (ErrorCode e = mark.finish(); result == err::kNone) result = e;
  if (result != err::kNone && s.keys_marked) s.keys_await_build = true;
  return result;
}

ErrorCode exclusive_for_build(OpenFileState& s) {
  if (s.in_transaction) return err::kLogoutAlreadyActive;
  if (s.shared && !s.locked) return err::kExclusiveAccessRequired;
  return err::kNone;
}

// After EMPTY and PACK every key holds what the records give: a marker of
// keys behind the data file (this program's or an earlier stop's) goes.
ErrorCode keys_in_step_again(OpenFileState& s) {
  if (!s.commit_each_write || (!s.keys_marked && !key_marker_present(s.path))) return err::kNone;
  s.keys_marked = true;
  s.keys_await_build = false;
  return commit_all_and_clear_marker(s);
}

void forget_position(OpenFileState& s) {
  invalidate_current(s);
  s.seq = Sequence{};
  s.eof = s.bof = true;
}

}  // namespace

// --- BUILD ----------------------------------------------------------------------------

bool needs_deferred_keys(Op op) {
  switch (op) {
    case Op::Add: case Op::Stream: case Op::Build: case Op::Eof: case Op::Bof: case Op::Records: case Op::Pointer:
    case Op::Position: case Op::Name: case Op::Bytes: case Op::DriverOption:
      return false;
    default:
      return true;
  }
}

ErrorCode build_deferred_keys(OpenFileState& s) {
  if (!s.keys_deferred) return err::kNone;
  // The marker stands (the first ADD set it). The records held go to the
  // disk first: on a disk that fills up they are what must be kept, while
  // the keys can be built again from them. The build then puts the keys in
  // step, and FLUSH or CLOSE takes the marker away with the commit of every
  // file. After a failure the keys are still to be built, so that no
  // operation reads them short of entries: the next one tries again.
  if (ErrorCode e = write_held_records(s); e != err::kNone) return e;
  if (ErrorCode e = rebuild_under_marker(s, nullptr); e != err::kNone) return e;
  s.keys_deferred = false;
  s.keys_await_build = false;
  return err::kNone;
}

ErrorCode build(FileDeclaration& f, KeyDeclaration* only) {
  const bool was_open = f.open_state != nullptr;
  if (!was_open) {
    if (ErrorCode e = open_without_keys(f, kOpenReadWriteDenyWrite); e != err::kNone) return e;
  }
  OpenFileState& s = *f.open_state;
  ErrorCode result = exclusive_for_build(s);
  if (result == err::kNone && s.read_only) result = err::kAccessDenied;
  OpenKeyState* target = only != nullptr ? s.key_state(*only) : nullptr;
  if (result == err::kNone && only != nullptr && (target == nullptr || target->runtime_fields))
    result = err::kInvalidKeyFile;
  if (result == err::kNone) {
    const bool marked_before = s.keys_marked || key_marker_present(s.path);
    result = rebuild_under_marker(s, target);
    // A BUILD of every key is also the one that ADDs left to come.
    if (result == err::kNone && target == nullptr) s.keys_deferred = false;
    // Every key rebuilt, or one key into a file not behind before, puts an
    // end to the marker once the keys are committed: now, or under STREAM
    // at the FLUSH or CLOSE that commits the records too.
    if (result == err::kNone && target == nullptr) s.keys_await_build = false;
    if (result == err::kNone && s.commit_each_write && (target == nullptr || !marked_before)) {
      s.keys_marked = true;  // a marker left by an earlier stop goes too
      s.keys_await_build = false;
      result = commit_all_and_clear_marker(s);
    }
    // The current record's entries are the same, but the cursor's leaf is
    // gone; the key file's write count makes it search again.
  }
  if (!was_open) {
    ErrorCode e = ops::close(f);
    if (result == err::kNone) result = e;
  }
  return result;
}

ErrorCode build_index(OpenFileState& s, OpenKeyState& k, std::string_view list) {
  // Only an index takes its fields from a list; a declared key keeps its
  // own file and is rebuilt by BUILD of the key.
  if (!k.index) return err::kInvalidKeyFile;
  if (s.in_transaction) return err::kLogoutAlreadyActive;
  if (ErrorCode e = exclusive_for_build(s); e != err::kNone) return e;
  const FileDeclaration& f = *s.decl;
  std::vector<KeyComponent> comps;
  std::size_t i = 0;
  auto separator = [](char c) { return c == ',' || c == ' ' || c == '\t'; };
  while (i < list.size()) {
    while (i < list.size() && separator(list[i])) ++i;
    if (i >= list.size()) break;
    if (list[i] == '+' || list[i] == '-') ++i;  // both ascending
    std::size_t start = i;
    while (i < list.size() && !separator(list[i])) ++i;
    std::string_view name = list.substr(start, i - start);
    std::uint16_t pos = field_position(f.fields, name);
    if (name.empty() || pos == 0) return err::kInvalidIndexString;
    const FieldDescriptor& fd = f.fields[pos - 1];
    comps.push_back(KeyComponent{fd.type, fd.offset, fd.size, pos});
  }
  if (comps.empty()) return err::kInvalidIndexString;

  const KeyDeclaration& kd = f.keys[k.position];
  KeyShape shape;
  if (ErrorCode e = KeyShape::from_components(comps, kd.attributes | keyattr::kDup, shape);
      e != err::kNone)
    return e;
  // An earlier run-time build of the same index is replaced.
  k.file.close();
  if (!k.temp_path.empty()) fs().remove(k.temp_path);
  k.file = KeyFile(std::move(shape));
  k.temp_path = index_file_name(s.path, k.number);
  k.has_entry = false;
  if (ErrorCode e = k.file.create(fs(), k.temp_path, s.mode); e != err::kNone) return e;
  k.file.set_shared(s.shared);
  k.file.set_commit_after_write(s.commit_each_write);
  RecordScan scan = [&s](const RecordVisitor& visit) { return scan_records(s, visit); };
  DuplicateReport report(fs(), report_path_for(k.temp_path));
  if (ErrorCode e = build_key(k.file, scan, fs(), report); e != err::kNone) return e;
  if (s.current_valid) build_key_entries(s, s.current);
  return err::kNone;
}

// --- EMPTY ------------------------------------------------------------------------------

ErrorCode empty(OpenFileState& s) {
  if (s.shared) return err::kExclusiveAccessRequired;
  if (s.in_transaction) return err::kLogoutAlreadyActive;
  if (s.read_only) return err::kAccessDenied;
  forget_position(s);
  s.header.set_slot_count(0);
  s.header.set_deleted_count(0);
  s.header.set_free_head(0);
  s.header.set_lowest(0);
  s.header.set_highest(0);
  if (ErrorCode e = write_header(s, true); e != err::kNone) return e;
  if (ErrorCode e = cut_at(*s.data, s.header.data_offset()); e != err::kNone) return e;
  if (ErrorCode e = commit_data(s); e != err::kNone) return e;
  if (s.memo.is_open()) {
    if (ErrorCode e = s.memo.make_empty(); e != err::kNone) return e;
  }
  for (auto& k : s.keys) {
    if (k->index && !k->file.is_open()) continue;
    if (!k->file.is_open()) {
      if (ErrorCode e = k->file.create(fs(), key_path(s, *k), s.mode); e != err::kNone) return e;
    } else if (ErrorCode e = k->file.make_empty(); e != err::kNone) {
      return e;
    }
  }
  return keys_in_step_again(s);
}

// --- PACK -------------------------------------------------------------------------------

namespace {

// Copies the chain starting at link from one memo file to the end of
// another, renumbering its blocks; out_link is the chain's first block
// there. The chain is checked as it is read (57 when damaged).
ErrorCode copy_memo_chain(MemoFile& from, rt::File& to, std::uint32_t& next_block,
                          std::uint32_t link, std::uint32_t& out_link) {
  out_link = 0;
  if (link == 0) return err::kNone;
  std::vector<std::uint32_t> chain;
  if (ErrorCode e = from.chain_blocks(link, chain); e != err::kNone) return e;
  out_link = next_block;
  std::array<std::uint8_t, memofmt::kBlockSize> block{};
  for (std::size_t i = 0; i < chain.size(); ++i) {
    rt::IoResult r = from.file()->read_at(memofmt::block_offset(chain[i]), block);
    if (!r.ok() || r.count != block.size()) return err::kInvalidMemoFile;
    const std::uint32_t n = next_block++;
    codec::store_u32(block, memofmt::kBlockNext, i + 1 < chain.size() ? n + 1 : 0);
    if (ErrorCode e = write_at(to, memofmt::block_offset(n), block); e != err::kNone) return e;
  }
  return err::kNone;
}

ErrorCode commit_file(rt::File& f) {
  rt::DosError e = f.commit();
  return e == rt::dos::kOk ? err::kNone : write_error(e);
}

// Puts a work file in the place of the file it replaces.
ErrorCode replace_file(const std::string& work, const std::string& target) {
  if (rt::DosError e = fs().remove(target); e != rt::dos::kOk && e != rt::dos::kFileNotFound)
    return read_error(e);
  if (rt::DosError e = fs().rename(work, target); e != rt::dos::kOk) return read_error(e);
  return err::kNone;
}

}  // namespace

ErrorCode pack(OpenFileState& s) {
  if (s.shared) return err::kExclusiveAccessRequired;
  if (s.in_transaction) return err::kLogoutAlreadyActive;
  if (s.read_only) return err::kAccessDenied;
  forget_position(s);

  if (s.header.deleted_count() > 0) {
    const std::string data_work = with_extension(s.path, ".T00");
    const std::string memo_work = with_extension(s.path, ".M00");
    const std::string memo_path = with_extension(s.path, kMemoExtension);
    const bool has_memo = s.memo.is_open();
    constexpr std::uint8_t kWorkMode = rt::mode::kReadWrite | rt::mode::kDenyAll;

    std::unique_ptr<rt::File> dw;
    std::unique_ptr<rt::File> mw;
    if (rt::DosError e = fs().create(data_work, kWorkMode, dw); e != rt::dos::kOk) return read_error(e);
    if (has_memo) {
      if (rt::DosError e = fs().create(memo_work, kWorkMode, mw); e != rt::dos::kOk) return read_error(e);
    }
    auto fail = [&](ErrorCode e) {
      dw.reset();
      mw.reset();
      fs().remove(data_work);
      if (has_memo) fs().remove(memo_work);
      return e;
    };

    // The header and descriptor area as they are.
    std::vector<std::uint8_t> head(s.header.data_offset());
    rt::IoResult r = s.data->read_at(0, head);
    if (!r.ok() || r.count != head.size()) return fail(err::kInvalidDataFile);
    if (ErrorCode e = write_at(*dw, 0, head); e != err::kNone) return fail(e);

    std::uint32_t next_block = 1;
    RecordNumber renumbered = 0;
    DataFileHeader h = s.header;
    ErrorCode scan = scan_records(s, [&](std::span<const std::uint8_t> image, RecordNumber n) {
      RecordHeader rh;
      if (ErrorCode e = read_record_header(s, n, rh); e != err::kNone) return e;
      std::uint32_t link = 0;
      if (has_memo) {
        if (ErrorCode e = copy_memo_chain(s.memo, *mw, next_block, rh.link, link); e != err::kNone)
          return e;
      }
      ++renumbered;
      RecordHeader out{static_cast<std::uint8_t>(rh.status & ~datafmt::status::kHeld), link};
      std::vector<std::uint8_t> slot(datafmt::kRecordHeaderSize + image.size());
      out.encode(slot);
      std::copy(image.begin(), image.end(), slot.begin() + datafmt::kRecordHeaderSize);
      return write_at(*dw, h.slot_offset(renumbered), slot);
    });
    if (scan != err::kNone) return fail(scan);

    h.set_slot_count(renumbered);
    h.set_deleted_count(0);
    h.set_free_head(0);
    h.set_lowest(1);
    h.set_highest(renumbered);
    OpenFileState stamp_only;
    stamp_only.header = h;
    stamp_only.data = std::move(dw);
    if (ErrorCode e = write_header(stamp_only, true); e != err::kNone) return fail(e);
    dw = std::move(stamp_only.data);
    if (ErrorCode e = commit_file(*dw); e != err::kNone) return fail(e);
    if (has_memo) {
      std::array<std::uint8_t, memofmt::kHeaderSize> mh{};
      codec::store_u16(mh, memofmt::kHdrSignature, memofmt::kSignature);
      if (ErrorCode e = write_at(*mw, 0, mh); e != err::kNone) return fail(e);
      if (ErrorCode e = commit_file(*mw); e != err::kNone) return fail(e);
    }
    dw.reset();
    mw.reset();

    // The work files replace the data and memo files.
    s.data.reset();
    s.memo.close();
    auto reopen = [&]() -> ErrorCode {
      if (rt::DosError e = fs().open(s.path, s.mode, s.data); e != rt::dos::kOk) return read_error(e);
      if (ErrorCode e = read_header(s); e != err::kNone) return e;
      if (has_memo) {
        if (ErrorCode e = s.memo.open(fs(), memo_path, s.mode); e != err::kNone) return e;
        s.memo.set_commit_after_write(s.commit_each_write);
      }
      return err::kNone;
    };
    ErrorCode swapped = replace_file(data_work, s.path);
    if (swapped != err::kNone && fs().exists(s.path)) {
      // The old data file could not be removed: nothing has changed, the
      // work files go and the file goes on as it was.
      fail(swapped);
      if (ErrorCode e = reopen(); e != err::kNone) {
        ops::close(*s.decl);
        return e;
      }
      return swapped;
    }
    if (swapped == err::kNone && has_memo) swapped = replace_file(memo_work, memo_path);
    if (swapped == err::kNone) swapped = reopen();
    if (swapped != err::kNone) {
      // Half swapped: the records are in the work files that are left, and
      // the file is closed so that no operation works on half of it.
      ops::close(*s.decl);
      return swapped;
    }
  }

  DuplicateReport report(fs(), report_path_for(key_file_name(s.path, 1)));
  std::vector<OpenKeyState*> keys;
  for (auto& k : s.keys)
    if (!k->index) keys.push_back(k.get());
  if (ErrorCode e = rebuild_keys(s, keys, report); e != err::kNone) return e;
  return keys_in_step_again(s);
}

// --- COPY, RENAME, REMOVE ----------------------------------------------------------------

namespace {

// The target's data file path: cut to 79 characters, inside a directory
// it names, ".DAT" added when it has no extension.
std::string target_path(const FileDeclaration& f, std::string_view target) {
  if (target.size() > kMaxFileNameLength - 1) target = target.substr(0, kMaxFileNameLength - 1);
  while (!target.empty() && target.back() == ' ') target.remove_suffix(1);
  std::string path = join_directory(data_directory(), target);
  if (fs().is_directory(path)) {
    const std::string own = data_path_or_stop(f);
    return join_directory(path, rt::base_name(own));
  }
  if (rt::extension_start(path) == std::string::npos) path += kDefaultExtension;
  return path;
}

rt::DosError copy_one(const std::string& from, const std::string& to) {
  std::unique_ptr<rt::File> in;
  if (rt::DosError e = fs().open(from, rt::mode::kRead | rt::mode::kDenyWrite, in); e != rt::dos::kOk)
    return e;
  std::unique_ptr<rt::File> out;
  if (rt::DosError e = fs().create(to, rt::mode::kReadWrite | rt::mode::kDenyAll, out);
      e != rt::dos::kOk)
    return e;
  std::vector<std::uint8_t> buf(64 * 1024);
  for (std::uint64_t at = 0;;) {
    rt::IoResult r = in->read_at(at, buf);
    if (!r.ok()) return r.error;
    if (r.count == 0) break;
    rt::IoResult w = out->write_at(at, std::span<const std::uint8_t>(buf.data(), r.count));
    if (!w.ok()) return w.error;
    if (w.count != r.count) return rt::dos::kHandleDiskFull;
    at += r.count;
  }
  return out->commit();
}

// The pieces of a file on disk: data file, memo file, key files.
std::vector<std::pair<std::string, std::string>> pieces(const FileDeclaration& f,
                                                        const std::string& from,
                                                        const std::string& to) {
  std::vector<std::pair<std::string, std::string>> out{{from, to}};
  // Keys behind their data file stay marked as such under the new name.
  if (key_marker_present(from)) out.emplace_back(key_marker_path(from), key_marker_path(to));
  if (!f.memos.empty())
    out.emplace_back(with_extension(from, kMemoExtension), with_extension(to, kMemoExtension));
  for (std::size_t i = 0; i < f.keys.size(); ++i) {
    if ((f.keys[i].attributes & keyattr::kIndex) != 0) continue;
    const unsigned n = static_cast<unsigned>(i + 1);
    out.emplace_back(key_file_name(from, n), key_file_name(to, n));
  }
  return out;
}

}  // namespace

ErrorCode copy_or_rename(FileDeclaration& f, std::string_view target, bool rename) {
  if (f.open_state != nullptr) return err::kFileAlreadyOpen;
  const std::string from = data_path_or_stop(f);
  const std::string to = target_path(f, target);
  for (const auto& [src, dst] : pieces(f, from, to)) {
    rt::DosError e = rename ? fs().rename(src, dst) : copy_one(src, dst);
    if (e != rt::dos::kOk) return static_cast<ErrorCode>(err::kDosSetBase + e.number());
  }
  return err::kNone;
}

ErrorCode remove(FileDeclaration& f) {
  if (f.open_state != nullptr) return err::kFileAlreadyOpen;
  const std::string from = data_path_or_stop(f);
  ErrorCode first = err::kNone;
  bool data_file = true;
  for (const auto& [src, unused] : pieces(f, from, from)) {
    rt::DosError e = fs().remove(src);
    // A companion that is already gone is not an error; the data file is.
    if (e != rt::dos::kOk && (data_file || e != rt::dos::kFileNotFound) && first == err::kNone)
      first = read_error(e);
    data_file = false;
  }
  return first;
}

}  // namespace vtl::store::ops
