// rptwhere: the report destination screen, a port, a file or the screen.
// F10 takes the destination only when the report can go there: nothing
// chosen, FILE without a name, a file that cannot be written and a name
// longer than the entry are refused in a box that says why, and the cursor
// goes back to the choice or the name to correct it.
#include "core/globals.h"
#include "core/message_box.h"
#include "reports/destination/destination.h"
#include "reports/screens/report_screens.h"
#include "reports/select/selection.h"
#include "runtime/types/fixed_string.h"

namespace vtl::reports {

namespace {

namespace f = rptwhere_fields;

// The characters the file name entry takes (its picture s32).
constexpr int kNameWidth = 32;

// The field to correct after the box that says why the destination in
// rptdest cannot be taken, or 0 when it can.
int refused(bool by_name) {
  const std::string_view chosen = app::rptdest.trimmed();
  if (chosen.empty() && !by_name) {
    app::showmessage("No destination was chosen.", "Choose a port, FILE with a file name, or",
                     "SCREEN, then press F10.");
    return f::kChoice;
  }
  if (chosen.empty()) {
    app::showmessage("No file name was typed.", "Type the name of the file to write,",
                     "or choose another destination.");
    return f::kFileName;
  }
  const std::string why = destination_refusal(chosen);
  if (why.empty()) return 0;
  app::showmessage("This file cannot be written:", app::message_tail(chosen), why);
  return f::kFileName;
}

}  // namespace

void rptwhere() {
  rt::FixedString<6> choice;
  rt::FixedString<64> file_name;
  screen::Screen scr(rptwhere_screen());
  scr.bind(f::kChoice, screen::text_value(choice));
  scr.bind(f::kFileName, screen::text_value(file_name));
  scr.open();
  // The typed name is the destination: FILE was chosen, or the name was
  // typed (the entry is enabled at first), after any port or SCREEN.
  bool by_name = false;
  for (;;) {
    scr.accept();
    if (scr.take_overflow(f::kFileName)) {
      // A cut name would write a file other than the one meant.
      app::showmessage("The file name is longer than " + std::to_string(kNameWidth) + " characters", "and was not taken.",
                       "Type a shorter name.");
      file_name.clear();
      scr.display(f::kFileName);
      scr.select(f::kFileName);
      by_name = true;
      continue;
    }
    switch (scr.completed()) {
      case f::kChoice:
        if (choice == "FILE") {
          by_name = true;
          scr.enable(f::kFileName);
          scr.select(f::kFileName);
        } else if (!choice.blank()) {
          by_name = false;
          scr.disable(f::kFileName);
          app::rptdest = choice.view();
        }
        break;
      case f::kFileName:
        by_name = true;
        app::rptdest = file_name.view();
        break;
      case f::kOk:
        if (by_name) app::rptdest = file_name.view();
        if (const int fix = refused(by_name)) {
          scr.select(fix);
          break;
        }
        scr.close();
        return;
      case f::kCancel:
        app::rptdest = "CANCEL";
        scr.close();
        return;
      default: break;
    }
  }
}

}  // namespace vtl::reports
