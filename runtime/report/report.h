// The report engine: a report of numbered blocks printed line by line onto
// pages of a fixed length, to a port, a file or a print job.
//
//   ReportDecl decl{.page_length = 59, .printer_type = "GENERIC PRINTER",
//                   .header = 1,
//                   .blocks = {Block{.rows = {{text(24, "TITLE"), number(51, "d1", date)}}},
//                              Block{.rows = {{string(5, "s18", name)}, {}}, .need = 2}}};
//   Report r(decl);
//   r.bind_counters(&page, &line);
//   r.open("LPT1");                  // or a file name; PRN when it cannot be opened
//   r.print(2); ...
//   r.close();
//
// The rules, all in this file:
//   - open() opens the device or file named (a file is created or emptied,
//     never appended to); when it cannot be opened the output goes to PRN;
//     the page counter becomes 0 and the line counter 1.
//   - print(n) of a block other than the header and footer first prints the
//     header block when nothing is on the current page yet; the header adds
//     1 to the page counter and sets the line counter to 0; the line counter
//     then counts every line of the page.
//   - A page holds page_length lines, the footer's included. A block goes on
//     a new page when the current line plus the larger of its need and its
//     rows, plus the footer's rows, exceeds page_length, so every block stays
//     whole on one page (a block taller than a page is printed whole after
//     the header). Ending a page fills it with empty lines down to the
//     footer and prints the footer (or fills it to the last line).
//   - close() ends the last page the same way. A report that printed
//     nothing prints only its footer (an empty print is one form feed).
//   - Sent to a printer (a port, or PRN instead of a name that cannot be
//     opened), every ended page is followed by the printer type's FORMFEED
//     control, as raw bytes after the page's last line end: each page as
//     the report made it, then the printer's form feed (a report that
//     printed nothing gives one form feed). A file gets no form feed.
//   - Fields are printed in their pictures (numbers right-aligned, texts
//     left-aligned) within their width; a row is one line, page_width wide,
//     without its trailing blanks; empty rows are empty lines; every line
//     ends with CR LF. Items are code page 437 bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "runtime/device/output.h"
#include "runtime/report/printer_controls.h"
#include "runtime/types/decimal.h"

namespace vtl::rt::report {

// One thing printed on a row, from its column (1-based): a text as it
// stands, a control of the printer type, or a value that fills exactly
// `width` cells each time the row is printed.
struct Item {
  int col = 1;
  int width = 0;
  std::string fixed{};    // text (code page 437)
  std::string control{};  // control name, printed as its bytes
  std::function<void(std::span<char> cells)> fill{};
};
// A text as it stands.
Item text(int col, std::string cp437);
// A number or a date (day number) in a picture ("n9.2", "d1", "n6").
// Throws std::invalid_argument for a picture that is not a number or date.
Item number(int col, std::string_view picture, std::function<rt::Decimal()> value);
// A text in a picture ("s18"). The view must stay valid until the row is
// printed (a record field, a variable): a function returning a std::string
// would leave it dangling, so only one returning std::string_view is taken.
Item text_field(int col, std::string_view picture, std::function<std::string_view()> value);
template <class F>
Item string(int col, std::string_view picture, F value) {
  static_assert(std::is_same_v<std::invoke_result_t<F&>, std::string_view>,
                "a report text field's function returns std::string_view");
  return text_field(col, picture, std::function<std::string_view()>(std::move(value)));
}
// A control of the report's printer type ("FORMFEED"); prints nothing when
// the printer type has no such control.
Item control(int col, std::string name);

using Row = std::vector<Item>;

struct Block {
  std::vector<Row> rows;
  int need = 0;  // lines the block wants left on the page
};

struct ReportDecl {
  int page_length = 59;
  int page_width = 80;
  std::string printer_type{kGenericPrinter};
  int header = 0;  // number of the page header block, 0: none
  int footer = 0;  // number of the page footer block, 0: none
  std::vector<Block> blocks{};  // block 1, 2, ...
};

// Where open() sent the output.
struct OpenOutcome {
  enum class Status { as_asked, fell_back, failed };
  Status status = Status::failed;
  std::string where;   // in words ("print destination office")
  std::string reason;  // why the first choice (and PRN) could not be used
  bool ok() const { return status != Status::failed; }
};

class Report {
 public:
  explicit Report(ReportDecl decl, const PrinterControls& controls = printer_controls());
  ~Report();
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;

  // Optional counters kept up to date while printing.
  void bind_counters(std::int16_t* page, std::uint8_t* line);

  OpenOutcome open(std::string_view device);
  // An output the caller has opened (a file it created exclusively; a
  // port's output, with `printer`).
  OpenOutcome open(std::unique_ptr<device::Output> output, bool printer = false);
  bool is_open() const { return out_ != nullptr; }

  // False when the output failed (error() says how); nothing more is written.
  bool print(int block);
  // Ends the last page and closes the output; false when anything failed.
  bool close();

  int page() const { return page_; }
  int line() const { return line_; }
  const std::string& error() const { return error_; }
  const ReportDecl& declaration() const { return decl_; }

 private:
  // A row made ready at construction: its fixed texts and controls in place,
  // the items that fill cells each time.
  struct Compiled {
    std::string line;                 // page_width cells
    std::vector<const Item*> fills;
  };
  using CompiledBlock = std::vector<Compiled>;

  void emit_row(const Compiled& row);
  void emit_line(std::string_view line);
  void emit_form_feed();
  void emit_block(int block);
  void flush();
  void start_page();
  void end_page();
  int rows(int block) const;
  void publish();

  ReportDecl decl_;
  std::vector<CompiledBlock> compiled_;
  std::unique_ptr<device::Output> out_;
  std::string buffer_;       // written out in large pieces
  std::string scratch_;
  std::int16_t* page_var_ = nullptr;
  std::uint8_t* line_var_ = nullptr;
  int page_ = 0;
  int line_ = 0;
  bool on_page_ = false;     // the current page has been started
  bool printed_ = false;     // anything printed since open
  bool printer_ = false;     // pages end with the printer's form feed
  std::string form_feed_;    // the FORMFEED control of the printer type
  std::string error_;
};

}  // namespace vtl::rt::report
