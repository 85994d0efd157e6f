// rptall, rptcategory, rptperson and rptboth: one run of an expense report
// from the menu: selection, destination, output with the progress window
// (Esc stops it after the next printed entry), the viewer, and the removal of
// the temporary file.
#include <cstdio>
#include <string>

#include "core/dictionary.h"
#include "core/file_checks.h"
#include "core/globals.h"
#include "core/message_box.h"
#include "reports/destination/destination.h"
#include "reports/expense/expense_report.h"
#include "reports/reports.h"
#include "reports/screens/report_screens.h"
#include "reports/select/selection.h"
#include "runtime/clock/clock.h"
#include "store/fields.h"

namespace vtl::reports {

namespace {

namespace n = app::names;

// Shortest time in milliseconds between two updates of the progress window.
constexpr std::uint64_t kShowEveryMs = 20;

// What differs between the four reports: the selection screens to run and the test that tells
// whether the user left them without a choice.
struct Variant {
  ReportKind kind;
  void (*select)();
  bool (*cancelled)();
};

bool person_blank() { return store::field(app::medperson(), n::kMpfPersonid).is_blank(); }

void run_report(const Variant& v) {
  // The engine and the progress window share these two counters by address. They are declared
  // before both, so they outlive them.
  std::int16_t rptpage = 0;
  std::uint8_t rptline = 0;
  screen::Screen progress(rptprogress_screen());
  progress.bind(rptprogress_fields::kPage, screen::short_value(rptpage));
  progress.bind(rptprogress_fields::kLine, screen::byte_value(rptline));

  v.select();
  if (v.cancelled()) return;
  rptwhere();
  Destination d = resolve_destination_here(app::rptdest.view());
  if (!destination_usable(d, "The report file for the screen cannot be made:",
                          "The report cannot go to a data file:"))
    return;
  app::rptdest = d.view;

  app::checkopen(app::medhistory());
  if (v.kind == ReportKind::category || v.kind == ReportKind::both) app::checkopen(app::medcategory());
  if (v.kind == ReportKind::person || v.kind == ReportKind::both) app::checkopen(app::medperson());

  // The choices are copied out of the globals and record buffers, so the run keeps them whatever
  // happens to those buffers later.
  Selection sel;
  sel.kind = v.kind;
  sel.start = app::startdate;
  sel.end = app::enddate;
  if (v.kind == ReportKind::category || v.kind == ReportKind::both)
    sel.category = store::field(app::medcategory(), n::kMcfMedcat).str();
  if (v.kind == ReportKind::person || v.kind == ReportKind::both)
    sel.person_id = store::field(app::medperson(), n::kMpfPersonid).str();
  sel.report_date = screen::today();

  ExpenseReport report(sel);
  report.engine().bind_counters(&rptpage, &rptline);
  // This may turn a file into a port, so d.kind and d.view are read again below.
  std::unique_ptr<rt::device::Output> out = open_destination(d, "report");
  if (!out) {
    end_destination(d);
    return;
  }
  report.engine().open(std::move(out), d.kind == Destination::Kind::port);
  app::rptdest = d.view;  // blank when the output went to PRN instead

  progress.open();
  progress.display();
  screen::Console& con = progress.console();
  // After every printed entry: the progress window and the keyboard, at
  // most every few hundredths of a second (the first entry always).
  std::uint64_t last = 0;
  const Outcome o = report.run([&] {
    const std::uint64_t now = rt::monotonic_ms();
    // With last at 1000, a call at 1012 returns at once and one at 1020 updates the window. An Esc
    // pressed in between waits for the next update.
    if (last != 0 && now - last < kShowEveryMs) return true;
    last = now;
    progress.display();
    con.refresh();
    // Other waiting keys are read and dropped, so they cannot hide an Esc behind them.
    while (con.key_pressed()) {
      if (con.read_key().code == screen::keys::kEsc) return false;
    }
    return true;
  });
  // The last entries may have fallen within the 20 ms, so the final counters are shown once more.
  progress.display();
  const bool closed = report.engine().close();
  progress.close();

  // A stopped report is closed and cleared away without a message or the viewer.
  if (o.stopped) {
    end_destination(d);
    return;
  }
  if (!o.error.empty() || !closed) {
    app::showmessage("The report could not be finished:",
                     app::message_tail(o.error.empty() ? report.engine().error() : o.error));
    end_destination(d);
    return;
  }
  if (o.damaged_costs > 0)
    app::showmessage(std::to_string(o.damaged_costs) + " entries have a damaged cost,",
                     "shown as ?????????, that is not", "counted in the total.");
  // The viewer takes the file name from rptdest, which end_destination resets as it removes the
  // file.
  viewreport();
  end_destination(d);
}

}  // namespace

void rptall() {
  // A 1 left by an earlier cancel would end this run right after its selection.
  app::rptcancel = 0;
  run_report({ReportKind::all, askrptdate, [] { return app::rptcancel == 1; }});
}

void rptcategory() {
  // A cancel shows here as a blank category in the record buffer, not through rptcancel.
  run_report({ReportKind::category, askcatdate,
              [] { return store::field(app::medcategory(), n::kMcfMedcat).is_blank(); }});
}

void rptperson() { run_report({ReportKind::person, askperdate, person_blank}); }

void rptboth() {
  app::rptcancel = 0;
  run_report({ReportKind::both,
              [] {
                askcatfirst();
                // The member screen is skipped once the category was cancelled; the test below
                // then sees rptcancel at 1.
                if (app::rptcancel == 0) askperdate();
              },
              [] { return app::rptcancel == 1 || person_blank(); }});
}

}  // namespace vtl::reports
