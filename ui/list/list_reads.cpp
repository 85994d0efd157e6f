/*
 * Sorts the outcome of a read into record or no record, and shows a message box for failures other
 * than the end of the file.
 */
#include "ui/list/list_reads.h"

#include <string>

#include "core/globals.h"
#include "core/message_box.h"
#include "runtime/types/text.h"
#include "store/driver.h"

namespace vtl::ui {

bool ListReads::record_read(store::FileDeclaration& file, store::KeyDeclaration& key, store::ErrorCode e) {
  if (e == store::err::kNone) return true;
  if (e == store::err::kRecordNotAvailable) return false;  // the end of the file
  const std::string message(rt::trim_right(store::error_message()));
  const bool read = !store::position(file, key).empty();  // only the note failed
  // Only the last code shown is kept, and a good read does not clear it: codes A, A, B, A open
  // three boxes.
  if (*reported_ != e) {
    *reported_ = e;
    app::msgline1 = "Error reading the file: " + rt::ascii_lower(file.label_text());
    app::msgline2 = "Code:" + std::to_string(e) + ": " + message;
    app::msgline3 = "Run vitalogue db verify to check the files";
    app::showmessage();
  }
  return read;
}

}  // namespace vtl::ui
