// Giving the terminal back however the program ends: on a normal end the
// backend does it; on SIGTERM, SIGHUP, SIGINT, SIGQUIT and on a crash
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) a handler puts back the
// terminal modes saved before the take-over and writes the terminal's reset
// sequences, then lets the signal end the program as it would have.
//
// Only async-signal-safe calls run in the handler (tcsetattr, write), on
// state prepared beforehand.
#pragma once

#include <string>

namespace vtl::screen::term {

// Saves the modes of the terminal on `fd`, before the take-over changes them.
void save_terminal_modes(int fd);
// Keeps the sequences that undo the take-over and installs the handlers
// (once); from now on a signal gives the terminal back.
void arm_terminal_restore(std::string reset_sequences);
// The terminal has been given back: the handlers have nothing to do.
void disarm_terminal_restore();
// Puts the saved modes back and writes the sequences, when armed.
void restore_terminal_now();

}  // namespace vtl::screen::term
