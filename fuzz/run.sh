#!/usr/bin/env bash
# Builds the fuzz preset and runs the fuzz targets for about the given number
# of seconds in all (default 60), each on the in-memory file system or in
# memory alone, on its committed seeds:
#
#   target             share  seeds                  what it gets
#   vtl_store_fuzz     1/3    fuzz/corpus            data, key and memo files
#   vtl_dbtool_fuzz    1/5    fuzz/corpus-dbtool     the data tool's load input
#   vtl_recovery_fuzz  1/5    fuzz/corpus-recovery   a .TR$ and .LOGs beside sound files
#   vtl_restore_fuzz   1/6    fuzz/corpus-restore    a backup archive
#   vtl_printer_controls_fuzz  the rest  fuzz/corpus-printer  a PRINTER.CTL
#
# Fails when a target crashes, reads out of bounds, leaks, hangs for more
# than 10 s on one input, finds a walk going round in circles, or (the tool)
# finds a dump that does not load back the same; the input that did it is
# left in build/fuzz/artifacts/. The seeds of the store, the recovery and
# the restore are made by vtl_make_corpus (fuzz/make_corpus.cpp).
#
#   bash fuzz/run.sh [SECONDS]
set -euo pipefail
src="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
bash "$src/scripts/deps.sh" --fuzz
cd "$src"
cmake --preset fuzz >/dev/null
targets=(store:corpus:32768:20 dbtool:corpus-dbtool:262144:12 recovery:corpus-recovery:65536:12
         restore:corpus-restore:65536:10 printer_controls:corpus-printer:4096:6)
cmake --build build/fuzz --target $(for t in "${targets[@]}"; do echo "vtl_${t%%:*}_fuzz"; done)
artifacts="$src/build/fuzz/artifacts"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$artifacts"
left=$seconds
for i in "${!targets[@]}"; do
  IFS=: read -r name corpus max_len share <<<"${targets[$i]}"
  # Each its share of sixty; the last one what is left.
  if (( i == ${#targets[@]} - 1 )); then time=$left; else time=$(( seconds * share / 60 )); fi
  (( time < 1 )) && time=1
  left=$(( left - time ))
  mkdir -p "$work/$name"
  # New inputs go to the scratch folder first named; the committed seeds are
  # only read.
  "build/fuzz/fuzz/vtl_${name}_fuzz" -max_total_time="$time" -timeout=10 -max_len="$max_len" \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/" \
    "$work/$name" "$src/fuzz/$corpus"
done
echo "fuzz: no crash in ${seconds} s"
