// viewreport: the report viewer, a text file in a scrolling list, loaded
// line by line with the first screen shown while loading goes on, and printed
// to a port with a form feed at the foot of every page. On a terminal of more
// than 25 rows the list takes all of them (Change Video Mode goes to 25 rows
// and back); Home and End go to the first and the last line, and the status
// line tells the highlighted line's place ("line N of M"). "/" (Ctrl+F)
// searches the report's text as in every list.
#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>

#include "core/globals.h"
#include "core/message_box.h"
#include "reports/destination/destination.h"
#include "reports/reports.h"
#include "reports/screens/report_screens.h"
#include "runtime/clock/clock.h"
#include "runtime/report/report.h"
#include "runtime/text/line_store.h"
#include "runtime/text/text_reader.h"
#include "runtime/types/fixed_string.h"
#include "store/errors.h"
#include "ui/list/lines_source.h"
#include "ui/list/list_search.h"

namespace vtl::reports {

namespace {

namespace f = viewreport_fields;
namespace keys = screen::keys;

constexpr std::uint64_t kLargeFile = 153600;
constexpr std::size_t kMaxLine = 80;
constexpr int kBarLength = 50;
constexpr std::uint64_t kRefreshMs = 50;

// The file's lines in pages of the reports' 59 lines, so that each page
// of a report file is printed as the report made it, followed by the
// printer's form feed (the engine's rule for a printer): no page is cut
// short by a footer line, and the headers stay at the top of the sheets.
rt::report::ReportDecl viewprint_decl(const std::string& line) {
  using namespace rt::report;
  return ReportDecl{.page_length = 59,
                    .page_width = 80,
                    .printer_type = std::string(kGenericPrinter),
                    .blocks = {Block{.rows = {{string(1, "s80", [&line] { return std::string_view(line); })}}}}};
}

class Viewer {
 public:
  Viewer()
      : backdrop_(viewbackdrop_screen()),
        normal_(viewreport_screen()),
        tall_rows_(tall_rows(normal_.console())),
        tall_(viewreport_screen_rows(tall_rows_)) {
    for (screen::Screen* s : {&normal_, &tall_}) {
      s->bind_list(f::kList, lines_);
      s->bind(f::kPort, screen::text_value(printport_));
      s->bind(f::kStatus, screen::text_value(status_));
    }
  }

  void run() {
    const std::string name(app::rptdest.trimmed());
    if (name.empty()) return;
    if (!reader_.open(name)) {
      store::post_error(errno == EACCES ? store::err::kAccessDenied : store::err::kFileNotFound);
      store::set_error_file(name);
      app::reporterror("Cannot Locate Selected File");
      return;
    }
    if (reader_.file_size() > kLargeFile)
      app::showmessage("This is a large file and may take a while", "to load.  You may press the Esc key",
                       "while the file is loading to exit.");
    screen::Console& con = normal_.console();
    rows_ = con.rows();
    backdrop_.open();
    // A terminal of more rows than 25 shows as many lines as it can.
    if (con.device_rows() > screen::kRows) con.set_rows(tall_rows_);
    scr_ = con.rows() == tall_rows_ ? &tall_ : &normal_;
    scr_->open();
    set_video_button();
    scr_->disable(f::kPort);
    lines_.reserve(static_cast<std::size_t>(reader_.file_size()), static_cast<std::size_t>(reader_.file_size() / 40));
    if (!load()) {
      close_all();
      return;
    }
    view();
    close_all();
  }

 private:
  // The rows of the tall display: all the terminal's, or 50 where it has no
  // more than 25 (the button is then disabled).
  static int tall_rows(const screen::Console& con) {
    const int device = con.device_rows();
    return device > screen::kRows ? std::min(device, screen::kMaxRows) : screen::kTallRows;
  }

  void close_all() {
    lines_.clear();
    reader_.close();
    if (scr_->is_open()) scr_->close();
    // Back to the display size the viewer found.
    screen::Console& con = normal_.console();
    if (con.rows() != rows_) con.set_rows(rows_);
    if (backdrop_.is_open()) backdrop_.close();
  }

  // Change Video Mode: there is a tall display when the terminal has rows
  // for it (or it is in use).
  void set_video_button() {
    screen::Console& con = scr_->console();
    if (con.device_rows() >= tall_rows_ || con.rows() == tall_rows_) {
      scr_->enable(f::kVideo);
    } else {
      scr_->disable(f::kVideo);
    }
  }

  void switch_video_mode() {
    screen::Console& con = scr_->console();
    const int line = scr_->list_line(f::kList);
    scr_->close();
    const bool tall = con.rows() != tall_rows_;
    con.set_rows(tall ? tall_rows_ : screen::kRows);
    scr_ = tall ? &tall_ : &normal_;
    scr_->open();
    scr_->disable(f::kPort);
    set_video_button();
    scr_->display();
    printport_.clear();
    scr_->select(f::kList, line);
  }

  void refresh_now(bool force = false) {
    const std::uint64_t now = rt::monotonic_ms();
    if (force || now - last_refresh_ >= kRefreshMs) {
      scr_->console().refresh();
      last_refresh_ = now;
    }
  }

  // False when the viewer ends (a line too long for the screen).
  bool load() {
    screen::Console& con = scr_->console();
    bool first_screen = true;
    int progress = 0;
    const std::string bar(kBarLength, '\x04');
    std::string_view line;
    while (reader_.next(line)) {
      if (line.size() > kMaxLine) {
        app::showmessage("The line length is greater than 080.", "The selected file is not an ASCII file.",
                         "No view on this file is available.");
        return false;
      }
      if (reader_.position() % 100 == 0) {
        ++progress;
        if (progress >= kBarLength) {
          progress = 1;
          status_ = " Reading File:";
        } else {
          status_ = " Reading File: " + bar.substr(0, static_cast<std::size_t>(progress));
        }
        scr_->display(f::kStatus);
        refresh_now();
      }
      if (!lines_.add(line)) {
        app::showmessage("Error: Not enough memory", "This file is too large to be read into memory.",
                         "The entire file will not be displayed.");
        break;
      }
      if (first_screen && lines_.size() >= static_cast<std::size_t>(rows_)) {
        first_screen = false;
        scr_->display(f::kList);
        refresh_now(true);
      }
      if (rt::monotonic_ms() - last_poll_ < kRefreshMs && !con.key_waiting()) continue;
      last_poll_ = rt::monotonic_ms();
      bool esc = false;
      while (con.key_pressed()) {
        const screen::KeyEvent ev = con.read_key();
        if (ev.code == keys::kEsc) {
          esc = true;
          break;
        }
        // The list takes the key now, so the user can scroll while the rest
        // loads; sideways keys wait for the end of the loading.
        if (ev.code == keys::kLeft || ev.code == keys::kRight || ev.code == keys::kHome || ev.code == keys::kEnd)
          continue;
        con.push_key(ev);
        scr_->select(f::kList);
        scr_->accept();
      }
      if (esc) break;
    }
    if (!reader_.error().empty()) app::showmessage("The file could not be read to its end:", reader_.error());
    return true;
  }

  // "Viewing: name", and the highlighted line's place at the right: "line
  // N of M", or "N/M" beside a long name (the name is never cut for it).
  void show_place(const std::string& viewing) {
    const std::string n = std::to_string(std::max(1, scr_->list_line(f::kList)));
    const std::string m = std::to_string(lines_.size());
    std::string place;
    for (const std::string& p : {"line " + n + " of " + m + " ", n + "/" + m + " "})
      if (viewing.size() + 1 + p.size() <= status_.size()) {
        place = p;
        break;
      }
    std::string text = viewing;
    if (!place.empty()) text.resize(status_.size() - place.size(), ' ');
    status_ = text + place;
    scr_->display(f::kStatus);
  }

  void view() {
    const std::string viewing = "Viewing: " + std::string(app::rptdest.trimmed());
    status_ = viewing;
    scr_->display();
    printport_.clear();
    scr_->select(f::kList);
    for (;;) {
      if (!scr_->is_disabled(f::kStatus)) show_place(viewing);
      scr_->accept();
      search_.clear_notice();
      if (scr_->completed() == f::kList) {
        const int key = scr_->console().key_code();
        if (key == keys::kHome) scr_->select(f::kList, 1);
        if (key == keys::kEnd) scr_->select(f::kList, static_cast<int>(lines_.size()));
        if (ui::ListSearch::is_search_key(key)) search(key);
      }
      switch (scr_->completed()) {
        case f::kPort:
          status_ = viewing;
          scr_->disable(f::kPort);
          scr_->enable(f::kStatus);
          scr_->enable(f::kExit);
          if (scr_->console().key_code() != keys::kEsc && !printport_.blank()) {
            print(viewing);
          } else {
            printport_.clear();
          }
          scr_->select(f::kList);
          break;
        case f::kPrint:
          if (printport_.blank()) {
            // The status line gives way to the port choice and its prompt
            // (six blanks, then the prompt, which begins at column 7).
            status_ = std::string_view("       Print to >");
            scr_->disable(f::kStatus);
            // Esc in the port choice leaves the choice, not the viewer.
            scr_->disable(f::kExit);
            scr_->enable(f::kPort);
            scr_->select(f::kPort);
          } else {
            print(viewing);
          }
          break;
        case f::kVideo: switch_video_mode(); break;
        case f::kExit: return;
        default: break;
      }
    }
  }

  // "/", Ctrl+F, n, N, F3 and Shift+F3 on the list: the report's lines
  // searched from the highlighted one (ui/list/list_search.h).
  void search(int key) {
    const int line = std::max(1, scr_->list_line(f::kList));
    lines_source_.reset(std::to_string(line - 1));
    lines_source_.next();
    if (const std::optional<std::string> found = search_.on_key(key)) {
      scr_->select(f::kList, static_cast<int>(lines_source_.current()) + 1);
    } else {
      scr_->select(f::kList, line);
    }
  }

  void print(const std::string& viewing) {
    const std::string port(printport_.trimmed());
    if (!host_port_ready(port)) {
      if (const std::string why = rt::device::print_service_unavailable(); !why.empty())
        app::showmessage(port + " is not ready:", why);
      else
        app::showmessage(port + " is not ready.", "Be sure the Printer is online and attached to",
                         "the specified device and try again.");
      printport_.clear();
      return;
    }
    status_ = "Printing: " + std::string(app::rptdest.trimmed());
    scr_->display(f::kStatus);
    refresh_now(true);
    std::string line;
    rt::report::Report viewprint(viewprint_decl(line));
    Destination d;
    d.kind = Destination::Kind::port;
    d.device = port;
    if (std::unique_ptr<rt::device::Output> out = open_destination(d, "report")) {
      viewprint.open(std::move(out), true);
      screen::Console& con = scr_->console();
      std::uint64_t last = 0;
      for (std::size_t i = 0; i < lines_.size(); ++i) {
        line = lines_.line(i);
        if (!viewprint.print(1)) break;
        const std::uint64_t now = rt::monotonic_ms();
        if (last != 0 && now - last < kRefreshMs) continue;
        last = now;
        bool esc = false;
        while (con.key_pressed())
          if (con.read_key().code == keys::kEsc) esc = true;
        if (esc) break;
      }
      if (!viewprint.close()) app::showmessage("The report could not be printed:", viewprint.error());
    }
    status_ = viewing;
    scr_->display(f::kStatus);
    printport_.clear();
    scr_->display(f::kPort);
  }

  screen::Screen backdrop_;
  screen::Screen normal_;  // 25 rows
  int tall_rows_;
  screen::Screen tall_;    // tall_rows_ rows
  screen::Screen* scr_ = &normal_;
  int rows_ = screen::kRows;  // the display's rows when the viewer opened
  rt::text::LineStore lines_;
  rt::text::TextReader reader_;
  rt::FixedString<80> status_;
  rt::FixedString<4> printport_;
  std::uint64_t last_refresh_ = 0;
  std::uint64_t last_poll_ = 0;
  ui::LinesSource lines_source_{[this] { return lines_.size(); }};
  ui::ListSearch search_{normal_.console(), lines_source_, [this](const rt::TextMatcher& m) {
                           return [this, &m] { return m.found_in(lines_.line(lines_source_.current())); };
                         }};
};

}  // namespace

void viewreport() {
  Viewer v;
  v.run();
}

}  // namespace vtl::reports
