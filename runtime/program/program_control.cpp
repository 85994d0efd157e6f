#include "runtime/program/program_control.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace vtl::rt {
namespace {

StopHandler& stop_handler() {
  static StopHandler h;
  return h;
}

FatalHandler& fatal_handler() {
  static FatalHandler h;
  return h;
}

EndHandler& end_handler() {
  static EndHandler h;
  return h;
}

std::vector<std::function<void()>>& end_hooks() {
  static std::vector<std::function<void()>> hooks;
  return hooks;
}

// Runs the end hooks, newest first, each once even if one of them ends the
// program again.
void run_end_hooks() {
  auto& hooks = end_hooks();
  while (!hooks.empty()) {
    std::function<void()> fn = std::move(hooks.back());
    hooks.pop_back();
    if (fn) fn();
  }
}

[[noreturn]] void leave(int exit_code) {
  if (EndHandler& h = end_handler()) h(exit_code);
  run_end_hooks();
  std::fflush(nullptr);
  std::exit(exit_code);
}

}  // namespace

void stop_program(std::string_view text, int exit_code) {
  if (StopHandler& h = stop_handler()) {
    h(text, exit_code);
    leave(exit_code);
  }
  // Without a window to show it in, the text goes to standard error once the
  // screen has been given back.
  run_end_hooks();
  std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
  leave(exit_code);
}

void fatal_error(int code, std::string_view message) {
  constexpr int kFatalExitCode = 1;
  if (FatalHandler& h = fatal_handler()) {
    h(code, message);
    leave(kFatalExitCode);
  }
  run_end_hooks();
  std::fprintf(stderr, "Error: %d - %.*s\n", code, static_cast<int>(message.size()), message.data());
  leave(kFatalExitCode);
}

void end_program(int exit_code) { leave(exit_code); }

StopHandler set_stop_handler(StopHandler h) { return std::exchange(stop_handler(), std::move(h)); }

FatalHandler set_fatal_handler(FatalHandler h) { return std::exchange(fatal_handler(), std::move(h)); }

EndHandler set_end_handler(EndHandler h) { return std::exchange(end_handler(), std::move(h)); }

void at_program_end(std::function<void()> fn) { end_hooks().push_back(std::move(fn)); }

}  // namespace vtl::rt
