#!/usr/bin/env bash
# A history load killed half-way, while its records are being written and
# before its keys are built: verify names the keys left behind the data file,
# the repair rebuilds them, and then every record that reached the disk is
# there, in input order, with a key entry each.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

rows=20000
awk -v n="$rows" 'BEGIN {
  printf "MHF:PERSONID,MHF:MEDCATEGORY,MHF:DATE,MHF:WHAT,MHF:COST,MHF:NOTES\r\n"
  for (i = 1; i <= n; ++i)
    printf "%05d,Category %d,%04d-%02d-%02d,visit %d,%d.%02d,note %d\r\n",
      i % 97, i % 13, 1990 + i % 30, 1 + i % 12, 1 + i % 28, i, i, i % 100, i
}' >"$E2E_ROOT/rows.csv"

# The rows come through a pipe that is held open after them: the load writes
# them and then waits for more, its keys not yet built. It is stopped once
# the data file has grown past a few megabytes of records, then killed.
mkfifo "$E2E_ROOT/pipe"
"$VTL_PROGRAM" db load "$E2E_DIR" MEDHISTORY --format csv <"$E2E_ROOT/pipe" >"$E2E_ROOT/out" 2>"$E2E_ROOT/err" &
load=$(e2e_job)
exec 3<>"$E2E_ROOT/pipe"  # read-write: the load sees no end of its input
cat "$E2E_ROOT/rows.csv" >&3 &
writer=$(e2e_job)
deadline=$((SECONDS + E2E_TIMEOUT))
until (($(stat -c %s "$E2E_DIR/MEDHISTO.DAT" 2>/dev/null || echo 0) > 3000000)); do
  e2e_running "$load" || { kill "$writer" 2>/dev/null; e2e_fail "the load ended early: $(cat "$E2E_ROOT/out" "$E2E_ROOT/err")"; }
  ((SECONDS < deadline)) || { kill "$load" "$writer" 2>/dev/null; e2e_fail "the load wrote no records"; }
  sleep 0.05
done
kill -STOP "$load"
kill -KILL "$load"
wait "$load" 2>/dev/null || true
kill "$writer" 2>/dev/null || true
wait "$writer" 2>/dev/null || true
exec 3>&-
[[ -e "$E2E_DIR/MEDHISTO.K\$\$" ]] || e2e_fail "no stale-keys marker beside the data file: $(ls "$E2E_DIR")"

# The files are noticed: verify names the marker and the repair or rebuild
# to run (a repair too where slots past the header's count were written),
# and dump refuses instead of showing what the keys hold.
status=0
"$VTL_PROGRAM" db verify "$E2E_DIR" >"$E2E_ROOT/out" 2>"$E2E_ROOT/err" || status=$?
((status == 1)) || e2e_fail "verify exit $status: $(cat "$E2E_ROOT/out" "$E2E_ROOT/err")"
grep -qF 'MEDHISTO.K$$: the key files may be behind the data file' "$E2E_ROOT/out" ||
  e2e_fail "verify did not name the marker: $(cat "$E2E_ROOT/out")"
grep -qE "run \`vitalogue db re(build|pair) $E2E_DIR MEDHISTORY\`" "$E2E_ROOT/out" ||
  e2e_fail "verify did not name the rebuild: $(cat "$E2E_ROOT/out")"
status=0
"$VTL_PROGRAM" db dump "$E2E_DIR" MEDHISTORY --key MHF:DATEORDER >/dev/null 2>"$E2E_ROOT/err" || status=$?
((status == 2)) || e2e_fail "dump of stale keys: exit $status"
grep -qF "46 Key File Must Be Rebuilt" "$E2E_ROOT/err" || e2e_fail "dump: $(cat "$E2E_ROOT/err")"

# The repair makes them sound: the marker goes, verify is clean.
"$VTL_PROGRAM" db repair "$E2E_DIR" MEDHISTORY >"$E2E_ROOT/out" 2>"$E2E_ROOT/err" ||
  e2e_fail "repair: $(cat "$E2E_ROOT/out" "$E2E_ROOT/err")"
[[ ! -e "$E2E_DIR/MEDHISTO.K\$\$" ]] || e2e_fail "the marker is still there after the repair"
"$VTL_PROGRAM" db verify "$E2E_DIR" >"$E2E_ROOT/out" 2>"$E2E_ROOT/err" ||
  e2e_fail "verify after the repair: $(cat "$E2E_ROOT/out" "$E2E_ROOT/err")"

# The records kept are the first rows of the input, each in every key.
"$VTL_PROGRAM" db dump "$E2E_DIR" MEDHISTORY --format csv >"$E2E_ROOT/dump.csv"
kept=$(($(wc -l <"$E2E_ROOT/dump.csv") - 1))
((kept > 0 && kept <= rows)) || e2e_fail "$kept records kept of $rows"
head -n $((kept + 1)) "$E2E_ROOT/rows.csv" | cmp -s - "$E2E_ROOT/dump.csv" ||
  e2e_fail "the kept records are not the first $kept rows"
for key in MHF:PERSIDORDER MHF:DATEORDER MHF:CATEGORYORDER; do
  n=$("$VTL_PROGRAM" db dump "$E2E_DIR" MEDHISTORY --key "$key" | wc -l)
  ((n == kept)) || e2e_fail "$key holds $n entries for $kept records"
done
e2e_pass
