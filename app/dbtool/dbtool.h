// The data tool: `vitalogue db verify|dump|load|rebuild|stat ...`.
#pragma once

#include <CLI/CLI.hpp>

namespace vtl::dbtool {

// Adds the `db` command and its subcommands to the command line.
void add_commands(CLI::App& app);
// The exit status of the subcommand that ran.
int exit_status();

}  // namespace vtl::dbtool
