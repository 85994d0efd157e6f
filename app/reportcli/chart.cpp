/*
 * Turns a report's subtotals into text bars in two passes: the first finds the largest magnitude,
 * the second scales each bar against it. The style decides both the bar characters and the
 * encoding of the labels, so a caller that changes the output encoding has to settle the style
 * before asking for the text. A report without subtotals gives an empty string.
 */
#include "app/reportcli/chart.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "app/reportcli/report_formats.h"
#include "app/reportcli/text_encoding.h"
#include "runtime/types/cp437.h"
#include "runtime/types/text.h"

namespace vtl::reportcli {

namespace {

constexpr std::size_t kLabelWidth = 24;
constexpr int kMinBar = 10;

// The label cut or padded to the column, counted in characters.
std::string label_cell(const std::string& utf8, bool unicode) {
  std::string out;
  std::size_t chars = 0;
  if (unicode) {
    for (std::size_t i = 0; i < utf8.size() && chars < kLabelWidth; ++chars) {
      char32_t c = 0;
      std::size_t len = rt::decode_utf8(utf8, i, c);
      // A byte that does not decode is copied as one character; with length 0 the loop would stay
      // on it and lose the rest of the label.
      if (len == 0) len = 1;
      out.append(utf8, i, len);
      i += len;
    }
  } else {
    std::string cp437, why;
    if (!rt::utf8_to_cp437(utf8, cp437, why)) cp437 = utf8;
    out = cp437.substr(0, kLabelWidth);
    chars = out.size();
  }
  return out + std::string(kLabelWidth - std::min(chars, kLabelWidth), ' ');
}

std::string bar(long long eighths, bool unicode) {
  // The length must not be negative. For 20 eighths, "#" rounds to (20 + 4) / 8 = 3 characters,
  // while the block form gives two full blocks and kParts[4], a half block.
  if (!unicode) return std::string(static_cast<std::size_t>((eighths + 4) / 8), '#');
  static constexpr std::string_view kParts[] = {"",   "\u258F", "\u258E", "\u258D",
                                                "\u258C", "\u258B", "\u258A", "\u2589"};
  std::string out;
  for (long long i = 0; i < eighths / 8; ++i) out += "\u2588";
  out += kParts[eighths % 8];
  return out;
}

}  // namespace

ChartStyle chart_style_from_environment(bool to_terminal) {
  ChartStyle s;
  const char* no_color = std::getenv("NO_COLOR");
  s.unicode = utf8_locale() && (no_color == nullptr || *no_color == '\0');
  if (const char* c = std::getenv("COLUMNS"); c != nullptr) {
    const int n = std::atoi(c);
    if (n > 0 && n < 10000) s.width = n;
  }
  // Standard output, or through a pipe to a pager the terminal the
  // messages go to.
  if (!to_terminal) return s;
  for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    winsize ws{};
    if (::isatty(fd) && ::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) {
      s.width = ws.ws_col;
      break;
    }
  }
  return s;
}

std::string chart_text(const ReportData& d, const ChartStyle& style) {
  if (d.subtotals.empty()) return {};
  long long largest = 0;
  for (const Subtotal& s : d.subtotals) largest = std::max(largest, std::llabs(s.cost.units()));
  // "  label  amount  bar": what is left of the line is the longest bar.
  const int room = std::max(kMinBar, style.width - 2 - static_cast<int>(kLabelWidth) - 14 - 2 - 1);
  std::string t = "\r\n";
  for (const Subtotal& s : d.subtotals) {
    // Adding half of the largest rounds to the nearest eighth. With room 37, a largest of 200
    // units and a cost of 50, (50 * 37 * 8 + 100) / 200 = 74 eighths, a little over nine columns.
    // When all subtotals are zero the division is skipped.
    const long long eighths =
        largest == 0 ? 0 : (std::llabs(s.cost.units()) * room * 8 + largest / 2) / largest;
    t += "  " + label_cell(s.label, style.unicode) + money_column(s.cost) + "  " + bar(eighths, style.unicode);
    t += "\r\n";
  }
  return t;
}

}  // namespace vtl::reportcli
