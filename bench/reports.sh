#!/usr/bin/env bash
# Builds and runs the report benchmark (release): the expense reports and
# the viewer's load against SQLite; arguments go to vtl_report_bench, e.g.
#   bash bench/reports.sh --rows 100000
set -euo pipefail
src="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$src/scripts/deps.sh" --bench
cd "$src"
cmake --preset bench >/dev/null
cmake --build build/bench --target vtl_report_bench
exec build/bench/vtl_report_bench "$@"
