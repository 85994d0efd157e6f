#!/usr/bin/env bash
# Installs the Debian packages the build needs (when run as root), or names
# the missing ones and stops (otherwise).
set -euo pipefail
pkgs=(cmake ninja-build g++ pkg-config libncurses-dev libgtest-dev libgmock-dev
      libcli11-dev nlohmann-json3-dev libcups2-dev tmux
      cups)  # the print scheduler the printing tests start on private folders
# The benchmarks run their own timing harness against SQLite (bench/README.md).
if [[ "${1:-}" == "--bench" ]]; then pkgs+=(libsqlite3-dev sqlite3); fi
# Backups: archives, sums and sealing; PDF output, and reading it back in
# the tests.
pkgs+=(libarchive-dev libsodium-dev libhpdf-dev poppler-utils fonts-dejavu-core)
# The Debian package and its install check: dpkg-shlibdeps and file for
# CPack's dependency list, man-db for `man -w`, lintian for the package's
# check.
pkgs+=(dpkg-dev file man-db lintian)
# The FHIR export's tests run an independent validator from the npm
# registry (scripts/fhir_validator.sh); Debian's npm brings node with it.
command -v npm >/dev/null || pkgs+=(npm)
# The calendar tests read the iCalendar files back with another parser.
pkgs+=(python3-icalendar)
if [[ "${1:-}" == "--fuzz" ]]; then pkgs+=(clang libclang-rt-14-dev); fi
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0
if [[ $(id -u) -eq 0 ]]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "Missing packages: ${missing[*]}" >&2
  echo "Install them with:  sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
