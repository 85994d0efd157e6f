#!/usr/bin/env bash
# Builds the benchmarks (release) and runs them; arguments go to vtl_bench
# (see bench/README.md), e.g.  bash bench/run.sh --sizes 10000 --memory ""
set -euo pipefail
src="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$src/scripts/deps.sh" --bench
cd "$src"
cmake --preset bench >/dev/null
cmake --build build/bench -j4 --target vtl_bench vtl_page_bench vtl_sync_floor vitalogue
exec build/bench/vtl_bench "$@"
