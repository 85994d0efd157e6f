/*
 * Carries out the report and card commands: the arguments are checked first, then the data is
 * read, rendered completely in memory and handed to deliver. A failure before that last step
 * therefore leaves the output untouched. Messages go to the error stream and the return value is
 * the exit status. For a card the order matters: looking up the person leaves the record in the
 * MEDPERSON buffer, and the PDF's fields are taken from there.
 */
#include "app/reportcli/commands.h"

#include <cerrno>
#include <cstdio>
#include <tuple>
#include <cstring>
#include <ostream>

#include "core/data_set_files.h"
#include "core/dictionary.h"
#include "reports/card/card.h"
#include "reports/destination/destination.h"
#include "runtime/types/shown_text.h"
#include "app/reportcli/chart.h"
#include "app/reportcli/report_formats.h"
#include "runtime/clock/clock.h"
#include "runtime/device/output.h"
#include "runtime/fs/file_services.h"
#include "runtime/types/cp437.h"
#include "runtime/types/text.h"
#include "store/driver.h"
#include "store/fields.h"
#include "store/file_names.h"

namespace vtl::reportcli {

namespace {

// kFound means that the report was delivered but some of its costs could not be read; kFailed
// covers bad arguments as well as failed reading, rendering or writing.
constexpr int kOk = 0, kFound = 1, kFailed = 2;

}  // namespace

namespace {

// The cause at the end of an output's error ("Cannot create x.tmp-ab12:
// No space left on device" gives "No space left on device").
std::string cause_of(const std::string& error) {
  const std::size_t at = error.rfind(": ");
  return at == std::string::npos ? error : error.substr(at + 2);
}

}  // namespace

bool deliver(const std::string& bytes, const std::string& path, std::ostream& out, std::ostream& err) {
  // An empty path and "-" both mean standard output; callers that treat them differently, as the
  // PDF checks do, have to decide before calling.
  const bool to_stdout = path.empty() || path == "-";
  // Every output that cannot be written is told one way: where, then why.
  auto cannot_write = [&](const std::string& why) {
    err << (to_stdout ? std::string("standard output") : "-o " + rt::shown_argument(path))
        << ": the output cannot be written: " << why << '\n';
    return false;
  };
  // The report would replace MEDHISTO.DAT or one of its kin.
  if (const std::string data = app::data_set_file_at(path); !data.empty())
    return cannot_write("it is the data file " + data + "; name another file");
  if (to_stdout) {
    // Cleared so that a value left by an earlier call is not told as the reason. A stream that had
    // already failed attempts no write and leaves errno at 0, which gives "it is closed".
    errno = 0;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) return cannot_write(errno != 0 ? std::strerror(errno) : "it is closed");
    return true;
  }
  std::string why;
  std::unique_ptr<rt::device::Output> file = rt::device::open_file(path, why);
  if (!file) {
    // The destination screen's words for a name that cannot be a file.
    const std::string refusal = reports::file_refusal(path);
    // The refusal's wording is preferred, except for a device: there, and when the name itself is
    // acceptable, the reason comes from the failed open.
    return cannot_write(refusal.empty() || refusal.starts_with("it is a device") ? cause_of(why) : refusal);
  }
  // Closing counts as part of writing, since an error may show up only then; success is not
  // reported before both steps have worked.
  if (!file->write(bytes) || !file->close()) return cannot_write(cause_of(file->error()));
  return true;
}

// An empty text succeeds and leaves `day` as it was, so the caller's preset bound stays in force
// when the option is not given.
bool date_argument(const char* name, const std::string& text, std::int32_t& day, std::ostream& err) {
  if (text.empty()) return true;
  const auto d = rt::parse_iso_date(text);
  if (!d) {
    err << name << ": \"" << text << "\" is not a date; give it as YYYY-MM-DD (1994-05-01)\n";
    return false;
  }
  day = *d;
  return true;
}

bool cp437_argument(const char* name, const std::string& utf8, std::string& out, std::ostream& err) {
  std::string why;
  if (rt::utf8_to_cp437(utf8, out, why)) return true;
  err << name << ": " << why << '\n';
  return false;
}

// Gives the first and last day of a period as ISO dates, or nothing when the form is wrong.
// "2024Q1" gives 2024-01-01 and 2024-03-31; "2024-02" gives 2024-02-01 and 2024-02-29.
std::optional<std::pair<std::string, std::string>> period_range(std::string_view p) {
  auto digits = [&](std::size_t from, std::size_t n) {
    // The length is checked before any character is read, so a short text such as "20" is refused
    // instead of being indexed past its end.
    if (p.size() < from + n) return false;
    for (std::size_t i = from; i < from + n; ++i)
      if (p[i] < '0' || p[i] > '9') return false;
    return true;
  };
  if (!digits(0, 4)) return std::nullopt;
  const int year = std::stoi(std::string(p.substr(0, 4)));
  int first = 1, last = 12;  // months
  // Nothing to do for a bare year: months 1 to 12 are already set.
  if (p.size() == 4) {
  } else if (p.size() == 7 && p[4] == '-' && digits(5, 2)) {
    first = last = std::stoi(std::string(p.substr(5, 2)));
    if (first < 1 || first > 12) return std::nullopt;
  } else if (p.size() == 6 && (p[4] == 'Q' || p[4] == 'q') && p[5] >= '1' && p[5] <= '4') {
    // Quarter 3 gives (3 - 1) * 3 + 1 = 7, so July to September.
    first = (p[5] - '1') * 3 + 1;
    last = first + 2;
  } else {
    return std::nullopt;
  }
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Century years are leap years only when divisible by 400: 2000 has a 29 February, 1900 does
  // not.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int end_day = last == 2 && leap ? 29 : kDays[last - 1];
  char from[16], to[16];
  std::snprintf(from, sizeof from, "%04d-%02d-01", year, first);
  std::snprintf(to, sizeof to, "%04d-%02d-%02d", year, last, end_day);
  return std::pair<std::string, std::string>{from, to};
}

std::optional<Format> format_of_extension(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  // A slash after the last dot means that the dot belongs to a folder name: "reports.d/out" has no
  // extension. Without this test the text after the dot would be taken for one.
  if (dot == std::string_view::npos || path.find('/', dot) != std::string_view::npos) return std::nullopt;
  const std::string ext = rt::ascii_lower(path.substr(dot + 1));
  if (ext == "txt") return Format::txt;
  if (ext == "csv") return Format::csv;
  if (ext == "json") return Format::json;
  if (ext == "pdf") return Format::pdf;
  return std::nullopt;
}

namespace {

// The PDF's bytes; its warnings (characters printed as "?") on `err`.
bool pdf_bytes(PdfOutcome o, std::string& bytes, std::ostream& err) {
  // Warnings are written even when no PDF came out, as they may help to explain the error that
  // follows. Empty bytes are the sign of failure.
  for (const std::string& w : o.warnings) err << "warning: " << w << '\n';
  if (o.bytes.empty()) {
    err << "the PDF could not be made: " << o.error << '\n';
    return false;
  }
  bytes = std::move(o.bytes);
  return true;
}

// The wallet card's fields from the MEDPERSON record buffer and its memo.
CardFields card_fields() {
  namespace n = app::names;
  // Nothing is read from disk here: the fields describe whatever record the buffer holds, so the
  // person must have been looked up successfully just before.
  store::FileDeclaration& f = app::medperson();
  auto text = [&](std::string_view name) { return rt::cp437_to_utf8(rt::trim_right(store::field(f, name).str())); };
  CardFields c;
  c.name = rt::cp437_to_utf8(reports::card_name_of_buffer());
  c.id = text(n::kMpfPersonid);
  const std::int32_t dob = store::field(f, n::kMpfDob).get_long();
  // A stored date of 0 stands for no date of birth and is printed as a dash.
  c.birth = dob == 0 ? "-" : iso_date(dob);
  c.blood = text(n::kMpfBloodtype);
  c.guardian = text(n::kMpfParentguard);
  c.phone1 = text(n::kMpfEmergencytx1);
  c.phone2 = text(n::kMpfEmergencytx2);
  c.insurer = text(n::kMpfInsuranceco);
  c.policy = text(n::kMpfInsurancenumber);
  c.member = text(n::kMpfInsmember);
  c.vision = "L " + text(n::kMpfVisionlt) + " R " + text(n::kMpfVisionrt);
  c.hearing = "L " + text(n::kMpfHearleft) + " R " + text(n::kMpfHearingright);
  if (const store::MemoDeclaration* memo = f.memo()) {
    std::string note = rt::cp437_to_utf8(rt::trim_right(memo->buffer, " \r\n"));
    // The memo's lines may end in CR LF; without the CRs a single LF separates them.
    std::erase(note, '\r');
    c.note = note;
  }
  c.printed = iso_date(rt::today());
  return c;
}

}  // namespace

int report_command(const ReportArgs& a, std::ostream& out, std::ostream& err) {
  reports::Selection sel;
  if (a.kind == "all") sel.kind = reports::ReportKind::all;
  else if (a.kind == "category") sel.kind = reports::ReportKind::category;
  else if (a.kind == "person") sel.kind = reports::ReportKind::person;
  else if (a.kind == "both") sel.kind = reports::ReportKind::both;
  else {
    err << "KIND: \"" << a.kind << "\" is none of all, category, person, both\n";
    return kFailed;
  }
  const bool wants_category = a.kind == "category" || a.kind == "both";
  const bool wants_person = a.kind == "person" || a.kind == "both";
  // The two differ in both wrong cases: the option is missing where the kind needs it, or given
  // where the kind has no use for it. The message then tells which.
  if (wants_category != a.category.has_value()) {
    err << "--category: " << (wants_category ? "the " + a.kind + " report needs --category NAME"
                                             : "only the category and both reports take it")
        << '\n';
    return kFailed;
  }
  if (wants_person != a.person.has_value()) {
    err << "--person: " << (wants_person ? "the " + a.kind + " report needs --person ID"
                                         : "only the person and both reports take it")
        << '\n';
    return kFailed;
  }
  // The widest range is set first; date_argument overwrites only the bounds that were given, so
  // --from alone leaves the end open.
  sel.start = kFirstDay;
  sel.end = kEverything;
  std::string from = a.from, to = a.to;
  if (!a.period.empty()) {
    if (!from.empty() || !to.empty()) {
      err << "--period: give either --period or --from and --to\n";
      return kFailed;
    }
    const auto range = period_range(a.period);
    if (!range) {
      err << "--period: \"" << a.period << "\" is not a period; give a year (2024), a month (2024-03) or a quarter "
             "(2024Q1)\n";
      return kFailed;
    }
    // A period becomes the same text the two options would hold and passes through the same date
    // check below.
    std::tie(from, to) = *range;
  }
  if (!date_argument("--from", from, sel.start, err) || !date_argument("--to", to, sel.end, err))
    return kFailed;
  // Equal dates are accepted and select a single day.
  if (sel.start > sel.end) {
    err << "--from: " << a.from << " is after --to " << a.to << '\n';
    return kFailed;
  }
  // Typed values arrive in UTF-8, while the files hold code page 437; a character without a
  // counterpart there ends the command here, before any file is read.
  if (a.category && !cp437_argument("--category", *a.category, sel.category, err)) return kFailed;
  if (a.person && !cp437_argument("--person", *a.person, sel.person_id, err)) return kFailed;
  // Only a missing -o is refused; "-" is not empty, so a PDF can still be sent to standard output
  // on explicit request.
  if (a.format == Format::pdf && a.output.empty()) {
    err << "--format: pdf needs -o FILE (or -o - for standard output)\n";
    return kFailed;
  }
  if (a.chart && (a.by == GroupBy::none || a.format != Format::txt)) {
    err << "--chart: draws the subtotals of a txt report; give --by and leave --format txt\n";
    return kFailed;
  }
  sel.report_date = rt::today();

  ReportData d;
  std::string error;
  if (!run_report(sel, a.by, d, error)) {
    err << "the report could not be made: " << error << '\n';
    return kFailed;
  }
  // No rows is a valid result and is still delivered, provided that the category and person asked
  // for exist.
  if (d.rows.empty()) {
    // An empty report of a value no file holds is a typing error, not news.
    if (const std::string unknown = unknown_selection(sel); !unknown.empty()) {
      err << unknown << '\n';
      return kFailed;
    }
  }
  std::string bytes;
  switch (a.format) {
    case Format::txt: {
      const bool to_stdout = a.output.empty() || a.output == "-";
      // An encoding that was asked for wins; otherwise the default depends on whether the output
      // is standard output or a file.
      const Encoding e = a.encoding.value_or(default_encoding(to_stdout));
      ChartStyle style = chart_style_from_environment(to_stdout);
      // Block elements are UTF-8: only in a UTF-8 output.
      style.unicode = style.unicode && e == Encoding::utf8;
      const std::string chart = a.chart ? chart_text(d, style) : std::string();
      // A block chart is already UTF-8, so only its line ends are adapted; encoding it like the
      // report would convert it a second time. A "#" chart has its labels in code page 437, like
      // the report text, and is encoded together with it.
      bytes = style.unicode ? encoded(txt_text(d), e) + with_line_ends(chart, e) : encoded(txt_text(d) + chart, e);
      break;
    }
    case Format::csv: bytes = csv_text(d); break;
    case Format::json: bytes = json_text(d); break;
    case Format::pdf:
      if (!pdf_bytes(report_pdf(d, a.paper), bytes, err)) return kFailed;
      break;
  }
  if (!deliver(bytes, a.output, out, err)) return kFailed;
  // Told only after delivery, because the report is still usable; the status warns scripts that
  // its totals are incomplete.
  if (d.damaged_costs > 0) {
    err << d.damaged_costs << " entr" << (d.damaged_costs == 1 ? "y's" : "ies'")
        << " cost could not be read and is left out of the totals (see `vitalogue db verify`)\n";
    return kFound;
  }
  return kOk;
}

int card_command(const CardArgs& a, std::ostream& out, std::ostream& err) {
  if (a.format != Format::txt && a.format != Format::pdf) {
    err << "--format: a card is txt or pdf\n";
    return kFailed;
  }
  if (a.format == Format::pdf && a.output.empty()) {
    err << "--format: pdf needs -o FILE (or -o - for standard output)\n";
    return kFailed;
  }
  std::string card, error;
  const std::string listing =
      "; `vitalogue db dump " + data_folder_shown() + " MEDPERSON --format csv` lists the members\n";
  store::FileDeclaration& people = app::medperson();
  // Tested before opening, so that a missing file is told as an unknown member along with the way
  // to list members, not as a failure to open. A file that is already open needs no look at the
  // disk.
  if (!store::is_open(people) && !rt::file_system().exists(store::data_file_path(people).path)) {
    err << "ID: no family member has the ID number \"" << a.person_id << "\": MEDPERSO.DAT is not in "
        << data_folder_shown() << listing;
    return kFailed;
  }
  // A named object, so that it lives until the function returns, past the lookup and the reading
  // of the record buffer.
  const OpenForReading reading(people);
  if (!reading.usable()) {
    err << "the card could not be made: " << file_failure(people, "cannot be opened", reading.error()) << '\n';
    return kFailed;
  }
  // Has to run for the PDF too, although its text is not used there: it checks the ID and brings
  // the person's record into the buffer for card_fields.
  if (!reports::emergency_card(a.person_id, card, error)) {
    err << "ID: " << error << listing;
    return kFailed;
  }
  std::string bytes = encoded(card, a.encoding.value_or(default_encoding(a.output.empty() || a.output == "-")));
  // For a PDF the text made above is replaced; the encoding option then has no effect on the
  // output.
  if (a.format == Format::pdf && !pdf_bytes(card_pdf(card_fields(), a.paper), bytes, err)) return kFailed;
  return deliver(bytes, a.output, out, err) ? kOk : kFailed;
}

}  // namespace vtl::reportcli
