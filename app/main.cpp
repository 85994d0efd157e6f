// The program's entry: the command line, then either the data tool
// (`vitalogue db ...`) or the interactive program on the current directory.
#include <CLI/CLI.hpp>

#include <iostream>
#include <string_view>

#include "app/dbtool/dbtool.h"
#include "app/menu/program.h"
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
  vtl::app::ProgramOptions program;
  cli.add_option("--data", program.data_dir,
                 "Folder of the data files (default: $VTLDATA, else the current directory)");
  cli.add_flag("--read-only", program.read_only,
               "Open the data files for reading only, beside a program that writes them; every "
               "change is refused");
  bool no_mouse = false;
  cli.add_flag("--no-mouse", no_mouse,
               "Leave the mouse to the terminal (to select and paste text)");
  cli.require_subcommand(0, 1);
  vtl::dbtool::add_commands(cli);
  CLI11_PARSE(cli, argc, argv);
  if (cli.get_subcommands().empty()) {
    program.data_dir = vtl::app::choose_data_directory(program.data_dir);
    program.mouse = !no_mouse;
    return vtl::app::run_program(argc > 0 ? argv[0] : "vitalogue", program);
  }
  return vtl::dbtool::exit_status();
}
