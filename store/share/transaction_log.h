// The transaction log: an undo log kept while a transaction is active, so
// that every change made to the files taking part can be undone, also
// after the program stopped in the middle.
//
// Files (all little-endian):
//
//   Transaction file, beside the data files, named kTransactionFileName.
//   It exists only while a transaction is active (or after a stop in the
//   middle of one); deleting it is the commit point. One 83-byte entry per
//   file that received a logged write, in order of first logged write:
//
//     offset size  field
//     0      word  file number, from 1
//     2      word  0 for a data file with its own log; otherwise the number
//                  of the data file in whose log this file's bytes are kept
//                  (memo and key files)
//     4      79    path, NUL-terminated, unused bytes zero
//
//   Log file, beside each data file taking part (its path with ".LOG"):
//
//     0      79    path of the transaction file, as in an entry
//     79     8     header record: LogRecord {0, 79, 0}
//     87     ...   per logged write: the saved bytes, then their LogRecord
//
//   LogRecord:
//     0      dword position of the write in the file
//     4      word  number of saved bytes just before this record (0 for a
//                  write at or beyond the end: undone by cutting the file)
//     6      word  file number of the written file (0 only in the header)
//
// A path is kept as the store names the file when it is absolute and fits
// (78 characters and the NUL); otherwise it is written relative to the
// folder of the file that holds it. It is read back as the file of that
// name in the folder of the file that holds it, whatever folder it names:
// the transaction file, the logs and the files taking part lie in one
// folder, which may have been moved or copied (or be named another way)
// since the transaction wrote them, and a recovery opens, writes and
// removes nothing outside that folder. A log's transaction file is the
// one beside it.
//
// Invariants, in the order the writes reach the disk:
//   - the transaction file exists (committed, its folder synced) before
//     any log; an entry is committed before the log it names is created;
//   - a log's header and every saved record are committed to the log
//     before the write they cover is made;
//   - COMMIT makes every file taking part durable, then deletes the
//     transaction file (the commit point), then the logs;
//   - ROLLBACK restores from the end of each log, makes the restored files
//     durable, then cuts the log to its header; only when every log is
//     undone is the transaction file deleted, then the logs.
// So a log whose transaction file is gone belongs to a committed (or fully
// undone) transaction and is only removed; a log whose transaction file
// exists and names it is rolled back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/errors.h"

namespace vtl::store {

struct OpenFileState;

namespace txlog {

inline constexpr std::string_view kTransactionFileName = "VITALOGU.TR$";
inline constexpr std::string_view kLogExtension = ".LOG";
inline constexpr std::size_t kPathBytes = 79;
inline constexpr std::size_t kEntrySize = 83;
inline constexpr std::size_t kEntryNumber = 0;
inline constexpr std::size_t kEntryDataNumber = 2;
inline constexpr std::size_t kEntryPath = 4;
inline constexpr std::size_t kRecordSize = 8;
inline constexpr std::size_t kRecordPosition = 0;
inline constexpr std::size_t kRecordLength = 4;
inline constexpr std::size_t kRecordFile = 6;
inline constexpr std::size_t kLogHeaderSize = kPathBytes + kRecordSize;
static_assert(kEntryPath + kPathBytes == kEntrySize);
static_assert(kRecordFile + 2 == kRecordSize);
static_assert(kLogHeaderSize == 87);

struct LogRecord {
  std::uint32_t position = 0;
  std::uint16_t length = 0;
  std::uint16_t file = 0;
};

// The transaction file that belongs beside a data file.
std::string transaction_path_for(std::string_view data_path);
std::string log_path_for(std::string_view data_path);

// Encodes a path for the file at `holder`: empty when it cannot be kept.
std::string encode_path(std::string_view path, std::string_view holder);
// The file a stored path stands for: its name in the folder of the file
// at `holder`; empty when it names no file there ("", "." or "..").
std::string decode_path(std::string_view stored, std::string_view holder);

bool active();
// Starts the transaction for a first file taking part: 0, or 48 when
// another program's transaction holds the transaction file. A transaction
// file that nobody holds is recovered first. Other failures stop the
// program (run-time error 48).
ErrorCode begin(OpenFileState& first);
// Ends the active transaction keeping every change (0 when none). Every
// file taking part is made durable first; when one cannot be, the
// transaction stays active with its logs whole (the commit point is not
// passed) and the error is returned, so that it can still be rolled back.
ErrorCode commit();
// Ends the active transaction undoing every change; a failure stops the
// program (run-time error 65, "ERROR FROM ROLLBACK").
void rollback();
// The program stops: its memory forgets the transaction and the handles
// of its files, the disk keeps whatever it holds (tests of a restart).
void abandon();
// OPEN's recovery of a leftover log of the data file (outside of an
// active transaction): 0 when there is none or it was dealt with, 56 when
// another program's transaction holds it.
ErrorCode recover_at_open(std::string_view data_path);
// The same for a data file whose stale file lock is being cleared.
ErrorCode recover_stale(std::string_view data_path);

// What a folder holds of a transaction that did not end.
struct Leftover {
  std::string transaction;          // path of its transaction file, if it exists
  std::vector<std::string> files;   // the files its entries name
  std::vector<std::string> logs;    // the logs found
  bool in_use = false;              // another program holds it now
  bool committed = false;           // only logs of a committed transaction
};
std::optional<Leftover> inspect_folder(std::string_view dir, const std::vector<std::string>& data_paths);
// Rolls a leftover transaction back as OPEN would (0, or 56 while in use).
ErrorCode recover_folder(std::string_view dir, const std::vector<std::string>& data_paths);

}  // namespace txlog
}  // namespace vtl::store
