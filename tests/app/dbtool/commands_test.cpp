// The data tool's commands run in-process on a temporary directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/dbtool/commands.h"
#include "core/dictionary.h"
#include "runtime/fs/file_services.h"
#include "store/driver.h"
#include "store/fields.h"
#include "store/share/transaction.h"
#include "store/share/transaction_log.h"

namespace vtl::dbtool {
namespace {

namespace fs = std::filesystem;

// The three people cover different shapes: a full date, a null date and no date at all, a surname
// in small letters for case-blind ordering, and notes that fill one memo block, none and two.
// Tests below count on the row order, since record 1 owns memo block 1 and record 3 owns blocks 2
// and 3.
const char* kPeople =
    R"({"MPF:LASTNAME":"Smith","MPF:FIRSTNAME":"Anna","MPF:PERSONID":"00001","MPF:PERSSN":"123-45-6789","MPF:DOB":"1961-03-05","MPF:MEDNOTE":"Allergic to penicillin.\r\nCafé ½ dose."})"
    "\n"
    R"({"MPF:LASTNAME":"jones","MPF:FIRSTNAME":"Bob","MPF:PERSONID":"00002","MPF:DOB":null})"
    "\n"
    R"({"MPF:LASTNAME":"Adams","MPF:FIRSTNAME":"Cy","MPF:PERSONID":"00003","MPF:EMERGENCYTX1":"(555)123-4567","MPF:MEDNOTE":"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx end of a two-block note"})"
    "\n";

// Costs come in as a string and as a bare JSON number, and -3.5 has one decimal where the dump
// gives two. The dates run out of order, with one null, so that a dump by date differs from a dump
// in record order.
const char* kHistory =
    R"({"MHF:PERSONID":"00001","MHF:MEDCATEGORY":"Dental","MHF:DATE":"1994-05-01","MHF:WHAT":"Filling","MHF:COST":"12.50","MHF:NOTES":""})"
    "\n"
    R"({"MHF:PERSONID":"00002","MHF:MEDCATEGORY":"vision","MHF:DATE":null,"MHF:WHAT":"Glasses","MHF:COST":1234567.89})"
    "\n"
    R"({"MHF:PERSONID":"00001","MHF:MEDCATEGORY":"Dental","MHF:DATE":"1994-04-30","MHF:COST":"-3.5"})"
    "\n";

// Runs the commands directly on string streams inside a private folder tree. The load, dump and
// verify helpers all overwrite the same out and err, so a test that needs earlier output has to
// copy it before the next helper call.
class DbTool : public ::testing::Test {
 protected:
  // Folders a and b exist before the test body runs because the commands refuse a directory that
  // is missing. Clearing the root first drops what a stopped run with the same process number may
  // have left.
  void SetUp() override {
    // The process number and the test name in the path keep tests that run at the same time in
    // separate processes out of each other's files.
    root_ = fs::temp_directory_path() /
            ("vtl-dbtool-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "a");
    fs::create_directories(root_ / "b");
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string dir(const char* name = "a") const { return (root_ / name).string(); }

  // Feeds the input text to the command as its stream and returns the exit status; messages about
  // refused rows end up in err, the summary in out.
  int load(const std::string& d, const char* file, const std::string& input, Format format = Format::Jsonl) {
    std::istringstream in(input);
    std::ostringstream o, e;
    const int status = load_command(d, file, format, in, o, e);
    out = o.str();
    err = e.str();
    return status;
  }
  // Without a key the rows come in record order; with one they follow that key.
  int dump(const std::string& d, const char* file, Format format = Format::Jsonl,
           std::optional<std::string> key = std::nullopt) {
    std::ostringstream o, e;
    const int status = dump_command(d, file, key, format, o, e);
    out = o.str();
    err = e.str();
    return status;
  }
  int verify(const std::string& d) {
    std::ostringstream o, e;
    const int status = verify_command(d, o, e);
    out = o.str();
    err = e.str();
    return status;
  }
  // Splits at the line feed alone, so a CSV row keeps its carriage return at the end, which the
  // header check in the round-trip test relies on. A final line feed adds no empty entry, so the
  // size equals the number of JSON rows.
  std::vector<std::string> lines(const std::string& text) const {
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
  }
  // Overwrites bytes of a file in place.
  void patch(const std::string& path, std::uint64_t offset, const std::vector<std::uint8_t>& bytes) {
    // Opening for both input and output keeps the existing contents; output alone would truncate
    // the file and the patch would destroy everything around it.
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    // ASSERT returns from this helper only, so the calling test goes on after a failed open, with
    // the failure recorded.
    ASSERT_TRUE(f.is_open()) << path;
    f.seekp(static_cast<std::streamoff>(offset));
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // The buffer starts as zeros, so bytes past the end of the file read as zero instead of failing.
  std::vector<std::uint8_t> read(const std::string& path, std::uint64_t offset, std::size_t n) {
    std::ifstream f(path, std::ios::binary);
    std::vector<std::uint8_t> b(n);
    f.seekg(static_cast<std::streamoff>(offset));
    f.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(n));
    return b;
  }

  fs::path root_;
  std::string out, err;
};

// File names are given here in small, capital and mixed letters, and the commands take them all.
TEST_F(DbTool, DumpWritesFullFieldNamesIsoDatesExactCostsAndTheMemo) {
  ASSERT_EQ(load(dir(), "medperson", kPeople), kExitOk) << err;
  // The folder is empty at first, so the load has to create the data file before it adds rows, and
  // it says so.
  EXPECT_NE(out.find("created"), std::string::npos);
  EXPECT_NE(out.find("added 3 records"), std::string::npos) << out;
  ASSERT_EQ(dump(dir(), "MEDPERSON"), kExitOk) << err;
  const auto rows = lines(out);
  ASSERT_EQ(rows.size(), 3u);
  // Fields that the input left out are still dumped, as empty strings, in declaration order with
  // the memo last. The accented letter and the fraction must survive the trip through the stored
  // record unchanged.
  EXPECT_EQ(rows[0],
            R"({"MPF:LASTNAME":"Smith","MPF:FIRSTNAME":"Anna","MPF:MIDINI":"","MPF:PERSONID":"00001",)"
            R"("MPF:PERSSN":"123-45-6789","MPF:DOB":"1961-03-05","MPF:BLOODTYPE":"","MPF:PARENTGUARD":"",)"
            R"("MPF:EMERGENCYTX1":"","MPF:EMERGENCYTX2":"","MPF:INSURANCECO":"","MPF:INSURANCENUMBER":"",)"
            R"("MPF:INSMEMBER":"","MPF:VISIONLT":"","MPF:VISIONRT":"","MPF:HEARLEFT":"","MPF:HEARINGRIGHT":"",)"
            R"("MPF:MEDNOTE":"Allergic to penicillin.\r\nCafé ½ dose."})");
  EXPECT_NE(rows[1].find(R"("MPF:DOB":null)"), std::string::npos) << rows[1];
  // The closing quote and brace straight after the text prove two things: the second memo block
  // was followed, and the padding behind the note was trimmed.
  EXPECT_NE(rows[2].find("end of a two-block note\"}"), std::string::npos) << rows[2];

  ASSERT_EQ(load(dir(), "MEDHISTORY", kHistory), kExitOk) << err;
  ASSERT_EQ(dump(dir(), "MedHistory"), kExitOk) << err;
  EXPECT_NE(out.find(R"("MHF:COST":"12.50")"), std::string::npos) << out;
  // The amount went in as a JSON number and comes out as a quoted string with its exact digits, so
  // no rounding through floating point shows.
  EXPECT_NE(out.find(R"("MHF:COST":"1234567.89")"), std::string::npos) << out;
  EXPECT_NE(out.find(R"("MHF:COST":"-3.50")"), std::string::npos) << out;
  EXPECT_NE(out.find(R"("MHF:DATE":null)"), std::string::npos) << out;
}

TEST_F(DbTool, DumpFollowsTheNamedKey) {
  ASSERT_EQ(load(dir(), "MEDPERSON", kPeople), kExitOk) << err;
  ASSERT_EQ(dump(dir(), "MEDPERSON", Format::Jsonl, "MPF:NAMEORDER"), kExitOk) << err;
  const auto rows = lines(out);
  ASSERT_EQ(rows.size(), 3u);
  // Adams, jones, Smith: the key ignores letter case.
  EXPECT_EQ(rows[0].rfind(R"({"MPF:LASTNAME":"Adams")", 0), 0u) << rows[0];
  EXPECT_EQ(rows[1].rfind(R"({"MPF:LASTNAME":"jones")", 0), 0u) << rows[1];
  EXPECT_EQ(rows[2].rfind(R"({"MPF:LASTNAME":"Smith")", 0), 0u) << rows[2];

  ASSERT_EQ(load(dir(), "MEDHISTORY", kHistory), kExitOk) << err;
  // The key is named here in small letters and without its MHF: prefix, and it is still found.
  ASSERT_EQ(dump(dir(), "MEDHISTORY", Format::Jsonl, "dateorder"), kExitOk) << err;
  const auto history = lines(out);
  ASSERT_EQ(history.size(), 3u);
  EXPECT_NE(history[0].find(R"("MHF:DATE":null)"), std::string::npos);  // no date sorts first
  EXPECT_NE(history[1].find("1994-04-30"), std::string::npos);
  EXPECT_NE(history[2].find("1994-05-01"), std::string::npos);

  // A key of another file is refused even though it exists, and the message lists the keys that
  // would work. An unknown file name is answered in the same way with the known files.
  EXPECT_EQ(dump(dir(), "MEDPERSON", Format::Jsonl, "MHF:DATEORDER"), kExitFailed);
  EXPECT_NE(err.find("MPF:NAMEORDER"), std::string::npos) << err;  // names the keys it has
  EXPECT_EQ(dump(dir(), "MEDNOTHING"), kExitFailed);
  EXPECT_NE(err.find("MEDCATEGORY"), std::string::npos) << err;
}

// Dumps folder a in a format, loads that text into an empty folder b, and compares the JSON dumps
// of both. Comparing in one fixed format means a loss on the CSV path shows up as a difference
// too.
TEST_F(DbTool, DumpLoadDumpRoundTripsInBothFormats) {
  ASSERT_EQ(load(dir(), "MEDPERSON", kPeople), kExitOk) << err;
  ASSERT_EQ(load(dir(), "MEDHISTORY", kHistory), kExitOk) << err;
  for (const char* file : {"MEDPERSON", "MEDHISTORY"}) {
    ASSERT_EQ(dump(dir(), file), kExitOk) << err;
    const std::string original = out;
    for (Format format : {Format::Jsonl, Format::Csv}) {
      // Folder b must start empty for each format. Left over from the JSON pass, people would be
      // refused as duplicates and history rows would be added a second time.
      fs::remove_all(dir("b"));
      fs::create_directories(dir("b"));
      ASSERT_EQ(dump(dir(), file, format), kExitOk) << err;
      // The copy is needed because load replaces out with its own summary.
      const std::string written = out;
      ASSERT_EQ(load(dir("b"), file, written, format), kExitOk) << err << written;
      ASSERT_EQ(dump(dir("b"), file), kExitOk) << err;
      EXPECT_EQ(out, original) << file << (format == Format::Csv ? " via CSV" : " via JSON lines");
    }
  }
  // The CSV header names the columns in declaration order, memo last.
  ASSERT_EQ(dump(dir(), "MEDPERSON", Format::Csv), kExitOk);
  EXPECT_EQ(lines(out)[0].rfind("MPF:LASTNAME,MPF:FIRSTNAME,MPF:MIDINI,", 0), 0u);
  // The carriage return is the one that lines leaves in place, and it shows that the memo column
  // ends the header.
  EXPECT_NE(lines(out)[0].find(",MPF:HEARINGRIGHT,MPF:MEDNOTE\r"), std::string::npos);
}

TEST_F(DbTool, BadRowsAreRefusedNamedAndTheRestAdded) {
  const std::string input = std::string(kPeople) +
                            R"({"MPF:LASTNAME":"Doe","MPF:PERSONID":"00004","MPF:NOSUCH":"x"})" "\n"
                            R"({"MPF:LASTNAME":"Doe","MPF:PERSONID":"123456"})" "\n"
                            R"({"MPF:LASTNAME":"Doe","MPF:PERSONID":"00006","MPF:DOB":"1994-02-30"})" "\n"
                            R"({"MPF:LASTNAME":"Doe","MPF:PERSONID":"00001"})" "\n"
                            "not json\n"
                            R"({"MPF:LASTNAME":"Good","MPF:PERSONID":"00009"})" "\n";
  EXPECT_EQ(load(dir(), "MEDPERSON", input), kExitFound);
  const struct {
    const char* line;
    const char* field;
    const char* reason;
  } expected[] = {
      {"line 4: ", "MPF:NOSUCH", "unknown field"},
      {"line 5: ", "MPF:PERSONID", "text too long"},
      {"line 6: ", "MPF:DOB", "not a date"},
      {"line 7: ", "MPF:PERSONID", "MPF:NUMBERORDER"},
      {"line 8: ", "", "not valid JSON"},
  };
  const auto messages = lines(err);
  // The count is asserted before the loop because the messages index into expected; it also rules
  // out a second message for the same row.
  ASSERT_EQ(messages.size(), std::size(expected)) << err;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    EXPECT_EQ(messages[i].rfind(expected[i].line, 0), 0u) << messages[i];
    EXPECT_NE(messages[i].find(expected[i].field), std::string::npos) << messages[i];
    EXPECT_NE(messages[i].find(expected[i].reason), std::string::npos) << messages[i];
  }
  EXPECT_NE(out.find("added 4 records"), std::string::npos) << out;
  ASSERT_EQ(dump(dir(), "MEDPERSON"), kExitOk);
  EXPECT_EQ(lines(out).size(), 4u);
  EXPECT_EQ(out.find("Doe"), std::string::npos) << "nothing of a refused row is stored";

  // A duplicate of the row added just before is named too, in any letter case.
  EXPECT_EQ(load(dir(), "MEDCATEGORY", "{\"MCF:MEDCAT\":\"Dental\"}\n{\"MCF:MEDCAT\":\"DENTAL\"}\n"), kExitFound);
  EXPECT_NE(err.find("line 2: MCF:MEDCAT: another record has the same value in the key MCF:MEDCATORDER"),
            std::string::npos) << err;

  EXPECT_EQ(load(dir(), "MEDHISTORY", "MHF:PERSONID,MHF:COST\n00001,12.345\n00001,1.5\n", Format::Csv),
            kExitFound);
  EXPECT_NE(err.find("line 2: MHF:COST: more than 2 decimals"), std::string::npos) << err;
  // A byte order mark before the header is not part of the first name.
  EXPECT_EQ(load(dir(), "MEDHISTORY", "\xEF\xBB\xBFMHF:PERSONID,MHF:COST\r\n00002,2\r\n", Format::Csv), kExitOk)
      << err;
  // An unknown column in a CSV header fails the whole load with kExitFailed, unlike an unknown
  // field in one JSON row, which costs that row alone.
  EXPECT_EQ(load(dir(), "MEDHISTORY", "MHF:PERSONID,MHF:WRONG\n00001,x\n", Format::Csv), kExitFailed);
  EXPECT_NE(err.find("line 1: MHF:WRONG: unknown field"), std::string::npos) << err;
  ASSERT_EQ(dump(dir(), "MEDHISTORY"), kExitOk);
  // The two records are the 1.5 from the first CSV load and the 2 from the load with the byte
  // order mark; the load with the wrong header added nothing.
  EXPECT_EQ(lines(out).size(), 2u);
}

// A load into an empty history file writes the records and builds the keys
// at the end; one into a file that holds a record adds row by row. Both give
// the same messages, records and key order (equal values in record order),
// and leave sound files without the stale-keys marker.
TEST_F(DbTool, LoadIntoAnEmptyFileMatchesTheRowByRowLoad) {
  const std::string rows =
      "MHF:PERSONID,MHF:MEDCATEGORY,MHF:DATE,MHF:WHAT,MHF:COST\n"
      "00002,Dental,1994-05-01,first,1\n"
      "00001,dental,1994-05-01,second,2\n"
      "00002,Vision,,third,3\n"
      "00001,Dental,1994-02-30,refused,4\n"
      "00002,DENTAL,1994-05-01,fourth,5\n"
      "00001,Vision,1990-01-01,fifth,6\n";
  // The null entry stands for a dump without a key, in record order.
  const char* keys[] = {nullptr, "MHF:PERSIDORDER", "MHF:DATEORDER", "MHF:CATEGORYORDER"};
  for (Format format : {Format::Csv, Format::Jsonl}) {
    SCOPED_TRACE(format == Format::Csv ? "CSV" : "JSON lines");
    fs::remove_all(dir("b"));
    fs::create_directories(dir("b"));
    std::string input = rows;
    if (format == Format::Jsonl) {
      // The same rows as JSON lines, from a file loaded without the bad one.
      fs::create_directories(dir("c"));
      // This load is expected to refuse the bad date, which leaves the five good rows to be dumped
      // as JSON lines.
      ASSERT_EQ(load(dir("c"), "MEDHISTORY", rows, Format::Csv), kExitFound);
      ASSERT_EQ(dump(dir("c"), "MEDHISTORY"), kExitOk) << err;
      const auto good = lines(out);
      input.clear();
      for (std::size_t i = 0; i < good.size(); ++i)
        input += (i == 4 ? std::string("{\"MHF:DATE\":\"1994-02-30\"}\n") : "") + good[i] + "\n";
    }
    fs::remove_all(dir("a"));
    fs::create_directories(dir("a"));
    ASSERT_EQ(load(dir("a"), "MEDHISTORY", input, format), kExitFound);
    // Kept because the loads into folder b overwrite err, and their messages must equal these.
    const std::string new_err = err;
    EXPECT_NE(out.find("added 5 records to " + dir("a") + "/MEDHISTO.DAT, refused 1\n"), std::string::npos) << out;
    EXPECT_NE(new_err.find("line 5: MHF:DATE: not a date (YYYY-MM-DD): \"1994-02-30\"; row not added\n"), std::string::npos) << new_err;
    EXPECT_FALSE(fs::exists(fs::path(dir("a")) / "MEDHISTO.K$$"));
    EXPECT_EQ(verify(dir("a")), kExitOk) << out << err;

    // One record put in beforehand makes the file non-empty, which sends the real load below down
    // the row-by-row path.
    ASSERT_EQ(load(dir("b"), "MEDHISTORY", "MHF:PERSONID\n00009\n", Format::Csv), kExitOk) << err;
    ASSERT_EQ(load(dir("b"), "MEDHISTORY", input, format), kExitFound);
    EXPECT_EQ(err, new_err);
    EXPECT_NE(out.find("added 5 records to " + dir("b") + "/MEDHISTO.DAT, refused 1\n"), std::string::npos) << out;
    // The extra record is taken out again through the store so that both folders hold the same
    // five rows. The store works on its own data directory setting, so it has to be pointed at b
    // first.
    store::set_data_directory(dir("b"));
    store::FileDeclaration& history = app::medhistory();
    ASSERT_EQ(store::open(history), store::err::kNone);
    // erase is given no record number, so record 1 has to be fetched first to be the one that
    // goes.
    ASSERT_EQ(store::get(history, store::RecordNumber{1}), store::err::kNone);
    ASSERT_EQ(store::erase(history), store::err::kNone);
    ASSERT_EQ(store::close(history), store::err::kNone);

    for (const char* key : keys) {
      SCOPED_TRACE(key ? key : "record order");
      const auto by = key ? std::optional<std::string>(key) : std::nullopt;
      ASSERT_EQ(dump(dir("a"), "MEDHISTORY", Format::Jsonl, by), kExitOk) << err;
      const std::string built = out;
      EXPECT_EQ(lines(built).size(), 5u);
      ASSERT_EQ(dump(dir("b"), "MEDHISTORY", Format::Jsonl, by), kExitOk) << err;
      // The rows in b sit in other record slots than those in a, but a dump shows field values
      // without slot numbers, so equal text means equal contents in equal order.
      EXPECT_EQ(built, out);
    }
  }
}

TEST_F(DbTool, VerifyPassesSoundFilesAndFindsACorruptKeyPage) {
  std::string categories;
  // Starting at 100 keeps the numbers three digits wide, from 100 to 129, so text order and number
  // order agree.
  for (int i = 0; i < 30; ++i) categories += R"({"MCF:MEDCAT":"Category )" + std::to_string(100 + i) + "\"}\n";
  ASSERT_EQ(load(dir(), "MEDCATEGORY", categories), kExitOk) << err;
  ASSERT_EQ(load(dir(), "MEDPERSON", kPeople), kExitOk) << err;
  ASSERT_EQ(verify(dir()), kExitOk) << out << err;

  // Swap the values of the first two entries of a leaf: out of order.
  const std::string key = (fs::path(dir()) / "MEDCATEG.K01").string();
  // Page 1 starts at byte 512. Its first value lies 13 + 4 bytes further on, at 529, and an entry
  // is 4 + 18 = 22 bytes, so the second value lies at 551.
  const std::size_t entry = 4 + 18, first = 512 + 13 + 4;
  // Both values are read before either is written, otherwise the second write would copy back what
  // the first had just placed. The four bytes in front of each value stay where they are.
  auto a = read(key, first, 18), b = read(key, first + entry, 18);
  patch(key, first, b);
  patch(key, first + entry, a);
  EXPECT_EQ(verify(dir()), kExitFound);
  EXPECT_NE(out.find("MEDCATEG.K01"), std::string::npos) << out;
  EXPECT_NE(out.find("page 1"), std::string::npos) << out;
  EXPECT_NE(out.find("MEDPERSON: no problems"), std::string::npos) << "sound files are not blamed:\n" << out;
  // Values v1, v2, v3 become v2, v1, v3, which puts one neighbouring pair out of order, and the
  // report counts one problem.
  EXPECT_NE(out.find("MEDCATEGORY: 1 problem in"), std::string::npos) << out;
}

// A header that is not the one the declaration fixes is beyond the repair
// (it fails, or finds nothing to do and verify still finds the fault): the
// advice must not send the user round to it.
TEST_F(DbTool, VerifyAdvisesABackupForAHeaderTheRepairCannotMend) {
  ASSERT_EQ(load(dir(), "MEDCATEGORY", R"({"MCF:MEDCAT":"Dental"})" "\n"), kExitOk) << err;
  const std::string data = (fs::path(dir()) / "MEDCATEG.DAT").string();
  for (const std::uint64_t at : {0u, 40u}) {  // the signature; the record name
    SCOPED_TRACE(at);
    // The byte is saved and put back at the end of the pass, so the second pass meets a file with
    // a single fault in it.
    const auto saved = read(data, at, 1);
    patch(data, at, {0xAA});
    EXPECT_EQ(verify(dir()), kExitFound);
    // The wording is checked from both sides: repair must not be suggested, and the restore
    // command must be given with this very folder filled in.
    EXPECT_EQ(out.find("db repair"), std::string::npos) << out;
    EXPECT_NE(out.find("`vitalogue db restore ARCHIVE " + dir() + "`"), std::string::npos) << out;
    patch(data, at, saved);
  }
}

// While the program has a file open (it keeps its files open deny-write),
// verify cannot open it: that is no damage, and the advice is to close the
// program, not to restore a backup.
TEST_F(DbTool, VerifyOfAFileInUseAsksToCloseTheProgramNotToRestore) {
  ASSERT_EQ(load(dir(), "MEDCATEGORY", R"({"MCF:MEDCAT":"Dental"})" "\n"), kExitOk) << err;
  std::unique_ptr<rt::File> program;
  // The handle stays open in program during the check and denies writing to others, which is what
  // a running program does.
  ASSERT_EQ(rt::file_system().open((fs::path(dir()) / "MEDCATEG.DAT").string(),
                                   rt::mode::kReadWrite | rt::mode::kDenyWrite, program),
            rt::dos::kOk);
  // kExitFailed means that the check could not be made, while kExitFound would claim damage.
  // Scripts that act on the exit status need the difference.
  EXPECT_EQ(verify(dir()), kExitFailed) << "could not check, not faults found";
  EXPECT_NE(out.find("could not check MEDCATEG.DAT: cannot be opened"), std::string::npos) << out;
  EXPECT_NE(out.find("another program may have the files open"), std::string::npos) << out;
  EXPECT_EQ(out.find("no problems in"), std::string::npos) << out;
  EXPECT_EQ(out.find("restore"), std::string::npos) << out;
  // Letting go of the handle closes the file; the same files then pass, which shows that the first
  // result came from the open handle alone.
  program.reset();
  EXPECT_EQ(verify(dir()), kExitOk) << out;
}

TEST_F(DbTool, VerifyFindsABrokenMemoChain) {
  ASSERT_EQ(load(dir(), "MEDPERSON", kPeople), kExitOk) << err;
  ASSERT_EQ(verify(dir()), kExitOk) << out << err;
  // Record 3 has the two-block note in blocks 2 and 3 (record 1 has block 1):
  // make block 3 name itself as the next block.
  const std::string memo = (fs::path(dir()) / "MEDPERSO.MEM").string();
  // Block n starts at 6 + (n - 1) * 256, so block 3 is at 518, and its first four bytes hold the
  // number of the next block, low byte first. The chain of record 3 now runs 2, 3, 3 and so on,
  // which a walk without a loop check would follow forever.
  patch(memo, 6 + 2 * 256, {3, 0, 0, 0});
  EXPECT_EQ(verify(dir()), kExitFound);
  EXPECT_NE(out.find("MEDPERSO.MEM"), std::string::npos) << out;
  EXPECT_NE(out.find("record 3"), std::string::npos) << out;
}

TEST_F(DbTool, RebuildRestoresAMissingKeyAndStatDescribesTheFiles) {
  ASSERT_EQ(load(dir(), "MEDHISTORY", kHistory), kExitOk) << err;
  fs::remove(fs::path(dir()) / "MEDHISTO.K02");
  // The dump names no key and still fails, because opening the file needs all its key files. The
  // error has to lead the user to rebuild.
  EXPECT_EQ(dump(dir(), "MEDHISTORY"), kExitFailed);
  EXPECT_NE(err.find("rebuild"), std::string::npos) << err;
  EXPECT_EQ(verify(dir()), kExitFound);
  EXPECT_NE(out.find("MEDHISTO.K02"), std::string::npos) << out;

  std::ostringstream o, e;
  ASSERT_EQ(rebuild_command(dir(), "medhistory", o, e), kExitOk) << e.str();
  EXPECT_NE(o.str().find("MHF:DATEORDER"), std::string::npos) << o.str();
  ASSERT_EQ(dump(dir(), "MEDHISTORY", Format::Jsonl, "MHF:DATEORDER"), kExitOk) << err;
  EXPECT_EQ(lines(out).size(), 3u);
  EXPECT_EQ(verify(dir()), kExitOk) << out;

  std::ostringstream so, se;
  EXPECT_EQ(stat_command(dir(), so, se), kExitOk) << se.str();
  const std::string s = so.str();
  EXPECT_NE(s.find("records 3, deleted slots 0"), std::string::npos) << s;
  EXPECT_NE(s.find("MHF:PERSIDORDER"), std::string::npos) << s;
  EXPECT_NE(s.find("3 entries, 1 level"), std::string::npos) << s;
  // MEDPERSON was not loaded in this test, so it has no files to describe.
  EXPECT_EQ(s.find("MEDPERSO"), std::string::npos) << "only files that exist are shown";
}

TEST_F(DbTool, RebuildReportsRecordsLeftOutAsDuplicates) {
  ASSERT_EQ(load(dir(), "MEDCATEGORY", "{\"MCF:MEDCAT\":\"Dental\"}\n{\"MCF:MEDCAT\":\"Vision\"}\n"),
            kExitOk);
  // Make the second record a duplicate behind the store's back.
  const std::string data = (fs::path(dir()) / "MEDCATEG.DAT").string();
  // The header takes 137 bytes and a record 23, so record 2 starts at 160 and its text at 165. The
  // eight bytes replace Vision and two blanks with DENTAL and two blanks, which equals Dental
  // under a key that ignores letter case.
  patch(data, 137 + 23 + 5, {'D', 'E', 'N', 'T', 'A', 'L', ' ', ' '});
  std::ostringstream o, e;
  EXPECT_EQ(rebuild_command(dir(), "MEDCATEGORY", o, e), kExitFound) << e.str();
  EXPECT_NE(o.str().find("1 record left out as duplicates"), std::string::npos) << o.str();
  // The .BLD file goes with records left out as duplicates; the repair test below expects none
  // where that has not happened.
  EXPECT_TRUE(fs::exists(fs::path(dir()) / "MEDCATEG.BLD"));
}

// A DELETE killed after it marked the slot and before the header counted
// it: verify names the damage and the repair, rebuild does not blame
// duplicates, and repair mends the counts and the chain and says so.
TEST_F(DbTool, RepairMendsWhatAStoppedDeleteLeft) {
  ASSERT_EQ(load(dir(), "MEDPERSON", kPeople), kExitOk);
  const std::string data = (fs::path(dir()) / "MEDPERSO.DAT").string();
  // With a 640-byte header and 229-byte records, record 2 starts at 869, and its first byte is the
  // status. Changing that byte alone leaves the deleted count at 0 and the chain empty.
  patch(data, 640 + 229, {0x11});  // record 2: deleted, header and chain untouched
  EXPECT_EQ(verify(dir()), kExitFound);
  EXPECT_NE(out.find("MEDPERSO.DAT: record 2: deleted but not on the deleted chain"), std::string::npos)
      << out;
  EXPECT_NE(out.find("run `vitalogue db repair " + dir() + " MEDPERSON`"), std::string::npos) << out;

  std::ostringstream o, e;
  EXPECT_EQ(rebuild_command(dir(), "MEDPERSON", o, e), kExitFound) << e.str();
  // Record 2 is missing from the rebuilt keys because it is marked deleted, so calling it a
  // duplicate would send the user after the wrong fault.
  EXPECT_EQ(o.str().find("duplicates"), std::string::npos) << o.str();
  EXPECT_NE(o.str().find("run `vitalogue db repair"), std::string::npos) << o.str();
  EXPECT_FALSE(fs::exists(fs::path(dir()) / "MEDPERSO.BLD"));

  std::ostringstream ro, re;
  EXPECT_EQ(repair_command(dir(), "MEDPERSON", ro, re), kExitOk) << re.str();
  EXPECT_NE(ro.str().find("repaired MEDPERSO.DAT: deleted count 0 set to 1"), std::string::npos) << ro.str();
  EXPECT_NE(ro.str().find("repaired MEDPERSO.DAT: deleted chain rebuilt through the 1 deleted slots"),
            std::string::npos)
      << ro.str();
  EXPECT_EQ(verify(dir()), kExitOk) << out;
  ASSERT_EQ(dump(dir(), "MEDPERSON"), kExitOk) << err;
  // The repair finishes the delete instead of undoing it: two people remain and 00002 is gone.
  EXPECT_EQ(lines(out).size(), 2u);
  EXPECT_EQ(out.find("\"00002\""), std::string::npos) << out;
}

// Keys a stopped load left behind the data file: dump refuses (instead of
// a fraction of the rows with exit 0) and says to rebuild, as verify does;
// after the rebuild every row is there.
TEST_F(DbTool, KeysBehindTheDataFileAreRefusedUntilRebuilt) {
  ASSERT_EQ(load(dir(), "MEDPERSON", kPeople), kExitOk);
  // The load above finished, so the keys are in fact complete; the marker file by itself must make
  // dump refuse. The unnamed stream closes at the end of the statement, so the file is on disk
  // before the next command looks for it.
  std::ofstream(fs::path(dir()) / "MEDPERSO.K$$").put('\0');  // as a stopped load leaves it
  EXPECT_EQ(dump(dir(), "MEDPERSON", Format::Jsonl, std::string("MPF:NAMEORDER")), kExitFailed);
  EXPECT_NE(err.find("46 Key File Must Be Rebuilt"), std::string::npos) << err;
  EXPECT_NE(err.find("run `vitalogue db rebuild " + dir() + " MEDPERSON` first"), std::string::npos) << err;
  // The refusal comes before the first row, so nobody can mistake a partial dump for a whole one.
  EXPECT_EQ(out, "");
  EXPECT_EQ(verify(dir()), kExitFound);
  EXPECT_NE(out.find("MEDPERSO.K$$: the key files may be behind the data file"), std::string::npos) << out;
  EXPECT_NE(out.find("run `vitalogue db rebuild " + dir() + " MEDPERSON`"), std::string::npos) << out;
  std::ostringstream o, e;
  ASSERT_EQ(rebuild_command(dir(), "MEDPERSON", o, e), kExitOk) << e.str();
  // Rebuild has to remove the marker, or the next dump would be refused again.
  EXPECT_FALSE(fs::exists(fs::path(dir()) / "MEDPERSO.K$$"));
  ASSERT_EQ(dump(dir(), "MEDPERSON", Format::Jsonl, std::string("MPF:NAMEORDER")), kExitOk) << err;
  EXPECT_EQ(lines(out).size(), 3u);
}

// Output that takes `room` bytes and then refuses more, as a full disk does.
class FullOutput : public std::streambuf {
 public:
  explicit FullOutput(std::size_t room) : room_(room) {}

 protected:
  // Taking fewer bytes than asked is how a stream buffer reports failure, and the stream then goes
  // bad. With room 100, two writes of 60 take 60 and then 40, and the second one fails.
  std::streamsize xsputn(const char*, std::streamsize n) override {
    const auto taken = std::min<std::streamsize>(n, static_cast<std::streamsize>(room_));
    room_ -= static_cast<std::size_t>(taken);
    return taken;
  }
  // No put area is set up, so single characters arrive here one at a time. Each takes one byte of
  // room until none is left.
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof()) || room_ == 0) return traits_type::eof();
    --room_;
    return c;
  }

 private:
  // Bytes that may still be accepted; both write paths count it down, and it does not go below
  // zero.
  std::size_t room_;
};

TEST_F(DbTool, DumpThatCannotWriteItsOutputFails) {
  ASSERT_EQ(load(dir(), "MEDHISTORY", kHistory), kExitOk) << err;
  for (Format format : {Format::Jsonl, Format::Csv}) {
    // Room 0 fails at the first byte, and room 100 fails after part of the output has gone out.
    // Both formats write more than 100 bytes for these rows, so the dump cannot finish by luck.
    for (std::size_t room : {0, 100}) {
      FullOutput full(room);
      std::ostream o(&full);
      std::ostringstream e;
      EXPECT_EQ(dump_command(dir(), "MEDHISTORY", std::string("MHF:DATEORDER"), format, o, e), kExitFailed);
      EXPECT_NE(e.str().find("cannot write the output"), std::string::npos) << e.str();
    }
  }
}

TEST_F(DbTool, MissingDirectoryIsAClearError) {
  EXPECT_EQ(dump(dir("nowhere"), "MEDPERSON"), kExitFailed);
  EXPECT_NE(err.find("is not a directory"), std::string::npos) << err;
  EXPECT_EQ(verify(dir("nowhere")), kExitFailed);
}

}  // namespace
}  // namespace vtl::dbtool

namespace vtl::dbtool {
namespace {

// A transaction left by a program that stopped after a logged PUT: verify
// reports it rather than calling the files sound, recover rolls it back.
TEST_F(DbTool, LeftoverTransactionIsReportedAndRecovered) {
  ASSERT_EQ(load(dir(), "MEDHISTORY", kHistory), kExitOk) << err;
  ASSERT_EQ(dump(dir(), "MEDHISTORY"), kExitOk);
  // The state before the transaction, against which the recovered file is compared at the end.
  const std::string before = out;
  {
    store::set_data_directory(dir());
    store::FileDeclaration& h = app::medhistory();
    ASSERT_EQ(store::open(h), store::err::kNone);
    store::FileDeclaration* files[] = {&h};
    ASSERT_EQ(store::logout(2, files), store::err::kNone);
    ASSERT_EQ(store::get(h, store::RecordNumber{2}), store::err::kNone);
    // The new text goes into the record buffer and reaches the data file with the put, which comes
    // after logout and so belongs to the transaction.
    store::field(h, app::names::kMhfWhat).set_string("Changed");
    ASSERT_EQ(store::put(h), store::err::kNone);
    // Must come before close: the transaction is forgotten in memory while its files stay on disk,
    // so closing leaves them for verify and recover to find.
    store::txlog::abandon();  // the program stops: its memory forgets
    store::close(h);
    store::set_data_directory("");
  }
  EXPECT_EQ(verify(dir()), kExitFound);
  EXPECT_NE(out.find("unfinished transaction"), std::string::npos) << out;
  EXPECT_NE(out.find("MEDHISTO.LOG"), std::string::npos) << out;
  EXPECT_NE(out.find("MEDHISTO.DAT"), std::string::npos) << out;
  EXPECT_EQ(out.find("no problems"), std::string::npos) << out;

  std::ostringstream ro, re;
  ASSERT_EQ(recover_command(dir(), ro, re), kExitOk) << re.str();
  EXPECT_NE(ro.str().find("rolled back"), std::string::npos) << ro.str();
  EXPECT_FALSE(fs::exists(fs::path(dir()) / "MEDHISTO.LOG"));
  EXPECT_FALSE(fs::exists(fs::path(dir()) / "VITALOGU.TR$"));
  EXPECT_EQ(verify(dir()), kExitOk) << out;
  ASSERT_EQ(dump(dir(), "MEDHISTORY"), kExitOk);
  // An equal dump proves that the text Changed is gone and that the other records were not
  // touched.
  EXPECT_EQ(out, before);
  std::ostringstream ro2, re2;
  // A second recover finds nothing to do and still succeeds, so running it again does no harm.
  EXPECT_EQ(recover_command(dir(), ro2, re2), kExitOk);
  EXPECT_NE(ro2.str().find("no unfinished transaction"), std::string::npos) << ro2.str();
}

// stat shows a file lock and held records that stations left.
TEST_F(DbTool, StatShowsLocksAndHeldRecords) {
  ASSERT_EQ(load(dir(), "MEDHISTORY", kHistory), kExitOk) << err;
  {
    store::set_data_directory(dir());
    store::FileDeclaration& h = app::medhistory();
    // The file stays open in shared mode while stat runs on the same folder, so the locks it
    // reports are live ones.
    ASSERT_EQ(store::share(h), store::err::kNone);
    ASSERT_EQ(store::lock(h), store::err::kNone);
    // hold names no record; the get that follows picks record 3, and that is the number stat has
    // to show.
    ASSERT_EQ(store::hold(h), store::err::kNone);
    ASSERT_EQ(store::get(h, store::RecordNumber{3}), store::err::kNone);
    std::ostringstream so, se;
    stat_command(dir(), so, se);
    EXPECT_NE(so.str().find("file lock: set; held records: 3"), std::string::npos) << so.str();
    store::close(h);
    store::set_data_directory("");
  }
  std::ostringstream so, se;
  stat_command(dir(), so, se);
  // Closing the file gave up both the file lock and the held record, so a later stat shows
  // neither.
  EXPECT_NE(so.str().find("file lock: none; held records: none"), std::string::npos) << so.str();
}

}  // namespace
}  // namespace vtl::dbtool
