/*
 * Declares the subcommands and binds their options to argument structs that the callbacks share.
 * Parsing fills the structs and then runs the callback of the chosen command, which goes through
 * in_folder to reach the data folder. The outcome is left in two file-wide variables, so the
 * caller adds the commands, parses, and then asks ran() before it uses exit_status().
 */
#include "app/health/health_cli.h"

#include <iostream>
#include <memory>

#include "app/dbtool/tool_support.h"
#include "app/health/commands.h"
#include "runtime/types/text.h"

namespace vtl::health {

namespace {

bool g_ran = false;
int g_status = 0;

// Runs a command in the data folder, 2 when it is no folder.
void in_folder(const std::function<std::string()>& data_dir, const std::function<int()>& command) {
  // Set before the folder is checked, so ran() is also true for a command that stopped at an
  // unusable folder with status 2.
  g_ran = true;
  // data_dir is called only now, after parsing, so its answer may depend on other options. The
  // folder object lives until the command has returned.
  dbtool::DataDirectory folder(data_dir());
  if (!folder.usable(std::cerr)) {
    g_status = 2;
    return;
  }
  g_status = command();
}

}  // namespace

// The callbacks run after this function has returned, and the options hold references into the
// argument structs. Each struct is therefore held by a shared_ptr that its callback captures by
// value; a plain local would dangle by the time of parsing.
void add_commands(CLI::App& app, std::function<std::string()> data_dir) {
  const char* status_footer =
      "Exit status: 0 done; 1 done, but something was left out or is wrong (told on standard "
      "error); 2 not done.";

  CLI::App* exp = app.add_subcommand("export", "Write the household's records in a format other programs read");
  // An option this subcommand does not know is passed up to its parent, so program-wide options
  // may also follow the command's name.
  exp->fallthrough();
  // Exactly one format must follow: "export" alone is a parse error and runs no callback.
  exp->require_subcommand(1);
  auto e = std::make_shared<ExportArgs>();
  CLI::App* exp_fhir = exp->add_subcommand(
      "fhir", "One FHIR R4 Bundle (collection) of the whole household: Patient, Coverage and "
              "Observation per member, Encounter and Claim per history entry");
  exp_fhir->fallthrough();
  exp_fhir->add_option("-o,--output", e->output, "File to write, - for standard output (the default)");
  exp_fhir->add_flag("--with-ssn", e->with_ssn, "Include the social security numbers");
  exp_fhir->add_option("--currency", e->currency, "Currency of the costs, three letters (default USD)");
  exp_fhir->footer(status_footer);
  exp_fhir->callback([e, data_dir] {
    in_folder(data_dir, [e] { return export_fhir_command(*e, std::cout, std::cerr); });
  });

  CLI::App* imp = app.add_subcommand("import", "Add records from a file other programs wrote");
  imp->fallthrough();
  imp->require_subcommand(1);
  auto source = std::make_shared<std::string>();
  CLI::App* imp_fhir = imp->add_subcommand(
      "fhir", "Add the members, history entries, categories and costs of a FHIR R4 Bundle, all or "
              "nothing; what is already there is matched, not added again");
  imp_fhir->fallthrough();
  imp_fhir->add_option("FILE", *source, "The Bundle (JSON), - for standard input")->required();
  imp_fhir->footer(status_footer);
  imp_fhir->callback([source, data_dir] {
    in_folder(data_dir, [source] {
      // Untied, reads from standard input no longer flush standard output first.
      std::cin.tie(nullptr);
      return import_fhir_command(*source, std::cin, std::cout, std::cerr);
    });
  });

  auto d = std::make_shared<DueArgs>();
  auto due_format = std::make_shared<std::string>("txt");
  CLI::App* due = app.add_subcommand(
      "due", "List per member the check-ups that are due or overdue by the intervals of DUE.CTL "
             "in the data folder, sorted by due date");
  due->fallthrough();
  due->add_option("--as-of", d->as_of, "The day to look from, YYYY-MM-DD (default: today)");
  due->add_option("--person", d->person, "Only the family member with this ID number");
  due->add_option("--format", *due_format, "txt, csv, json or ics (an iCalendar file)")
      ->check(CLI::IsMember({"txt", "csv", "json", "ics"}, CLI::ignore_case));
  due->add_flag("--events", d->events, "ics: all-day events instead of to-dos");
  due->add_option("--within", d->within, "Also list what falls due within this many days (default 0)");
  due->add_option("-o,--output", d->output, "File to write, - for standard output (the default)");
  due->footer(status_footer);
  due->callback([d, due_format, data_dir] {
    // The check above accepts any letter case, so the word is lowered before it is compared: "ICS"
    // becomes "ics". What matches none of the three comparisons is txt, the only other word let
    // through.
    const std::string f = rt::ascii_lower(*due_format);
    d->format = f == "csv" ? DueFormat::csv : f == "json" ? DueFormat::json : f == "ics" ? DueFormat::ics : DueFormat::txt;
    in_folder(data_dir, [d] { return due_command(*d, std::cout, std::cerr); });
  });
}

// Before any command has run the status is 0, the same as success, so only ran() tells the two
// apart.
bool ran() { return g_ran; }
int exit_status() { return g_status; }

}  // namespace vtl::health
