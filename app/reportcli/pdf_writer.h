// PDF through libharu: a monospace page for each 59-line page of a report
// or card file, for a report the summary pages after them (every subtotal
// with its bar, continued on further pages, headed by what they sum), and
// the emergency card as a wallet-size card.
//
// The text is set in a Unicode TrueType font embedded in the file (DejaVu
// Sans Mono, found at run time: font_coverage.h), so every character the
// files can hold prints; a character the font lacks (or every one outside
// Latin-1 when no such font is found and the PDF falls back to Courier) is
// printed as "?" and named in the warnings. Costs the report's picture
// cannot hold (#########) are printed exactly on the PDF pages.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/reportcli/report_data.h"

namespace vtl::reportcli {

enum class Paper { a4, letter };

struct PdfOutcome {
  std::string bytes;                  // empty on a failure
  std::string error;                  // why it failed
  std::vector<std::string> warnings;  // characters printed as "?"
};

PdfOutcome report_pdf(const ReportData& d, Paper paper);

// What the wallet card shows, in UTF-8.
struct CardFields {
  std::string name, id, birth, blood, guardian, phone1, phone2, insurer, policy, member, vision, hearing;
  std::string note;  // lines ended by "\n"
  std::string printed;
};
PdfOutcome card_pdf(const CardFields& card, Paper paper);

// The report text with each cost and total the picture could not hold
// (#########) written out exactly, in the order the report printed them.
std::string with_exact_costs(const ReportData& d);

}  // namespace vtl::reportcli
