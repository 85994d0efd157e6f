// The data tool: `vitalogue db verify|dump|load|rebuild|stat ...`.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <string>

namespace vtl::dbtool {

// Adds the `db` command and its subcommands to the command line. DIR may
// be left out: `data_dir` then gives the folder (--data, else VTLDATA),
// and the current folder when it gives none.
void add_commands(CLI::App& app, std::function<std::string()> data_dir = {});
// The exit status of the subcommand that ran.
int exit_status();

}  // namespace vtl::dbtool
