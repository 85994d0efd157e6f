// The interactive program: start-up, the main menu, the end.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vtl::app {

// What the command line chooses for the interactive program.
struct ProgramOptions {
  // The folder of the data files; empty: the current directory.
  std::string data_dir;
  // Open the files for reading only, beside a program that writes them.
  bool read_only = false;
  // Work on the files beside other stations (--shared, or VTLSHARED=1).
  bool shared = false;
  // Leave the mouse to the terminal (selecting and pasting text).
  bool mouse = true;
};

// The environment setting that names the data folder when --data does not.
inline constexpr const char* kDataDirVariable = "VTLDATA";

// The recovery time of --shared when VTLRECOVER does not give one: a file
// lock or held record that stays unchanged this long (seconds) was left by
// a station that stopped.
inline constexpr int kDefaultRecoverySeconds = 30;

// The data folder: `given` (--data) when set, else $VTLDATA when set and not
// empty, else empty (the current directory).
std::string choose_data_directory(const std::string& given);

// Runs the start-up order and the main menu on the terminal; returns the
// exit code. Refuses to start (exit code 1, with a message on standard
// error) when standard input or output is not a terminal, and (exit code 2)
// when the data folder is no folder.
int run_program(const char* argv0, const ProgramOptions& options = {});

// The start-up work of the program's modules, in module order: the globals
// and record buffers, then the list engine's state.
void initialize_modules();

// The main procedure, on the current console: names the help file, places
// the cursor, blanks the screen and runs the main menu. `help_dirs` are
// where the help file is looked for, in order.
void main_procedure(const std::vector<std::filesystem::path>& help_dirs);

// The program's help file and where it is looked for: the current directory,
// the program's directory, share/vitalogue beside the program's bin folder,
// the data directory of the installation it was built for.
inline constexpr const char* kHelpFileName = "VTL.HLP";
std::vector<std::filesystem::path> help_directories(const char* argv0);

}  // namespace vtl::app
