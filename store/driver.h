// The file driver entry of the data store and the typed functions the
// program calls.
//
// Every operation on a data file goes through file_driver(): an operation
// code, the file's declaration (with its record buffer) and the operation's
// arguments. The result is a 32-bit value (an error code, a count, a record
// number or a flag) or, for POSITION and NAME, a string. Every failure is also
// posted as the current error (store/errors.h), which the caller reads after
// the operation.
//
// The current error is cleared at the start of every operation except the
// queries EOF, BOF, POINTER of the file, RECORDS of the file, NAME and the
// driver option, so that a query taken after a failure leaves that failure's
// code in place. On a file that is not open every operation fails with 37
// (File Not Open) except OPEN, SHARE, CREATE, BUILD of the file or of one key,
// COPY, RENAME, REMOVE, NAME and the driver option.
//
// The typed functions below are thin wrappers over file_driver(); they are
// what the program uses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "store/declarations.h"
#include "store/errors.h"
#include "store/file_names.h"

namespace vtl::store {

// Number of a record slot, from 1; 0 means none.
using RecordNumber = std::uint32_t;

// Operation codes of the file driver entry.
enum class Op : std::uint8_t {
  Add = 0x01,
  Bof = 0x02,
  Build = 0x03,        // every key of the file
  Append = 0x04,       // ADD without key updates
  BuildIndex = 0x05,   // an index from a field list
  BuildKey = 0x06,     // one key
  Close = 0x07,
  Commit = 0x08,
  Copy = 0x09,
  Create = 0x0A,
  Delete = 0x0B,
  DuplicateAny = 0x0C,  // over all unique keys
  Empty = 0x0D,
  Eof = 0x0E,
  GetByKey = 0x0F,
  GetByRecord = 0x10,
  GetByOrdinal = 0x11,
  Hold = 0x12,
  HoldLimit = 0x13,
  Lock = 0x14,
  LockLimit = 0x15,
  Logout = 0x16,
  Name = 0x17,
  Next = 0x18,
  Open = 0x19,
  Pack = 0x1A,
  Pointer = 0x1B,
  PointerKey = 0x1C,
  Flush = 0x1D,
  Put = 0x1E,
  Previous = 0x1F,
  Records = 0x20,
  RecordsKey = 0x21,
  NoAction22 = 0x22,
  NoAction23 = 0x23,
  Release = 0x24,
  Remove = 0x25,
  Rename = 0x26,
  NoAction27 = 0x27,
  Rollback = 0x28,
  SetRecordOrder = 0x29,          // record order from the start
  SetRecordOrderByKey = 0x2A,     // by key value, then record order
  SetRecordOrderFrom = 0x2B,      // record order from a record number
  SetKeyOrder = 0x2C,             // key order from the start
  SetKeyOrderByValue = 0x2D,      // key order from the value in the buffer
  SetKeyOrderFromOrdinal = 0x2E,  // key order from an ordinal
  SetKeyOrderByEntry = 0x2F,      // key order from a value and record number
  Share = 0x30,
  Skip = 0x31,
  Unlock = 0x32,
  AddAlias = 0x33,  // as ADD
  Bytes = 0x34,
  GetByRecordAlias = 0x35,  // as GET by record number
  PutAlias36 = 0x36,        // as PUT
  PutAlias37 = 0x37,        // as PUT
  Stream = 0x38,
  DuplicateKey = 0x39,  // in one key
  NoAction3A = 0x3A,
  AppendAlias = 0x3B,  // as APPEND
  DriverOption = 0x3C,
  Position = 0x3D,
  PositionKey = 0x3E,
  ResetRecordOrder = 0x3F,
  ResetKeyOrder = 0x40,
};

// Arguments of an operation; each operation reads only the ones it names.
struct DriverArgs {
  // The key of the key forms (GET, SET, POINTER, RECORDS, POSITION, RESET,
  // DUPLICATE, BUILD of one key or of an index). For SET 0x2D the key value
  // is taken from the key's fields in the record buffer.
  KeyDeclaration* key = nullptr;
  // Access mode (OPEN, SHARE), record number (GET 0x10, SET 0x2B/0x2F),
  // ordinal (GET 0x11, SET 0x2E), wait limit in tenths of a second (HOLD
  // 0x13, LOCK 0x15), step count (SKIP). Signed so that "0 or less" forms
  // can be expressed.
  std::int64_t number = 0;
  // New name (COPY, RENAME), field list (BUILD 0x05), option (0x3C),
  // position string (RESET).
  std::string_view text;
};

struct DriverResult {
  std::uint32_t value = 0;  // error, count, record number, flag
  std::string text;         // POSITION, NAME, driver option
};

// The file driver entry.
DriverResult file_driver(Op op, FileDeclaration& file, const DriverArgs& args = {});
// The same with a raw operation code; an unknown code posts 80
// (Unsupported File Driver Function).
DriverResult file_driver(std::uint8_t op, FileDeclaration& file, const DriverArgs& args = {});

// The access mode the program opens its files with: read/write, deny write.
inline constexpr std::uint16_t kOpenReadWriteDenyWrite = 0x22;
// Read/write, deny none: a shared file.
inline constexpr std::uint16_t kOpenShared = 0x42;

// The directory the data files live in is set through set_data_directory()
// of store/file_names.h (empty, the default, is the current directory);
// files already open keep the paths they were opened with.

// --- Opening and files -----------------------------------------------------
ErrorCode open(FileDeclaration& f, std::uint16_t mode = kOpenReadWriteDenyWrite);
ErrorCode share(FileDeclaration& f, std::uint16_t mode = kOpenShared);
ErrorCode create(FileDeclaration& f);
ErrorCode close(FileDeclaration& f);
bool is_open(const FileDeclaration& f);

// --- Writing records -------------------------------------------------------
ErrorCode add(FileDeclaration& f);
ErrorCode append(FileDeclaration& f);  // no key updates; BUILD afterwards
ErrorCode put(FileDeclaration& f);
ErrorCode erase(FileDeclaration& f);  // DELETE of the current record

// --- Reading records -------------------------------------------------------
ErrorCode get(FileDeclaration& f, KeyDeclaration& key);  // by the key value in the buffer
ErrorCode get(FileDeclaration& f, RecordNumber record);
ErrorCode get_ordinal(FileDeclaration& f, KeyDeclaration& key, std::int64_t ordinal);

// The seven SET forms. They only record the sequence; the first NEXT or
// PREVIOUS positions.
ErrorCode set_record_order(FileDeclaration& f);                                // 0x29
ErrorCode set_record_order_by_key(FileDeclaration& f, KeyDeclaration& key);   // 0x2A
ErrorCode set_record_order_from(FileDeclaration& f, std::int64_t record);     // 0x2B
ErrorCode set_key_order(FileDeclaration& f, KeyDeclaration& key);             // 0x2C
ErrorCode set_key_order_by_value(FileDeclaration& f, KeyDeclaration& key);    // 0x2D
ErrorCode set_key_order_from_ordinal(FileDeclaration& f, KeyDeclaration& key,
                                     std::int64_t ordinal);                   // 0x2E
ErrorCode set_key_order_by_entry(FileDeclaration& f, KeyDeclaration& key,
                                 std::int64_t record);                        // 0x2F

ErrorCode next(FileDeclaration& f);
ErrorCode previous(FileDeclaration& f);
ErrorCode skip(FileDeclaration& f, std::int64_t count);
bool eof(FileDeclaration& f);
bool bof(FileDeclaration& f);

// --- Queries ----------------------------------------------------------------
std::uint32_t records(FileDeclaration& f);                    // live records
std::uint32_t records(FileDeclaration& f, KeyDeclaration& key);  // entries
RecordNumber pointer(FileDeclaration& f);                     // 0 without current record
std::uint32_t pointer(FileDeclaration& f, KeyDeclaration& key);  // 1-based ordinal
// 4-byte little-endian record number, empty without a current record.
std::string position(FileDeclaration& f);
// The current record's entry in the key (record number, then key value),
// empty without a current record.
std::string position(FileDeclaration& f, KeyDeclaration& key);
ErrorCode reset(FileDeclaration& f, std::string_view position);                    // 0x3F
ErrorCode reset(FileDeclaration& f, KeyDeclaration& key, std::string_view position);  // 0x40
// True when another record already holds the buffer's value in the key (a
// key without duplicates), or in any such key.
bool duplicate(FileDeclaration& f, KeyDeclaration& key);
bool duplicate_any(FileDeclaration& f);
std::string name(FileDeclaration& f);  // full path when open, else the declared name
std::uint32_t bytes(FileDeclaration& f);

// --- Maintenance -------------------------------------------------------------
ErrorCode build(FileDeclaration& f);
ErrorCode build(FileDeclaration& f, KeyDeclaration& key);
// Builds a run-time index from a list of field names ("MPF:LASTNAME,+MPF:DOB").
ErrorCode build_index(FileDeclaration& f, KeyDeclaration& index, std::string_view fields);
ErrorCode pack(FileDeclaration& f);
ErrorCode empty(FileDeclaration& f);
ErrorCode copy(FileDeclaration& f, std::string_view new_name);
ErrorCode rename(FileDeclaration& f, std::string_view new_name);
ErrorCode remove(FileDeclaration& f);
ErrorCode flush(FileDeclaration& f);   // commit after every write again, and commit now
ErrorCode stream(FileDeclaration& f);  // no commit after every write (files not shared)
// Syncs the key files that durable record writes of every open file left
// for later and removes their stale-keys markers: those idle for a second,
// or all. The program calls it while it waits for a key; FLUSH, CLOSE,
// LOGOUT and the program's end do it too. The first error is returned (the
// marker then stays, and the next call tries again).
ErrorCode settle_keys(bool idle_only = true);
// "RECOVER=n": the stale-lock recovery time, n tenths of a second.
std::string driver_option(std::string_view option);

// --- Sharing and transactions -----------------------------------------------
ErrorCode lock(FileDeclaration& f);
ErrorCode lock(FileDeclaration& f, std::uint16_t limit_tenths);
ErrorCode unlock(FileDeclaration& f);
ErrorCode hold(FileDeclaration& f);
ErrorCode hold(FileDeclaration& f, std::uint16_t limit_tenths);
ErrorCode release(FileDeclaration& f);
ErrorCode logout(FileDeclaration& f);
ErrorCode commit(FileDeclaration& f);
ErrorCode rollback(FileDeclaration& f);

}  // namespace vtl::store
