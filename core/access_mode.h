// Whether the program may write its files. Started with --read-only, it
// opens every data file for reading only and lets other programs write
// beside it (read, deny none); every attempt to add, change or delete is
// refused with a box that says why.
//
// Started with --shared (or VTLSHARED=1), it opens every file read/write
// with nobody denied (deny none): several programs (stations) work on the
// same files at once through the store's own locking, and a program that
// opens the files as its own (without --shared) is refused beside them.
#pragma once

#include <cstdint>

namespace vtl::app {

enum class AccessMode { read_write, read_only };

void set_access_mode(AccessMode mode);
AccessMode access_mode();
inline bool read_only() { return access_mode() == AccessMode::read_only; }

void set_shared(bool shared);
bool shared();
// The recovery time of --shared in seconds (0 when not shared).
void set_recovery_seconds(int seconds);
int recovery_seconds();
// The environment setting that turns --shared on ("1").
inline constexpr const char* kSharedVariable = "VTLSHARED";
// The open mode of the program's files: read/write, deny write; shared:
// read/write, deny none.
std::int64_t write_open_mode();

// The message line that tells why a write is refused.
inline constexpr const char* kReadOnlyLine = "Read only: started with --read-only";

// In read-only mode shows the box "The files are open for reading only" and
// returns true (the caller then leaves the write undone); false otherwise.
bool refuse_write_if_read_only();

}  // namespace vtl::app
