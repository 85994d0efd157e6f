// The internal operations the driver entry dispatches to, one file of
// store/ops/ per group, each working on a file's OpenFileState
// (store/ops/open_file.h). Nothing here is used outside the store: the
// program goes through store/driver.h.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/fs/file_services.h"
#include "store/declarations.h"
#include "store/driver.h"
#include "store/errors.h"
#include "store/ops/open_file.h"

namespace vtl::store {

namespace ops {

// --- Files (files.cpp) --------------------------------------------------
ErrorCode open(FileDeclaration& f, std::uint16_t mode);
// OPEN without opening the key files (BUILD of a closed file).
ErrorCode open_without_keys(FileDeclaration& f, std::uint16_t mode);
ErrorCode create(FileDeclaration& f);
ErrorCode close(FileDeclaration& f);
// The data file path of a declaration; a label that cannot give one stops
// the program (run-time error 45 or 75).
std::string data_path_or_stop(const FileDeclaration& f);
// The path of a key's file: .Knn for a key, .Inn for an index.
std::string key_path(const OpenFileState& s, const OpenKeyState& k);
// Opens the key's file when it is not open yet (indexes): the DOS error
// (2, File Not Found) when missing; `create_missing` creates it instead.
ErrorCode ensure_key_open(OpenFileState& s, OpenKeyState& k, bool create_missing);
// The file system every operation uses.
rt::FileSystem& fs();
// Every file open in the program, in the order of their OPEN (the
// transaction statements work over it).
const std::vector<OpenFileState*>& open_files();

// --- Header and slots (files.cpp) ---------------------------------------
ErrorCode read_header(OpenFileState& s);
// Writes the header (stamped with the clock when asked); read-only files
// write nothing.
ErrorCode write_header(OpenFileState& s, bool stamp);
// Commits the files at the same time, on the open file's commit crew where
// the host allows; all are done before it returns. The first error in list
// order is returned.
ErrorCode commit_files_together(OpenFileState& s, std::span<rt::File* const> files);
// FLUSH: what is held written and every file of the open file committed;
// commits after every write from then on.
ErrorCode flush(OpenFileState& s);
// STREAM: commits wait from now on until FLUSH or CLOSE, the data file's
// header and tail held in memory; nothing for a shared file.
ErrorCode stream(OpenFileState& s);
// Whether the data file's header and tail writes are held in memory (while
// commits wait; store/data/held_writes.h). Off, what is held goes out with the
// next write or commit.
void hold_data_writes(OpenFileState& s, bool on);
// Writes the data file's held header and tail now (nothing when none are
// held); a failed tail is cut back, as HeldWrites::write_out does.
ErrorCode write_held_records(OpenFileState& s);
ErrorCode commit_data(OpenFileState& s);
// The status and link of a slot: 36 for a short or failed read.
ErrorCode read_record_header(OpenFileState& s, RecordNumber n, RecordHeader& out);
ErrorCode write_record_header(OpenFileState& s, RecordNumber n, const RecordHeader& h);
// Header and record image in one write.
ErrorCode write_slot(OpenFileState& s, RecordNumber n, const RecordHeader& h,
                     std::span<const std::uint8_t> image);

// --- Reading (read.cpp) ---------------------------------------------------
enum class ReadMode : std::uint8_t { Direct, Sequential };
// The reading steps shared by GET, NEXT and PREVIOUS, for one record.
ErrorCode read_record(OpenFileState& s, RecordNumber n, ReadMode mode);
void invalidate_current(OpenFileState& s);
// Builds every key's entry of the record now in the buffer.
void build_key_entries(OpenFileState& s, RecordNumber n);
// The status and link of slot n for sequential reading: from the
// read-ahead when it serves the file, else as read_record_header.
ErrorCode read_slot_header(OpenFileState& s, RecordNumber n, RecordHeader& out);
// Whether a key-order scan of the file reads the slots of its next entries
// together (store/data/slot_window.h): a file open only for reading that no
// other program may write.
bool reads_window(const OpenFileState& s);
// Asks the processor to start loading slot n from where a scan will read
// it (the file's view or the read-ahead's memory); reads nothing from the
// file and changes nothing. For files the read-ahead serves only.
void prefetch_slot(OpenFileState& s, RecordNumber n);
// Builds the entries of the record last read when they are still pending.
void settle_entries(OpenFileState& s);
// Called by the driver entry before every operation (s: the file's state,
// nullptr when it is not open). Any operation other than the plain reads
// (GET, NEXT, PREVIOUS, SET, SKIP and the queries that read nothing from
// the keys) settles the pending entries of its file and drops the
// read-ahead of every open file, since it may write.
void before_operation(OpenFileState* s, Op op);
ErrorCode release_held(OpenFileState& s);
ErrorCode get_by_key(OpenFileState& s, OpenKeyState& k);
ErrorCode get_by_record(OpenFileState& s, std::int64_t n);
ErrorCode get_by_ordinal(OpenFileState& s, OpenKeyState& k, std::int64_t ordinal);

// --- Sequences (sequence.cpp) ---------------------------------------------
ErrorCode set(OpenFileState& s, std::uint8_t op, OpenKeyState* k, std::int64_t number,
              const KeyEntry* entry);
ErrorCode next(OpenFileState& s, bool forward);
ErrorCode skip(OpenFileState& s, std::int64_t count);
// After a DELETE of record n: the sequence flags (EOF when the sequence
// stands on the deleted record and nothing follows it, BOF when nothing
// precedes it).
void after_delete(OpenFileState& s, RecordNumber n);
std::string position(OpenFileState& s, OpenKeyState* k);
ErrorCode reset(OpenFileState& s, OpenKeyState* k, std::string_view position);
std::uint32_t pointer(OpenFileState& s, OpenKeyState& k, ErrorCode& e);

// --- Writing (write.cpp) ----------------------------------------------------
ErrorCode add(OpenFileState& s, bool update_keys);
ErrorCode put(OpenFileState& s);
ErrorCode erase(OpenFileState& s);
bool duplicate(OpenFileState& s, OpenKeyState* only, ErrorCode& e);

// --- Maintenance (maintain.cpp) ---------------------------------------------
ErrorCode build(FileDeclaration& f, KeyDeclaration* only);
// Whether an operation must find the keys of a file with keys_deferred
// built first: every one but ADD, STREAM and the queries that read nothing
// of the keys.
bool needs_deferred_keys(Op op);
// Builds the keys ADDs left to a BUILD (keys_deferred), under the marker
// that stands since the first of them, after writing the records held;
// nothing when there are none. A failure leaves the marker standing and
// the keys still to be built: the next operation that needs them tries
// again.
ErrorCode build_deferred_keys(OpenFileState& s);
ErrorCode build_index(OpenFileState& s, OpenKeyState& k, std::string_view fields);
ErrorCode pack(OpenFileState& s);
ErrorCode empty(OpenFileState& s);
ErrorCode copy_or_rename(FileDeclaration& f, std::string_view target, bool rename);
ErrorCode remove(FileDeclaration& f);

// --- Sharing and transactions (share.cpp) -----------------------------------
ErrorCode lock(OpenFileState& s, std::int32_t limit);
ErrorCode unlock(OpenFileState& s);
ErrorCode hold(OpenFileState& s, std::int32_t limit);
ErrorCode release(OpenFileState& s);
ErrorCode logout(OpenFileState& s);
ErrorCode commit(OpenFileState& s);
ErrorCode rollback(OpenFileState& s);
std::string driver_option(std::string_view option);
// The stale-lock recovery time in tenths of a second (0 = off).
std::int32_t recovery_time();

}  // namespace ops
}  // namespace vtl::store
