// The commands `export fhir`, `import fhir` and `due` on the command line.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <string>

namespace vtl::health {

// Adds the commands; `data_dir` gives the data folder when one runs (empty:
// the current directory).
void add_commands(CLI::App& app, std::function<std::string()> data_dir);
// True when one of them ran; its exit status.
bool ran();
int exit_status();

}  // namespace vtl::health
