// OPEN, CREATE and CLOSE, and the reads and writes of the data file's
// header and record slots.
#include <algorithm>
#include <array>
#include <string>
#include <unordered_set>
#include <vector>

#include "runtime/clock/clock.h"
#include "runtime/program/program_control.h"
#include "store/file_names.h"
#include "store/data/held_writes.h"
#include "store/keys/key_marker.h"
#include "store/ops/operations.h"
#include "store/share/share_frame.h"
#include "store/share/transaction_log.h"
#include "store/io/write_routine.h"

namespace vtl::store {

OpenKeyState* OpenFileState::key_state(const KeyDeclaration& k) {
  for (auto& ks : keys)
    if (&decl->keys[ks->position] == &k) return ks.get();
  return nullptr;
}

namespace ops {

namespace {

// Sharing deny-none: the file is shared with other stations.
constexpr std::uint8_t kDenyNone = rt::mode::kDenyNone;

bool is_index(const KeyDeclaration& k) { return (k.attributes & keyattr::kIndex) != 0; }

std::string key_path(const std::string& data_path, const OpenKeyState& k) {
  return k.index ? index_file_name(data_path, k.number) : key_file_name(data_path, k.number);
}

ErrorCode open_file(FileDeclaration& f, std::uint16_t mode, bool with_keys);

[[noreturn]] void stop_for(ErrorCode code) { rt::fatal_error(code, message_text(code)); }

void close_all(OpenFileState& s) {
  for (auto& k : s.keys) k->file.close();
  s.memo.close();
  s.data.reset();
}

void detach(FileDeclaration& f) {
  for (KeyDeclaration& k : f.keys) k.state = nullptr;
  f.open_state = nullptr;
}

}  // namespace

rt::FileSystem& fs() { return rt::file_system(); }

namespace {
std::vector<OpenFileState*>& registry() {
  static std::vector<OpenFileState*> files;
  return files;
}
}  // namespace

const std::vector<OpenFileState*>& open_files() { return registry(); }

std::string key_path(const OpenFileState& s, const OpenKeyState& k) { return key_path(s.path, k); }

std::string data_path_or_stop(const FileDeclaration& f) {
  FileNameResult r = data_file_path(f);
  if (!r.ok()) stop_for(r.error);
  return r.path;
}

// --- header and slots ---------------------------------------------------------

ErrorCode read_header(OpenFileState& s) {
  DataFileHeader::Bytes b{};
  rt::IoResult r = s.data->read_at(0, b);
  if (!r.ok() || r.count != b.size()) return err::kInvalidDataFile;
  DataFileHeader h(b);
  if (h.signature() != datafmt::kSignature) return err::kInvalidDataFile;
  s.header = h;
  s.header_on_disk = b;
  return err::kNone;
}

ErrorCode write_header(OpenFileState& s, bool stamp) {
  if (s.read_only) return err::kNone;
  if (stamp) {
    s.header.set_change_date(static_cast<std::uint32_t>(rt::today()));
    s.header.set_change_time(static_cast<std::uint32_t>(rt::clock_time()));
  }
  s.header.set_checksum(0);
  // Another station may have written the header since it was read.
  std::span<const std::uint8_t> before;
  if (s.header_on_disk && !s.shared) before = *s.header_on_disk;
  if (ErrorCode e = write_at(*s.data, 0, s.header.bytes(), before); e != err::kNone) {
    s.header_on_disk.reset();
    return e;
  }
  s.header_on_disk = s.header.bytes();
  return err::kNone;
}

ErrorCode commit_files_together(OpenFileState& s, std::span<rt::File* const> files) {
  const rt::DosError e = s.commit_crew.commit(files);
  return e == rt::dos::kOk ? err::kNone : write_error(e);
}

ErrorCode stream(OpenFileState& s) {
  if (s.shared) return err::kNone;
  s.commit_each_write = false;
  s.stream_began_empty = s.header.slot_count() == 0;
  hold_data_writes(s, true);
  s.memo.set_commit_after_write(false);
  for (auto& key : s.keys) key->file.set_commit_after_write(false);
  return err::kNone;
}

// Everything held is written first (the data file's header and tail, the
// key files' pages and headers), then the data and key files are committed
// together: while the stale-keys marker stands no order between them is
// needed, and it goes only once all of them are on the disk.
ErrorCode flush(OpenFileState& s) {
  s.commit_each_write = true;
  hold_data_writes(s, false);
  ErrorCode first = err::kNone;
  std::vector<rt::File*> files;
  auto note = [&](ErrorCode e) {
    if (e != err::kNone && first == err::kNone) first = e;
    return e == err::kNone;
  };
  note(write_held_records(s));
  // Key pages never go out ahead of the records they name: while the data
  // file cannot take its held records (a full disk) the key files stay as
  // the disk has them, behind it, and the marker says so.
  const bool data_written = first == err::kNone;
  if (data_written) files.push_back(s.data.get());
  if (s.memo.is_open()) {
    s.memo.set_commit_after_write(true);
    note(s.memo.commit());
  }
  for (auto& key : s.keys) {
    if (!key->file.is_open()) continue;
    key->file.set_commit_after_write(true);
    if (data_written && note(key->file.flush())) files.push_back(key->file.file());
  }
  note(commit_files_together(s, files));
  if (first == err::kNone) first = clear_keys_behind(s);
  return first;
}

void hold_data_writes(OpenFileState& s, bool on) {
  if (auto* held = dynamic_cast<HeldWrites*>(s.data.get())) held->set_holding(on);
}

ErrorCode write_held_records(OpenFileState& s) {
  auto* held = dynamic_cast<HeldWrites*>(s.data.get());
  if (held == nullptr || !held->holds()) return err::kNone;
  const rt::DosError e = held->write_out();
  return e == rt::dos::kOk ? err::kNone : write_error(e);
}

ErrorCode commit_data(OpenFileState& s) {
  if (s.read_only) return err::kNone;
  // Taking part in a transaction: the sync waits for COMMIT.
  if (s.in_transaction && txlog::active()) return err::kNone;
  rt::DosError e = s.data->commit();
  return e == rt::dos::kOk ? err::kNone : write_error(e);
}

ErrorCode read_record_header(OpenFileState& s, RecordNumber n, RecordHeader& out) {
  std::array<std::uint8_t, datafmt::kRecordHeaderSize> b{};
  rt::IoResult r = s.data->read_at(s.header.slot_offset(n), b);
  if (!r.ok() || r.count != b.size()) return err::kInvalidDataFile;
  out = RecordHeader::decode(b);
  return err::kNone;
}

ErrorCode write_record_header(OpenFileState& s, RecordNumber n, const RecordHeader& h) {
  std::array<std::uint8_t, datafmt::kRecordHeaderSize> b{};
  h.encode(b);
  return write_at(*s.data, s.header.slot_offset(n), b);
}

ErrorCode write_slot(OpenFileState& s, RecordNumber n, const RecordHeader& h,
                     std::span<const std::uint8_t> image) {
  std::vector<std::uint8_t> slot(datafmt::kRecordHeaderSize + image.size());
  h.encode(slot);
  std::copy(image.begin(), image.end(), slot.begin() + datafmt::kRecordHeaderSize);
  return write_at(*s.data, s.header.slot_offset(n), slot);
}

// --- OPEN ------------------------------------------------------------------------

namespace {

// A key file left behind its data file by a stop (held pages of a STREAM
// never written, a BUILD cut short, a write stopped between the data file
// and its keys) shows in its entry count: a key that is not OPT has one
// entry per live record, an OPT key at most that many. Only checked when
// no other station may be writing, since under sharing another station's
// write may stand between its data file and its keys right now.
bool no_other_writer(const OpenFileState& s) {
  const std::uint8_t share = s.mode & rt::mode::kShareMask;
  return !s.shared && (share == rt::mode::kDenyWrite || share == rt::mode::kDenyAll);
}

// The number of different values the live records give a key (a unique
// key that is not OPT holds one entry for each), read from the slots; 0 when
// they cannot be read.
std::uint64_t distinct_values(OpenFileState& s, const KeyShape& shape) {
  constexpr std::size_t kSlotsPerRead = 256;
  const std::size_t len = s.header.slot_length();
  std::vector<std::uint8_t> buf(len * kSlotsPerRead);
  std::unordered_set<std::string> values;
  const RecordNumber count = s.header.slot_count();
  for (RecordNumber first = 1; first <= count && first != 0;) {
    const std::size_t n = std::min<std::size_t>(kSlotsPerRead, count - first + 1);
    std::span<std::uint8_t> chunk(buf.data(), n * len);
    const rt::IoResult r = s.data->read_at(s.header.slot_offset(first), chunk);
    if (!r.ok() || r.count != chunk.size()) return 0;
    for (std::size_t i = 0; i < n; ++i) {
      std::span<const std::uint8_t> slot = chunk.subspan(i * len, len);
      if (RecordHeader::decode(slot).deleted()) continue;
      const KeyEntry e = shape.build_entry(slot.subspan(datafmt::kRecordHeaderSize), 0);
      values.emplace(reinterpret_cast<const char*>(e.value().data()), e.value().size());
    }
    first += static_cast<RecordNumber>(n);
  }
  return values.size();
}

// A key that is not OPT has one entry per live record, or for a unique key
// one per value the live records give (BUILD leaves duplicates out); an OPT
// key at most one per live record. Only a unique key short of entries costs
// a read of the records, which a sound file never needs.
bool key_behind_data(OpenFileState& s, const OpenKeyState& k) {
  if (k.index || !no_other_writer(s)) return false;
  const DataFileHeader& h = s.header;
  if (h.deleted_count() > h.slot_count()) return false;  // the data header itself is damaged
  const std::uint32_t live = h.slot_count() - h.deleted_count();
  const std::uint32_t entries = k.file.entry_count();
  const KeyShape& shape = k.file.shape();
  if (entries > live) return true;
  if (shape.opt() || entries == live) return false;
  if (shape.dup()) return true;
  const std::uint64_t values = distinct_values(s, shape);
  return values != 0 && values != entries;
}

ErrorCode open_keys(OpenFileState& s) {
  if (no_other_writer(s) && key_marker_present(s.path)) return err::kKeyFileMustBeRebuilt;
  for (auto& k : s.keys) {
    if (k->index) continue;  // indexes are opened when first used
    if (ErrorCode e = k->file.open(fs(), key_path(s.path, *k), s.mode); e != err::kNone) return e;
    k->file.set_shared(s.shared);
    if (key_behind_data(s, *k)) return err::kKeyFileMustBeRebuilt;
  }
  return err::kNone;
}

// The open-key states of a declaration; a key the store cannot work with
// stops the program as the declaration check does.
void make_key_states(OpenFileState& s) {
  FileDeclaration& f = *s.decl;
  for (std::size_t i = 0; i < f.keys.size(); ++i) {
    KeyDeclaration& kd = f.keys[i];
    KeyShape shape;
    bool runtime_fields = is_index(kd) && kd.components.empty();
    if (!runtime_fields) {
      if (ErrorCode e = KeyShape::from_declaration(f, kd, shape); e != err::kNone) stop_for(e);
    }
    auto ks = std::make_unique<OpenKeyState>(std::move(shape));
    ks->position = i;
    ks->number = static_cast<unsigned>(i + 1);
    ks->index = is_index(kd);
    ks->runtime_fields = runtime_fields;
    s.keys.push_back(std::move(ks));
  }
}

}  // namespace

ErrorCode open(FileDeclaration& f, std::uint16_t mode) { return open_file(f, mode, true); }

ErrorCode open_without_keys(FileDeclaration& f, std::uint16_t mode) {
  return open_file(f, mode, false);
}

namespace {

ErrorCode open_file(FileDeclaration& f, std::uint16_t mode, bool with_keys) {
  if (f.open_state != nullptr) return err::kFileAlreadyOpen;
  if (ErrorCode e = check_declaration(f); e != err::kNone) stop_for(e);
  const std::string path = data_path_or_stop(f);

  auto s = std::make_unique<OpenFileState>();
  s->decl = &f;
  s->path = path;
  s->mode = static_cast<std::uint8_t>(mode);
  s->read_only = (mode & rt::mode::kAccessMask) == rt::mode::kRead;
  s->shared = (mode & rt::mode::kShareMask) == kDenyNone;
  s->reclaim = (f.attributes & fileattr::kReclaim) != 0 ||
               (initial_header(f).attributes() & datafmt::attr::kReclaim) != 0;
  make_key_states(*s);

  auto fail = [&](ErrorCode e) {
    close_all(*s);
    return e;
  };
  // A transaction left by a program that stopped is undone (or, past its
  // commit point, its log removed) before the file is used.
  if (ErrorCode e = txlog::recover_at_open(path); e != err::kNone) return fail(e);
  if (rt::DosError e = fs().open(path, s->mode, s->data); e != rt::dos::kOk) return fail(read_error(e));
  // A file no one else may write can hold its header and tail while
  // commits wait (store/data/held_writes.h).
  if (!s->read_only && no_other_writer(*s))
    s->data = std::make_unique<HeldWrites>(std::move(s->data), datafmt::kHeaderSize);
  if (ErrorCode e = read_header(*s); e != err::kNone) return fail(e);
  if (s->shared) {
    // Under the header lock: another station's file lock keeps OPEN out
    // (error 5) unless it is found stale.
    ErrorCode e = shared::enter(*s, LockWait::Open, 0, LockSite::ReadHeader);
    shared::release_header_lock(*s);
    if (e != err::kNone) return fail(e);
  }
  if (ErrorCode e = check_header(s->header, f); e != err::kNone) return fail(e);
  // A data offset inside the header cannot be right, and slots there would
  // overwrite it; one past the end of the file has lost its descriptors.
  std::uint64_t size = 0;
  if (rt::DosError e = s->data->size(size); e != rt::dos::kOk) return fail(read_error(e));
  if (s->header.data_offset() < datafmt::kHeaderSize || s->header.data_offset() > size)
    return fail(err::kInvalidDataFile);

  if (MemoDeclaration* m = f.memo()) {
    if (ErrorCode e = s->memo.open(fs(), with_extension(path, kMemoExtension), s->mode);
        e != err::kNone)
      return fail(e);
    s->memo.set_shared(s->shared);
    m->buffer.assign(m->length, ' ');
  }
  if (with_keys) {
    if (ErrorCode e = open_keys(*s); e != err::kNone) return fail(e);
  }

  // A lock bit on a file that is not shared can only be left over from a
  // station that stopped (DOS sharing keeps others out); it is dropped
  // rather than waited for.
  if (!s->shared) {
    s->header.set_attributes(s->header.attributes() & ~datafmt::attr::kLocked);
  }

  OpenFileState* raw = s.release();
  f.open_state = raw;
  registry().push_back(raw);
  for (auto& k : raw->keys) f.keys[k->position].state = k.get();
  return err::kNone;
}

}  // namespace

ErrorCode close(FileDeclaration& f) {
  OpenFileState* s = f.open_state;
  if (s == nullptr) return err::kFileNotOpen;
  ErrorCode first = err::kNone;
  if (s->holding) first = release_held(*s);
  if (s->locked) {
    if (ErrorCode e = unlock(*s); e != err::kNone && first == err::kNone) first = e;
  }
  // The data file's held records go out first; key pages held while
  // commits waited follow (written now, so that a failed write is reported)
  // only when the records they name are on disk: otherwise the keys stay as
  // the disk has them, behind the data file, and the marker stays.
  const ErrorCode records_written = write_held_records(*s);
  const bool data_written = records_written == err::kNone;
  if (first == err::kNone) first = records_written;
  for (auto& k : s->keys) {
    if (!k->file.is_open()) continue;
    if (!data_written) {
      k->file.close_unwritten();
      continue;
    }
    if (ErrorCode e = k->file.flush(); e != err::kNone && first == err::kNone) first = e;
  }
  // Keys that were behind their data file are in step once everything is
  // on disk; while anything failed the marker stays.
  if (s->keys_marked && first == err::kNone) first = commit_all_and_clear_marker(*s);
  std::vector<std::string> temps;
  for (auto& k : s->keys)
    if (!k->temp_path.empty()) temps.push_back(k->temp_path);
  close_all(*s);
  for (const std::string& t : temps) fs().remove(t);
  detach(f);
  std::erase(registry(), s);
  delete s;
  return first;
}

// --- CREATE ----------------------------------------------------------------------

ErrorCode create(FileDeclaration& f) {
  if ((f.attributes & fileattr::kCreate) == 0) return err::kNoCreateAttribute;
  if (f.open_state != nullptr) return err::kFileAlreadyOpen;
  if (ErrorCode e = check_declaration(f); e != err::kNone) stop_for(e);
  const std::string path = data_path_or_stop(f);
  constexpr std::uint8_t kMode = rt::mode::kReadWrite | rt::mode::kDenyNone;

  OpenFileState s;
  s.decl = &f;
  s.path = path;
  s.mode = kMode;
  make_key_states(s);
  auto fail = [&](ErrorCode e) {
    close_all(s);
    return e;
  };

  if (rt::DosError e = fs().create(path, kMode, s.data); e != rt::dos::kOk) return fail(read_error(e));
  if (f.memo() != nullptr) {
    if (ErrorCode e = s.memo.create(fs(), with_extension(path, kMemoExtension), kMode);
        e != err::kNone)
      return fail(e);
  }

  const DescriptorArea area = build_descriptor_area(f);
  s.header = initial_header(f);
  if (ErrorCode e = write_header(s, false); e != err::kNone) return fail(e);
  std::uint64_t at = datafmt::kHeaderSize;
  auto append = [&](std::span<const std::uint8_t> bytes) -> ErrorCode {
    if (bytes.empty()) return err::kNone;
    ErrorCode e = write_at(*s.data, at, bytes);
    at += bytes.size();
    return e;
  };
  if (ErrorCode e = append(area.fields); e != err::kNone) return fail(e);
  // The empty key files are made durable together (each on a thread of its
  // own where the disk allows), before the data file that names them.
  std::vector<rt::File*> key_files;
  for (std::size_t i = 0; i < area.keys.size(); ++i) {
    if (ErrorCode e = append(area.keys[i]); e != err::kNone) return fail(e);
    OpenKeyState& k = *s.keys[area.key_positions[i]];
    k.file.set_commit_after_write(false);
    if (ErrorCode e = k.file.create(fs(), key_path(path, k), kMode); e != err::kNone) return fail(e);
    key_files.push_back(k.file.file());
  }
  if (ErrorCode e = commit_files_together(s, key_files); e != err::kNone) return fail(e);
  for (auto& k : s.keys) k->file.close();
  if (ErrorCode e = append(area.pictures); e != err::kNone) return fail(e);

  s.header.set_key_count(static_cast<std::uint8_t>(area.keys.size()));
  s.header.set_picture_count(area.picture_count);
  s.header.set_array_count(0);
  s.header.set_text(datafmt::kHdrKeyPrefix, datafmt::kPrefixWidth, area.key_prefix, 0);
  s.header.set_text(datafmt::kHdrFieldPrefix, datafmt::kPrefixWidth, area.field_prefix, 0);
  s.header.set_data_offset(static_cast<std::uint32_t>(at));
  if (ErrorCode e = write_header(s, true); e != err::kNone) return fail(e);
  // A file that existed before may have been longer.
  if (ErrorCode e = cut_at(*s.data, at); e != err::kNone) return fail(e);
  if (ErrorCode e = commit_data(s); e != err::kNone) return fail(e);
  close_all(s);
  // The empty keys are in step with the empty data file, whatever an
  // earlier file of this name left.
  if (key_marker_present(path)) {
    if (rt::DosError e = fs().remove(key_marker_path(path)); e) return write_error(e);
  }
  return err::kNone;
}

// --- keys opened on first use ------------------------------------------------------

ErrorCode ensure_key_open(OpenFileState& s, OpenKeyState& k, bool create_missing) {
  if (k.file.is_open()) return err::kNone;
  if (k.runtime_fields) {
    // An index whose fields come from BUILD of a field list has no file
    // until it is built.
    return create_missing ? err::kNone : err::kFileNotFound;
  }
  std::string p = key_path(s.path, k);
  if (!fs().exists(p)) {
    if (!create_missing) return err::kFileNotFound;
    if (ErrorCode e = k.file.create(fs(), p, s.mode); e != err::kNone) return e;
  } else if (ErrorCode e = k.file.open(fs(), p, s.mode); e != err::kNone) {
    return e;
  }
  k.file.set_shared(s.shared);
  k.file.set_commit_after_write(s.commit_each_write);
  return err::kNone;
}

}  // namespace ops
}  // namespace vtl::store
