// checkopen: makes a data file ready for the procedure about to use it.
//
//   OPEN (read/write, deny write) and then, by the error it leaves:
//     0, 52 (already open)      return
//     2 (not found)             CREATE, OPEN again: return when that works,
//                               otherwise the general failure below
//     47 (invalid declaration)  message box, the program ends with 47
//     5, 64 (refused)           the general failure; when the file opens for
//                               reading beside others (probe OPEN read deny
//                               none, CLOSE) but not with writers denied
//                               (OPEN read deny write), another program
//                               writes it, and the stop window also says so
//                               and names --read-only
//     46 (keys must be rebuilt) message box, OPEN deny all, BUILD; when BUILD
//                               fails, message box and the program ends with
//                               46; otherwise CLOSE, OPEN again, and on to
//                               the general failure (which finds nothing to
//                               report when that OPEN worked)
//     anything else             general failure: reporterror with "<name>
//                               File could not be opened"; when it reported
//                               something the program ends with exit code 1
//
// Read-only (core/access_mode.h): OPEN is read, deny none; a missing file
// is left closed (nothing to read, nothing is created); invalid keys cannot
// be rebuilt, so a message box says so and the program ends with 46.
//
// The program does not open its files at start-up: every procedure calls
// checkopen for each file it uses before it reads it; a file once open stays
// open, so later calls return at once.
#pragma once

#include <functional>

#include "store/driver.h"

namespace vtl::app {

// The entry of the data store through which a file is reached.
using DriverEntry = std::function<store::DriverResult(store::Op, store::FileDeclaration&,
                                                      const store::DriverArgs&)>;

// The exit codes with which checkopen ends the program.
inline constexpr int kExitKeysNotRebuilt = 46;
inline constexpr int kExitInvalidDeclaration = 47;
// A file that cannot be opened for another reason (the stop window told the
// user why): the program must not report success.
inline constexpr int kExitFileUnusable = 1;

// Open access modes: read/write with other stations denied write access (the
// program's normal mode), and denied all access (for a key rebuild).
inline constexpr std::int64_t kModeDenyWrite = 0x22;
inline constexpr std::int64_t kModeDenyAll = 0x12;
// Read only, deny none: beside a program that writes the files
// (--read-only), and the probes that tell why an open was refused.
inline constexpr std::int64_t kModeReadDenyNone = 0x40;
inline constexpr std::int64_t kModeReadDenyWrite = 0x20;

void checkopen(const DriverEntry& driver, store::FileDeclaration& file);
// Through the store's own driver entry.
void checkopen(store::FileDeclaration& file);

}  // namespace vtl::app
