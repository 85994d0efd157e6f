#!/usr/bin/env bash
# Builds the fuzz preset and runs the data store's fuzz target for about the
# given number of seconds (default 60) on the committed seed corpus. Fails
# when the target crashes, reads out of bounds, leaks, hangs for more than
# 10 s on one input, or finds a walk going round in circles; the input that
# did it is left in build/fuzz/artifacts/.
#
#   bash fuzz/run.sh [SECONDS]
set -euo pipefail
src="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
bash "$src/scripts/deps.sh" --fuzz
cd "$src"
cmake --preset fuzz >/dev/null
cmake --build build/fuzz --target vtl_store_fuzz
artifacts="$src/build/fuzz/artifacts"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$artifacts"
# New inputs go to the scratch folder first named; the committed seeds are
# only read.
build/fuzz/fuzz/vtl_store_fuzz -max_total_time="$seconds" -timeout=10 -max_len=32768 \
  -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/" \
  "$work" "$src/fuzz/corpus"
echo "fuzz: no crash in ${seconds} s"
