#include "app/dbtool/dbtool.h"

namespace vtl::dbtool {

namespace {
int g_status = 0;
}

void add_commands(CLI::App& app) {
  auto* db = app.add_subcommand("db", "Data tool: verify, dump, load, rebuild, stat");
  db->require_subcommand(1);
  db->add_subcommand("verify", "Check every data, key and memo file in DIR")->callback([] { g_status = 2; });
}

int exit_status() { return g_status; }

}  // namespace vtl::dbtool
