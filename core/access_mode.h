// Whether the program may write its files. Started with --read-only, it
// opens every data file for reading only and lets other programs write
// beside it (read, deny none); every attempt to add, change or delete is
// refused with a box that says why.
#pragma once

namespace vtl::app {

enum class AccessMode { read_write, read_only };

void set_access_mode(AccessMode mode);
AccessMode access_mode();
inline bool read_only() { return access_mode() == AccessMode::read_only; }

// The message line that tells why a write is refused.
inline constexpr const char* kReadOnlyLine = "Read only: started with --read-only";

// In read-only mode shows the box "The files are open for reading only" and
// returns true (the caller then leaves the write undone); false otherwise.
bool refuse_write_if_read_only();

}  // namespace vtl::app
