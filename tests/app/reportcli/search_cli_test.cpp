// `vitalogue search`: what each kind of search finds and reports as the
// matched field, the filters, the three formats, and the exit status as
// grep's (0 found, 1 nothing, 2 not done).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/dbtool/commands.h"
#include "app/reportcli/search.h"
#include "store/file_names.h"

namespace vtl::reportcli {
namespace {

namespace fs = std::filesystem;

// Loads three small JSON Lines tables into a temporary folder once for the suite, then runs
// search_command over them and compares its output streams and return status with literal text.
// The rows below are the only data, so each expected line further down is derived from them, and
// changing a row means checking those lines again. The history rows point to people by ID, which
// is how a history match can show a name. The data directory is a setting outside the fixture, so
// it is set before each test and cleared after it.
const char* kPeople =
    R"({"MPF:LASTNAME":"Smith","MPF:FIRSTNAME":"Ann","MPF:PERSONID":"ANN01","MPF:DOB":"1961-03-05","MPF:BLOODTYPE":"A+","MPF:MEDNOTE":"Allergic to\r\npenicillin"})"
    "\n"
    R"({"MPF:LASTNAME":"Dupont","MPF:FIRSTNAME":"Étienne","MPF:PERSONID":"ETI01"})"
    "\n";
// Ann has two rows and Étienne one, with two of the three in Dental, so the person, category and
// date filters each have something to leave out. The line break inside the first note lets a
// search phrase span two lines.
const char* kHistory =
    R"({"MHF:PERSONID":"ANN01","MHF:MEDCATEGORY":"Allergy","MHF:DATE":"1994-05-01","MHF:WHAT":"Rash","MHF:COST":"12.50","MHF:NOTES":"A penicillin\r\nreaction"})"
    "\n"
    R"({"MHF:PERSONID":"ETI01","MHF:MEDCATEGORY":"Dental","MHF:DATE":"1995-01-02","MHF:WHAT":"Check-up","MHF:COST":"40.00"})"
    "\n"
    R"({"MHF:PERSONID":"ANN01","MHF:MEDCATEGORY":"Dental","MHF:DATE":"1996-07-08","MHF:WHAT":"Filling","MHF:COST":"95.00"})"
    "\n";
const char* kCategories = R"({"MCF:MEDCAT":"Allergy"})"
                          "\n"
                          R"({"MCF:MEDCAT":"Dental"})"
                          "\n";

class SearchCli : public ::testing::Test {
 protected:
  // Runs once before the first test. The process ID in the folder name keeps runs in parallel
  // apart, and remove_all clears what an earlier process with the same ID may have left.
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("vtl-search-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "empty");
    std::ostringstream out, err;
    // The first element is spelled std::pair because the list's element type is deduced from it;
    // the plain braces after it are converted to that type.
    for (auto [file, rows] : {std::pair{"MEDPERSON", kPeople}, {"MEDHISTORY", kHistory}, {"MEDCATEGORY", kCategories}}) {
      std::istringstream in(rows);
      ASSERT_EQ(dbtool::load_command(dir_.string(), file, dbtool::Format::Jsonl, in, out, err), 0) << err.str();
    }
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }
  // Set again for every test, since one of them points the store at the empty folder.
  void SetUp() override { store::set_data_directory(dir_.string()); }
  void TearDown() override { store::set_data_directory(""); }

  // Each call replaces out and err, so checks after it see the latest search only.
  int search(const SearchArgs& a) {
    std::ostringstream o, e;
    const int status = search_command(a, o, e);
    out = o.str();
    err = e.str();
    return status;
  }

  // Static because the suite's set-up and tear-down have no fixture object, and GoogleTest makes a
  // new one for each test.
  static inline fs::path dir_;
  std::string out, err;
};

TEST_F(SearchCli, WhatIsFoundAndWhere) {
  struct Case {
    SearchArgs args;
    std::string txt;  // the whole output
  };
  // Columns are padded to the widest value among the rows found, counted in letters, not bytes:
  // beside "Dupont, Étienne" (15), "Smith, Ann" (10) gets 5 blanks and then the 2 that part the
  // columns. On its own it gets just the 2.
  const Case cases[] = {
      {{.text = "PENICILLIN reaction"}, "1994-05-01  ANN01  Smith, Ann  Allergy  Rash  12.50  notes\n"},
      {{.text = "rash"}, "1994-05-01  ANN01  Smith, Ann  Allergy  Rash  12.50  description\n"},
      {{.text = "dupont"}, "1995-01-02  ETI01  Dupont, Étienne  Dental  Check-up  40.00  last name\n"},
      {{.text = "etienne"}, "1995-01-02  ETI01  Dupont, Étienne  Dental  Check-up  40.00  first name\n"},
      {{.text = "dental"},
       "1995-01-02  ETI01  Dupont, Étienne  Dental  Check-up  40.00  category\n"
       "1996-07-08  ANN01  Smith, Ann       Dental  Filling   95.00  category\n"},
      {{.text = "dental", .from = "1996-01-01"}, "1996-07-08  ANN01  Smith, Ann  Dental  Filling  95.00  category\n"},
      {{.text = "dental", .to = "1995-12-31"},
       "1995-01-02  ETI01  Dupont, Étienne  Dental  Check-up  40.00  category\n"},
      {{.text = "smith", .person = "ann01"},
       "1994-05-01  ANN01  Smith, Ann  Allergy  Rash     12.50  last name\n"
       "1996-07-08  ANN01  Smith, Ann  Dental   Filling  95.00  last name\n"},
      {{.text = "smith", .category = "dental"}, "1996-07-08  ANN01  Smith, Ann  Dental  Filling  95.00  last name\n"},
      {{.text = "penicillin", .in = SearchIn::members}, "ANN01  Smith, Ann  1961-03-05  note\n"},
      {{.text = "to penicillin", .in = SearchIn::members}, "ANN01  Smith, Ann  1961-03-05  note\n"},
      {{.text = "a+", .in = SearchIn::members}, "ANN01  Smith, Ann  1961-03-05  blood type\n"},
      {{.text = "ALL", .in = SearchIn::categories}, "Allergy\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(search(c.args), 0) << c.args.text << ": " << err;
    EXPECT_EQ(out, c.txt) << c.args.text;
  }
}

TEST_F(SearchCli, ExitStatus) {
  struct Case {
    SearchArgs args;
    int status;
    // An empty message is found in any text, so those rows leave the error output unchecked.
    std::string message;  // in the error output
  };
  const Case cases[] = {
      {{.text = "nothing like it"}, 1, ""},
      {{.text = "smith", .person = "ETI01"}, 1, ""},
      {{.text = "smith", .person = "eti01"}, 1, ""},  // IDs compare as the keys do
      // A member or category nobody has is a typing slip, not "nothing matched".
      {{.text = "smith", .person = "ETI02"}, 2, "--person: no family member has the ID number \"ETI02\""},
      {{.text = "rash", .category = "Alergy"}, 2, "--category: no category \"Alergy\""},
      {{.text = "rash", .person = "ANN01", .category = "Alergy"}, 2, "--category"},
      {{.text = "penicillin", .in = SearchIn::categories}, 1, ""},
      {{.text = "  "}, 2, "TEXT"},
      {{.text = "x", .from = "1994-13-01"}, 2, "--from"},
      {{.text = "x", .from = "1995-01-01", .to = "1994-01-01"}, 2, "after --to"},
      {{.text = "x", .in = SearchIn::members, .category = "Dental"}, 2, "--in history"},
      {{.text = "\xE2\x82\xAC"}, 2, "TEXT"},  // the euro sign: no code page letter
  };
  for (const Case& c : cases) {
    EXPECT_EQ(search(c.args), c.status) << c.args.text;
    // Holds for the default format; CSV prints its header row even when nothing matches.
    if (c.status == 1) EXPECT_EQ(out, "") << c.args.text;
    EXPECT_NE(err.find(c.message), std::string::npos) << c.args.text << ": " << err;
  }
}

TEST_F(SearchCli, AFolderWithoutFilesMatchesNothingAndMakesNone) {
  store::set_data_directory((dir_ / "empty").string());
  for (SearchIn in : {SearchIn::history, SearchIn::members, SearchIn::categories})
    EXPECT_EQ(search({.text = "a", .in = in}), 1) << err;
  // A search must not create the missing files, though it reports status 1 as for no match.
  EXPECT_TRUE(fs::is_empty(dir_ / "empty"));
}

TEST_F(SearchCli, CsvAndJson) {
  ASSERT_EQ(search({.text = "rash", .format = SearchFormat::csv}), 0);
  // The name is quoted because it holds a comma, and rows end in CR LF.
  EXPECT_EQ(out,
            "date,person_id,person_name,category,description,cost,matched\r\n"
            "1994-05-01,ANN01,\"Smith, Ann\",Allergy,Rash,12.50,description\r\n");
  ASSERT_EQ(search({.text = "zzz", .in = SearchIn::members, .format = SearchFormat::csv}), 1);
  EXPECT_EQ(out, "person_id,person_name,birth,matched\r\n") << "the header row stays";

  ASSERT_EQ(search({.text = "etienne", .in = SearchIn::members, .format = SearchFormat::json}), 0);
  const auto j = nlohmann::json::parse(out);
  EXPECT_EQ(j["search"], "etienne");
  EXPECT_EQ(j["in"], "members");
  // Asserted, so that a wrong count stops the test before element 0 is read.
  ASSERT_EQ(j["matches"].size(), 1u);
  EXPECT_EQ(j["matches"][0]["person_name"], "Dupont, Étienne");
  // Étienne's row has no MPF:DOB, and the missing date comes out as null, not as an empty string.
  EXPECT_TRUE(j["matches"][0]["birth"].is_null());
  EXPECT_EQ(j["matches"][0]["matched"], "first name");
}

}  // namespace
}  // namespace vtl::reportcli
