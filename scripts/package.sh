#!/usr/bin/env bash
# Builds the Debian package: a release build installed under /usr, packed by
# CPack; prints the path of the .deb.
set -euo pipefail
src="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$src/scripts/deps.sh" >&2
build="$src/build/package"
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DVTL_BUILD_TESTS=OFF >&2
cmake --build "$build" >&2
(cd "$build" && cpack -G DEB >&2)
ls "$build"/vitalogue_*.deb
