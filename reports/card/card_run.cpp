// personcard: the emergency card from the person browse: the destination
// screen, the card written there, the viewer for the screen and files.
#include <cstdio>
#include <string>

#include "core/globals.h"
#include "core/message_box.h"
#include "reports/card/card.h"
#include "reports/destination/destination.h"
#include "reports/reports.h"
#include "reports/select/selection.h"
#include "runtime/report/printer_controls.h"

namespace vtl::reports {

void personcard() {
  const std::string card = card_of_buffer();
  rptwhere();
  Destination d = resolve_destination_here(app::rptdest.view());
  if (!destination_usable(d, "The card's file for the screen cannot be made:", "The card cannot go to a data file:"))
    return;
  std::unique_ptr<rt::device::Output> out = open_destination(d, "card");
  if (!out) {
    // Cancelled, or PRN could not be opened either (the box said so).
  } else if (!(out->write(card) && (d.kind != Destination::Kind::port || out->write(rt::report::form_feed())) &&
               out->close())) {
    // A printer gets the page followed by its form feed, as the reports' pages.
    app::showmessage("The card could not be written:", app::message_tail(out->error()));
  } else if (d.kind != Destination::Kind::port) {
    app::rptdest = d.view;
    viewreport();
  }
  end_destination(d);
}

}  // namespace vtl::reports
