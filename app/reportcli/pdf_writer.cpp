/*
 * Draws CP437 text and report subtotals onto PDF pages and returns the finished file as a byte
 * string. One object owns the library's document: it is made first, checked with ok(), given its
 * pages in reading order and saved last. Library failures arrive by callback in the caller's error
 * string, which the drawing steps do not look at; the check before drawing and those around saving
 * turn a failure into an empty result. That string must therefore be empty on entry and outlive
 * the object.
 */
#include "app/reportcli/pdf_writer.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include "app/reportcli/hpdf_library.h"
#include "app/reportcli/report_formats.h"
#include "reports/expense/expense_report.h"
#include "runtime/screen/picture.h"
#include "runtime/types/cp437.h"

namespace vtl::reportcli {

namespace {

constexpr float kMargin = 36;  // half an inch
constexpr float kFontSize = 10;
constexpr int kLinesPerPage = reports::kPageLength;

// A code page 437 byte in the font's encoding (WinAnsi): Latin-1 letters as
// they are, anything else the font lacks as '?'.
char win_ansi(std::uint8_t byte) {
  // CP437 byte 0x82 is U+00E9 and becomes 0xE9; the line-drawing byte 0xC4 is U+2500, outside both
  // ranges, and becomes '?'.
  const char32_t u = rt::cp437_to_unicode(byte);
  if (u >= 0x20 && u < 0x7F) return static_cast<char>(u);
  if (u >= 0xA0 && u <= 0xFF) return static_cast<char>(u);
  return '?';
}
std::string win_ansi_line(std::string_view cp437) {
  std::string s;
  for (char c : cp437) s += win_ansi(static_cast<std::uint8_t>(c));
  return s;
}
std::string win_ansi_utf8(std::string_view utf8) {
  std::string s;
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t c = 0;
    const std::size_t n = rt::decode_utf8(utf8, i, c);
    // A decoded length of 0 still moves one byte on, so the loop ends even on bytes that cannot be
    // decoded.
    i += n == 0 ? 1 : n;
    s += (c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c <= 0xFF) ? static_cast<char>(c) : '?';
  }
  return s;
}

// Splits at CR LF and drops form feeds, because pages are cut by line count here. A final CR LF
// adds no empty line: two ended lines give two strings, and empty text gives none.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find("\r\n", at);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(at, end - at));
    std::erase(line, '\f');
    lines.push_back(std::move(line));
    at = end + 2;
  }
  return lines;
}

// Keeps the first failure and ignores later ones. `user` is the string handed to HPDF_New.
// Returning lets the drawing go on, so a failure shows only when ok() is asked.
void on_error(HPDF_STATUS error_no, HPDF_STATUS detail_no, void* user) {
  auto* e = static_cast<std::string*>(user);
  if (e->empty()) e->assign("the PDF library failed (error " + std::to_string(error_no) + ", " +
                            std::to_string(detail_no) + ")");
}

class Document {
 public:
  Document(Paper paper, std::string& error) : paper_(paper), error_(error) {
    pdf_ = hpdf_library(error_);
    // doc_ stays null, so ok() is false and the destructor frees nothing.
    if (pdf_ == nullptr) return;
    doc_ = pdf_->HPDF_New(on_error, &error_);
    if (doc_ == nullptr) {
      error_ = "the PDF library cannot be started";
      return;
    }
    pdf_->HPDF_SetCompressionMode(doc_, HPDF_COMP_ALL);
    // Courier gives every character one width, which keeps the text's columns aligned.
    mono_ = pdf_->HPDF_GetFont(doc_, "Courier", "WinAnsiEncoding");
    bold_ = pdf_->HPDF_GetFont(doc_, "Helvetica-Bold", "WinAnsiEncoding");
    plain_ = pdf_->HPDF_GetFont(doc_, "Helvetica", "WinAnsiEncoding");
  }
  ~Document() {
    if (doc_ != nullptr) pdf_->HPDF_Free(doc_);
  }
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;
  bool ok() const { return doc_ != nullptr && error_.empty(); }

  HPDF_Page new_page() {
    HPDF_Page p = pdf_->HPDF_AddPage(doc_);
    pdf_->HPDF_Page_SetSize(p, paper_ == Paper::a4 ? HPDF_PAGE_SIZE_A4 : HPDF_PAGE_SIZE_LETTER,
                      HPDF_PAGE_PORTRAIT);
    return p;
  }

  void text_page(const std::vector<std::string>& lines, std::size_t from) {
    HPDF_Page p = new_page();
    const float height = pdf_->HPDF_Page_GetHeight(p);
    // Points between baselines, shrunk when the paper is too short for a full page of lines. With
    // 59 lines, A4 (about 842 high) would allow 13.05 and takes 12.5; letter (792) allows 720 /
    // 59, about 12.2, and its last baseline falls on the bottom margin.
    const float leading = std::min(12.5f, (height - 2 * kMargin) / kLinesPerPage);
    pdf_->HPDF_Page_BeginText(p);
    pdf_->HPDF_Page_SetFontAndSize(p, mono_, kFontSize);
    for (int i = 0; i < kLinesPerPage && from + static_cast<std::size_t>(i) < lines.size(); ++i) {
      const std::string s = win_ansi_line(lines[from + static_cast<std::size_t>(i)]);
      pdf_->HPDF_Page_TextOut(p, kMargin, height - kMargin - leading * static_cast<float>(i + 1), s.c_str());
    }
    pdf_->HPDF_Page_EndText(p);
  }

  // Opens and closes its own text block, so that rectangles can be drawn between calls: PDF allows
  // no path drawing inside a text block.
  void text(HPDF_Page p, HPDF_Font f, float size, float x, float y, const std::string& s) {
    pdf_->HPDF_Page_BeginText(p);
    pdf_->HPDF_Page_SetFontAndSize(p, f, size);
    pdf_->HPDF_Page_TextOut(p, x, y, s.c_str());
    pdf_->HPDF_Page_EndText(p);
  }

  HPDF_Font mono() const { return mono_; }
  HPDF_Font bold() const { return bold_; }
  HPDF_Font plain() const { return plain_; }
  const Hpdf& pdf() const { return *pdf_; }

  std::string bytes() {
    if (!ok()) return {};
    // Saving can fail through the callback too, hence the second ok() at the end. ReadFromStream
    // takes the buffer's size in `size` and leaves the count it read there, to which the string is
    // then cut.
    if (pdf_->HPDF_SaveToStream(doc_) != HPDF_OK) return {};
    HPDF_UINT32 size = pdf_->HPDF_GetStreamSize(doc_);
    std::string out(size, '\0');
    pdf_->HPDF_ReadFromStream(doc_, reinterpret_cast<HPDF_BYTE*>(out.data()), &size);
    out.resize(size);
    return ok() ? out : std::string();
  }

 private:
  Paper paper_;
  std::string& error_;
  const Hpdf* pdf_ = nullptr;
  HPDF_Doc doc_ = nullptr;
  HPDF_Font mono_ = nullptr;
  HPDF_Font bold_ = nullptr;
  HPDF_Font plain_ = nullptr;
};

void text_pages(Document& doc, std::string_view text) {
  const std::vector<std::string> lines = lines_of(text);
  // The test for 0 gives empty text one blank page. Pages hold a fixed count of lines, so 60 lines
  // make two pages, and a report page of another length would shift those after it.
  for (std::size_t from = 0; from < lines.size() || from == 0; from += kLinesPerPage) {
    doc.text_page(lines, from);
    if (lines.empty()) break;
  }
}

// Inexact, so used for bar lengths only; printed sums come from the decimal's own text.
double amount(const rt::Decimal& d) { return std::strtod(d.to_string().c_str(), nullptr); }

// The summary page: the subtotals as a table, then a bar chart.
void summary_page(Document& doc, const ReportData& d) {
  // Both groupings are summed again from the rows: d.subtotals is empty without a grouping, and a
  // report by person or year still gets its chart by month.
  const GroupBy table_by = d.by == GroupBy::none ? GroupBy::month : d.by;
  const GroupBy chart_by = d.by == GroupBy::category ? GroupBy::category : GroupBy::month;
  const std::vector<Subtotal> table = subtotals_of(d.rows, table_by);
  const std::vector<Subtotal> chart = subtotals_of(d.rows, chart_by);

  const Hpdf& pdf = doc.pdf();
  HPDF_Page p = doc.new_page();
  const float width = pdf.HPDF_Page_GetWidth(p), height = pdf.HPDF_Page_GetHeight(p);
  float y = height - kMargin - 14;
  doc.text(p, doc.bold(), 14, kMargin, y, "Summary");
  y -= 22;
  doc.text(p, doc.bold(), 10, kMargin, y, std::string("Subtotals by ") + group_name(table_by));
  y -= 14;
  constexpr std::size_t kMaxRows = 24;
  for (std::size_t i = 0; i < table.size() && i < kMaxRows; ++i, y -= 12) {
    const Subtotal& s = table[i];
    doc.text(p, doc.mono(), 9, kMargin, y,
             win_ansi_utf8(s.label.substr(0, 30)) + std::string(30 - std::min<std::size_t>(30, s.label.size()), ' ') +
                 money_column(s.cost) + "  " + std::to_string(s.entries));
  }
  if (table.size() > kMaxRows) {
    doc.text(p, doc.plain(), 9, kMargin, y, "... and " + std::to_string(table.size() - kMaxRows) + " more");
    y -= 12;
  }
  doc.text(p, doc.mono(), 9, kMargin, y, std::string(30, ' ') + money_column(d.total) + "  total");
  y -= 30;

  // The chart: one bar per group, as long as its share of the largest.
  doc.text(p, doc.bold(), 10, kMargin, y, std::string("Cost by ") + group_name(chart_by));
  y -= 8;
  double largest = 0;
  for (const Subtotal& s : chart) largest = std::max(largest, amount(s.cost));
  const float label_width = 110, bar_room = width - 2 * kMargin - label_width - 70;
  // As many 14-point bars as fit above the bottom margin; groups after them get none. The row
  // limit keeps y well above the margin, so the cast never sees a negative: on A4 a full table
  // with its "more" line leaves y near 418, room for 27 bars.
  const std::size_t bars = std::min<std::size_t>(chart.size(), static_cast<std::size_t>((y - kMargin) / 14));
  pdf.HPDF_Page_SetRGBFill(p, 0.25f, 0.45f, 0.75f);
  for (std::size_t i = 0; i < bars; ++i) {
    const Subtotal& s = chart[i];
    const float top = y - 14 * static_cast<float>(i + 1);
    const double v = std::max(0.0, amount(s.cost));
    // The largest sum fills bar_room and half of it fills half. When no sum is above zero the test
    // avoids dividing by zero; a zero or negative sum gets its amount but no bar.
    const float w = largest > 0 ? static_cast<float>(v / largest) * bar_room : 0;
    doc.text(p, doc.plain(), 8, kMargin, top + 3, win_ansi_utf8(s.label.substr(0, 24)));
    if (w > 0) {
      pdf.HPDF_Page_Rectangle(p, kMargin + label_width, top + 1, std::max(w, 1.0f), 10);
      pdf.HPDF_Page_Fill(p);
    }
    // Text takes the fill colour as well, so the amount needs black set before it and the bar
    // colour put back after it.
    pdf.HPDF_Page_SetRGBFill(p, 0, 0, 0);
    doc.text(p, doc.plain(), 8, kMargin + label_width + w + 4, top + 3, s.cost.to_string());
    pdf.HPDF_Page_SetRGBFill(p, 0.25f, 0.45f, 0.75f);
  }
  pdf.HPDF_Page_SetRGBFill(p, 0, 0, 0);
}

}  // namespace

std::string report_pdf(const ReportData& d, Paper paper, std::string& error) {
  Document doc(paper, error);
  // Must come before any drawing, which uses the library table and document without testing them.
  if (!doc.ok()) return {};
  text_pages(doc, d.text);
  summary_page(doc, d);
  return doc.bytes();
}

std::string text_pdf(std::string_view text, std::string_view, Paper paper, std::string& error) {
  Document doc(paper, error);
  if (!doc.ok()) return {};
  text_pages(doc, text);
  return doc.bytes();
}

}  // namespace vtl::reportcli
