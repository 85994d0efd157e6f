#!/usr/bin/env bash
# Builds the program (release) and starts it on the data files of the
# current directory. Arguments are passed on to the program.
set -euo pipefail
src="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$src/scripts/deps.sh"
cmake --preset release -S "$src" >/dev/null
cmake --build "$src/build/release" --target vitalogue >/dev/null
exec "$src/build/release/vitalogue" "$@"
