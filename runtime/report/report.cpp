/*
 * Prints a declared report as pages of text lines. The constructor compiles the rows of each block
 * into lines with their fixed text in place, so printing a row means copying its line, filling in
 * the variable items and trimming the end. print() decides where pages break and calls
 * start_page() and end_page() for headers, footers and padding. Lines collect in buffer_ until
 * flush() writes them. Once error_ is set, no more lines are taken until open() succeeds and
 * clears it.
 */
#include "runtime/report/report.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "runtime/report/cells.h"
#include "runtime/screen/picture.h"
#include "runtime/types/text.h"

namespace vtl::rt::report {

namespace {

constexpr std::size_t kFlushAt = 1 << 16;

screen::Picture picture_of(std::string_view picture) {
  auto p = screen::Picture::parse(picture);
  if (!p) throw std::invalid_argument("report picture " + std::string(picture) + " is not known");
  return *p;
}

}  // namespace

Item text(int col, std::string cp437) {
  Item i;
  i.col = col;
  i.width = static_cast<int>(cp437.size());
  i.fixed = std::move(cp437);
  return i;
}

Item number(int col, std::string_view picture, std::function<rt::Decimal()> value) {
  const screen::Picture p = picture_of(picture);
  if (p.is_text()) throw std::invalid_argument("report picture " + std::string(picture) + " is not a number");
  Item i;
  i.col = col;
  i.width = p.width();
  // The value is asked for each time the row is printed, not when the item is declared, so it
  // shows the data of that moment.
  i.fill = [p, v = std::move(value)](std::span<char> cells) { put_number(p, v(), cells); };
  return i;
}

Item text_field(int col, std::string_view picture, std::function<std::string_view()> value) {
  const screen::Picture p = picture_of(picture);
  if (!p.is_text()) throw std::invalid_argument("report picture " + std::string(picture) + " is not a text");
  Item i;
  i.col = col;
  i.width = p.width();
  i.fill = [p, v = std::move(value)](std::span<char> cells) { put_text(p, v(), cells); };
  return i;
}

Item control(int col, std::string name) {
  Item i;
  i.col = col;
  i.control = std::move(name);
  return i;
}

Report::Report(ReportDecl decl, const PrinterControls& controls) : decl_(std::move(decl)) {
  const auto width = static_cast<std::size_t>(std::max(decl_.page_width, 1));
  for (const Block& b : decl_.blocks) {
    CompiledBlock cb;
    for (const Row& row : b.rows) {
      Compiled c{std::string(width, ' '), {}};
      for (const Item& item : row) {
        // Columns count from 1; an item that starts outside the page width is left out.
        if (item.col < 1 || static_cast<std::size_t>(item.col) > width) continue;
        const std::size_t at = static_cast<std::size_t>(item.col - 1);
        std::string fixed = item.fixed;
        if (!item.control.empty()) fixed = controls.control(decl_.printer_type, item.control).value_or(std::string());
        if (item.fill) {
          // This points into decl_.blocks, so the declaration must stay unchanged for as long as
          // the compiled rows are used.
          c.fills.push_back(&item);
        } else {
          // Fixed text is cut at the right edge: with width 80, five bytes at column 78 give at =
          // 77 and n = 3.
          const std::size_t n = std::min(fixed.size(), width - at);
          c.line.replace(at, n, fixed, 0, n);
        }
      }
      cb.push_back(std::move(c));
    }
    compiled_.push_back(std::move(cb));
  }
  scratch_.resize(width);
  form_feed_ = controls.control(decl_.printer_type, kFormFeed).value_or(std::string());
}

Report::~Report() {
  if (out_) close();
}

void Report::bind_counters(std::int16_t* page, std::uint8_t* line) {
  page_var_ = page;
  line_var_ = line;
}

void Report::publish() {
  if (page_var_) *page_var_ = static_cast<std::int16_t>(page_);
  if (line_var_) *line_var_ = static_cast<std::uint8_t>(std::clamp(line_, 0, 255));
}

OpenOutcome Report::open(std::string_view device) {
  std::string why;
  auto out = device::open_output(device, why);
  if (out) return open(std::move(out), device::parse_port(device).has_value());
  OpenOutcome o;
  std::string prn_why;
  out = device::open_output("PRN", prn_why);
  o.reason = why;
  if (!out) {
    o.reason += "; " + prn_why;
    error_ = o.reason;
    return o;
  }
  o = open(std::move(out), true);
  // The inner open() returns a fresh outcome marked as_asked, so the fallback status and the first
  // device's reason are set after it.
  o.status = OpenOutcome::Status::fell_back;
  o.reason = why;
  return o;
}

OpenOutcome Report::open(std::unique_ptr<device::Output> output, bool printer) {
  // A report still open is finished first, so that its last lines reach its own output.
  if (out_) close();
  out_ = std::move(output);
  printer_ = printer;
  error_.clear();
  buffer_.clear();
  page_ = 0;
  line_ = 1;
  on_page_ = printed_ = false;
  publish();
  return OpenOutcome{OpenOutcome::Status::as_asked, out_->where(), {}};
}

// Block numbers count from 1. Zero or an unknown number gives 0 rows, so an absent header or
// footer takes no space in the page arithmetic.
int Report::rows(int block) const {
  if (block < 1 || block > static_cast<int>(decl_.blocks.size())) return 0;
  return static_cast<int>(decl_.blocks[static_cast<std::size_t>(block - 1)].rows.size());
}

void Report::flush() {
  if (!out_ || buffer_.empty()) return;
  if (error_.empty() && !out_->write(buffer_)) error_ = out_->error();
  // The buffer is emptied after a failure as well; those lines are dropped, not tried again.
  buffer_.clear();
}

void Report::emit_form_feed() {
  if (!printer_ || !out_ || !error_.empty()) return;
  buffer_.append(form_feed_);
}

void Report::emit_line(std::string_view line) {
  if (!out_ || !error_.empty()) return;
  buffer_.append(line);
  buffer_.append("\r\n", 2);
  if (buffer_.size() >= kFlushAt) flush();
  ++line_;
  printed_ = true;
  publish();
}

void Report::emit_row(const Compiled& row) {
  std::memcpy(scratch_.data(), row.line.data(), row.line.size());
  for (const Item* item : row.fills) {
    const std::size_t at = static_cast<std::size_t>(item->col - 1);
    const std::size_t w = static_cast<std::size_t>(item->width);
    if (at + w <= scratch_.size()) {
      item->fill(std::span<char>(scratch_.data() + at, w));
    } else {
      // The filler needs the picture's full width, so a field crossing the right edge is filled
      // aside and then cut. With width 80, an 8-cell field at column 76 has at = 75 and keeps 5
      // cells.
      std::string cut(w, ' ');
      item->fill(std::span<char>(cut.data(), w));
      std::memcpy(scratch_.data() + at, cut.data(), scratch_.size() - at);
    }
  }
  emit_line(rt::trim_right(std::string_view(scratch_.data(), scratch_.size())));
}

void Report::emit_block(int block) {
  for (const Compiled& r : compiled_[static_cast<std::size_t>(block - 1)]) emit_row(r);
}

void Report::start_page() {
  on_page_ = true;
  ++page_;
  line_ = 0;
  publish();
  if (decl_.header != 0) emit_block(decl_.header);
}

void Report::end_page() {
  // Blank lines push the footer to the foot of the page: with a length of 66 and a 2-row footer,
  // they run until line_ is 64.
  const int foot = rows(decl_.footer);
  while (line_ < decl_.page_length - foot && error_.empty()) emit_line({});
  if (decl_.footer != 0) emit_block(decl_.footer);
  emit_form_feed();
  on_page_ = false;
}

bool Report::print(int block) {
  if (!out_ || !error_.empty()) return false;
  if (block < 1 || block > static_cast<int>(decl_.blocks.size())) return false;
  const Block& b = decl_.blocks[static_cast<std::size_t>(block - 1)];
  // Printing the header block forces a new page; start_page() emits the block, so it is not
  // emitted again here.
  if (block == decl_.header) {
    if (on_page_) end_page();
    start_page();
    return error_.empty();
  }
  if (!on_page_) start_page();
  const int want = std::max(b.need, static_cast<int>(b.rows.size()));
  // A page holding just its header takes the block even if it is too long, since a new page would
  // offer no more room.
  const bool fresh = line_ == rows(decl_.header);
  // With length 66, line_ 62 and a 2-row footer, a block wanting 2 lines fits exactly (66), while
  // one wanting 3 (67) starts a new page.
  if (!fresh && line_ + want + rows(decl_.footer) > decl_.page_length) {
    end_page();
    start_page();
  }
  emit_block(block);
  return error_.empty();
}

bool Report::close() {
  if (!out_) return error_.empty();
  if (on_page_) {
    end_page();
  } else if (!printed_) {
    // A report that printed no line still gets its footer and form feed, but no header or padding.
    if (decl_.footer != 0) emit_block(decl_.footer);
    emit_form_feed();
  }
  flush();
  // An earlier write error is kept in preference to a failure of the close itself.
  if (!out_->close() && error_.empty()) error_ = out_->error();
  out_.reset();
  return error_.empty();
}

}  // namespace vtl::rt::report
