// The `report` and `card` commands on the command line.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <string>

namespace vtl::reportcli {

// Adds the commands; `data_dir` gives the data folder when one runs (empty:
// the current directory).
void add_commands(CLI::App& app, std::function<std::string()> data_dir);
int exit_status();

}  // namespace vtl::reportcli
