// The `db` command line: arguments reach the commands and their exit
// status comes back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "app/dbtool/dbtool.h"

namespace vtl::dbtool {
namespace {

namespace fs = std::filesystem;

// Runs `vitalogue db ...` with standard input and output redirected.
struct Outcome {
  int parse_status = 0;  // CLI11's, non-zero when the arguments are refused
  int status = 0;        // the command's
  std::string out;
};

Outcome run(std::vector<std::string> args, const std::string& input = "", std::string data_dir = "") {
  CLI::App app{"test"};
  app.require_subcommand(0, 1);
  add_commands(app, [data_dir] { return data_dir; });
  args.insert(args.begin(), "vitalogue");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  std::istringstream in(input);
  std::ostringstream out, err;
  auto* old_in = std::cin.rdbuf(in.rdbuf());
  auto* old_out = std::cout.rdbuf(out.rdbuf());
  auto* old_err = std::cerr.rdbuf(err.rdbuf());
  Outcome r;
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
    r.status = exit_status();
  } catch (const CLI::ParseError& e) {
    r.parse_status = e.get_exit_code();
  }
  std::cin.rdbuf(old_in);
  std::cout.rdbuf(old_out);
  std::cerr.rdbuf(old_err);
  r.out = out.str();
  return r;
}

class DbCommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = (fs::temp_directory_path() / ("vtl-dbcli-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name()))
               .string();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string dir_;
};

// DIR left out: the folder of --data or VTLDATA (what the program's choice
// gives), the words that follow moving up one place.
TEST_F(DbCommandLine, TheFolderComesFromTheDataSettingWhenDirIsLeftOut) {
  const std::string input = dir_ + "/rows.jsonl";
  std::ofstream(input) << "{\"MCF:MEDCAT\":\"Vision\"}\n";
  const struct {
    std::vector<std::string> words;
    const char* stdin_text;
    int status;
  } cases[] = {
      {{"db", "load", "MEDCATEGORY"}, "{\"MCF:MEDCAT\":\"Dental\"}\n", 0},
      {{"db", "load", "medcategory", input}, "", 0},
      {{"db", "load", "MEDCATEGORY", "-"}, "{\"MCF:MEDCAT\":\"Eyes\"}\n", 0},
      {{"db", "verify"}, "", 0},
      {{"db", "rebuild", "MEDCATEGORY"}, "", 0},
      {{"db", "dump"}, "", 2},
  };
  for (const auto& c : cases) {
    const Outcome o = run(c.words, c.stdin_text, dir_);
    EXPECT_EQ(o.parse_status, 0) << c.words[1];
    EXPECT_EQ(o.status, c.status) << c.words[1] << " " << c.words.back() << ": " << o.out;
  }
  const Outcome dump = run({"db", "dump", "MEDCATEGORY", "--key", "MCF:MEDCATORDER"}, "", dir_);
  EXPECT_EQ(dump.out, "{\"MCF:MEDCAT\":\"Dental\"}\n{\"MCF:MEDCAT\":\"Eyes\"}\n{\"MCF:MEDCAT\":\"Vision\"}\n");
  // Given, DIR comes first and the setting is not asked.
  EXPECT_EQ(run({"db", "dump", dir_, "MEDCATEGORY", "--key", "MCF:MEDCATORDER"}, "", "/no/such/folder").out, dump.out);
  EXPECT_NE(run({"db", "stat"}, "", dir_).out.find("records 3"), std::string::npos);
}

TEST_F(DbCommandLine, ArgumentsReachTheCommands) {
  Outcome load = run({"db", "load", dir_, "medcategory", "--format", "CSV"}, "MCF:MEDCAT\nVision\nDental\n");
  ASSERT_EQ(load.parse_status, 0);
  EXPECT_EQ(load.status, 0) << load.out;
  Outcome dump = run({"db", "dump", dir_, "MEDCATEGORY", "--key", "MCF:MEDCATORDER"});
  EXPECT_EQ(dump.status, 0);
  EXPECT_EQ(dump.out, "{\"MCF:MEDCAT\":\"Dental\"}\n{\"MCF:MEDCAT\":\"Vision\"}\n");
  Outcome csv = run({"db", "dump", dir_, "MEDCATEGORY", "--format", "csv"});
  EXPECT_EQ(csv.out, "MCF:MEDCAT\r\nVision\r\nDental\r\n");
  EXPECT_EQ(run({"db", "verify", dir_}).status, 0);
  EXPECT_EQ(run({"db", "rebuild", dir_, "MEDCATEGORY"}).status, 0);
  EXPECT_NE(run({"db", "stat", dir_}).out.find("records 2"), std::string::npos);
  // A refused row and an unknown file come back as the exit status.
  EXPECT_EQ(run({"db", "load", dir_, "MEDCATEGORY"}, "{\"MCF:MEDCAT\":\"dental\"}\n").status, 1);
  EXPECT_EQ(run({"db", "dump", dir_, "NOFILE"}).status, 2);
  // Backup and restore through a key file.
  const std::string key = dir_ + "/../" + fs::path(dir_).filename().string() + ".key";
  { std::ofstream(key) << "a passphrase\n"; }
  const std::string archive = dir_ + ".vtl";
  EXPECT_EQ(run({"db", "backup", dir_, archive, "--key-file", key}).status, 0);
  EXPECT_EQ(run({"db", "restore", archive, dir_ + "-copy", "--key-file", key}).status, 0);
  EXPECT_EQ(run({"db", "dump", dir_ + "-copy", "MEDCATEGORY", "--format", "csv"}).out, csv.out);
  fs::remove(key);
  fs::remove(archive);
  fs::remove_all(dir_ + "-copy");
}

// db load reads a file named after FILE, or standard input for "-" and
// without one; a folder or a missing file as INPUT is refused by name.
TEST_F(DbCommandLine, LoadReadsItsInputFileOrStandardInput) {
  const std::string rows = dir_ + "/../" + fs::path(dir_).filename().string() + ".csv";
  { std::ofstream(rows) << "MCF:MEDCAT\nVision\n"; }
  EXPECT_EQ(run({"db", "load", dir_, "MEDCATEGORY", rows, "--format", "csv"}, "MCF:MEDCAT\nNot read\n").status, 0);
  EXPECT_EQ(run({"db", "load", dir_, "MEDCATEGORY", "-", "--format", "csv"}, "MCF:MEDCAT\nDental\n").status, 0);
  EXPECT_EQ(run({"db", "dump", dir_, "MEDCATEGORY", "--format", "csv"}).out, "MCF:MEDCAT\r\nVision\r\nDental\r\n");
  EXPECT_EQ(run({"db", "load", dir_, "MEDCATEGORY", dir_ + "/none.csv"}).status, 2);
  EXPECT_EQ(run({"db", "load", dir_, "MEDCATEGORY", dir_}).status, 2);
  EXPECT_EQ(run({"db", "dump", dir_, "MEDCATEGORY", "--format", "csv"}).out, "MCF:MEDCAT\r\nVision\r\nDental\r\n");
  fs::remove(rows);
}

TEST_F(DbCommandLine, BadArgumentsAreRefusedBeforeAnythingRuns) {
  EXPECT_NE(run({"db"}).parse_status, 0);                                   // no subcommand
  EXPECT_EQ(run({"db", "dump", dir_}).status, 2);  // a folder where FILE goes: no such file
  EXPECT_NE(run({"db", "dump", dir_, "MEDPERSON", "--format", "xml"}).parse_status, 0);
  EXPECT_NE(run({"db", "frobnicate", dir_}).parse_status, 0);
  // A passphrase is never taken from the command line.
  EXPECT_NE(run({"db", "backup", dir_, dir_ + "/b.tgz", "--passphrase", "x"}).parse_status, 0);
  EXPECT_NE(run({"db", "backup", dir_, dir_ + "/b.tgz", "--key-file", dir_ + "/none"}).parse_status, 0);
  EXPECT_NE(run({"db", "restore", dir_ + "/none.tgz", dir_}).parse_status, 0);  // no archive
  EXPECT_TRUE(fs::is_empty(dir_));
}

}  // namespace
}  // namespace vtl::dbtool
