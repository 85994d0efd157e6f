// The state the store keeps for a file while it is open. The operations
// that work on it are declared in store/ops/operations.h.
//
// OPEN creates an OpenFileState and hangs it on the declaration
// (FileDeclaration::open_state), with one OpenKeyState per declared key
// (KeyDeclaration::state); CLOSE frees them. Nothing here is used outside
// the store: the program goes through store/driver.h.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/fs/commit_crew.h"
#include "runtime/fs/file_services.h"
#include "store/data/data_file.h"
#include "store/declarations.h"
#include "store/driver.h"
#include "store/errors.h"
#include "store/keys/key_file.h"
#include "store/data/memo_file.h"
#include "store/data/slot_cache.h"
#include "store/share/read_batch.h"

namespace vtl::store {

struct OpenKeyState {
  explicit OpenKeyState(KeyShape shape) : file(std::move(shape)) {}

  KeyFile file;                 // not open: an index not opened yet, or one that failed
  std::size_t position = 0;     // index into FileDeclaration::keys
  unsigned number = 0;          // 1-based in declaration order (the .Knn / .Inn digits)
  bool index = false;           // declared INDEX
  bool runtime_fields = false;  // an INDEX whose fields come from BUILD of a field list
  std::string temp_path;        // its temporary file, removed at CLOSE
  // The current record's entry in this key, built whenever a record is
  // written, and for a record read as soon as an operation may need it
  // (OpenFileState::entries_pending); has_entry is false without a current
  // record and for a record an OPT key leaves out.
  KeyEntry entry;
  bool has_entry = false;
};

// Which order a sequence follows.
enum class Order : std::uint8_t { None, Record, Key };

struct Sequence {
  // The SET form given and not yet acted on by a NEXT or PREVIOUS, or 0.
  std::uint8_t pending = 0;
  Order order = Order::None;
  OpenKeyState* key = nullptr;  // the key of positioning and of key order
  KeyEntry entry;               // the SET's key value (and record number)
  std::int64_t number = 0;      // record number or ordinal given to the SET
  // Record order: the position reached (the record last read by NEXT or
  // PREVIOUS). Key order: the cursor in the followed key.
  RecordNumber record = 0;
  KeyCursor cursor;
  // The sequence ran past the last (before the first) record or entry; the
  // position stays on the record or entry it left from.
  bool past_end = false;
  bool before_start = false;
  // The data header's change stamp when the key position was taken (shared
  // files re-search when it differs).
  std::uint32_t seen_time = 0;
  std::uint32_t seen_date = 0;
};

struct OpenFileState {
  FileDeclaration* decl = nullptr;
  std::string path;  // the data file's full path
  std::uint8_t mode = 0;
  std::unique_ptr<rt::File> data;
  DataFileHeader header;
  // The header's bytes as the data file holds them (read or written last):
  // the operation undo's before-image of a header write. Empty when unknown.
  std::optional<DataFileHeader::Bytes> header_on_disk;

  bool read_only = false;
  bool shared = false;
  bool reclaim = false;             // reuse deleted records
  bool commit_each_write = true;    // off after STREAM
  bool keys_marked = false;         // this file set the stale-keys marker (store/keys/key_marker.h)
  bool keys_await_build = false;    // an APPEND left the keys to BUILD
  // A durable record write (commits after every write) syncs the data file
  // alone: its key pages are written but their sync waits, under the
  // stale-keys marker, for FLUSH, CLOSE, LOGOUT, the program's end or a
  // short idle time (ops::settle_lagging_keys). keys_lag says that this
  // file's key files hold such writes; lag_since is the first of them.
  bool keys_lag = false;
  std::chrono::steady_clock::time_point lag_since;
  // ADDs of a STREAM that began on a file without records, whose keys all
  // take duplicates, are written as APPENDs, and one BUILD makes the keys
  // before anything else reads or changes them (ops::build_deferred_keys).
  bool stream_began_empty = false;
  bool keys_deferred = false;
  bool locked = false;              // this station holds the file lock
  bool header_locked = false;       // the header lock (byte 0) is held now
  bool in_transaction = false;
  bool streamed_before_transaction = false;  // STREAM was on at LOGOUT
  bool hold_armed = false;
  bool holding = false;             // this station holds the current record
  std::int32_t hold_limit = -1;     // tenths of a second, -1 no limit

  bool current_valid = false;
  RecordNumber current = 0;
  RecordHeader current_header;

  bool eof = true;
  bool bof = true;
  Sequence seq;

  MemoFile memo;
  std::vector<std::unique_ptr<OpenKeyState>> keys;  // parallel to decl->keys
  std::vector<std::uint8_t> slot_buffer;             // one slot, for reads
  // The entries of the record last read are built from the image as it was
  // read (read_image) when the first operation that may use them comes
  // (ops::before_operation); until then entries_pending is true and the
  // keys' entry and has_entry are not yet those of the current record.
  std::vector<std::uint8_t> read_image;
  bool entries_pending = false;
  SlotCache slot_cache;  // read-ahead of NEXT and PREVIOUS
  std::vector<RecordNumber> window_records;  // the list a slot window is filled from
  ReadBatch batch;  // a shared scan's batch (store/share/read_batch.h)
  rt::CommitCrew commit_crew;  // commits the data and key files side by side

  MemoDeclaration* memo_decl() { return decl->memo(); }
  std::span<std::uint8_t> record() { return decl->record.first(decl->record_length); }
  OpenKeyState* key_state(const KeyDeclaration& k);
};

// The state of an open file, or nullptr.
inline OpenFileState* state_of(FileDeclaration& f) { return f.open_state; }

}  // namespace vtl::store
