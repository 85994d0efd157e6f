/*
 * Keeps the program-wide access settings, read/write and not shared until set otherwise, and
 * derives from them the open mode and the refusal of writes.
 */
#include "core/access_mode.h"

#include "core/globals.h"
#include "core/message_box.h"

namespace vtl::app {

namespace {
AccessMode g_mode = AccessMode::read_write;
bool g_shared = false;
int g_recovery_seconds = 0;
}  // namespace

void set_recovery_seconds(int seconds) { g_recovery_seconds = seconds; }
int recovery_seconds() { return g_recovery_seconds; }

void set_shared(bool shared) { g_shared = shared; }
bool shared() { return g_shared; }
std::int64_t write_open_mode() { return g_shared ? 0x42 : 0x22; }

void set_access_mode(AccessMode mode) { g_mode = mode; }
AccessMode access_mode() { return g_mode; }

// Overwrites the three global message lines only when it refuses; in read/write mode they stay as
// they were.
bool refuse_write_if_read_only() {
  if (!read_only()) return false;
  msgline1 = "The files are open for reading only";
  msgline2 = kReadOnlyLine;
  msgline3 = "Nothing can be added, changed or deleted";
  showmessage();
  return true;
}

}  // namespace vtl::app
