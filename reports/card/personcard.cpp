// The emergency card from the person browse: the destination screen, the
// card written there, the viewer for the screen and files.
#include <cstdio>
#include <string>

#include "core/globals.h"
#include "core/message_box.h"
#include "reports/card/card.h"
#include "reports/destination/destination.h"
#include "reports/reports.h"
#include "reports/select/selection.h"

namespace vtl::reports {

namespace {

void tell(std::string_view l1, std::string_view l2 = {}) {
  app::msgline1 = l1;
  app::msgline2 = l2;
  app::showmessage();
}

std::string tail(std::string_view s) {
  return std::string(s.size() > app::kMessageWidth ? s.substr(s.size() - app::kMessageWidth) : s);
}

}  // namespace

void personcard() {
  const std::string card = card_of_buffer();
  rptwhere();
  Destination d = resolve_destination_here(app::rptdest.view());
  switch (d.kind) {
    case Destination::Kind::cancel: return;
    case Destination::Kind::not_ready:
      tell("The Printer is Off-Line!", d.error.empty() ? "Please correct this situation" : d.error);
      return;
    case Destination::Kind::no_temporary: tell("The card's file for the screen cannot be made:", tail(d.error)); return;
    case Destination::Kind::data_file: tell("The card cannot go to a data file:", tail(d.error)); return;
    default: break;
  }
  std::string error;
  std::unique_ptr<rt::device::Output> out = d.output ? std::move(d.output) : rt::device::open_output(d.device, error);
  // A printer gets the page ended with a form feed, as the reports end theirs.
  const bool ok = out && out->write(card) && (d.kind != Destination::Kind::port || out->write("\x0C")) &&
                  out->close();
  if (!ok) {
    tell("The card could not be written:", tail(out ? out->error() : error));
  } else if (d.kind != Destination::Kind::port) {
    app::rptdest = d.view;
    viewreport();
  }
  if (!d.tmpname.empty() && std::remove(d.tmpname.c_str()) != 0) tell("Could not delete temporary file", d.tmpname);
}

}  // namespace vtl::reports
