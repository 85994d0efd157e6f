/*
 * Lays out one person's emergency card as a single page of CP437 text with CR LF line ends. The
 * functions named for the buffer read the MEDPERSON record buffer, so a record must be loaded
 * before they are called. emergency_card does that by ID number, opening the file if needed, and
 * then has the card built from the buffer.
 */
#include "reports/card/card.h"

#include <cstdio>
#include <vector>

#include "core/dictionary.h"
#include "runtime/clock/clock.h"
#include "runtime/fs/file_services.h"
#include "runtime/screen/picture.h"
#include "runtime/types/cp437.h"
#include "runtime/types/day_number.h"
#include "runtime/types/text.h"
#include "store/driver.h"
#include "store/fields.h"

namespace vtl::reports {

namespace {

namespace n = app::names;

// Every card has exactly this many lines: shorter ones are padded, longer ones cut.
constexpr int kPageLines = 59;
constexpr std::size_t kWidth = 76;

// A text field as stored (CP437), trailing blanks removed.
std::string text(std::string_view name) {
  return std::string(rt::trim_right(store::field(app::medperson(), name).str()));
}

// The value starts at column 24, counted from 0. A label over 22 characters would be cut;
// "Emergency telephone" takes 21 with its indent.
void line(std::vector<std::string>& lines, std::string_view label, const std::string& v) {
  std::string l = "  " + std::string(label);
  l.resize(24, ' ');
  lines.push_back(l + v);
}

// The note in lines of the card's width, its own line breaks kept.
void note_lines(std::vector<std::string>& lines, const std::string& note) {
  std::string para;
  // Breaks at the last blank at or before position 72, so 72 characters followed by a blank fit
  // whole, and that blank is dropped. Without a usable blank the text is cut hard: a word of 80
  // letters becomes 72 and 8.
  auto flush = [&](std::string p) {
    while (p.size() > kWidth - 4) {
      std::size_t cut = p.rfind(' ', kWidth - 4);
      if (cut == std::string::npos || cut == 0) cut = kWidth - 4;
      lines.push_back("    " + p.substr(0, cut));
      p.erase(0, p[cut] == ' ' ? cut + 1 : cut);
    }
    lines.push_back("    " + p);
  };
  // Runs one step past the end so that the last paragraph is flushed without a closing line break.
  // An empty note still gives one line.
  for (std::size_t i = 0; i <= note.size(); ++i) {
    if (i == note.size() || note[i] == '\n') {
      if (!para.empty() && para.back() == '\r') para.pop_back();
      flush(para);
      para.clear();
    } else {
      para += note[i];
    }
  }
}

std::string iso_date(std::int32_t day) {
  const rt::CivilDate d = rt::civil_from_day_number(day);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
  return buf;
}

}  // namespace

// The middle initial gets a full stop only when present, as in "Ann B. Smith"; the final trim
// removes the blank an empty first name leaves in front.
std::string card_name_of_buffer() {
  std::string name = text(n::kMpfFirstname);
  if (const std::string mi = text(n::kMpfMidini); !mi.empty()) name += " " + mi + ".";
  name += " " + text(n::kMpfLastname);
  return std::string(rt::trim(name));
}

std::string card_of_buffer() {
  std::vector<std::string> lines;
  lines.push_back("");
  lines.push_back("  EMERGENCY CARD" + std::string(44, ' ') + "Printed " +
                  screen::format_date(rt::today()));
  lines.push_back("  " + std::string(kWidth - 2, '='));
  lines.push_back("");
  line(lines, "Name", card_name_of_buffer());
  line(lines, "ID number", text(n::kMpfPersonid));
  // Day number 0 means no date and leaves the value blank; otherwise the ISO form is followed by
  // the screen form in brackets.
  const std::int32_t dob = store::field(app::medperson(), n::kMpfDob).get_long();
  line(lines, "Date of birth", dob == 0 ? std::string() : iso_date(dob) + "  (" +
                                                             std::string(rt::trim(screen::format_date(dob))) + ")");
  line(lines, "Blood type", text(n::kMpfBloodtype));
  line(lines, "Parent or guardian", text(n::kMpfParentguard));
  lines.push_back("");
  line(lines, "Emergency telephone", text(n::kMpfEmergencytx1));
  line(lines, "Emergency telephone", text(n::kMpfEmergencytx2));
  lines.push_back("");
  line(lines, "Insurance company", text(n::kMpfInsuranceco));
  line(lines, "Policy number", text(n::kMpfInsurancenumber));
  line(lines, "Member number", text(n::kMpfInsmember));
  lines.push_back("");
  line(lines, "Vision", "left " + text(n::kMpfVisionlt) + "   right " + text(n::kMpfVisionrt));
  line(lines, "Hearing", "left " + text(n::kMpfHearleft) + "   right " + text(n::kMpfHearingright));
  lines.push_back("");
  lines.push_back("  Note");
  const store::MemoDeclaration* memo = app::medperson().memo();
  note_lines(lines, memo ? std::string(rt::trim_right(memo->buffer, " \r\n")) : std::string());
  // The lines up to and including the "Note" heading number 21, which leaves 38 for the note; what
  // goes beyond is dropped without a mark.
  if (lines.size() > kPageLines) lines.resize(kPageLines);
  while (lines.size() < kPageLines) lines.emplace_back();
  std::string card;
  for (std::string& l : lines) {
    // The card goes to printers and terminals: no control byte raw.
    rt::mask_control_bytes(l.data(), l.size());
    // Trimming follows masking, and the CR LF is added last, so that the line ends themselves are
    // not masked.
    l.resize(rt::trim_right(l).size());
    card += l + "\r\n";
  }
  return card;
}

// On success fills `card` and returns true; on failure sets `error` and leaves `card` as it was.
bool emergency_card(const std::string& person_id, std::string& card, std::string& error) {
  store::FileDeclaration& f = app::medperson();
  // A file the caller already had open stays open, though its record buffer is overwritten by the
  // lookup.
  const bool was_open = store::is_open(f);
  if (!was_open) {
    if (store::ErrorCode e = store::open(f, rt::mode::kRead | rt::mode::kDenyNone)) {
      error = "MEDPERSON cannot be opened: " + std::to_string(e) + " " + store::message_text(e);
      return false;
    }
  }
  // The lookup takes its key value from the record buffer, so the buffer is cleared and the ID
  // number, converted from UTF-8 to the stored CP437, is placed there first.
  store::clear_record(f);
  std::string id;
  std::string why;
  rt::utf8_to_cp437(person_id, id, why);
  store::field(f, n::kMpfPersonid).set_string(id);
  const store::ErrorCode e = store::get(f, app::key(n::kMpfNumberorder));
  if (e == store::err::kNone)
    card = card_of_buffer();
  else
    error = "no family member has the ID number \"" + person_id + "\" (" + std::to_string(e) + " " +
            store::message_text(e) + ")";
  // The lookup's code is kept in `e`, so closing the file does not affect the result returned.
  if (!was_open) store::close(f);
  return e == store::err::kNone;
}

}  // namespace vtl::reports
