/*
 * Holds the access mode for the whole process, read-write until set_access_mode changes it; a
 * refused write fills the three message lines before showmessage is called.
 */
#include "core/access_mode.h"

#include "core/globals.h"
#include "core/message_box.h"

namespace vtl::app {

namespace {
AccessMode g_mode = AccessMode::read_write;
}  // namespace

void set_access_mode(AccessMode mode) { g_mode = mode; }
AccessMode access_mode() { return g_mode; }

bool refuse_write_if_read_only() {
  if (!read_only()) return false;
  msgline1 = "The files are open for reading only";
  msgline2 = kReadOnlyLine;
  msgline3 = "Nothing can be added, changed or deleted";
  showmessage();
  return true;
}

}  // namespace vtl::app
