#include "app/menu/program.h"

#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "core/access_mode.h"
#include "core/dictionary.h"
#include "core/file_checks.h"
#include "core/globals.h"
#include "core/help_file.h"
#include "core/unfinished_transaction.h"
#include "app/menu/choices.h"
#include "app/menu/main_menu.h"
#include "core/message_box.h"
#include "runtime/clock/clock.h"
#include "runtime/program/program_files.h"
#include "runtime/report/printer_controls.h"
#include "runtime/screen/console.h"
#include "runtime/screen/program_windows.h"
#include "runtime/screen/term/terminal_backend.h"
#include "store/driver.h"
#include "store/file_names.h"
#include "store/share/transaction.h"
#include "ui/list/list_engine.h"

#ifndef VTL_DATADIR
#define VTL_DATADIR ""
#endif
#ifndef VTL_RELATIVE_DATADIR
#define VTL_RELATIVE_DATADIR "share/vitalogue"
#endif

namespace vtl::app {

namespace {

// The help texts the console shows on F1. A missing or malformed help file
// is told in the help window itself; the program goes on without help.
screen::HelpProvider help_provider(const std::vector<std::filesystem::path>& dirs) {
  std::vector<std::string> why;
  std::optional<HelpFile> file;
  if (auto path = rt::find_program_file(kHelpFileName, dirs)) {
    std::string error;
    file = HelpFile::load(*path, error);
    why = {error};
  } else {
    why = {std::string("The help file ") + kHelpFileName + " was not found in the current",
           "directory, beside the program, or in", VTL_DATADIR};
  }
  if (!file) {
    why.insert(why.begin(), {"Help is not available.", ""});
    return [why](std::string_view) -> std::optional<screen::HelpText> {
      return screen::HelpText{"Help", why};
    };
  }
  return [help = std::move(*file)](std::string_view topic) -> std::optional<screen::HelpText> {
    const HelpTopic* t = help.find(topic);
    if (t == nullptr) return std::nullopt;
    return screen::HelpText{t->title, t->lines};
  };
}

std::filesystem::path program_directory(const char* argv0) {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec && argv0 != nullptr) exe = std::filesystem::absolute(argv0, ec);
  return ec ? std::filesystem::path{} : exe.parent_path();
}

// The printer control file, looked up where the help file is. Without one
// the built-in generic printer serves; a malformed one is told and the
// built-in table serves too.
void load_printer_controls(const std::vector<std::filesystem::path>& dirs) {
  auto path = rt::report::find_printer_control_file(dirs);
  if (!path) return;
  std::string error;
  if (auto c = rt::report::PrinterControls::load(*path, error)) {
    rt::report::set_printer_controls(std::move(*c));
    return;
  }
  const auto colon = error.rfind(": line ");
  msgline1 = "The printer control file cannot be used:";
  msgline2 = colon == std::string::npos ? error : error.substr(colon + 2);
  msgline3 = "The generic printer is used instead.";
  showmessage();
}

}  // namespace

std::vector<std::filesystem::path> help_directories(const char* argv0) {
  std::error_code ec;
  const std::filesystem::path exe_dir = program_directory(argv0);
  // Installed anywhere: bin/vitalogue finds share/vitalogue beside bin.
  return {std::filesystem::current_path(ec), exe_dir, exe_dir.parent_path() / VTL_RELATIVE_DATADIR,
          std::filesystem::path(VTL_DATADIR)};
}

void initialize_modules() {
  initialize_globals();
  ui::initialize_list_module();
}

void main_procedure(const std::vector<std::filesystem::path>& help_dirs) {
  screen::Console& console = screen::Console::current();
  // The terminal draws every code page 437 symbol as its glyph, so there are
  // no screen symbol characters to load.
  console.set_help_provider(help_provider(help_dirs));
  console.show_cursor(1, 1);
  console.set_attribute_override(0x07);
  console.blank();
  console.cancel_attribute_override();
  load_printer_controls(help_dirs);
  // The files are taken now, so that a program started second is refused
  // them at once.
  checkopen_at_start({&medcategory(), &medhistory(), &medperson()});
  mainmenu();
  // A transaction still active when the user leaves is kept.
  store::end_of_program();
}

std::string choose_data_directory(const std::string& given) {
  if (!given.empty()) return given;
  const char* env = std::getenv(kDataDirVariable);
  return env != nullptr ? std::string(env) : std::string();
}

int run_program(const char* argv0, const ProgramOptions& options) {
  if (!options.data_dir.empty()) {
    std::error_code ec;
    if (!std::filesystem::is_directory(options.data_dir, ec)) {
      std::cerr << "vitalogue: the data folder \"" << options.data_dir << "\" is not a folder\n";
      return 2;
    }
    store::set_data_directory(std::filesystem::absolute(options.data_dir, ec).lexically_normal().string());
  }
  set_access_mode(options.read_only ? AccessMode::read_only : AccessMode::read_write);
  if (options.shared && options.read_only) {
    std::cerr << "vitalogue: --shared and --read-only exclude each other (--read-only already reads\n"
                 "beside the stations that share the files)\n";
    return 2;
  }
  set_shared(options.shared);
  if (options.shared) {
    int seconds = kDefaultRecoverySeconds;
    if (const char* env = std::getenv("VTLRECOVER"); env != nullptr && *env != '\0') {
      char* end = nullptr;
      const long v = std::strtol(env, &end, 10);
      if (*end != '\0' || v < 1 || v > 3600) {
        std::cerr << "vitalogue: VTLRECOVER must be a number of seconds from 1 to 3600\n";
        return 2;
      }
      seconds = static_cast<int>(v);
    }
    store::driver_option("RECOVER=" + std::to_string(seconds * 10));
    set_recovery_seconds(seconds);
  }
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::cerr << "vitalogue: the full-screen program needs a terminal; standard input and\n"
                 "output must not be redirected (see 'vitalogue --help' for the db commands)\n";
    return 1;
  }
  const auto help_dirs = help_directories(argv0);
  try {
    screen::term::TerminalBackend terminal({.mouse = options.mouse});
    screen::Console console(terminal);
    console.set_today([] { return rt::today(); });
    screen::install_program_windows();
    register_menu_choices();
    initialize_modules();
    // Before any screen reads a file: a change a stopped program left
    // unfinished is undone (one that another program is making is left to
    // it, and the files' OPEN says so).
    recover_unfinished_transaction();
    main_procedure(help_dirs);
  } catch (const std::exception& e) {
    // The terminal has been given back by now.
    std::cerr << "vitalogue: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace vtl::app
