// The current error: code, 80-character message and file name, set by every
// operation of the data store and read by the caller afterwards. Also the
// two message sets and the two display forms.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/fs/dos_error.h"

namespace vtl::store {

using ErrorCode = std::uint16_t;

// Codes of the general set used by the store and the program.
namespace err {
inline constexpr ErrorCode kNone = 0;
inline constexpr ErrorCode kFileNotFound = 2;
inline constexpr ErrorCode kPathNotFound = 3;
inline constexpr ErrorCode kTooManyOpenFiles = 4;
inline constexpr ErrorCode kAccessDenied = 5;
inline constexpr ErrorCode kMemoryCorrupted = 7;
inline constexpr ErrorCode kInsufficientMemory = 8;
inline constexpr ErrorCode kEntryNotFound = 30;
inline constexpr ErrorCode kFileAlreadyLocked = 32;
inline constexpr ErrorCode kRecordNotAvailable = 33;
inline constexpr ErrorCode kRecordNotFound = 35;
inline constexpr ErrorCode kInvalidDataFile = 36;
inline constexpr ErrorCode kFileNotOpen = 37;
inline constexpr ErrorCode kInvalidKeyFile = 38;
inline constexpr ErrorCode kCreatesDuplicateKey = 40;
inline constexpr ErrorCode kRecordAlreadyHeld = 43;
inline constexpr ErrorCode kInvalidFilename = 45;
inline constexpr ErrorCode kKeyFileMustBeRebuilt = 46;
inline constexpr ErrorCode kInvalidRecordDeclaration = 47;
inline constexpr ErrorCode kUnableToLogTransaction = 48;
inline constexpr ErrorCode kFileAlreadyOpen = 52;
inline constexpr ErrorCode kInvalidDataStoreFile = 53;
inline constexpr ErrorCode kNoCreateAttribute = 54;
inline constexpr ErrorCode kFileMustBeShared = 55;
inline constexpr ErrorCode kLogoutAlreadyActive = 56;
inline constexpr ErrorCode kInvalidMemoFile = 57;
inline constexpr ErrorCode kExclusiveAccessRequired = 63;
inline constexpr ErrorCode kSharingViolation = 64;
inline constexpr ErrorCode kUnableToRollback = 65;
inline constexpr ErrorCode kMemoFileMissing = 73;
inline constexpr ErrorCode kInvalidFieldTypeDescriptor = 75;
inline constexpr ErrorCode kInvalidIndexString = 76;
inline constexpr ErrorCode kUnableToAccessIndex = 77;
inline constexpr ErrorCode kInvalidNumberOfParameters = 78;
inline constexpr ErrorCode kUnsupportedDataType = 79;
inline constexpr ErrorCode kUnsupportedDriverFunction = 80;
inline constexpr ErrorCode kUnknownErrorPosted = 81;
inline constexpr ErrorCode kInvalidKeyLength = 88;
inline constexpr ErrorCode kRecordChangedByAnotherStation = 89;
inline constexpr ErrorCode kDosSetBase = 300;  // 300 + DOS error number
// A full disk: the DOS set's "Handle Disk Full" (300 + DOS 39).
inline constexpr ErrorCode kDiskFull = kDosSetBase + 39;
}  // namespace err

inline constexpr std::size_t kErrorMessageWidth = 80;

// Sets the code and copies its text into the message (cut to 79, blank padded).
void post_error(ErrorCode code);
// Code 0, message all blanks, file name empty.
void clear_error();
ErrorCode error_code();
std::string_view error_message();  // always 80 characters
std::string_view error_file();
void set_error_file(std::string_view name);

// The text of a code as the message sets give it (no padding).
std::string message_text(ErrorCode code);

// "Code: 46 Key File Must Be Rebuilt" (message boxes).
std::string error_box_text();
// "Error: 46 - Key File Must Be Rebuilt" (the stop window).
std::string error_stop_text();

// A DOS failure of a read: its number as it is.
inline ErrorCode read_error(rt::DosError e) { return e.number(); }
// A DOS failure of a write: numbers below 19 as they are, a full disk
// (DOS 39, what the host's "no space left" and "quota exceeded" become) as
// 339 with its own text, other numbers of 19 and above as 5.
inline ErrorCode write_error(rt::DosError e) {
  if (e == rt::dos::kHandleDiskFull) return err::kDiskFull;
  return e.number() < 19 ? e.number() : err::kAccessDenied;
}

}  // namespace vtl::store
