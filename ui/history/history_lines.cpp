/*
 * Turns the record buffers of the history, member and category files into fixed-width list lines,
 * and holds the headings that stand above them. The list kind selects both layout and line, so
 * headings, widths and the separators in the line builders must be changed together. Nothing is
 * read from disk here: the caller must already have the wanted record in its buffer.
 */
#include "ui/history/history_lines.h"

#include "core/dictionary.h"
#include "runtime/screen/picture.h"
#include "store/fields.h"

namespace vtl::ui {

namespace {

namespace n = app::names;

// The dashes mark the columns of history_line(): 1 + 8 + 3 + 20 + 3 + 6 + 2 + 40 gives the width
// of 83.
constexpr std::string_view kAllHeadings[] = {
    "                                   Person",
    "   Date     Medical Category         ID    Condition/Description",
    " --------   --------------------   ------  ----------------------------------------",
};
constexpr std::string_view kCategoryHeadings[] = {
    "            Person",
    "   Date       ID    Condition/Description",
    " --------   ------  ----------------------------------------",
};
// The empty first heading still takes a row, since run_list() adds each entry as a line. The blank
// after \xB3 also ends the hex escape; a letter from A to F there would be read as part of it.
constexpr std::string_view kPersonHeadings[] = {
    "",
    "   Date   \xB3 Medical Category     \xB3 Condition/Description",
    " -------- \xB3 -------------------- \xB3 ----------------------------------------",
};
constexpr std::string_view kBothHeadings[] = {
    "   Date    \xB3  Condition/Description",
    " --------  \xB3  ----------------------------------------",
};

std::string text(const store::FileDeclaration& file, std::string_view name) {
  return store::field(file, name).str();
}

}  // namespace

// The extern declaration in the header must come first, as a const at namespace scope is otherwise
// private to its source file.
const std::string_view kAskPersonHeadings[2] = {
    " First Name           Last Name                        ID #",
    " ---------------------------------------------------   -----",
};

const std::string_view kSelectPersonHeadings[3] = {
    "         Name                                                               Social",
    " Id #.   First                Last                             Birthday   Security #.",
    " -----   ---------------------------------------------------   --------   -----------",
};

// The returned span points at the static tables above, so it stays valid after the call.
HistoryLayout history_layout(HistoryList list) {
  switch (list) {
    case HistoryList::all: return {83, kAllHeadings};
    case HistoryList::category: return {74, kCategoryHeadings};
    case HistoryList::person: return {75, kPersonHeadings};
    case HistoryList::both: return {57, kBothHeadings};
  }
  // Reached only by a value outside the enumerators; width 0 then makes history_line() return an
  // empty line.
  return {0, {}};
}

// Single fields are not padded here, so the columns line up only if each field's text comes at its
// full width. For an eight-character date such as " 5/01/94", the separator of four puts the next
// column at position 13, under its heading.
std::string history_line(HistoryList list, const store::FileDeclaration& medhistory) {
  const std::string date = screen::format_date(store::field(medhistory, n::kMhfDate).get_long());
  const std::string category = text(medhistory, n::kMhfMedcategory) + "  ";
  const std::string id = text(medhistory, n::kMhfPersonid);
  const std::string what = text(medhistory, n::kMhfWhat);
  const std::string bar = " \xB3 ";
  std::string line;
  switch (list) {
    case HistoryList::all: line = date + "  \xB3 " + category + bar + id + bar + what; break;
    case HistoryList::category: line = date + "  \xB3 " + id + bar + what; break;
    case HistoryList::person: line = date + "  \xB3 " + category + bar + what; break;
    case HistoryList::both: line = date + "   \xB3  " + what; break;
  }
  // Cuts as well as pads, and the condition text at the end is lost first. Code page 437 uses one
  // byte per character, so bytes equal screen columns.
  line.resize(history_layout(list).width, ' ');
  return line;
}

// Not resized, unlike the other lines: the two lists that show it differ in width, 20 and 21.
std::string category_pick_line(const store::FileDeclaration& medcategory) {
  return " " + text(medcategory, n::kMcfMedcat);
}

std::string ask_person_line(const store::FileDeclaration& medperson) {
  std::string line = " " + text(medperson, n::kMpfFirstname) + " " + text(medperson, n::kMpfLastname) +
                     " \xB3 " + text(medperson, n::kMpfPersonid);
  line.resize(kAskPersonWidth, ' ');
  return line;
}

std::string select_person_line(const store::FileDeclaration& medperson) {
  // Parsed once, on the first call. The result is dereferenced untested, so the literal must stay
  // a valid picture; 123456789 shows as 123-45-6789.
  static const screen::Picture ssn = *screen::Picture::parse("P###-##-####P");
  std::string line = " " + text(medperson, n::kMpfPersonid) + " \xB3 " + text(medperson, n::kMpfFirstname) +
                     " " + text(medperson, n::kMpfLastname) + " \xB3 " +
                     screen::format_date(store::field(medperson, n::kMpfDob).get_long()) + " \xB3 " +
                     ssn.format(store::field(medperson, n::kMpfPerssn).text());
  line.resize(kSelectPersonWidth, ' ');
  return line;
}

}  // namespace vtl::ui
