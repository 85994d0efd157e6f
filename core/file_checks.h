// checkopen: makes a data file ready for the procedure about to use it.
//
//   OPEN (read/write, deny write; deny none with --shared) and then, by the error it leaves:
//     0, 52 (already open)      return
//     2 (not found)             CREATE, OPEN again: return when that works,
//                               otherwise the general failure below
//     47 (invalid declaration)  message box, the program ends with 47
//     5, 64 (refused)           the general failure; when the file opens for
//                               reading beside others (probe OPEN read deny
//                               none, CLOSE) but not with writers denied
//                               (OPEN read deny write), another program
//                               writes it, and the stop window also says so
//                               and names --read-only; when that writer
//                               lets others write (probe OPEN read/write
//                               deny none) it names --shared instead, and
//                               a program with --shared refused by one
//                               that writes alone is told to start every
//                               program with --shared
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
// The program takes its files at start-up (checkopen_at_start, over the
// three data files), so that a second program is refused them at once
// rather than taking one the first has not opened yet: each file is opened
// as it stands (OPEN read/write, deny write); one that another program
// writes stops the program with the advice to start it with --read-only;
// one missing, damaged or with keys to rebuild is left to the checkopen of
// the procedure that first uses it, as is every file with --read-only.
// Every procedure still
// calls checkopen for each file it uses before it reads it; a file once open
// stays open, so later calls return at once. A file that another program
// holds for writing when a later checkopen opens it was taken after this
// program started: the stop window says that, not to start with --read-only.
#pragma once

#include <functional>
#include <initializer_list>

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
// Read/write, deny none: the program started with --shared, and the probe
// that tells whether the program writing a refused file shares it.
inline constexpr std::int64_t kModeShared = 0x42;

void checkopen(const DriverEntry& driver, store::FileDeclaration& file);
// Through the store's own driver entry.
void checkopen(store::FileDeclaration& file);

// Takes each file at start-up, before the main menu (above).
void checkopen_at_start(const DriverEntry& driver, std::initializer_list<store::FileDeclaration*> files);
void checkopen_at_start(std::initializer_list<store::FileDeclaration*> files);

}  // namespace vtl::app
