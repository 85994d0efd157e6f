// The interactive program: start-up, the main menu, the end.
#pragma once

namespace vtl::app {

// Runs the start-up order and the main menu; returns the exit code.
int run_program(const char* argv0);

}  // namespace vtl::app
