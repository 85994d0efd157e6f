#!/usr/bin/env bash
# The printing, archive, crypto and PDF libraries are loaded when a run first needs
# them, never at start: the full-screen program at its main menu and the
# data tool's other commands run without them, while a PDF report and a
# backup load theirs.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

lazy='libcups\.so|libarchive\.so|libhpdf|libsodium'
program="$(readlink -f "$VTL_PROGRAM")"

# The libraries one run of the program loaded, as the dynamic loader
# reports them (LD_DEBUG=files names each file it maps, at start and later).
loaded_by() {
  rm -rf "$E2E_ROOT/ld" && mkdir "$E2E_ROOT/ld"
  (cd "$E2E_DIR" && LD_DEBUG=files LD_DEBUG_OUTPUT="$E2E_ROOT/ld/trace" "$VTL_PROGRAM" "$@") \
    >"$E2E_ROOT/out" 2>"$E2E_ROOT/err" </dev/null || e2e_fail "$*: $(cat "$E2E_ROOT/err")"
  cat "$E2E_ROOT"/ld/trace.* | sed -n 's/.*file=\([^ ]*\) .*/\1/p' | sort -u
}

"$VTL_PROGRAM" db load "$E2E_DIR" MEDHISTORY <"$(dirname "${BASH_SOURCE[0]}")/../reports/golden/history.jsonl" >/dev/null
for args in "--version" "db verify ." "db dump . MEDHISTORY" "db stat ." "report all"; do
  # shellcheck disable=SC2086
  libs="$(loaded_by $args)"
  grep -q "libstdc++" <<<"$libs" || e2e_fail "'$args': the loader's report names no library: $libs"
  ! grep -E "$lazy" <<<"$libs" || e2e_fail "'$args' loads a library it does not use"
done
grep -q "libhpdf-2.3.0.so" <<<"$(loaded_by report all --format pdf -o r.pdf)" || e2e_fail "no PDF library for a PDF"
[[ -s "$E2E_DIR/r.pdf" ]] || e2e_fail "no PDF written"
libs="$(loaded_by db backup . "$E2E_ROOT/b.tgz")"
grep -q "libarchive.so.13" <<<"$libs" || e2e_fail "no archive library for a backup: $libs"
grep -q "libsodium.so.23" <<<"$libs" || e2e_fail "no crypto library for a backup's sums: $libs"
! grep -q "libcups" <<<"$libs" || e2e_fail "a backup loads the printing library"

# The full-screen program, found by its executable and folder.
e2e_start VTL_TODAY=1994-05-01
e2e_wait_for "VITALOGUE HEALTH FILES Version 1.1"
pid=""
for p in /proc/[0-9]*; do
  [[ "$(readlink "$p/exe" 2>/dev/null)" == "$program" && "$(readlink "$p/cwd" 2>/dev/null)" == "$E2E_DIR" ]] &&
    pid="${p#/proc/}"
done
[[ -n "$pid" ]] || e2e_fail "the running program was not found"
grep -q "libncursesw" "/proc/$pid/maps" || e2e_fail "the maps of $pid name no library"
! grep -E "$lazy" "/proc/$pid/maps" || e2e_fail "the program maps a library at its main menu"
e2e_keys Escape
e2e_expect_exit 0
e2e_pass
