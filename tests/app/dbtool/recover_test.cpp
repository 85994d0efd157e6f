// `db recover` of a transaction that a stopped program left, on the host's
// file system: however the folder is named (relatively, absolutely,
// through "..", through a symbolic link), and after it was copied or
// moved, the recovery gives the same bytes as the files had before the
// transaction, and changes nothing outside the folder it is given.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "app/dbtool/commands.h"
#include "core/dictionary.h"
#include "store/driver.h"
#include "store/fields.h"
#include "store/file_names.h"
#include "store/share/transaction.h"
#include "store/share/transaction_log.h"

namespace vtl::dbtool {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

// Every file of a folder by name, with its bytes.
Files files_of(const fs::path& dir) {
  Files out;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    std::ifstream f(e.path(), std::ios::binary);
    out[e.path().filename().string()] = std::string(std::istreambuf_iterator<char>(f), {});
  }
  return out;
}

std::string names_of(const Files& files) {
  std::string s;
  for (const auto& [name, bytes] : files) s += name + " ";
  return s;
}

class CurrentDirectory {
 public:
  explicit CurrentDirectory(const fs::path& dir) : previous_(fs::current_path()) { fs::current_path(dir); }
  ~CurrentDirectory() { fs::current_path(previous_); }

 private:
  fs::path previous_;
};

// The history rows given and the category "Dental".
void load_rows(const fs::path& dir, const std::string& history) {
  std::istringstream in(history), cat(R"({"MCF:MEDCAT":"Dental"})" "\n");
  std::ostringstream o, e;
  ASSERT_EQ(load_command(dir.string(), "MEDHISTORY", Format::Jsonl, in, o, e), kExitOk) << e.str();
  ASSERT_EQ(load_command(dir.string(), "MEDCATEGORY", Format::Jsonl, cat, o, e), kExitOk) << e.str();
}

// A rename of the category "Dental" in the category file and in every
// history entry, stopped before COMMIT as a killed program stops.
void stopped_rename(const fs::path& dir) {
  store::set_data_directory(fs::absolute(dir).string());
  store::FileDeclaration& h = app::medhistory();
  store::FileDeclaration& c = app::medcategory();
  ASSERT_EQ(store::open(h), store::err::kNone);
  ASSERT_EQ(store::open(c), store::err::kNone);
  store::FileDeclaration* files[] = {&h, &c};
  ASSERT_EQ(store::logout(2, files), store::err::kNone);
  for (store::RecordNumber r = 1; r <= store::records(h); ++r) {
    ASSERT_EQ(store::get(h, r), store::err::kNone);
    store::field(h, app::names::kMhfMedcategory).set_string("Teeth");
    ASSERT_EQ(store::put(h), store::err::kNone);
  }
  ASSERT_EQ(store::get(c, store::RecordNumber{1}), store::err::kNone);
  store::field(c, app::names::kMcfMedcat).set_string("Teeth");
  ASSERT_EQ(store::put(c), store::err::kNone);
  store::txlog::abandon();  // the program stops: its memory forgets
  store::close(h);
  store::close(c);
  store::set_data_directory("");
}

TEST(Recover, EverySpellingOfTheFolderAndEveryCopyOfItGiveTheSameBytes) {
  const fs::path base = fs::temp_directory_path() / ("vtl-recover-" + std::to_string(::getpid()));
  const fs::path root = base / "w";
  enum class Then { Stay, Copy, Move };
  struct Case {
    const char* spelling;  // as given to db recover, from `root`
    Then then;
  } cases[] = {
      {"k03", Then::Stay},          {"./k03/", Then::Stay},   {"sub/../k03", Then::Stay},
      {"link", Then::Stay},         {"", Then::Stay},         {"copy", Then::Copy},
      {"../moved/k03", Then::Move},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spelling);
    fs::remove_all(base);
    fs::create_directories(root / "k03");
    fs::create_directories(root / "sub");
    fs::create_symlink("k03", root / "link");
    std::string history;
    for (int i = 0; i < 300; ++i)
      history += R"({"MHF:PERSONID":"0000)" + std::to_string(i % 7) + R"(","MHF:MEDCATEGORY":"Dental","MHF:DATE":"1994-05-01","MHF:WHAT":"visit )" +
                 std::to_string(i) + "\"}\n";
    load_rows(root / "k03", history);
    const Files before = files_of(root / "k03");
    stopped_rename(root / "k03");
    ASSERT_TRUE(fs::exists(root / "k03" / "MEDHISTO.LOG"));
    const Files stopped = files_of(root / "k03");
    fs::path where = root / "k03";
    if (c.then == Then::Copy) {
      fs::copy(root / "k03", root / "copy");
      where = root / "copy";
    } else if (c.then == Then::Move) {
      fs::create_directories(base / "moved");
      fs::rename(root / "k03", base / "moved" / "k03");
      where = base / "moved" / "k03";
    }
    std::ostringstream o, e;
    {
      CurrentDirectory cd(std::string(c.spelling).empty() ? where : root);
      ASSERT_EQ(recover_command(c.spelling, o, e), kExitOk) << e.str();
    }
    EXPECT_NE(o.str().find("rolled back"), std::string::npos) << o.str();
    const Files now = files_of(where);
    EXPECT_TRUE(now == before) << "after: " << names_of(now) << " before: " << names_of(before);
    if (c.then == Then::Copy) {
      EXPECT_TRUE(files_of(root / "k03") == stopped) << "the original was changed";
    }
  }
  fs::remove_all(base);
}

// `db backup` of a folder a stopped program left half-changed rolls the
// change back first and backs up the files as they were before it, instead
// of refusing or copying the half-done rename.
TEST(Recover, BackupUndoesAnUnfinishedChangeFirst) {
  const fs::path root = fs::temp_directory_path() / ("vtl-recover-backup-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "k03");
  load_rows(root / "k03", R"({"MHF:PERSONID":"00001","MHF:MEDCATEGORY":"Dental","MHF:WHAT":"a"})" "\n"
                          R"({"MHF:PERSONID":"00002","MHF:MEDCATEGORY":"Dental","MHF:WHAT":"b"})" "\n");
  const Files before = files_of(root / "k03");
  stopped_rename(root / "k03");
  ASSERT_TRUE(fs::exists(root / "k03" / "VITALOGU.TR$"));
  std::ostringstream o, e;
  ASSERT_EQ(backup_command((root / "k03").string(), (root / "b.tgz").string(), {}, o, e), kExitOk) << e.str();
  EXPECT_TRUE(files_of(root / "k03") == before) << names_of(files_of(root / "k03"));
  EXPECT_FALSE(fs::exists(root / "k03" / "MEDHISTO.LOG"));
  fs::remove_all(root);
}

}  // namespace
}  // namespace vtl::dbtool
