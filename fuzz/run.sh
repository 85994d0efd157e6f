#!/usr/bin/env bash
# Builds the fuzz preset and runs both fuzz targets for about the given
# number of seconds in all (default 60): two thirds for the data store's
# target on fuzz/corpus, one third for the data tool's load and dump on
# fuzz/corpus-dbtool. Fails when a target crashes, reads out of bounds,
# leaks, hangs for more than 10 s on one input, finds a walk going round in
# circles, or (the tool) finds a dump that does not load back the same; the
# input that did it is left in build/fuzz/artifacts/.
#
#   bash fuzz/run.sh [SECONDS]
set -euo pipefail
src="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
store_seconds=$(( seconds * 2 / 3 ))
tool_seconds=$(( seconds - store_seconds ))
bash "$src/scripts/deps.sh" --fuzz
cd "$src"
cmake --preset fuzz >/dev/null
cmake --build build/fuzz --target vtl_store_fuzz vtl_dbtool_fuzz
artifacts="$src/build/fuzz/artifacts"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$artifacts" "$work/store" "$work/dbtool"
# New inputs go to the scratch folder first named; the committed seeds are
# only read.
build/fuzz/fuzz/vtl_store_fuzz -max_total_time="$store_seconds" -timeout=10 -max_len=32768 \
  -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/" \
  "$work/store" "$src/fuzz/corpus"
build/fuzz/fuzz/vtl_dbtool_fuzz -max_total_time="$tool_seconds" -timeout=10 -max_len=262144 \
  -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/" \
  "$work/dbtool" "$src/fuzz/corpus-dbtool"
echo "fuzz: no crash in ${seconds} s"
