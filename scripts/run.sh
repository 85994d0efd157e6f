#!/usr/bin/env bash
# Builds the program (release) and starts it on the data files of the
# current directory. Arguments are passed on to the program.
set -euo pipefail
src="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$src/scripts/deps.sh"
cmake --preset release -S "$src" >/dev/null
# The build's progress on standard error ([12/180] and each file's name on
# a terminal, one line a step otherwise): the first build takes a while.
[[ -x "$src/build/release/vitalogue" ]] || echo "Building vitalogue (about a minute the first time) ..." >&2
cmake --build "$src/build/release" --target vitalogue >&2
exec "$src/build/release/vitalogue" "$@"
