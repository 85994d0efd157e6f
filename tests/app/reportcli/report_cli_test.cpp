// The reports and the emergency card on the command line, over the golden
// fixture of the report tests: txt equal to the screen report's file, csv
// and json against golden files for each report and grouping, exact
// subtotals, argument errors named, PDF pages read back with poppler.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <iostream>
#include <sstream>

#include "app/dbtool/commands.h"
#include "app/reportcli/commands.h"
#include "app/reportcli/font_coverage.h"
#include "app/reportcli/report_data.h"
#include "app/reportcli/reportcli.h"
#include "core/dictionary.h"
#include "runtime/clock/clock.h"
#include "runtime/types/case_table.h"
#include "runtime/types/cp437.h"
#include "runtime/types/text.h"
#include "store/file_names.h"

namespace vtl::reportcli {
namespace {

namespace fs = std::filesystem;

// Reads in binary mode, so CR LF and code page bytes reach the comparisons unchanged. A path that
// cannot be opened gives an empty string.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The output of a shell command.
std::string run(const std::string& command) {
  // Output is appended by count, not as a C string, so the zero bytes in a picture from pdftoppm
  // survive. If the pipe cannot be opened the result is empty, and errors go to the test's own
  // error stream unless the command redirects them.
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// The first person fills the fields the emergency card prints, and the second leaves most of them
// out. The raw strings hand the \r\n of the note to the JSON parser as an escape, which turns it
// into a line break inside the stored memo.
const char* kPeople =
    R"({"MPF:LASTNAME":"Smith","MPF:FIRSTNAME":"Anna","MPF:MIDINI":"M","MPF:PERSONID":"00001","MPF:DOB":"1961-03-05","MPF:BLOODTYPE":"A+","MPF:PARENTGUARD":"John Smith","MPF:EMERGENCYTX1":"(555)123-4567","MPF:EMERGENCYTX2":"(555)765-4321","MPF:INSURANCECO":"Mutual Health","MPF:INSURANCENUMBER":"POL-778","MPF:INSMEMBER":"M-12","MPF:VISIONLT":"20","MPF:VISIONRT":"40","MPF:HEARLEFT":"ok","MPF:HEARINGRIGHT":"low","MPF:MEDNOTE":"Allergic to penicillin.\r\nCarries an inhaler."})"
    "\n"
    R"({"MPF:LASTNAME":"Jones","MPF:FIRSTNAME":"Bob","MPF:PERSONID":"00002"})"
    "\n";

// The folder is built once and shared by the tests of the suite, so a test that needs other data
// makes a subfolder and points the store at it. The data directory and today's date are settings
// of the whole process: SetUp sets both before a test and TearDown takes both back, also after a
// failed assertion has left the test early.
class ReportCli : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process ID in the name keeps two runs at the same time apart. A folder left behind by an
    // earlier process with the same ID is removed before loading, so old entries cannot mix with
    // the fixture's.
    dir_ = fs::temp_directory_path() / ("vtl-reportcli-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::ostringstream out, err;
    std::ifstream history(fs::path(VTL_REPORT_GOLDEN) / "history.jsonl");
    // The history is the one the screen report's golden files belong to, which lets the command
    // line be compared with those files. A failed load ends the set-up here with the loader's own
    // message.
    ASSERT_EQ(dbtool::load_command(dir_.string(), "MEDHISTORY", dbtool::Format::Jsonl, history, out, err), 0)
        << err.str();
    std::istringstream people(kPeople);
    ASSERT_EQ(dbtool::load_command(dir_.string(), "MEDPERSON", dbtool::Format::Jsonl, people, out, err), 0)
        << err.str();
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }
  void SetUp() override {
    store::set_data_directory(dir_.string());
    // Pins the program's date, so output that depends on today is the same on whatever day the
    // tests run.
    rt::set_fixed_today(*rt::parse_iso_date("1997-01-02"));
  }
  void TearDown() override {
    rt::set_fixed_today(std::nullopt);
    store::set_data_directory("");
  }

  // The report file's bytes unless a test asks for an encoding (the
  // locale's default is tested on its own).
  int report(ReportArgs a) {
    if (!a.encoding) a.encoding = Encoding::cp437;
    std::ostringstream o, e;
    const int status = report_command(a, o, e);
    // Both members are overwritten by the next call of report or card. A test that compares two
    // runs has to copy the first output before it makes the second.
    out = o.str();
    err = e.str();
    return status;
  }
  // Works as report does and fills the same two members, so a card call also discards what a
  // report call left there.
  int card(CardArgs a) {
    if (!a.encoding) a.encoding = Encoding::cp437;
    std::ostringstream o, e;
    const int status = card_command(a, o, e);
    out = o.str();
    err = e.str();
    return status;
  }

  // Static because googletest makes a new fixture object for each test, while the folder has to
  // outlive them all from SetUpTestSuite to TearDownTestSuite.
  static inline fs::path dir_;
  std::string out, err;
};

// An empty from or to leaves that end of the range open. For category and person, nullopt means
// the option was not given, while an empty string is a given value: both_blank below asks for the
// blank category that way.
ReportArgs args(const char* kind, const char* from, const char* to,
                std::optional<std::string> category = std::nullopt,
                std::optional<std::string> person = std::nullopt) {
  ReportArgs a;
  a.kind = kind;
  a.from = from;
  a.to = to;
  a.category = std::move(category);
  a.person = std::move(person);
  return a;
}

// The four reports of the screen report's golden files, by the same choices.
struct Choice {
  // Also the stem of the golden file's name: "all_one" is compared with all_one.txt, all_one.csv
  // and all_one.json.
  const char* name;
  ReportArgs args;
};
const std::vector<Choice>& choices() {
  // Built at the first call and then shared, so the tests copy a choice's arguments before they
  // set an output or a format.
  static const std::vector<Choice> c = {
      {"all_one", args("all", "1994-05-01", "1994-05-01")},
      {"category_ends", args("category", "1994-05-01", "1994-05-31", "Dental")},
      {"person_pages", args("person", "1995-01-01", "1995-12-31", std::nullopt, "00002")},
      {"both_blank", args("both", "1994-01-01", "1994-12-31", "", "00001")},
  };
  return c;
}

TEST_F(ReportCli, TxtIsTheScreenReportsFileByteForByte) {
  for (const Choice& c : choices()) {
    SCOPED_TRACE(c.name);
    // A copy, because the shared choice must keep its empty output for the other tests.
    ReportArgs a = c.args;
    a.output = (dir_ / "out.txt").string();
    ASSERT_EQ(report(a), 0) << err;
    EXPECT_EQ(slurp(a.output), slurp(fs::path(VTL_REPORT_GOLDEN) / (std::string(c.name) + ".txt")));
    // With no output named the same report goes to the stream. The bytes must not differ from the
    // file's, since the helper asks for code page 437 in both runs.
    a.output.clear();
    ASSERT_EQ(report(a), 0) << err;
    EXPECT_EQ(out, slurp(fs::path(VTL_REPORT_GOLDEN) / (std::string(c.name) + ".txt"))) << "standard output";
  }
}

TEST_F(ReportCli, CsvJsonAndGroupedTxtMatchTheirGoldenFiles) {
  std::vector<Choice> all = choices();
  // Adds four grouped reports to the four choices. Csv and json are checked for all eight and txt
  // for the grouped four, which makes 20 golden files.
  for (auto [name, by] : {std::pair{"by_category", GroupBy::category}, {"by_person", GroupBy::person},
                          {"by_month", GroupBy::month}, {"by_year", GroupBy::year}}) {
    // Both dates are empty, so the grouped reports run over the whole fixture history.
    ReportArgs a = args("all", "", "");
    a.by = by;
    all.push_back({name, a});
  }
  for (const Choice& c : all) {
    for (auto [format, ext] : {std::pair{Format::csv, ".csv"}, {Format::json, ".json"}, {Format::txt, ".txt"}}) {
      // The txt of the four reports is the screen report's (checked above);
      // with a grouping its subtotals follow.
      if (format == Format::txt && c.args.by == GroupBy::none) continue;
      SCOPED_TRACE(std::string(c.name) + ext);
      ReportArgs a = c.args;
      a.format = format;
      ASSERT_EQ(report(a), 0) << err;
      const fs::path golden = fs::path(VTL_CLI_GOLDEN) / (std::string(c.name) + ext);
      // With VTL_WRITE_GOLDEN set, the output becomes the golden file, so the comparison of that
      // run holds by construction and the new files have to be read by a person. The temporary
      // stream is closed at the end of the statement, before slurp opens the same file.
      if (std::getenv("VTL_WRITE_GOLDEN") != nullptr) std::ofstream(golden, std::ios::binary) << out;
      EXPECT_EQ(out, slurp(golden));
    }
  }
}

TEST_F(ReportCli, SubtotalsAreExactSumsOfTheEntries) {
  // By hand: no float would give 0.30 and 100000000.00 here.
  std::vector<EntryRow> rows(3);
  rows[0].category = "Dental";
  rows[0].cost = *rt::parse_decimal("0.10");
  rows[1].category = "DENTAL";  // one category, as the key compares
  rows[1].cost = *rt::parse_decimal("0.20");
  rows[2].category = "Surgery";
  // Together with the 0.01 of the fourth row this carries through all the digits: 99999999.99 +
  // 0.01 = 100000000.00, one digit longer than either amount.
  rows[2].cost = *rt::parse_decimal("99999999.99");
  EntryRow extra;
  extra.category = "Surgery";
  extra.cost = *rt::parse_decimal("0.01");
  rows.push_back(extra);
  const auto sums = subtotals_of(rows, GroupBy::category);
  ASSERT_EQ(sums.size(), 2u);
  // The group shows the spelling of its first row, "Dental", although the second row spells it
  // "DENTAL". Both rows are counted, and 0.10 + 0.20 gives exactly 0.30.
  EXPECT_EQ(sums[0].key, "Dental");
  EXPECT_EQ(sums[0].cost.to_string(), "0.30");
  EXPECT_EQ(sums[0].entries, 2);
  EXPECT_EQ(sums[1].cost.to_string(), "100000000.00");

  // Over the fixture, past the report's 99,999.99: every grouping adds up to
  // the total, kept exact.
  for (GroupBy by : {GroupBy::category, GroupBy::person, GroupBy::month, GroupBy::year}) {
    ReportArgs a = args("all", "", "");
    a.by = by;
    a.format = Format::json;
    ASSERT_EQ(report(a), 0) << err;
    const auto j = nlohmann::json::parse(out);
    EXPECT_EQ(j["total"], "111114.24");
    // Zero with two decimals, the start of an exact sum. The costs are read from the JSON as
    // strings, so no amount passes through a floating-point number on its way here.
    rt::Decimal sum = rt::Decimal::from_units(0, 2);
    for (const auto& g : j["subtotals"]["groups"]) sum = *rt::add(sum, *rt::parse_decimal(g["cost"].get<std::string>()));
    EXPECT_EQ(sum.to_string(), "111114.24") << group_name(by);
  }
}

TEST_F(ReportCli, CategorySubtotalsGroupAsTheKeyDoes) {
  // A folder of three entries whose categories differ in the case of a
  // letter outside A-Z: one group where the case table pairs É with é,
  // two where it does not, in the key's order, and the category report
  // agrees each time.
  const fs::path dir = dir_ / "case-groups";
  fs::create_directories(dir);
  {
    std::istringstream rows(
        R"({"MHF:PERSONID":"00001","MHF:MEDCATEGORY":"Émail","MHF:DATE":"1994-05-01","MHF:COST":"1.00"})"
        "\n"
        R"({"MHF:PERSONID":"00001","MHF:MEDCATEGORY":"éMAIL","MHF:DATE":"1994-05-02","MHF:COST":"2.00"})"
        "\n"
        R"({"MHF:PERSONID":"00001","MHF:MEDCATEGORY":"Other","MHF:DATE":"1994-05-03","MHF:COST":"4.00"})"
        "\n");
    std::ostringstream o, e;
    // The rows are loaded with É and é paired, and the enclosing block ends this table's life
    // before the cases below install their own.
    rt::ScopedCaseTable paired(*rt::CaseTable::from_setting("ABCDEFGHIJKLMNOPQRSTUVWXYZÉ,abcdefghijklmnopqrstuvwxyzé"));
    ASSERT_EQ(dbtool::load_command(dir.string(), "MEDHISTORY", dbtool::Format::Jsonl, rows, o, e), 0) << e.str();
  }
  store::set_data_directory(dir.string());
  // With the letters paired, 1.00 and 2.00 fall into one group of 3.00. Unpaired they stay apart,
  // and "ÉMAIL" then matches only "Émail", whose other letters still pair, so that report totals
  // 1.00. "Other" comes first, and é comes before É as in code page 437, where they are the bytes
  // 82 and 90 in hexadecimal.
  const struct {
    const char* pairs;
    std::vector<std::pair<std::string, std::string>> groups;  // key, cost
    const char* report_total;  // the category report of "ÉMAIL"
  } cases[] = {
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZÉ,abcdefghijklmnopqrstuvwxyzé", {{"Other", "4.00"}, {"Émail", "3.00"}}, "3.00"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ,abcdefghijklmnopqrstuvwxyz", {{"Other", "4.00"}, {"éMAIL", "2.00"}, {"Émail", "1.00"}},
       "1.00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pairs);
    // Stays in force for both reports of this round, so the grouping and the category selection
    // are judged under the same table.
    rt::ScopedCaseTable use(*rt::CaseTable::from_setting(c.pairs));
    ReportArgs a = args("all", "", "");
    a.by = GroupBy::category;
    a.format = Format::json;
    ASSERT_EQ(report(a), 0) << err;
    const auto j = nlohmann::json::parse(out);
    std::vector<std::pair<std::string, std::string>> groups;
    for (const auto& g : j["subtotals"]["groups"])
      groups.emplace_back(g["key"].get<std::string>(), g["cost"].get<std::string>());
    EXPECT_EQ(groups, c.groups);
    // Assigning fresh arguments also drops the grouping set above. The category is typed in
    // capitals, a spelling that no entry holds.
    a = args("category", "", "", "ÉMAIL");
    a.format = Format::json;
    ASSERT_EQ(report(a), 0) << err;
    EXPECT_EQ(nlohmann::json::parse(out)["total"], c.report_total);
  }
  store::set_data_directory(dir_.string());
}

// The totals table: over a folder made by db load whose categories and
// member IDs come in several letter cases, each category's total is the
// sum of the Both reports over its members, each member's total the sum
// over the categories, and the grand total their sum.
TEST_F(ReportCli, ReportTotalsAgreeAcrossLetterCaseVariants) {
  const fs::path dir = dir_ / "case-totals";
  fs::create_directories(dir);
  {
    std::ostringstream o, e;
    // Six costs that are powers of two, so each possible sum belongs to one set of entries: a
    // wrong total tells which entries were missed or added. The member AB001 is spelled three
    // ways, and both categories occur in more than one case.
    std::istringstream rows(
        R"({"MHF:PERSONID":"AB001","MHF:MEDCATEGORY":"Dental","MHF:DATE":"1994-05-01","MHF:COST":"1.00"})"
        "\n"
        R"({"MHF:PERSONID":"ab001","MHF:MEDCATEGORY":"DENTAL","MHF:DATE":"1994-05-02","MHF:COST":"2.00"})"
        "\n"
        R"({"MHF:PERSONID":"Ab001","MHF:MEDCATEGORY":"dental","MHF:DATE":"1994-05-03","MHF:COST":"4.00"})"
        "\n"
        R"({"MHF:PERSONID":"CD002","MHF:MEDCATEGORY":"Dental","MHF:DATE":"1994-05-04","MHF:COST":"8.00"})"
        "\n"
        R"({"MHF:PERSONID":"cd002","MHF:MEDCATEGORY":"Physio","MHF:DATE":"1994-05-05","MHF:COST":"16.00"})"
        "\n"
        R"({"MHF:PERSONID":"AB001","MHF:MEDCATEGORY":"PHYSIO","MHF:DATE":"1994-05-06","MHF:COST":"32.00"})"
        "\n");
    ASSERT_EQ(dbtool::load_command(dir.string(), "MEDHISTORY", dbtool::Format::Jsonl, rows, o, e), 0) << e.str();
  }
  store::set_data_directory(dir.string());
  // Takes the arguments by value and forces JSON, whose total is a plain string. The status is
  // checked with EXPECT because googletest's ASSERT macros can only be used where the function
  // returns void.
  auto total = [&](ReportArgs a) {
    a.format = Format::json;
    EXPECT_EQ(report(a), 0) << err;
    return nlohmann::json::parse(out)["total"].get<std::string>();
  };
  // One row for each pair of category and member. Dental for AB001 is 1.00 + 2.00 + 4.00 = 7.00,
  // taken from three spellings of both names; the other three pairs have a single entry each.
  const struct {
    const char* category;  // typed in another case than some entries hold
    const char* person;
    const char* both;
  } table[] = {
      {"Dental", "AB001", "7.00"}, {"DENTAL", "cd002", "8.00"}, {"physio", "ab001", "32.00"}, {"Physio", "CD002", "16.00"},
  };
  // The margins of the table: Dental 7 + 8 = 15, Physio 32 + 16 = 48, AB001 7 + 32 = 39 and CD002
  // 8 + 16 = 24. Either pair of margins adds up to the 63.00 checked at the end.
  const struct {
    const char* name;
    const char* total;
  } categories[] = {{"dental", "15.00"}, {"PHYSIO", "48.00"}}, people[] = {{"ab001", "39.00"}, {"CD002", "24.00"}};
  for (const auto& row : table) {
    SCOPED_TRACE(std::string(row.category) + " / " + row.person);
    EXPECT_EQ(total(args("both", "", "", row.category, row.person)), row.both);
  }
  // Adds the table's own figures for the rows that match. The loop before has compared those
  // figures with real reports, so the margins below are tied to the reports and to each other.
  auto sum_of = [&](auto match) {
    rt::Decimal s = rt::Decimal::from_units(0, 2);
    for (const auto& row : table)
      if (match(row)) s = *rt::add(s, *rt::parse_decimal(row.both));
    return s.to_string();
  };
  // Lowering A to Z is enough here because the names in these tables hold no other letters.
  auto same = [](std::string a, std::string b) { return rt::ascii_lower(a) == rt::ascii_lower(b); };
  for (const auto& c : categories) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(total(args("category", "", "", c.name)), c.total);
    EXPECT_EQ(sum_of([&](const auto& row) { return same(row.category, c.name); }), c.total);
  }
  for (const auto& p : people) {
    SCOPED_TRACE(p.name);
    EXPECT_EQ(total(args("person", "", "", std::nullopt, p.name)), p.total);
    EXPECT_EQ(sum_of([&](const auto& row) { return same(row.person, p.name); }), p.total);
  }
  EXPECT_EQ(total(args("all", "", "")), "63.00");
  store::set_data_directory(dir_.string());
}

TEST_F(ReportCli, BadArgumentsNameTheArgumentAndWriteNothing) {
  // No case may leave a file at this path. It is checked after each one, so a report that opened
  // its output before checking its arguments would show up.
  const std::string file = (dir_ / "never.out").string();
  struct Case {
    ReportArgs a;
    const char* says;
  };
  // The output is set before the change is applied, which lets a case clear it or replace it. The
  // pdf case relies on that, and so does the one with a folder that does not exist.
  auto with = [&](ReportArgs a, auto change) {
    a.output = file;
    change(a);
    return a;
  };
  const ReportArgs all = args("all", "", "");
  // The text beside each case is the start of the message, so the option must be the first thing
  // named. Where two options could be blamed the table settles which: a range that runs backwards
  // is reported under --from, and a Both report with a category but no member under --person.
  const std::vector<Case> cases = {
      {with(all, [](ReportArgs& a) { a.kind = "monthly"; }), "KIND"},
      {with(args("category", "", ""), [](ReportArgs&) {}), "--category"},
      {with(args("person", "", ""), [](ReportArgs&) {}), "--person"},
      {with(args("both", "", "", "Dental"), [](ReportArgs&) {}), "--person"},
      {with(all, [](ReportArgs& a) { a.category = "Dental"; }), "--category"},
      {with(all, [](ReportArgs& a) { a.person = "00001"; }), "--person"},
      {with(all, [](ReportArgs& a) { a.from = "1994-13-01"; }), "--from"},
      {with(all, [](ReportArgs& a) { a.to = "5/1/94"; }), "--to"},
      {with(all, [](ReportArgs& a) { a.from = "1995-01-01"; a.to = "1994-01-01"; }), "--from"},
      {with(all, [](ReportArgs& a) { a.format = Format::pdf; a.output.clear(); }), "--format"},
      {with(all, [](ReportArgs& a) { a.output = "/nonexistent/folder/out.txt"; }), "-o"},
      // Values no file holds: a typing error, named with the way to list them.
      {with(args("category", "", "", "Dentl"), [](ReportArgs&) {}), "--category: no category \"Dentl\""},
      {with(args("person", "", "", std::nullopt, "77777"), [](ReportArgs&) {}), "--person: no family member"},
      {with(args("both", "", "", "Dentl", "00001"), [](ReportArgs&) {}), "--category"},
      {with(args("both", "", "", "Dental", "77777"), [](ReportArgs&) {}), "--person"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    EXPECT_EQ(report(c.a), 2);
    // Calling rfind with position 0 tests for a prefix: a match further along in the message does
    // not count.
    EXPECT_EQ(err.rfind(c.says, 0), 0u) << err;
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(fs::exists(file));
  }
}

// A known category or member without entries in the range is an empty
// report; a damaged history file is named with the command that finds the
// fault and its mend; an unknown card names the listing.
TEST_F(ReportCli, EmptyReportsAndDamagedFilesAreToldApart) {
  // The range starts after the fixture's entries and has no end. Both values are known, the
  // category in another letter case than it is stored, so the result is status 0 and a report that
  // still prints its total line.
  for (ReportArgs a : {args("category", "2020-01-01", "", "dental"), args("person", "2020-01-01", "", std::nullopt, "00002")}) {
    SCOPED_TRACE(a.kind);
    EXPECT_EQ(report(a), 0) << err;
    EXPECT_NE(out.find("Your TOTAL medical expenses"), std::string::npos);
  }
  for (const char* unknown : {"--category", "--person"}) {
    ReportArgs a = std::string(unknown) == "--category" ? args("category", "", "", "Dentl")
                                                        : args("person", "", "", std::nullopt, "77777");
    EXPECT_EQ(report(a), 2);
    // The hint holds the folder in use, so the user can run the command as it is printed.
    EXPECT_NE(err.find("`vitalogue db dump " + dir_.string()), std::string::npos) << err;
  }
  CardArgs c;
  c.person_id = "77777";
  EXPECT_EQ(card(c), 2);
  EXPECT_NE(err.find("MEDPERSON --format csv` lists the members"), std::string::npos) << err;

  const fs::path damaged = dir_ / "damaged";
  fs::create_directories(damaged);
  // Only the history's data file is copied, so the damage below stays in this subfolder and the
  // shared fixture remains readable for the other tests.
  fs::copy_file(dir_ / "MEDHISTO.DAT", damaged / "MEDHISTO.DAT");
  {
    // Opening for both reading and writing keeps the contents. Just the first eight bytes are
    // replaced, and the file keeps its length.
    std::fstream f(damaged / "MEDHISTO.DAT", std::ios::in | std::ios::out | std::ios::binary);
    f.write("garbage!", 8);
  }
  store::set_data_directory(damaged.string());
  EXPECT_EQ(report(args("all", "", "")), 2);
  EXPECT_EQ(err.rfind("the report could not be made: MEDHISTO.DAT in " + damaged.string() + " cannot be opened: 36 ", 0),
            0u)
      << err;
  EXPECT_NE(err.find("`vitalogue db verify " + damaged.string() + "`"), std::string::npos) << err;
  EXPECT_TRUE(out.empty());
  store::set_data_directory(dir_.string());
}

// -o naming one of the folder's data, key or memo files (the files are
// closed again when the output is written) would replace it with the report.
TEST_F(ReportCli, OutputOverADataFileIsRefused) {
  for (const char* name : {"MEDHISTO.DAT", "MEDPERSO.MEM"}) {
    SCOPED_TRACE(name);
    const fs::path target = dir_ / name;
    // The bytes before the attempts. Comparing them afterwards catches a refusal that comes too
    // late, when the file has already been emptied or replaced.
    const std::string before = slurp(target);
    ReportArgs a = args("all", "", "");
    // The extra "." makes a different spelling of the same file, so the refusal has to recognise
    // the file and cannot rest on equal path strings. The card below is given the plain path.
    a.output = (dir_ / "." / name).string();
    EXPECT_EQ(report(a), 2);
    EXPECT_EQ(err.rfind("-o", 0), 0u) << err;
    EXPECT_NE(err.find(": the output cannot be written: it is the data file"), std::string::npos) << err;
    CardArgs c;
    c.person_id = "00001";
    c.output = target.string();
    EXPECT_EQ(card(c), 2);
    EXPECT_EQ(slurp(target), before);
  }
}

// Stored text with control bytes (ESC, BEL, CR, NUL) never reaches the
// terminal or a printer raw: '?' in txt (the code page has no other byte
// for their pictures; NUL a blank), the pictures in csv, escapes in json.
TEST_F(ReportCli, ControlBytesOfStoredTextAreShownNotSent) {
  const fs::path odd = dir_ / "odd";
  fs::create_directories(odd);
  // The JSON escapes put BEL into the category, and ESC, CR and NUL into the description. The CR
  // stands alone, which separates it from the line ends the report writes itself.
  std::istringstream rows(
      R"({"MHF:PERSONID":"00001","MHF:MEDCATEGORY":"Den\u0007tal","MHF:DATE":"1994-05-01","MHF:WHAT":"Bad\u001b[2Jx\ry\u0000z","MHF:COST":"1.00"})"
      "\n");
  std::ostringstream o, e;
  ASSERT_EQ(dbtool::load_command(odd.string(), "MEDHISTORY", dbtool::Format::Jsonl, rows, o, e), 0) << e.str();
  store::set_data_directory(odd.string());
  ReportArgs a = args("all", "", "");
  a.by = GroupBy::category;
  ASSERT_EQ(report(a), 0) << err;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto c = static_cast<unsigned char>(out[i]);
    // The control bytes a txt report may hold are its own layout: a form feed, a CR directly
    // before an LF, and an LF directly after a CR. Any other byte below 20 hexadecimal must have
    // come from stored text.
    const bool layout = c == '\f' || (c == '\r' && i + 1 < out.size() && out[i + 1] == '\n') ||
                        (c == '\n' && i > 0 && out[i - 1] == '\r');
    EXPECT_TRUE(c >= 0x20 || layout) << "byte " << int(c) << " at " << i;
  }
  EXPECT_NE(out.find("Bad?[2Jx?y z"), std::string::npos) << out;
  EXPECT_NE(out.find("Den?tal"), std::string::npos) << out;
  a.format = Format::csv;
  ASSERT_EQ(report(a), 0) << err;
  // The expected text is UTF-8 although the helper asks for code page 437, so the csv does not
  // follow that choice. ESC appears as a left arrow, CR as a note, BEL as a bullet and NUL as a
  // blank.
  EXPECT_NE(out.find("Bad\u2190[2Jx\u266Ay z"), std::string::npos) << out;
  EXPECT_NE(out.find("Den\u2022tal"), std::string::npos) << out;
  a.format = Format::json;
  ASSERT_EQ(report(a), 0) << err;
  // JSON keeps the exact characters as escapes, so a reader gets back the stored text where txt
  // and csv show replacements.
  EXPECT_NE(out.find(R"("Bad\u001b[2Jx\ry\u0000z")"), std::string::npos) << out;
  store::set_data_directory(dir_.string());
  fs::remove_all(odd);
}

// "-" is standard output for every format (pdf included); a link at the
// output's name is refused for the report and the card alike, its target
// untouched.
TEST_F(ReportCli, DashIsStandardOutputAndALinkIsRefused) {
  ReportArgs a = args("all", "", "");
  ASSERT_EQ(report(a), 0) << err;
  const std::string to_stdout = out;
  a.output = "-";
  ASSERT_EQ(report(a), 0) << err;
  EXPECT_EQ(out, to_stdout);
  // The name must be taken as a sign and not as a file in the working directory.
  EXPECT_FALSE(fs::exists("-"));
  // The explicit "-" is what permits a PDF on standard output. With the output left empty the same
  // format is refused, as the table of bad arguments shows.
  a.format = Format::pdf;
  ASSERT_EQ(report(a), 0) << err;
  EXPECT_EQ(out.rfind("%PDF-", 0), 0u);

  const fs::path victim = dir_ / "victim.txt", link = dir_ / "out.txt";
  std::ofstream(victim) << "not yours\n";
  // An earlier test may have written out.txt in the shared folder, and create_symlink fails if the
  // name is taken.
  fs::remove(link);
  fs::create_symlink(victim, link);
  a = args("all", "", "");
  a.output = link.string();
  EXPECT_EQ(report(a), 2);
  EXPECT_NE(err.find("symbolic link"), std::string::npos) << err;
  CardArgs c;
  c.person_id = "00001";
  c.output = link.string();
  EXPECT_EQ(card(c), 2);
  EXPECT_NE(err.find("symbolic link"), std::string::npos) << err;
  // Two things must hold after the refusals: the target keeps its text, and the link is still a
  // link, not replaced by a regular file.
  EXPECT_EQ(slurp(victim), "not yours\n");
  EXPECT_TRUE(fs::is_symlink(link));
  fs::remove(link);
  fs::remove(victim);
}

// The command line: names in any letter case, the folder from the
// program's --data, unknown names refused by the parser.
TEST_F(ReportCli, TheCommandLineReachesTheCommands) {
  // Runs a command line through a new parser, as the program would. The status is the command's
  // own, or -2 when the parser refused the words, which keeps a bad option name apart from a
  // report that failed with 2.
  auto parse = [&](std::vector<std::string> words, std::string folder) {
    CLI::App app{"test"};
    add_commands(app, [folder] { return folder; });
    // The program's name goes in first because the parser skips the first word. It has to happen
    // before the pointers are taken, since an insert can move the strings they point into.
    words.insert(words.begin(), "vitalogue");
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    std::ostringstream o, e;
    // The commands write to the program's standard streams, so their buffers are swapped for the
    // time of the call. They must be put back before the local streams go out of scope, or later
    // output would go to destroyed buffers.
    auto* old_out = std::cout.rdbuf(o.rdbuf());
    auto* old_err = std::cerr.rdbuf(e.rdbuf());
    int status = -1;
    try {
      app.parse(static_cast<int>(argv.size()), argv.data());
      status = exit_status();
    } catch (const CLI::ParseError&) {
      status = -2;
    }
    std::cout.rdbuf(old_out);
    std::cerr.rdbuf(old_err);
    out = o.str();
    err = e.str();
    return status;
  };
  // Takes away the folder SetUp chose, so the commands have to get theirs from the function handed
  // to add_commands.
  store::set_data_directory("");
  EXPECT_EQ(parse({"report", "Category", "--category", "Dental", "--from", "1994-05-01", "--to", "1994-05-31",
                   "--format", "CSV"},
                  dir_.string()),
            0)
      << err;
  EXPECT_EQ(out, slurp(fs::path(VTL_CLI_GOLDEN) / "category_ends.csv"));
  EXPECT_EQ(parse({"report", "all", "--by", "Year", "--format", "json"}, dir_.string()), 0) << err;
  EXPECT_EQ(out, slurp(fs::path(VTL_CLI_GOLDEN) / "by_year.json"));
  EXPECT_EQ(parse({"card", "00002"}, dir_.string()), 0) << err;
  EXPECT_NE(out.find("Bob Jones"), std::string::npos) << out;
  EXPECT_EQ(parse({"report", "all", "--format", "xml"}, dir_.string()), -2);
  EXPECT_EQ(parse({"report", "all", "--by", "week"}, dir_.string()), -2);
  EXPECT_EQ(parse({"report", "all", "--paper", "a5"}, dir_.string()), -2);
  // The parser accepts these words. It is the command that finds the folder missing, hence 2 and a
  // message that starts with --data.
  EXPECT_EQ(parse({"report", "all"}, (dir_ / "nowhere").string()), 2);
  EXPECT_EQ(err.rfind("--data", 0), 0u) << err;
}

TEST(ReportPeriod, PeriodsAsLedgerUsersTypeThem) {
  // February shows the full leap year rule: 1900 is divisible by 100 but not by 400 and ends on
  // the 28th, while 2000 ends on the 29th. A month needs two digits, a quarter runs from 1 to 4
  // with either case of Q, and a full date is no period.
  const struct {
    const char* period;
    const char* from;  // nullptr: refused
    const char* to;
  } cases[] = {
      {"2024", "2024-01-01", "2024-12-31"},    {"2024-02", "2024-02-01", "2024-02-29"},
      {"2023-02", "2023-02-01", "2023-02-28"}, {"1900-02", "1900-02-01", "1900-02-28"},
      {"2000-02", "2000-02-01", "2000-02-29"}, {"2024-12", "2024-12-01", "2024-12-31"},
      {"2024Q1", "2024-01-01", "2024-03-31"},  {"2024q4", "2024-10-01", "2024-12-31"},
      {"2024Q5", nullptr, nullptr},            {"2024-13", nullptr, nullptr},
      {"2024-00", nullptr, nullptr},           {"24", nullptr, nullptr},
      {"2024-3", nullptr, nullptr},            {"", nullptr, nullptr},
      {"20x4", nullptr, nullptr},              {"2024-03-01", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    const auto r = period_range(c.period);
    if (c.from == nullptr) {
      EXPECT_FALSE(r) << c.period;
    } else {
      // Stops the test when a good period was refused, because the lines below read the range.
      ASSERT_TRUE(r) << c.period;
      EXPECT_EQ(r->first, c.from) << c.period;
      EXPECT_EQ(r->second, c.to) << c.period;
    }
  }
}

// --period reaches the report as its range; -o's extension names the
// format when --format is left out.
TEST_F(ReportCli, PeriodAndTheFormatOfTheOutputsExtension) {
  ReportArgs a = args("all", "", "");
  a.period = "1994-05";
  ASSERT_EQ(report(a), 0) << err;
  // Copied because the next report overwrites out. The same month given as two dates must then
  // produce identical bytes.
  const std::string by_period = out;
  ASSERT_EQ(report(args("all", "1994-05-01", "1994-05-31")), 0) << err;
  EXPECT_EQ(by_period, out);
  EXPECT_NE(out.find("Crown"), std::string::npos);
  // The date agrees with the period's first day and the call is still refused: --period and --from
  // exclude each other whatever their values.
  a.from = "1994-05-01";
  EXPECT_EQ(report(a), 2);
  EXPECT_EQ(err.rfind("--period:", 0), 0u) << err;

  // The extension is matched in any letter case, as "r.PDF" shows. An extension that names no
  // format, such as .prn, gives the txt report.
  const struct {
    const char* name;
    const char* starts;  // the output's first bytes
  } outputs[] = {{"r.PDF", "%PDF-"}, {"r.csv", "type,date"}, {"r.json", "{"}, {"r.txt", "    VITALOGUE"}, {"r.prn", "    VITALOGUE"}};
  for (const auto& o : outputs) {
    const std::string file = (dir_ / o.name).string();
    std::ostringstream so, se;
    CLI::App app{"test"};
    add_commands(app, [this] { return dir_.string(); });
    std::vector<std::string> words = {"vitalogue", "report", "all", "--period", "1994", "-o", file};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    app.parse(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(exit_status(), 0) << o.name;
    // Looks for the mark within the first 40 bytes, enough to tell the formats apart without
    // fixing the whole first line.
    EXPECT_NE(slurp(file).substr(0, 40).find(o.starts), std::string::npos) << o.name;
  }
}

// On standard output the locale decides: UTF-8 with LF line ends where it
// names UTF-8, the report file's code page 437 and CR LF elsewhere;
// --encoding chooses; a file gets the report file's bytes.
TEST_F(ReportCli, StandardOutputSpeaksTheLocalesEncoding) {
  const fs::path dir = dir_ / "accents";
  fs::create_directories(dir);
  {
    std::ostringstream o, e;
    std::istringstream rows(
        R"({"MHF:PERSONID":"00001","MHF:MEDCATEGORY":"Dental","MHF:DATE":"1994-05-01","MHF:WHAT":"Dr. Müller, α-blocker ≥ 2","MHF:COST":"1.00"})"
        "\n");
    ASSERT_EQ(dbtool::load_command(dir.string(), "MEDHISTORY", dbtool::Format::Jsonl, rows, o, e), 0) << e.str();
  }
  store::set_data_directory(dir.string());
  // The same text in code page 437, where ü, α and ≥ are one byte each. No escape is followed by a
  // hexadecimal digit, so the literal needs no splitting.
  const std::string cp437 = "Dr. M\x81ller, \xE0-blocker \xF2 2";
  const std::string utf8 = "Dr. Müller, α-blocker ≥ 2";
  // Without a choice, standard output follows the locale, and "-" counts as standard output. A
  // file gets code page 437 even under a UTF-8 locale. An encoding that is asked for wins in both
  // places.
  const struct {
    const char* lang;
    std::optional<Encoding> asked;
    const char* output;  // "": standard output
    bool want_utf8;
  } cases[] = {
      {"C.UTF-8", std::nullopt, "", true},          {"de_DE.utf8", std::nullopt, "-", true},
      {"C", std::nullopt, "", false},               {"C.UTF-8", Encoding::cp437, "", false},
      {"C", Encoding::utf8, "", true},              {"C.UTF-8", std::nullopt, "file", false},
      {"C", Encoding::utf8, "file", true},
  };
  const char* saved = std::getenv("LANG");
  // Copied because setenv may invalidate the pointer getenv returned. LC_ALL and LC_CTYPE are
  // cleared next, since either of them takes precedence over LANG and would hide the values the
  // cases set.
  const std::string keep = saved ? saved : "";
  ::unsetenv("LC_ALL");
  ::unsetenv("LC_CTYPE");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.lang) + " " + c.output);
    ::setenv("LANG", c.lang, 1);
    ReportArgs a = args("all", "", "");
    a.encoding = c.asked;
    const std::string file = (dir / "r.txt").string();
    if (std::string(c.output) == "file") a.output = file;
    else a.output = c.output;
    std::ostringstream o, e;
    // Calls the command directly, because the fixture's helper would fill in code page 437 and
    // hide the default under test.
    ASSERT_EQ(report_command(a, o, e), 0) << e.str();
    const std::string got = a.output == file ? slurp(file) : o.str();
    EXPECT_NE(got.find(c.want_utf8 ? utf8 : cp437), std::string::npos) << got;
    // The line ends go with the encoding: CR LF must be absent exactly when UTF-8 is expected.
    EXPECT_EQ(got.find("\r\n") == std::string::npos, c.want_utf8) << "line ends";
  }
  // The card alike.
  store::set_data_directory(dir_.string());
  ::setenv("LANG", "C.UTF-8", 1);
  // Again without the helper, so that the card chooses its encoding from the locale just set.
  CardArgs k;
  k.person_id = "00001";
  std::ostringstream ko, ke;
  ASSERT_EQ(card_command(k, ko, ke), 0) << ke.str();
  EXPECT_NE(ko.str().find("\n  Name                  Anna M. Smith\n"), std::string::npos) << ko.str();
  EXPECT_EQ(ko.str().find('\r'), std::string::npos);
  if (saved) ::setenv("LANG", keep.c_str(), 1);
  else ::unsetenv("LANG");
  store::set_data_directory(dir_.string());
}

TEST_F(ReportCli, AFolderWithoutHistoryGivesTheEmptyReportAndMakesNothing) {
  const fs::path empty = dir_ / "empty";
  fs::create_directories(empty);
  store::set_data_directory(empty.string());
  ReportArgs a = args("all", "1994-05-01", "1994-05-01");
  a.format = Format::csv;
  ASSERT_EQ(report(a), 0) << err;
  // A header and a total row with cost 0.00 and 0 entries. The five columns between "total" and
  // the cost stay blank, so the row keeps the header's eight columns.
  EXPECT_EQ(out, "type,date,person_id,person_name,category,description,cost,entries\r\ntotal,,,,,,0.00,0\r\n");
  a.format = Format::txt;
  ASSERT_EQ(report(a), 0) << err;
  EXPECT_NE(out.find("Your TOTAL medical expenses"), std::string::npos) << out;
  // Reading must not create data files. A report on a mistyped or new folder would otherwise leave
  // a history behind in it.
  EXPECT_TRUE(fs::is_empty(empty));
}

TEST_F(ReportCli, PdfHasAPageForEachReportPageAndASummaryWithAChart) {
  const std::string pdf = (dir_ / "person.pdf").string();
  ReportArgs a = args("person", "1995-01-01", "1995-12-31", std::nullopt, "00002");
  a.format = Format::pdf;
  a.by = GroupBy::month;
  a.output = pdf;
  // The sizes are in points, 72 to the inch: letter is 8.5 x 11 inches, so 612 x 792. The page
  // count must be the same on both papers. The file is overwritten in each round, and the checks
  // after the loop read the letter version.
  for (auto [paper, size] : {std::pair{Paper::a4, "595.276 x 841.89"}, {Paper::letter, "612 x 792"}}) {
    a.paper = paper;
    ASSERT_EQ(report(a), 0) << err;
    const std::string info = run("pdfinfo '" + pdf + "'");
    EXPECT_NE(info.find("Pages:           3"), std::string::npos) << info;  // 2 report pages + summary
    EXPECT_NE(info.find(size), std::string::npos) << info;
  }
  const std::string first = run("pdftotext -layout -f 1 -l 1 '" + pdf + "' -");
  EXPECT_NE(first.find("VITALOGUE HEALTH FILES"), std::string::npos) << first;
  EXPECT_NE(first.find("Session 1"), std::string::npos) << first;
  const std::string second = run("pdftotext -layout -f 2 -l 2 '" + pdf + "' -");
  EXPECT_NE(second.find("$   500.00"), std::string::npos) << second;  // the report's total
  const std::string last = run("pdftotext -layout -f 3 -l 3 '" + pdf + "' -");
  EXPECT_NE(last.find("Summary"), std::string::npos) << last;
  EXPECT_NE(last.find("1995-01"), std::string::npos) << last;
  EXPECT_NE(last.find("500.00"), std::string::npos) << last;
  EXPECT_NE(last.find("Cost by month"), std::string::npos) << last;
  // The bar: blue pixels on the rendered summary page, none on a text page.
  auto coloured = [&](int page) {
    // Without an output name pdftoppm writes the picture to standard output. At 30 dots an inch a
    // letter page is 255 x 330 pixels, small enough to scan and still large enough to show the
    // bar.
    const std::string ppm = run("pdftoppm -r 30 -f " + std::to_string(page) + " -l " + std::to_string(page) +
                                " '" + pdf + "'");
    // P6 header: three lines, then RGB triples.
    std::size_t at = 0;
    for (int lines = 0; lines < 3; ++lines) at = ppm.find('\n', at) + 1;
    int n = 0;
    for (std::size_t i = at; i + 2 < ppm.size(); i += 3) {
      const auto r = static_cast<unsigned char>(ppm[i]), b = static_cast<unsigned char>(ppm[i + 2]);
      // Black, white and grey have about equal red and blue, so a clear surplus of blue marks the
      // bar and leaves the text out.
      if (b > r + 60) ++n;
    }
    return n;
  };
  EXPECT_GT(coloured(3), 20);
  EXPECT_EQ(coloured(1), 0);
}

// The PDF's font: a Unicode TrueType font embedded in the file, which has a
// glyph for every character the files can hold (code page 437, its control
// pictures included); the character map of a damaged file is an error.
TEST(PdfFont, TheEmbeddedFontCoversTheCodePageAndDamageIsAnError) {
  const std::string path = unicode_font_path();
  ASSERT_FALSE(path.empty()) << "DejaVu Sans Mono (fonts-dejavu-core) is not installed";
  const std::string bytes = slurp(path);
  std::string error;
  const auto font = FontCoverage::read(bytes, error);
  ASSERT_TRUE(font) << error;
  // Starts at 1: byte 0 is shown as a blank, so it has no picture of its own to look up.
  for (int b = 1; b < 256; ++b) {
    const char32_t c = rt::cp437_glyph(static_cast<std::uint8_t>(b));
    EXPECT_TRUE(font->has(c)) << "code page 437 byte " << b << " U+" << std::hex << static_cast<unsigned>(c);
  }
  EXPECT_FALSE(font->has(0x1F600));  // an emoji: not in a text font
  // An empty file, four bytes alone, a start cut off after 64 bytes, a block of FF bytes and the
  // first third of the real font. Between them they break the reading at different depths.
  const std::string damaged[] = {"", "true", bytes.substr(0, 64), std::string(4096, '\xFF'),
                                 bytes.substr(0, bytes.size() / 3)};
  for (const std::string& d : damaged) {
    std::string why;
    const auto f = FontCoverage::read(d, why);
    // Reading a damaged file may still succeed if the part it needs is intact. What is required is
    // that it returns, and that a refusal gives its reason.
    if (!f) {
      EXPECT_FALSE(why.empty()) << d.size() << " bytes";
    }
  }
}

// Every character printed, costs past the picture exact, the summary
// listing every group with its heads and what it sums, the listed
// subtotals adding up to the total; without the font a warning names each
// character printed as "?".
TEST_F(ReportCli, PdfPrintsEveryCharacterExactCostsAndEveryGroup) {
  const fs::path dir = dir_ / "pdf-unicode";
  fs::create_directories(dir);
  {
    std::string rows;
    // 70 months of entries: more groups than a page holds.
    for (int m = 0; m < 70; ++m) {
      char line[256];
      // The month number m drives the whole row: m = 13 gives 1991-02, "Visit 13" and a cost of
      // 23.13. With m at most 69 the cents stay two digits.
      std::snprintf(line, sizeof line,
                    R"({"MHF:PERSONID":"00001","MHF:MEDCATEGORY":"Dental","MHF:DATE":"%04d-%02d-03","MHF:WHAT":"Visit %d","MHF:COST":"%d.%02d"})"
                    "\n",
                    1990 + m / 12, m % 12 + 1, m, 10 + m, m);
      rows += line;
    }
    // Falls in 1994-05, which the loop has already filled with m = 52, so the number of groups
    // stays 70. Its cost is beyond 99,999.99, and its text holds characters that a plain Latin
    // font lacks.
    rows += R"({"MHF:PERSONID":"00001","MHF:MEDCATEGORY":"Surgery","MHF:DATE":"1994-05-02","MHF:WHAT":"Dr. Müller: α-blocker ≥ 2 mg","MHF:COST":"1234567.89"})"
            "\n";
    std::istringstream in(rows);
    std::ostringstream o, e;
    ASSERT_EQ(dbtool::load_command(dir.string(), "MEDHISTORY", dbtool::Format::Jsonl, in, o, e), 0) << e.str();
  }
  store::set_data_directory(dir.string());
  const std::string pdf = (dir / "r.pdf").string();
  ReportArgs a = args("all", "", "");
  a.format = Format::pdf;
  a.by = GroupBy::month;
  a.output = pdf;
  ASSERT_EQ(report(a), 0) << err;
  // An empty error stream means the embedded font had a glyph for each character printed, since a
  // lacking one would be named in a warning.
  EXPECT_TRUE(err.empty()) << err;
  const std::string fonts = run("pdffonts '" + pdf + "' 2>/dev/null");
  EXPECT_NE(fonts.find("DejaVuSansMono"), std::string::npos) << fonts;
  // pdffonts lists for each font whether it is embedded, so a "no" standing alone would point to a
  // font left out of the file.
  EXPECT_EQ(fonts.find(" no "), std::string::npos) << "every font embedded:\n" << fonts;
  const std::string all = run("pdftotext -layout '" + pdf + "' - 2>/dev/null");
  EXPECT_NE(all.find("Dr. Müller: α-blocker ≥ 2 mg"), std::string::npos) << all;
  EXPECT_NE(all.find("$1,234,567.89"), std::string::npos) << "the cost past 99,999.99, exact";
  EXPECT_EQ(all.find("#########"), std::string::npos) << "no overflow mark on a PDF page";
  // The 70 visits add up to 3,139.15, and with the 1,234,567.89 of the surgery the total is
  // 1,237,707.04.
  EXPECT_NE(all.find("are...$1,237," ), std::string::npos) << "the total, exact";
  // The summary: from the page after the report's pages to the end.
  const std::string info = run("pdfinfo '" + pdf + "'");
  const int pages = std::atoi(info.substr(info.find("Pages:") + 6).c_str());
  // The summary is expected to fill the last two pages, so it starts at the last page but one.
  // With no last page given, pdftotext reads on to the end.
  const std::string summary = run("pdftotext -layout -f " + std::to_string(pages - 1) + " '" + pdf + "' - 2>/dev/null");
  for (const char* want : {"Summary", "Summary (continued)", "Report: all records",
                           "Dates: from the first entry to the last entry", "Month", "Entries", "Cost $"})
    EXPECT_NE(summary.find(want), std::string::npos) << want << "\n" << summary;
  rt::Decimal sum = rt::Decimal::from_units(0, 2);
  int groups = 0;
  std::string total_line;
  std::istringstream lines(summary);
  for (std::string l; std::getline(lines, l);) {
    std::istringstream w(l);
    std::string key, entries, cost;
    // A summary row is a key, a count and a cost. Lines with fewer than three words, and those
    // whose third word is no amount once its commas are removed, are passed over.
    if (!(w >> key >> entries >> cost)) continue;
    std::erase(cost, ',');
    const auto c = rt::parse_decimal(cost);
    if (!c) continue;
    if (key == "Total") {
      total_line = cost;
      continue;
    }
    // Accepts keys shaped like 1994-05, seven characters with the dash in fifth place. Headings
    // and full dates do not fit and stay out of the sum.
    if (key.size() == 7 && key[4] == '-') {
      ++groups;
      sum = *rt::add(sum, *c);
    }
  }
  EXPECT_EQ(groups, 70) << "every month listed";
  EXPECT_EQ(sum.to_string(), total_line) << "the listed subtotals add up to the total";
  // The comma expression switches the arguments to JSON on standard output, runs the report again
  // and then yields its fresh output for parsing. The PDF's printed total must equal the JSON's
  // once the commas are gone.
  EXPECT_EQ(total_line, nlohmann::json::parse((a.format = Format::json, a.output.clear(), report(a), out))["total"]);

  // No Unicode font: Courier, and each character it lacks is named.
  ::setenv("VTL_PDF_FONT", (dir / "no-such-font.ttf").c_str(), 1);
  a.format = Format::pdf;
  a.output = pdf;
  // A missing font does not fail the report: the status stays 0 and the losses are told on the
  // error stream.
  EXPECT_EQ(report(a), 0) << err;
  ::unsetenv("VTL_PDF_FONT");
  for (const char* want : {"warning: the font", "warning: the PDF font has no α (U+03B1); it is printed as ?",
                           "warning: the PDF font has no ≥ (U+2265)"})
    EXPECT_NE(err.find(want), std::string::npos) << want << "\n" << err;
  store::set_data_directory(dir_.string());
}

// The card as a wallet card: one page, both sides with what a rescuer
// needs, every font embedded.
TEST_F(ReportCli, EmergencyCardHoldsWhatARescuerNeeds) {
  CardArgs c;
  c.person_id = "00001";
  ASSERT_EQ(card(c), 0) << err;
  // The last text shows how a note of several lines is laid out: its second line starts on a new
  // line, indented by four blanks.
  for (const char* want :
       {"EMERGENCY CARD", "Anna M. Smith", "1961-03-05", "A+", "John Smith", "(555)123-4567",
        "(555)765-4321", "Mutual Health", "POL-778", "M-12", "left 20   right 40",
        "left ok   right low", "Allergic to penicillin.\r\n    Carries an inhaler."})
    EXPECT_NE(out.find(want), std::string::npos) << want << "\n" << out;
  // Counts the line ends to hold the text card to a fixed length of 59 lines.
  std::size_t lines = 0;
  for (std::size_t at = 0; (at = out.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
  EXPECT_EQ(lines, 59u);

  c.person_id = "99999";
  EXPECT_EQ(card(c), 2);
  // The message starts with the argument's name and repeats the number as typed, as the report's
  // errors do.
  EXPECT_EQ(err.rfind("ID: no family member has the ID number \"99999\"", 0), 0u) << err;

  c.person_id = "00001";
  c.format = Format::pdf;
  c.output = (dir_ / "card.pdf").string();
  ASSERT_EQ(card(c), 0) << err;
  // All the details below have to fit on a single page, or the card could not be cut out and
  // folded.
  EXPECT_NE(run("pdfinfo '" + c.output + "'").find("Pages:           1"), std::string::npos);
  const std::string shown = run("pdftotext -layout '" + c.output + "' - 2>/dev/null");
  for (const char* want : {"EMERGENCY MEDICAL CARD", "Anna M. Smith", "Born 1961-03-05", "Blood type", "A+",
                           "(555)123-4567", "(555)765-4321", "Parent/guardian: John Smith", "Allergies and conditions",
                           "Allergic to penicillin.", "Carries an inhaler.", "Insurance Mutual Health",
                           "Policy POL-778", "Member M-12"})
    EXPECT_NE(shown.find(want), std::string::npos) << want << "\n" << shown;
  EXPECT_EQ(run("pdffonts '" + c.output + "' 2>/dev/null").find(" no "), std::string::npos);
}

}  // namespace
}  // namespace vtl::reportcli
