#include "runtime/report/report.h"

#include <algorithm>
#include <stdexcept>

#include "runtime/screen/picture.h"
#include "runtime/types/text.h"

namespace vtl::rt::report {

namespace {

screen::Picture picture_of(std::string_view picture) {
  auto p = screen::Picture::parse(picture);
  if (!p) throw std::invalid_argument("report picture " + std::string(picture) + " is not known");
  return *p;
}

}  // namespace

Item text(int col, std::string cp437) {
  return Item{col, [t = std::move(cp437)](const PrinterControls&, std::string_view) { return t; }};
}

Item number(int col, std::string_view picture, std::function<rt::Decimal()> value) {
  const screen::Picture p = picture_of(picture);
  if (p.is_text()) throw std::invalid_argument("report picture " + std::string(picture) + " is not a number");
  return Item{col, [p, v = std::move(value)](const PrinterControls&, std::string_view) { return p.format(v()); }};
}

Item string(int col, std::string_view picture, std::function<std::string()> value) {
  const screen::Picture p = picture_of(picture);
  if (!p.is_text()) throw std::invalid_argument("report picture " + std::string(picture) + " is not a text");
  return Item{col, [p, v = std::move(value)](const PrinterControls&, std::string_view) { return p.format(v()); }};
}

Item control(int col, std::string name) {
  return Item{col, [n = std::move(name)](const PrinterControls& c, std::string_view type) {
                return c.control(type, n).value_or(std::string());
              }};
}

Report::Report(ReportDecl decl, const PrinterControls& controls) : decl_(std::move(decl)), controls_(controls) {}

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
  if (out) return open(std::move(out));
  OpenOutcome o;
  std::string prn_why;
  out = device::open_output("PRN", prn_why);
  o.reason = why;
  if (!out) {
    o.reason += "; " + prn_why;
    error_ = o.reason;
    return o;
  }
  o = open(std::move(out));
  o.status = OpenOutcome::Status::fell_back;
  o.reason = why;
  return o;
}

OpenOutcome Report::open(std::unique_ptr<device::Output> output) {
  if (out_) close();
  out_ = std::move(output);
  error_.clear();
  page_ = 0;
  line_ = 1;
  on_page_ = printed_ = false;
  publish();
  return OpenOutcome{OpenOutcome::Status::as_asked, out_->where(), {}};
}

int Report::rows(int block) const {
  if (block < 1 || block > static_cast<int>(decl_.blocks.size())) return 0;
  return static_cast<int>(decl_.blocks[static_cast<std::size_t>(block - 1)].rows.size());
}

void Report::emit_line(std::string_view line) {
  if (!out_ || !error_.empty()) return;
  std::string bytes(line);
  bytes += "\r\n";
  if (!out_->write(bytes)) error_ = out_->error();
  ++line_;
  printed_ = true;
  publish();
}

void Report::emit_row(const Row& row) {
  std::string line(static_cast<std::size_t>(decl_.page_width), ' ');
  for (const Item& item : row) {
    if (item.col < 1 || item.col > decl_.page_width) continue;
    const std::string s = item.render(controls_, decl_.printer_type);
    const std::size_t at = static_cast<std::size_t>(item.col - 1);
    line.replace(at, std::min(s.size(), line.size() - at), s, 0, std::min(s.size(), line.size() - at));
  }
  line.resize(rt::trim_right(line).size());
  emit_line(line);
}

void Report::start_page() {
  on_page_ = true;
  ++page_;
  line_ = 0;
  publish();
  if (decl_.header != 0)
    for (const Row& r : decl_.blocks[static_cast<std::size_t>(decl_.header - 1)].rows) emit_row(r);
}

void Report::end_page() {
  const int foot = rows(decl_.footer);
  while (line_ < decl_.page_length - foot && error_.empty()) emit_line({});
  if (decl_.footer != 0)
    for (const Row& r : decl_.blocks[static_cast<std::size_t>(decl_.footer - 1)].rows) emit_row(r);
  on_page_ = false;
}

bool Report::print(int block) {
  if (!out_ || !error_.empty()) return false;
  if (block < 1 || block > static_cast<int>(decl_.blocks.size())) return false;
  const Block& b = decl_.blocks[static_cast<std::size_t>(block - 1)];
  if (block == decl_.header) {
    if (on_page_) end_page();
    start_page();
    return error_.empty();
  }
  if (!on_page_) start_page();
  const int want = std::max(b.need, static_cast<int>(b.rows.size()));
  const bool fresh = line_ == rows(decl_.header);
  if (!fresh && line_ + want + rows(decl_.footer) > decl_.page_length) {
    end_page();
    start_page();
  }
  for (const Row& r : b.rows) emit_row(r);
  return error_.empty();
}

bool Report::close() {
  if (!out_) return error_.empty();
  if (on_page_) {
    end_page();
  } else if (!printed_ && decl_.footer != 0) {
    for (const Row& r : decl_.blocks[static_cast<std::size_t>(decl_.footer - 1)].rows) emit_row(r);
  }
  if (!out_->close() && error_.empty()) error_ = out_->error();
  out_.reset();
  return error_.empty();
}

}  // namespace vtl::rt::report
