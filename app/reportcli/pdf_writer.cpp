/*
 * Turns report data or the fields of an emergency card into the bytes of a PDF. Both entry points
 * build a Document on a PdfOutcome, stop if it is not ok(), draw their pages and call finish()
 * last, which fills in the bytes. Drawing calls are not checked one by one: the library reports a
 * failure to on_error, which writes it into the outcome's error, and ok() looks at that again at
 * the end. The choice of font in the constructor decides how every text is encoded, so all text
 * goes through Document::text.
 */
#include "app/reportcli/pdf_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "app/reportcli/font_coverage.h"
#include "app/reportcli/hpdf_library.h"
#include "app/reportcli/report_formats.h"
#include "reports/expense/expense_report.h"
#include "runtime/report/cells.h"
#include "runtime/screen/picture.h"
#include "runtime/types/cp437.h"
#include "runtime/types/text.h"

namespace vtl::reportcli {

namespace {

constexpr float kMargin = 36;  // half an inch
constexpr float kFontSize = 10;
// Used both to fit lines and to right-align: 80 characters at 10 points take 80 * 0.602 * 10 =
// 481.6 points, which fits the 523 that A4 leaves between the margins.
constexpr float kMonoAdvance = 0.602f;  // DejaVu Sans Mono and Courier: an em's share
constexpr int kLinesPerPage = reports::kPageLength;
constexpr std::string_view kOverflow = "#########";

// Splits at CR LF; a closing CR LF adds no empty line. Form feeds are dropped, as text_pages
// breaks pages by counting lines.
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

void on_error(HPDF_STATUS error_no, HPDF_STATUS detail_no, void* user) {
  auto* e = static_cast<std::string*>(user);
  // Only the first failure is kept, since later ones may merely follow from it.
  if (e->empty()) e->assign("the PDF library failed (error " + std::to_string(error_no) + ", " +
                            std::to_string(detail_no) + ")");
}

std::string hex(char32_t c) {
  char b[16];
  std::snprintf(b, sizeof b, "U+%04X", static_cast<unsigned>(c));
  return b;
}

std::string utf8_of(char32_t c) {
  std::string s;
  rt::append_utf8(s, c);
  return s;
}

// A line of the report file in UTF-8, a control byte as its picture.
std::string glyphs_of(std::string_view cp437) {
  std::string s;
  for (char c : cp437) rt::append_utf8(s, rt::cp437_glyph(static_cast<std::uint8_t>(c)));
  return s;
}

// A file that cannot be opened gives an empty string, which FontCoverage::read refuses as too
// short; the document then falls back to Courier with a warning.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A document with its fonts: the Unicode TrueType font embedded when one is
// found (with its bold face for emphasis), else the PDF's Courier.
class Document {
 public:
  // Tries the TrueType font first and falls back to Courier, so a missing font costs a warning and
  // not the PDF. The outcome must outlive the document: the library holds a pointer to its error
  // string. When the library itself is missing, the fonts stay null and ok() is false.
  Document(Paper paper, PdfOutcome& outcome) : paper_(paper), out_(outcome) {
    pdf_ = hpdf_library(out_.error);
    if (pdf_ == nullptr) return;
    doc_ = pdf_->HPDF_New(on_error, &out_.error);
    if (doc_ == nullptr) {
      out_.error = "the PDF library cannot be started";
      return;
    }
    pdf_->HPDF_SetCompressionMode(doc_, HPDF_COMP_ALL);
    const std::string path = unicode_font_path();
    std::string why = "no Unicode font was found (install fonts-dejavu-core, or set VTL_PDF_FONT)";
    if (!path.empty()) {
      std::string bad;
      coverage_ = FontCoverage::read(slurp(path), bad);
      if (!coverage_) why = "the font " + path + " cannot be used: " + bad;
    }
    if (coverage_ && pdf_->HPDF_UseUTFEncodings(doc_) == HPDF_OK) {
      mono_ = load(path);
      const std::string bold = unicode_font_path(true);
      // Without a bold face the regular one stands in, so emphasised text is still printed.
      bold_ = bold.empty() ? mono_ : load(bold);
    }
    // Reached when no font was found, its coverage could not be read, or the library refused it.
    // The coverage is dropped because shown() takes its presence to mean UTF-8 output, and the
    // error is cleared because ok() would otherwise fail on the refused font.
    if (mono_ == nullptr) {
      coverage_.reset();
      out_.error.clear();
      out_.warnings.push_back(why + "; the PDF is set in Courier, which has Latin-1 only");
      mono_ = pdf_->HPDF_GetFont(doc_, "Courier", "WinAnsiEncoding");
      bold_ = pdf_->HPDF_GetFont(doc_, "Courier-Bold", "WinAnsiEncoding");
    }
  }
  ~Document() {
    if (doc_ != nullptr) pdf_->HPDF_Free(doc_);
  }
  // A copy would free the same library document twice.
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;
  bool ok() const { return doc_ != nullptr && mono_ != nullptr && out_.error.empty(); }
  const Hpdf& pdf() const { return *pdf_; }
  HPDF_Font mono() const { return mono_; }
  HPDF_Font bold() const { return bold_; }

  HPDF_Page new_page() {
    HPDF_Page p = pdf_->HPDF_AddPage(doc_);
    pdf_->HPDF_Page_SetSize(p, paper_ == Paper::a4 ? HPDF_PAGE_SIZE_A4 : HPDF_PAGE_SIZE_LETTER, HPDF_PAGE_PORTRAIT);
    return p;
  }

  // A UTF-8 text in the font's encoding: each character the font lacks as
  // "?", kept for the warnings.
  std::string shown(std::string_view utf8) {
    std::string s;
    for (std::size_t i = 0; i < utf8.size();) {
      char32_t c = 0;
      const std::size_t n = rt::decode_utf8(utf8, i, c);
      // A byte that does not decode counts as one, so the loop moves on and tries again at the
      // next byte.
      const std::size_t len = n == 0 ? 1 : n;
      // The codes 0x80 to 0x9F are left out because WinAnsi has other characters at those bytes
      // than Unicode has at those codes.
      const bool latin1 = (c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c <= 0xFF);
      if (coverage_ ? n != 0 && c >= 0x20 && coverage_->has(c) : n != 0 && latin1) {
        // With the TrueType font the UTF-8 bytes pass unchanged; with Courier the code becomes a
        // single byte, so the two bytes C3 A9 turn into E9.
        if (coverage_) s.append(utf8.substr(i, len));
        else s += static_cast<char>(c);
      } else {
        missing_.insert(n == 0 ? 0xFFFD : c);
        s += '?';
      }
      i += len;
    }
    return s;
  }

  void text(HPDF_Page p, HPDF_Font f, float size, float x, float y, std::string_view utf8) {
    const std::string s = shown(utf8);
    pdf_->HPDF_Page_BeginText(p);
    pdf_->HPDF_Page_SetFontAndSize(p, f, size);
    pdf_->HPDF_Page_TextOut(p, x, y, s.c_str());
    pdf_->HPDF_Page_EndText(p);
  }
  // Right-aligned at x (a monospace text: its characters times the advance).
  void text_right(HPDF_Page p, HPDF_Font f, float size, float x, float y, std::string_view utf8) {
    // "Entries" at 9 points starts 7 * 0.602 * 9, about 37.9 points, left of x.
    text(p, f, size, x - static_cast<float>(characters(utf8)) * kMonoAdvance * size, y, utf8);
  }
  static std::size_t characters(std::string_view utf8) {
    std::size_t n = 0;
    // Counts the bytes that are not UTF-8 continuation bytes, so a two-byte letter counts once.
    for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
    return n;
  }

  void line(HPDF_Page p, float x1, float y1, float x2, float y2, float width = 0.5f) {
    pdf_->HPDF_Page_SetLineWidth(p, width);
    pdf_->HPDF_Page_MoveTo(p, x1, y1);
    pdf_->HPDF_Page_LineTo(p, x2, y2);
    pdf_->HPDF_Page_Stroke(p);
  }

  // The document's bytes, and the warnings of the characters printed as "?".
  void finish() {
    // Does nothing after an earlier failure, so the error already in the outcome stands.
    if (!ok()) return;
    for (char32_t c : missing_) {
      std::string shown_char = c == 0xFFFD ? std::string("a byte that is no UTF-8") : utf8_of(c) + " (" + hex(c) + ")";
      out_.warnings.push_back("the PDF font has no " + shown_char + "; it is printed as ?");
    }
    if (pdf_->HPDF_SaveToStream(doc_) != HPDF_OK) return;
    HPDF_UINT32 size = pdf_->HPDF_GetStreamSize(doc_);
    std::string bytes(size, '\0');
    // The call sets size to the number of bytes it really read, and the string is cut to that.
    pdf_->HPDF_ReadFromStream(doc_, reinterpret_cast<HPDF_BYTE*>(bytes.data()), &size);
    bytes.resize(size);
    // Checked again because saving and reading can fail too; bytes are handed over only when no
    // error was recorded.
    if (ok()) out_.bytes = std::move(bytes);
  }

 private:
  HPDF_Font load(const std::string& path) {
    // HPDF_TRUE embeds the font in the document, so a reader does not need it installed.
    const char* name = pdf_->HPDF_LoadTTFontFromFile(doc_, path.c_str(), HPDF_TRUE);
    if (name == nullptr) return nullptr;
    return pdf_->HPDF_GetFont(doc_, name, "UTF-8");
  }

  Paper paper_;
  // Owned by the caller; the library's error handler writes into it through the pointer given to
  // HPDF_New.
  PdfOutcome& out_;
  const Hpdf* pdf_ = nullptr;
  HPDF_Doc doc_ = nullptr;
  HPDF_Font mono_ = nullptr;
  HPDF_Font bold_ = nullptr;
  // Holds a value exactly while the TrueType font is in use; empty means Courier and Latin-1.
  std::optional<FontCoverage> coverage_;
  // A set, so a character printed many times as "?" gives one warning.
  std::set<char32_t> missing_;
};

// The pages of a CP437 text, 59 lines each, the font made smaller when a
// line is wider than the page (an exact cost past the 80 columns).
void text_pages(Document& doc, std::string_view text) {
  const std::vector<std::string> lines = lines_of(text);
  std::size_t widest = 80;
  // The text is still CP437 here, one byte to a character, so the size is the width in columns.
  for (const std::string& l : lines) widest = std::max(widest, l.size());
  // The test for 0 gives an empty text one blank page. At 59 lines a page, 120 lines start pages
  // at 0, 59 and 118.
  for (std::size_t from = 0; from < lines.size() || from == 0; from += kLinesPerPage) {
    HPDF_Page p = doc.new_page();
    const float width = doc.pdf().HPDF_Page_GetWidth(p), height = doc.pdf().HPDF_Page_GetHeight(p);
    // The widest line sets one size for all pages: 100 columns on A4 give 523.3 / 60.2, about 8.7
    // points, while 80 columns stay at 10.
    const float size = std::min(kFontSize, (width - 2 * kMargin) / (static_cast<float>(widest) * kMonoAdvance));
    // A4 has room for about 13 points a line and is held at 12.5; Letter, with 720 points for 59
    // lines, comes to about 12.2.
    const float leading = std::min(12.5f, (height - 2 * kMargin) / kLinesPerPage);
    for (int i = 0; i < kLinesPerPage && from + static_cast<std::size_t>(i) < lines.size(); ++i) {
      const std::string& l = lines[from + static_cast<std::size_t>(i)];
      if (!l.empty())
        doc.text(p, doc.mono(), size, kMargin, height - kMargin - leading * static_cast<float>(i + 1),
                 glyphs_of(l));
    }
    if (lines.empty()) break;
  }
}

// Used only for the lengths of the bars; printed sums come from money(), which keeps the decimal
// value.
double amount(const rt::Decimal& d) { return std::strtod(d.to_string().c_str(), nullptr); }
std::string money(const rt::Decimal& d) { return std::string(rt::trim(money_column(d))); }

// Prints the number into nine cells as the report would and looks for the overflow marks, so the
// answer follows the formatter's own rule.
bool overflows(const rt::Decimal& d) {
  static const screen::Picture picture = *screen::Picture::parse("n9.2");
  std::string cells(9, ' ');
  rt::report::put_number(picture, d, std::span<char>(cells.data(), cells.size()));
  return cells == kOverflow;
}

const char* group_heading(GroupBy by) {
  switch (by) {
    case GroupBy::category: return "Category";
    case GroupBy::person: return "Family member";
    case GroupBy::year: return "Year";
    default: return "Month";
  }
}

// What the summary sums, in a few lines.
std::vector<std::string> summary_heading(const ReportData& d, GroupBy by) {
  // The text without a filter is set first and replaced when a category, a person or both were
  // selected. A start or end at the outer limits counts as open and is described in words.
  const reports::Selection& s = d.selection;
  using reports::ReportKind;
  std::string what = "Report: all records";
  const std::string cat = rt::cp437_to_utf8(rt::trim_right(s.category));
  const std::string pid = rt::cp437_to_utf8(rt::trim_right(s.person_id));
  if (s.kind == ReportKind::category) what = "Report: the category " + cat;
  if (s.kind == ReportKind::person) what = "Report: the family member " + pid;
  if (s.kind == ReportKind::both) what = "Report: the family member " + pid + " in the category " + cat;
  const std::string from = s.start <= kFirstDay ? "the first entry" : iso_date(s.start);
  const std::string to = s.end >= kEverything ? "the last entry" : iso_date(s.end);
  return {what, "Dates: from " + from + " to " + to,
          std::to_string(d.rows.size()) + (d.rows.size() == 1 ? " entry" : " entries") + ", total $" + money(d.total) +
              "; each row sums the entries of one " + rt::ascii_lower(group_heading(by)) +
              ", and the rows add up to the total"};
}

// The summary: every subtotal of the grouping (the report's --by, else
// by month) as a row with its entries, its exact cost and a bar as long as
// its share of the largest, continued on further pages, then the total.
void summary_pages(Document& doc, const ReportData& d) {
  const GroupBy by = d.by == GroupBy::none ? GroupBy::month : d.by;
  const std::vector<Subtotal> groups = subtotals_of(d.rows, by);
  const Hpdf& pdf = doc.pdf();
  double largest = 0;
  // Starting from 0 keeps the scale from going negative when all the subtotals are.
  for (const Subtotal& s : groups) largest = std::max(largest, amount(s.cost));
  constexpr float kRow = 13, kSize = 9;
  HPDF_Page p = nullptr;
  float y = 0, width = 0;
  const float x_entries = kMargin + 230, x_cost = kMargin + 330, x_bar = kMargin + 342;
  // Opens a page and repeats the headings, leaving y at the first row. It sets p, y and width for
  // the code below, so it must run before bar_room is computed.
  auto start_page = [&](bool first) {
    p = doc.new_page();
    width = pdf.HPDF_Page_GetWidth(p);
    y = pdf.HPDF_Page_GetHeight(p) - kMargin - 14;
    doc.text(p, doc.bold(), 14, kMargin, y, first ? "Summary" : "Summary (continued)");
    y -= 18;
    for (const std::string& l : summary_heading(d, by)) {
      doc.text(p, doc.mono(), 8, kMargin, y, l);
      y -= 11;
    }
    y -= 8;
    doc.text(p, doc.bold(), 10, kMargin, y, std::string("Cost by ") + rt::ascii_lower(group_heading(by)));
    y -= 15;
    doc.text(p, doc.bold(), kSize, kMargin, y, group_heading(by));
    doc.text_right(p, doc.bold(), kSize, x_entries, y, "Entries");
    doc.text_right(p, doc.bold(), kSize, x_cost, y, "Cost $");
    doc.text(p, doc.bold(), kSize, x_bar, y, "Share of the largest");
    doc.line(p, kMargin, y - 3, width - kMargin, y - 3);
    y -= kRow;
  };
  start_page(true);
  const float bar_room = width - kMargin - x_bar;
  for (const Subtotal& s : groups) {
    // Breaks the page below 36 + 26 = 62 points, so that a row keeps clear of the bottom margin.
    if (y < kMargin + 2 * kRow) start_page(false);
    std::string label = s.label;
    // The key is added when the label differs from it, so that two family members with the same
    // name can be told apart.
    if (by == GroupBy::person && s.label != s.key) label += " (" + s.key + ")";
    doc.text(p, doc.mono(), kSize, kMargin, y, label.size() > 60 ? label.substr(0, 60) : label);
    doc.text_right(p, doc.mono(), kSize, x_entries, y, std::to_string(s.entries));
    doc.text_right(p, doc.mono(), kSize, x_cost, y, money(s.cost));
    const double v = std::max(0.0, amount(s.cost));
    // With a largest subtotal of 400, one of 100 gets a quarter of the room. The test against 0
    // avoids a division by zero when no subtotal is positive.
    const float w = largest > 0 ? static_cast<float>(v / largest) * bar_room : 0;
    if (w > 0) {
      pdf.HPDF_Page_SetRGBFill(p, 0.25f, 0.45f, 0.75f);
      // A very small positive share still gets a bar one point wide, so it does not look like
      // nothing.
      pdf.HPDF_Page_Rectangle(p, x_bar, y - 1, std::max(w, 1.0f), 8);
      pdf.HPDF_Page_Fill(p);
      // Text is painted in the fill colour too, so it has to go back to black before the next row.
      pdf.HPDF_Page_SetRGBFill(p, 0, 0, 0);
    }
    y -= kRow;
  }
  if (y < kMargin + 2 * kRow) start_page(false);
  // y is already one row further down, so this puts the rule 3 points under the last row's
  // baseline.
  doc.line(p, kMargin, y + kRow - 3, x_cost, y + kRow - 3);
  doc.text(p, doc.bold(), kSize, kMargin, y, "Total");
  doc.text_right(p, doc.bold(), kSize, x_entries, y, std::to_string(d.rows.size()));
  doc.text_right(p, doc.bold(), kSize, x_cost, y, money(d.total));
}

}  // namespace

// Puts the exact amounts where the report's text has only overflow marks. The amounts are matched
// to the marks by order alone: entries in row order, then the total, so the list must be built in
// the order the text prints them.
std::string with_exact_costs(const ReportData& d) {
  std::vector<std::string> exact;
  for (const EntryRow& r : d.rows)
    if (r.cost && overflows(*r.cost)) exact.push_back(money(*r.cost));
  if (overflows(d.total)) exact.push_back(money(d.total));
  std::string t = d.text;
  std::size_t next = 0;
  for (std::size_t at = t.find(kOverflow); at != std::string::npos && next < exact.size();
       at = t.find(kOverflow, at + 1)) {
    // The mark in a cost's place: after "$" or a blank, before the line's
    // end or a blank; never a run of more marks inside a description.
    const char before = at == 0 ? '\n' : t[at - 1];
    const std::size_t after = at + kOverflow.size();
    const char behind = after < t.size() ? t[after] : '\r';
    if ((before != '$' && before != ' ') || (behind != '\r' && behind != ' ')) continue;
    t.replace(at, kOverflow.size(), exact[next]);
    // Moves to the last character put in, and the loop's + 1 resumes just after it. For
    // "1234567.89" that is 9 characters on.
    at += exact[next++].size() - 1;
  }
  return t;
}

PdfOutcome report_pdf(const ReportData& d, Paper paper) {
  PdfOutcome o;
  Document doc(paper, o);
  if (!doc.ok()) return o;
  text_pages(doc, with_exact_costs(d));
  summary_pages(doc, d);
  doc.finish();
  return o;
}

PdfOutcome card_pdf(const CardFields& c, Paper paper) {
  PdfOutcome o;
  Document doc(paper, o);
  if (!doc.ok()) return o;
  const Hpdf& pdf = doc.pdf();
  HPDF_Page p = doc.new_page();
  const float page_h = pdf.HPDF_Page_GetHeight(p);
  // ID-1, the size of a bank card: 85.6 mm x 54 mm; front and back side by
  // side, folded along the line between them, cut along the marks.
  constexpr float kW = 85.6f / 25.4f * 72, kH = 54.0f / 25.4f * 72;
  // The two faces take about 485 points from x = 54, ending near 539, so the cut marks, 16 points
  // further out, still fit on A4.
  const float left = kMargin + 18, top = page_h - kMargin - 40;
  const float bottom = top - kH;
  doc.text(p, doc.mono(), 8, kMargin, page_h - kMargin - 10,
           "Emergency card: cut along the marks, fold along the middle line, keep it in a wallet.");
  // Cut marks at the four outer corners, a fold mark above and below the middle.
  const float right = left + 2 * kW;
  for (float x : {left, right})
    for (float y : {bottom, top}) {
      // The signs point away from the card, so each mark starts 4 points outside its corner and is
      // cut off with the waste.
      const float dx = x == left ? -1 : 1, dy = y == bottom ? -1 : 1;
      doc.line(p, x + dx * 4, y, x + dx * 16, y);
      doc.line(p, x, y + dy * 4, x, y + dy * 16);
    }
  doc.line(p, left + kW, top + 4, left + kW, top + 16);
  doc.line(p, left + kW, bottom - 4, left + kW, bottom - 16);
  pdf.HPDF_Page_SetRGBStroke(p, 0.7f, 0.7f, 0.7f);
  pdf.HPDF_Page_Rectangle(p, left, bottom, 2 * kW, kH);
  pdf.HPDF_Page_Stroke(p);
  pdf.HPDF_Page_SetRGBStroke(p, 0, 0, 0);

  // Front: a red band with the title, the name, birth and blood type, the
  // people to call, emphasised.
  const float pad = 7;
  // The fill colour serves band and text alike: red for the rectangle, white for the title on it,
  // then black for the rest.
  pdf.HPDF_Page_SetRGBFill(p, 0.75f, 0.1f, 0.1f);
  pdf.HPDF_Page_Rectangle(p, left, top - 18, kW, 18);
  pdf.HPDF_Page_Fill(p);
  pdf.HPDF_Page_SetRGBFill(p, 1, 1, 1);
  doc.text(p, doc.bold(), 9, left + pad, top - 12.5f, "EMERGENCY MEDICAL CARD");
  pdf.HPDF_Page_SetRGBFill(p, 0, 0, 0);
  float y = top - 30;
  doc.text(p, doc.bold(), 9, left + pad, y, c.name);
  y -= 11;
  doc.text(p, doc.mono(), 6.5f, left + pad, y, "Born " + c.birth + "   ID " + c.id);
  y -= 12;
  doc.text(p, doc.mono(), 6.5f, left + pad, y, "Blood type");
  doc.text(p, doc.bold(), 11, left + pad + 42, y - 1, c.blood.empty() ? "-" : c.blood);
  y -= 13;
  doc.text(p, doc.mono(), 6.5f, left + pad, y, "In an emergency call");
  y -= 9;
  for (const std::string& phone : {c.phone1, c.phone2}) {
    // An empty number takes no line, so what follows moves up.
    if (phone.empty()) continue;
    doc.text(p, doc.bold(), 8, left + pad, y, phone);
    y -= 9.5f;
  }
  if (!c.guardian.empty()) doc.text(p, doc.bold(), 7, left + pad, y, "Parent/guardian: " + c.guardian);

  // Back: allergies and conditions (the note), insurance, vision, hearing.
  const float bx = left + kW + pad;
  // Back to the top edge, as the back is laid out beside the front and not below it.
  y = top - 12;
  doc.text(p, doc.bold(), 7, bx, y, "Allergies and conditions");
  y -= 9;
  std::size_t shown_lines = 0;
  // About 228.6 points of room at 3.612 a character gives 63 characters.
  const std::size_t chars = static_cast<std::size_t>((kW - 2 * pad) / (6.0f * kMonoAdvance));
  std::string rest = c.note;
  // At most seven lines are set, which keeps the note above the insurance block placed at a fixed
  // height. An empty line in the note uses none of the seven.
  while (!rest.empty() && shown_lines < 7) {
    std::size_t end = rest.find('\n');
    std::string para = rest.substr(0, end);
    rest = end == std::string::npos ? "" : rest.substr(end + 1);
    while (!para.empty() && shown_lines < 7) {
      std::size_t cut = para.size();
      if (Document::characters(para) > chars) {
        // Looks for the last blank up to and including position chars, so a word that ends exactly
        // at the full width stays on the line.
        cut = para.rfind(' ', chars);
        if (cut == std::string::npos || cut == 0) cut = chars;
      }
      doc.text(p, doc.mono(), 6, bx, y, para.substr(0, cut));
      // The blank at the cut goes with the line, so the next one does not begin with it.
      para.erase(0, std::min(para.size(), cut + (cut < para.size() && para[cut] == ' ' ? 1 : 0)));
      y -= 7.5f;
      ++shown_lines;
    }
  }
  // Also true for a note made up of line breaks alone.
  if (shown_lines == 0) {
    doc.text(p, doc.mono(), 6, bx, y, "none noted");
    y -= 7.5f;
  }
  // Measured from the bottom edge, so this block stays in place however long the note is.
  y = bottom + 40;
  doc.line(p, bx, y + 8, left + 2 * kW - pad, y + 8, 0.3f);
  doc.text(p, doc.bold(), 6.5f, bx, y, "Insurance " + c.insurer);
  y -= 8;
  doc.text(p, doc.mono(), 6, bx, y, "Policy " + c.policy + "   Member " + c.member);
  y -= 8;
  doc.text(p, doc.mono(), 6, bx, y, "Vision " + c.vision + "   Hearing " + c.hearing);
  y -= 8;
  doc.text(p, doc.mono(), 5, bx, y, "Printed " + c.printed);
  doc.finish();
  return o;
}

}  // namespace vtl::reportcli
