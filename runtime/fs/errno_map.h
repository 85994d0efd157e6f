// Host errno values as DOS error numbers.
#pragma once

#include <string_view>

#include "runtime/fs/file_services.h"

namespace vtl::rt {

// What the failing call was doing; an I/O error is a write fault when
// writing, a read fault when reading.
enum class IoKind { kOpen, kRead, kWrite, kLock, kOther };

DosError dos_error_from_errno(int err, IoKind kind);

// As above, but ENOENT becomes 3 (Path Not Found) instead of 2 (File Not
// Found) when a directory on the way to the path is missing.
DosError dos_error_for_path(int err, std::string_view path, IoKind kind);

}  // namespace vtl::rt
