#!/usr/bin/env bash
# Builds everything (debug, or the preset given as $1) and runs every test,
# the end-to-end terminal tests included.
set -euo pipefail
src="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
preset="${1:-debug}"
bash "$src/scripts/deps.sh"
cd "$src"
cmake --preset "$preset"
cmake --build --preset "$preset"
ctest --preset "$preset"
