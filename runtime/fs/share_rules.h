// The DOS sharing rules: which opens of one file may coexist.
//
// Every open holds an access (read, write or both) and a sharing mode. A new
// open is refused with error 5 (Access Denied) when it conflicts with any
// open already held on the file, whoever holds it (another process, or
// another handle of this process). The table this implements, for the open
// already held (rows) and the new open (columns), Y = allowed:
//
//  held \ new     compat    deny all  deny write deny read  deny none
//                 R  W  RW  R  W  RW  R  W  RW  R  W  RW  R  W  RW
//  compat     R   Y  Y  Y   N  N  N   N  N  N   N  N  N   N  N  N
//             W   Y  Y  Y   N  N  N   N  N  N   N  N  N   N  N  N
//             RW  Y  Y  Y   N  N  N   N  N  N   N  N  N   N  N  N
//  deny all   R   N  N  N   N  N  N   N  N  N   N  N  N   N  N  N
//             W   N  N  N   N  N  N   N  N  N   N  N  N   N  N  N
//             RW  N  N  N   N  N  N   N  N  N   N  N  N   N  N  N
//  deny write R   N  N  N   N  N  N   Y  N  N   N  N  N   Y  N  N
//             W   N  N  N   N  N  N   N  N  N   Y  N  N   Y  N  N
//             RW  N  N  N   N  N  N   N  N  N   N  N  N   Y  N  N
//  deny read  R   N  N  N   N  N  N   N  Y  N   N  N  N   N  Y  N
//             W   N  N  N   N  N  N   N  N  N   N  Y  N   N  Y  N
//             RW  N  N  N   N  N  N   N  N  N   N  N  N   N  Y  N
//  deny none  R   N  N  N   N  N  N   Y  Y  Y   N  N  N   Y  Y  Y
//             W   N  N  N   N  N  N   N  N  N   Y  Y  Y   Y  Y  Y
//             RW  N  N  N   N  N  N   N  N  N   N  N  N   Y  Y  Y
//
// In words: compatibility-mode opens coexist with each other and with
// nothing else; between two other opens, neither may hold an access that the
// other's sharing mode denies. One refinement, as DOS does it: a
// compatibility-mode open for reading of a read-only file counts as
// read/deny write, so it may coexist with deny-write and deny-none readers.
#pragma once

#include <cstdint>

namespace vtl::rt::share {

struct Request {
  bool read = false;
  bool write = false;
  bool compat = false;
  bool deny_read = false;
  bool deny_write = false;
  friend bool operator==(const Request&, const Request&) = default;
};

// Decodes an open-mode byte (access in bits 0-1, sharing in bits 4-6; the
// other bits are ignored). False for access 3 or a sharing field above 0x40.
bool decode(std::uint8_t open_mode, bool read_only_file, Request& out);

// True when the two opens cannot coexist (the relation is symmetric).
bool conflicts(const Request& held, const Request& wanted);

}  // namespace vtl::rt::share
