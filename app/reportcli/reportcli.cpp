/*
 * Adds the report, search and card commands to the command line and runs the one chosen. Parsing
 * fills argument objects, and the command's callback then turns the option words into
 * enumerations, checks the data folder, points the store at it and calls the command. The
 * callbacks leave their result in g_status, which exit_status hands out, so it has to be asked
 * after the parsing. The store's data folder is a global setting, changed only while a command
 * runs.
 */
#include "app/reportcli/reportcli.h"

#include <filesystem>
#include <iostream>
#include <map>
#include <memory>

#include "app/reportcli/commands.h"
#include "app/reportcli/search.h"
#include "runtime/types/text.h"
#include "store/file_names.h"

namespace vtl::reportcli {

namespace {

// Carries the result out of the callbacks, which return nothing. It stays 0 when none of these
// commands ran.
int g_status = 0;

// The keys of these tables are in lower case and at() throws on an unknown word. A new key must
// therefore also be added to the IsMember check of its option, and the word lowered before the
// lookup.
const std::map<std::string, Format> kFormats = {
    {"txt", Format::txt}, {"csv", Format::csv}, {"json", Format::json}, {"pdf", Format::pdf}};
const std::map<std::string, GroupBy> kGroups = {{"category", GroupBy::category},
                                                {"person", GroupBy::person},
                                                {"month", GroupBy::month},
                                                {"year", GroupBy::year}};
const std::map<std::string, Paper> kPapers = {{"a4", Paper::a4}, {"letter", Paper::letter}};

// Option words as typed, before they become enumerations. The defaults for format and paper must
// be keys of the tables above; an empty `by` or `encoding` means the option was not given.
struct Words {
  std::string format = "txt";
  std::string by;
  std::string paper = "a4";
  std::string encoding;
};

std::string lower(std::string_view s) { return rt::ascii_lower(s); }

// False (after saying so) when the data folder named is no folder.
bool usable_folder(const std::string& dir) {
  // With an error code, a path that cannot be examined counts as no folder instead of throwing. An
  // empty name passes unchecked, as it stands for the current folder.
  std::error_code ec;
  if (dir.empty() || std::filesystem::is_directory(dir, ec)) return true;
  std::cerr << "--data: \"" << dir << "\" is not a folder\n";
  return false;
}

// Points the store at the data folder for the run, the previous setting
// back afterwards.
class InFolder {
 public:
  // The initializer runs before the body, so the old setting is saved before it is replaced.
  explicit InFolder(const std::string& dir) : previous_(store::data_directory()) {
    store::set_data_directory(dir);
  }
  // Being a destructor, it also restores the setting when a command leaves by an exception.
  ~InFolder() { store::set_data_directory(previous_); }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  std::string previous_;
};

}  // namespace

void add_commands(CLI::App& app, std::function<std::string()> data_dir) {
  // Shared ownership is needed because the options write into these objects, and the callbacks
  // read them, during parsing, when add_commands has long returned.
  auto r = std::make_shared<ReportArgs>();
  auto category = std::make_shared<std::string>();
  auto person = std::make_shared<std::string>();
  CLI::App* report = app.add_subcommand(
      "report", "Print an expense report without the screens: every entry of a date range, of "
                "one category, one family member or both, with the total cost");
  // --data may follow the command too.
  report->fallthrough();
  report->add_option("KIND", r->kind, "all, category, person or both")
      ->required()
      ->check(CLI::IsMember({"all", "category", "person", "both"}, CLI::ignore_case));
  report->add_option("--from", r->from, "First date, YYYY-MM-DD (default: the earliest)");
  report->add_option("--to", r->to, "Last date, YYYY-MM-DD (default: the latest)");
  report->add_option("--period", r->period, "A year (2024), a month (2024-03) or a quarter (2024Q1), instead of "
                                            "--from and --to");
  // The option itself is kept, since its count tells an option given with an empty text from one
  // not given at all.
  CLI::Option* cat = report->add_option("--category", *category, "The category (category, both)");
  CLI::Option* per = report->add_option("--person", *person, "The family member's ID number (person, both)");
  auto words = std::make_shared<Words>();
  CLI::Option* format = report->add_option("--format", words->format,
                                            "txt (as the screen report's file), csv, json or pdf (default: as the "
                                            "-o file's extension names, else txt)")
                            ->check(CLI::IsMember({"txt", "csv", "json", "pdf"}, CLI::ignore_case));
  report->add_option("--by", words->by, "Subtotals by category, person, month or year")
      ->check(CLI::IsMember({"category", "person", "month", "year"}, CLI::ignore_case));
  report->add_flag("--chart", r->chart, "After the subtotals of --by, a bar for each (txt)");
  report->add_option("-o,--output", r->output, "File to write (default and -: standard output; pdf needs it)");
  report->add_option("--encoding", words->encoding,
                     "Characters of a txt report: utf-8 (LF line ends) or cp437 (the report file's bytes, CR "
                     "LF); default: the locale's on standard output, cp437 in a file")
      ->check(CLI::IsMember({"cp437", "utf-8", "utf8"}, CLI::ignore_case));
  report->add_option("--paper", words->paper, "Paper of a pdf: a4 or letter")
      ->check(CLI::IsMember({"a4", "letter"}, CLI::ignore_case));
  report->footer("Costs are exact decimal text. Exit status: 0 done; 1 done, but an entry's cost "
                 "could not be read; 2 not done.");
  // The option pointers belong to the app, so the callback may use them only while the app exists;
  // the shared argument objects are held by the callback itself.
  report->callback([r, words, category, person, cat, per, format, data_dir] {
    // Works on a copy, so the values stored by the parser stay as they were given.
    ReportArgs a = *r;
    a.kind = lower(a.kind);
    a.format = kFormats.at(lower(words->format));
    // A format given by name wins over the file's extension: "-o costs.csv" alone writes csv, with
    // "--format json" it writes json. Without a known extension the result is txt.
    if (format->count() == 0) a.format = format_of_extension(a.output).value_or(Format::txt);
    // Left unset when no encoding is named, so that report_command can choose the default by where
    // the text goes.
    if (!words->encoding.empty()) a.encoding = encoding_named(words->encoding);
    if (!words->by.empty()) a.by = kGroups.at(lower(words->by));
    a.paper = kPapers.at(lower(words->paper));
    if (cat->count() > 0) a.category = *category;
    if (per->count() > 0) a.person = *person;
    // Asked here and not in add_commands, because --data may follow the command and is known only
    // once everything is parsed.
    const std::string dir = data_dir();
    if (!usable_folder(dir)) {
      g_status = 2;
      return;
    }
    // Must be a named object: a temporary would put the old folder back before the command runs.
    InFolder folder(dir);
    g_status = report_command(a, std::cout, std::cerr);
  });

  auto q = std::make_shared<SearchArgs>();
  auto q_words = std::make_shared<Words>();
  // The default is one of the words the check below accepts, so leaving out --in searches the
  // history.
  auto q_in = std::make_shared<std::string>("history");
  auto q_person = std::make_shared<std::string>();
  auto q_category = std::make_shared<std::string>();
  CLI::App* search = app.add_subcommand(
      "search", "Print the history entries (members, categories) whose texts hold TEXT, as the "
                "lists' search finds them: letters without regard to case or accents");
  search->fallthrough();
  search->add_option("TEXT", q->text, "The text to look for")->required();
  search->add_option("--in", *q_in, "history (default: description, notes, category, member ID and "
                                    "name), members (every text and the note) or categories")
      ->check(CLI::IsMember({"history", "members", "categories"}, CLI::ignore_case));
  search->add_option("--from", q->from, "First date, YYYY-MM-DD (history)");
  search->add_option("--to", q->to, "Last date, YYYY-MM-DD (history)");
  CLI::Option* q_per = search->add_option("--person", *q_person, "Only this family member's entries (ID number)");
  CLI::Option* q_cat = search->add_option("--category", *q_category, "Only the entries of this category");
  search->add_option("--format", q_words->format, "txt, csv or json")
      ->check(CLI::IsMember({"txt", "csv", "json"}, CLI::ignore_case));
  search->footer("Exit status: 0 something matched; 1 nothing did; 2 not done.");
  search->callback([q, q_words, q_in, q_person, q_category, q_per, q_cat, data_dir] {
    SearchArgs a = *q;
    const std::string in = lower(*q_in);
    // The check has already limited the word to three, so whatever is neither "members" nor
    // "categories" is "history". The format below is chosen the same way, with txt as the
    // remainder.
    a.in = in == "members" ? SearchIn::members : in == "categories" ? SearchIn::categories : SearchIn::history;
    const std::string format = lower(q_words->format);
    a.format = format == "csv" ? SearchFormat::csv : format == "json" ? SearchFormat::json : SearchFormat::txt;
    // Passed on only when given, so that an absent filter is not taken for one with an empty text.
    if (q_per->count() > 0) a.person = *q_person;
    if (q_cat->count() > 0) a.category = *q_category;
    const std::string dir = data_dir();
    if (!usable_folder(dir)) {
      g_status = 2;
      return;
    }
    InFolder folder(dir);
    g_status = search_command(a, std::cout, std::cerr);
  });

  auto c = std::make_shared<CardArgs>();
  CLI::App* card = app.add_subcommand(
      "card", "Print the emergency card of one family member: name, birth, blood type, guardian, "
              "emergency telephones, insurance, vision and hearing, the note");
  card->fallthrough();
  card->add_option("ID", c->person_id, "The family member's ID number")->required();
  auto card_words = std::make_shared<Words>();
  CLI::Option* card_format =
      card->add_option("--format", card_words->format, "txt or pdf (default: pdf for an -o file ending in .pdf)")
          ->check(CLI::IsMember({"txt", "pdf"}, CLI::ignore_case));
  card->add_option("-o,--output", c->output, "File to write (default and -: standard output; pdf needs it)");
  card->add_option("--encoding", card_words->encoding,
                   "Characters of a txt card: utf-8 (LF line ends) or cp437 (CR LF); default: the locale's on "
                   "standard output, cp437 in a file")
      ->check(CLI::IsMember({"cp437", "utf-8", "utf8"}, CLI::ignore_case));
  card->add_option("--paper", card_words->paper, "Paper of a pdf: a4 or letter")
      ->check(CLI::IsMember({"a4", "letter"}, CLI::ignore_case));
  // Unlike the other two callbacks, this one changes the shared arguments in place.
  card->callback([c, card_words, card_format, data_dir] {
    c->format = kFormats.at(lower(card_words->format));
    // Only a pdf extension changes the format, as a card has no csv or json form: "-o card.pdf"
    // gives a pdf, "-o card.csv" stays txt. An explicit --format is left alone.
    if (card_format->count() == 0 && format_of_extension(c->output) == Format::pdf) c->format = Format::pdf;
    if (!card_words->encoding.empty()) c->encoding = encoding_named(card_words->encoding);
    c->paper = kPapers.at(lower(card_words->paper));
    const std::string dir = data_dir();
    // usable_folder has already printed the reason, so only the status is set and the store's
    // folder stays untouched.
    if (!usable_folder(dir)) {
      g_status = 2;
      return;
    }
    InFolder folder(dir);
    g_status = card_command(*c, std::cout, std::cerr);
  });
}

// Meaningful only after the app has parsed its arguments, since the callbacks set the status
// during that.
int exit_status() { return g_status; }

}  // namespace vtl::reportcli
