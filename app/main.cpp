// The program's entry: the command line, then either the data tool
// (`vitalogue db ...`) or the interactive program on the current directory.
#include <CLI/CLI.hpp>

#include <cstdlib>
#include <iostream>
#include <optional>
#include <string_view>

#include "app/dbtool/dbtool.h"
#include "runtime/types/shown_text.h"
#include "app/health/health_cli.h"
#include "app/menu/program.h"
#include "core/access_mode.h"
#include "app/reportcli/reportcli.h"
#include "runtime/program/standard_streams.h"

int main(int argc, char** argv) {
  // The data tool reads and writes its records through the standard
  // streams only: they get buffers of their own instead of going through
  // the C library a character at a time.
  if (argc > 1 && std::string_view(argv[1]) == "db") std::ios::sync_with_stdio(false);
  // Before anything opens a file: a closed standard stream must not lend
  // its number to a data file.
  if (!vtl::rt::ensure_standard_streams()) return 2;
  CLI::App cli{
      "Vitalogue Health Files: a household's medical history.\n"
      "Without a command the full-screen program starts on the data files of the\n"
      "current directory (or of --data DIR, or of $VTLDATA)."};
  cli.set_version_flag("--version", std::string("vitalogue ") + VTL_VERSION);
  cli.footer("The keys of the screens, the settings, the files and the exit codes: man vitalogue");
  vtl::app::ProgramOptions program;
  cli.add_option("--data", program.data_dir,
                 "Folder of the data files (default: $VTLDATA, else the current directory)");
  cli.add_flag("--read-only", program.read_only,
               "Open the data files for reading only, beside a program that writes them; every "
               "change is refused");
  cli.add_flag("--shared", program.shared,
               "Work on the data files beside other stations started with --shared (also "
               "VTLSHARED=1)");
  bool no_mouse = false;
  cli.add_flag("--no-mouse", no_mouse,
               "Leave the mouse to the terminal (to select and paste text)");
  cli.require_subcommand(0, 1);
  vtl::dbtool::add_commands(cli, [&program] { return vtl::app::choose_data_directory(program.data_dir); });
  vtl::reportcli::add_commands(cli, [&program] { return vtl::app::choose_data_directory(program.data_dir); });
  vtl::health::add_commands(cli, [&program] { return vtl::app::choose_data_directory(program.data_dir); });
  // Output that cannot be written (a full disk, /dev/full, a closed pipe)
  // makes any command fail, whatever it did before.
  auto written = [](int status) {
    std::cout.flush();
    if (std::cout) return status;
    std::cerr << "vitalogue: cannot write the output\n";
    return 2;
  };
  // Messages quote what was typed and what files hold: no control byte of
  // theirs reaches the terminal raw, and no line runs on for ever.
  std::optional<vtl::rt::ShownMessages> shown_errors(std::in_place, std::cerr);
  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help and version are 0; every bad argument is 2, the status of a
    // command that could not be done, whatever number the parser gives it.
    return written(cli.exit(e) == 0 ? 0 : 2);
  }
  if (cli.get_subcommands().empty()) {
    shown_errors.reset();
    program.data_dir = vtl::app::choose_data_directory(program.data_dir);
    program.mouse = !no_mouse;
    if (const char* env = std::getenv(vtl::app::kSharedVariable); env != nullptr && std::string_view(env) == "1")
      program.shared = true;
    return vtl::app::run_program(argc > 0 ? argv[0] : "vitalogue", program);
  }
  if (cli.got_subcommand("db")) return written(vtl::dbtool::exit_status());
  if (vtl::health::ran()) return written(vtl::health::exit_status());
  return written(vtl::reportcli::exit_status());
}
