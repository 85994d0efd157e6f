/*
 * Turns the words of the command line into calls of the command functions. add_commands()
 * registers each subcommand with a callback; the parser fills one shared Arguments, and the
 * callback of the chosen subcommand settles which word is the folder, builds the options and calls
 * the command. The callbacks return nothing, so the result goes into a file-wide status that
 * exit_status() hands out after parsing. The folder function given to add_commands() is kept the
 * same way and is asked only when DIR was left out.
 */
#include "app/dbtool/dbtool.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "app/dbtool/commands.h"
#include "runtime/types/shown_text.h"
#include "runtime/types/text.h"

namespace vtl::dbtool {

namespace {

// Stays 0 when no callback ran, for instance when the parser stopped at a wrong option. Both the
// commands' results and the refusals made here before a command is called end up in it.
int g_status = 0;

// One object serves every subcommand, which works because exactly one of them runs per command
// line. The options keep references to these fields, so it must live until parsing and the
// callbacks are over.
struct Arguments {
  std::string dir;
  std::string file;
  std::string key;
  std::string format = "jsonl";
  std::string archive;
  std::string key_file;
  bool wait = false;
  bool encrypt = false;
  bool as_is = false;
  std::string input = "-";
};

// Any name but "csv" means JSON lines. The comparison is exact: add_format() has already limited
// the value to the two names and put it in lower case, so "--format CSV" arrives here as "csv".
Format format_of(const std::string& name) { return name == "csv" ? Format::Csv : Format::Jsonl; }

// Asked when a command runs, not when it is registered, because --data has not been parsed before
// then. It may be empty, as add_commands() has an empty default for it.
std::function<std::string()> g_data_dir;

// Positional words are handed out in the order their options were added. The commands that take
// DIR first must therefore call this before adding FILE or ARCHIVE; restore calls it last, since
// its ARCHIVE comes first.
CLI::Option* add_dir(CLI::App* cmd, Arguments& a) {
  // --data may follow the command too.
  cmd->fallthrough();
  return cmd->add_option("DIR", a.dir,
                         "Folder that holds the data files (default: --data, else $VTLDATA, else the current "
                         "folder)");
}
CLI::Option* add_file(CLI::App* cmd, Arguments& a) {
  return cmd->add_option("FILE", a.file,
                         "The file by its label: MEDCATEGORY, MEDHISTORY or MEDPERSON (any letter case)");
}

// Serves only to tell a label from a folder or an input file in place_words(). A word that is no
// label is not refused here; it goes on to the command as FILE.
bool is_label(const std::string& word) {
  const std::string up = rt::ascii_upper(word);
  return up == "MEDCATEGORY" || up == "MEDHISTORY" || up == "MEDPERSON";
}

// The folder when DIR was left out: --data, else VTLDATA, else here.
std::string default_dir() {
  const std::string d = g_data_dir ? g_data_dir() : std::string();
  return d.empty() ? "." : d;
}

// The words as typed, DIR left out or not. `second` is the word after
// DIR (FILE, or ARCHIVE for backup) and `third` the one after that
// (load's INPUT): when the word in second's place is no file label but
// DIR's is, or when only one word came, DIR was left out and the words
// move up one place. False (after saying so) when FILE is missing.
bool place_words(Arguments& a, std::string* second, std::string* third, bool second_is_file) {
  // With no word at all there is nothing to move; the missing FILE or ARCHIVE is then reported
  // below.
  if (second != nullptr && !a.dir.empty()) {
    // Two cases: "db dump MEDPERSON" puts the label in DIR and leaves FILE empty; "db load
    // MEDPERSON in.csv" puts the label in DIR and the input in FILE. The second is recognised only
    // for load, the one caller that passes `third`. In "db load MEDPERSON MEDHISTORY" the second
    // word is a label too, so MEDPERSON stays the folder.
    const bool shift = second->empty() ||
                       (second_is_file && third != nullptr && third->empty() && !is_label(*second) && is_label(a.dir));
    if (shift) {
      // The last word moves first, because the next assignment overwrites `second`. For "db load
      // MEDPERSON in.csv" this gives INPUT in.csv and FILE MEDPERSON.
      if (third != nullptr) *third = *second;
      *second = a.dir;
      // Emptied so that the default folder is filled in below.
      a.dir.clear();
    }
  }
  if (a.dir.empty()) a.dir = default_dir();
  // Reached when no word was typed, or an empty one. The status is set here because the caller
  // then returns without running its command.
  if (second != nullptr && second->empty()) {
    std::cerr << (second_is_file ? "FILE: give MEDCATEGORY, MEDHISTORY or MEDPERSON\n" : "ARCHIVE: give the archive\n");
    g_status = kExitFailed;
    return false;
  }
  return true;
}
CLI::Option* add_format(CLI::App* cmd, Arguments& a) {
  // The value is checked without regard to letter case and stored in lower case, the form
  // format_of() compares with.
  return cmd->add_option("--format", a.format, "jsonl (one JSON object a line) or csv")
      ->check(CLI::IsMember({"jsonl", "csv"}, CLI::ignore_case))
      ->transform([](const std::string& s) { return rt::ascii_lower(s); })
      ->capture_default_str();
}

}  // namespace

void add_commands(CLI::App& app, std::function<std::string()> data_dir) {
  g_data_dir = std::move(data_dir);
  // Shared, because the callbacks run after this function has returned: each holds a copy of the
  // pointer, and so keeps alive the fields that the options write into.
  auto args = std::make_shared<Arguments>();
  CLI::App* db = app.add_subcommand("db", "Data tool: verify, dump, load, rebuild, repair, stat, recover, backup, restore");
  // Exactly one subcommand must be named, so the shared Arguments and status are never used by two
  // commands in one run.
  db->require_subcommand(1);
  db->fallthrough();
  db->footer(
      "Records are written and read as JSON lines (one object a record, members named\n"
      "by the full field names such as \"MPF:LASTNAME\", the memo as \"MPF:MEDNOTE\") or\n"
      "as CSV with a header row of the same names. Texts are UTF-8 (code page 437 in\n"
      "the files) without trailing blanks, dates ISO (\"1994-05-01\", null or an empty\n"
      "cell for no date), the cost exact decimal text (\"12.50\").\n"
      "The passphrase of an encrypted backup is never taken from the command line:\n"
      "it is asked on the terminal, or read from the file --key-file names.\n"
      "Exit status: 0 all well; 1 done, but something is wrong (inconsistencies\n"
      "found, rows refused, values that cannot be shown, records left out of a key);\n"
      "2 could not be done.");

  CLI::App* verify = db->add_subcommand(
      "verify",
      "Check every data, key and memo file of the three files that exists in DIR and report "
      "every inconsistency");
  add_dir(verify, *args);
  verify->callback([args] {
    // Without a second word place_words() only fills in the default folder and cannot fail, so its
    // result is not looked at.
    place_words(*args, nullptr, nullptr, false);
    rt::ShownMessages shown_out(std::cout);  // they name what was typed
    g_status = verify_command(args->dir, std::cout, std::cerr);
  });

  CLI::App* dump = db->add_subcommand(
      "dump", "Print every live record with its memo, in record order or in the order of a key");
  add_dir(dump, *args);
  add_file(dump, *args);
  dump->add_option("--key", args->key, "Key whose order to follow, e.g. MPF:NAMEORDER");
  add_format(dump, *args);
  // The only callback that hands std::cout over without ShownMessages: here the output is the
  // records themselves.
  dump->callback([args] {
    if (!place_words(*args, &args->file, nullptr, true)) return;
    std::optional<std::string> key;
    // An empty key name counts as none given, which means record order.
    if (!args->key.empty()) key = args->key;
    g_status =
        dump_command(args->dir, args->file, key, format_of(args->format), std::cout, std::cerr);
  });

  CLI::App* load = db->add_subcommand(
      "load",
      "Add the records read from INPUT or standard input (the forms dump writes), creating the "
      "file when missing; bad rows are refused and named");
  add_dir(load, *args);
  add_file(load, *args);
  load->add_option("INPUT", args->input, "File of records to read (default and -: standard input)");
  add_format(load, *args);
  load->callback([args] {
    // The default "-" would look like a typed third word and keep place_words() from moving the
    // words up. It is cleared first and put back afterwards if INPUT is still empty. "db load
    // MEDPERSON -" also comes out right: the dash is taken from FILE's place and becomes INPUT.
    if (args->input == "-") args->input.clear();
    if (!place_words(*args, &args->file, &args->input, true)) return;
    if (args->input.empty()) args->input = "-";
    const bool from_stdin = args->input == "-";
    std::ifstream file;
    if (!from_stdin) {
      // Binary mode passes the line ends through unchanged.
      file.open(args->input, std::ios::binary);
      if (!file) {
        std::cerr << "cannot read " << rt::shown_argument(args->input) << ": " << std::strerror(errno) << '\n';
        g_status = kExitFailed;
        return;
      }
    }
    // A directory given as the input reads as nothing at all (or fails on
    // the first read): it is refused by name instead.
    struct stat st {};
    // Standard input is checked through its descriptor, since the shell can redirect it from a
    // folder. When the status call itself fails the load goes on, and reading the input decides.
    if ((from_stdin ? ::fstat(STDIN_FILENO, &st) : ::stat(args->input.c_str(), &st)) == 0 && S_ISDIR(st.st_mode)) {
      std::cerr << (from_stdin ? std::string("the standard input") : rt::shown_argument(args->input))
                << " is a directory, not records to load\n";
      g_status = kExitFailed;
      return;
    }
    // Reading the input does not flush the output first.
    std::cin.tie(nullptr);
    rt::ShownMessages shown_out(std::cout);  // they name what was typed
    g_status = load_command(args->dir, args->file, format_of(args->format), from_stdin ? std::cin : file,
                            std::cout, std::cerr);
  });

  CLI::App* rebuild = db->add_subcommand("rebuild", "Rebuild every key file of FILE from its data file");
  add_dir(rebuild, *args);
  add_file(rebuild, *args);
  rebuild->callback([args] {
    if (!place_words(*args, &args->file, nullptr, true)) return;
    rt::ShownMessages shown_out(std::cout);  // they name what was typed
    g_status = rebuild_command(args->dir, args->file, std::cout, std::cerr);
  });

  CLI::App* repair = db->add_subcommand(
      "repair",
      "Make FILE's header counts, deleted chain and memo free list whole again from its records "
      "(after a crash or a full disk), then rebuild every key; each change is listed");
  add_dir(repair, *args);
  add_file(repair, *args);
  repair->callback([args] {
    if (!place_words(*args, &args->file, nullptr, true)) return;
    rt::ShownMessages shown_out(std::cout);  // they name what was typed
    g_status = repair_command(args->dir, args->file, std::cout, std::cerr);
  });

  CLI::App* stat = db->add_subcommand(
      "stat", "Show records and deleted slots of each file, and per key its entries, levels and "
              "page fill");
  add_dir(stat, *args);
  stat->callback([args] {
    place_words(*args, nullptr, nullptr, false);
    rt::ShownMessages shown_out(std::cout);  // they name what was typed
    g_status = stat_command(args->dir, std::cout, std::cerr);
  });

  CLI::App* recover = db->add_subcommand(
      "recover", "Roll back a transaction that did not end in DIR, as opening its files would");
  add_dir(recover, *args);
  recover->callback([args] {
    place_words(*args, nullptr, nullptr, false);
    rt::ShownMessages shown_out(std::cout);  // they name what was typed
    g_status = recover_command(args->dir, std::cout, std::cerr);
  });

  CLI::App* backup = db->add_subcommand(
      "backup",
      "Copy every data, key and memo file of DIR, checked first, into a tar.gz ARCHIVE with a "
      "manifest of sizes and SHA-256 sums");
  add_dir(backup, *args);
  backup->add_option("ARCHIVE", args->archive,
                     "The archive to write (a file, replaced when it exists; - for standard output)");
  backup->add_flag("--as-is", args->as_is,
                   "Back the files up as they are when verify finds problems (named in the "
                   "manifest), to keep a copy before mending them");
  backup->add_flag("--wait", args->wait,
                   "Wait while another program holds the files for writing, instead of refusing");
  backup->add_flag("--encrypt", args->encrypt,
                   "Seal the archive with a passphrase, asked on the terminal (or --key-file)");
  backup->add_option("--key-file", args->key_file,
                     "File whose content is the passphrase (implies --encrypt)")
      ->check(CLI::ExistingFile);
  // Two words are always taken as DIR and ARCHIVE; only a single word moves, so "db backup
  // x.tar.gz" packs the default folder. output_fd keeps its default of 1, which is where the
  // archive "-" goes.
  backup->callback([args] {
    if (!place_words(*args, &args->archive, nullptr, false)) return;
    BackupOptions options;
    options.wait = args->wait;
    options.as_is = args->as_is;
    // The key file wins over --encrypt, so giving both does not ask on the terminal. With neither,
    // the source stays unset and the archive is not sealed.
    if (!args->key_file.empty())
      options.passphrase = passphrase_from_file(args->key_file);
    else if (args->encrypt)
      options.passphrase = passphrase_from_terminal();
    rt::ShownMessages shown_out(std::cout);  // they name what was typed
    g_status = backup_command(args->dir, args->archive, options, std::cout, std::cerr);
  });

  CLI::App* restore = db->add_subcommand(
      "restore",
      "Put the files of a backup ARCHIVE into DIR: checked in a new folder beside DIR, then "
      "exchanged with DIR in one step");
  // ARCHIVE is required and comes before DIR, so a single word is always the archive and no words
  // need to move.
  restore->add_option("ARCHIVE", args->archive, "The archive `db backup` wrote")
      ->required()
      ->check(CLI::ExistingFile);
  add_dir(restore, *args);
  restore->add_option("--key-file", args->key_file,
                      "File whose content is the passphrase of an encrypted archive (otherwise "
                      "it is asked on the terminal)")
      ->check(CLI::ExistingFile);
  restore->callback([args] {
    place_words(*args, nullptr, nullptr, false);
    RestoreOptions options;
    // Whether the archive is sealed is not known at this point, so a source is given in either
    // case.
    options.passphrase = args->key_file.empty() ? passphrase_from_terminal()
                                                : passphrase_from_file(args->key_file);
    rt::ShownMessages shown_out(std::cout);  // they name what was typed
    g_status = restore_command(args->archive, args->dir, options, std::cout, std::cerr);
  });
}

// Meaningful only after the command line has been parsed, since the callbacks set it during that.
int exit_status() { return g_status; }

}  // namespace vtl::dbtool
