#!/usr/bin/env bash
# A restore killed before its folder is put in place of the data folder:
# the data folder is untouched, verify names the folder left beside it, and
# the next restore removes that folder (it is marked as unfinished) before
# it restores; a folder of the same name without the mark is named and kept.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

categories() { "$VTL_PROGRAM" db dump "$E2E_DIR" MEDCATEGORY | sed -n 's/.*"MCF:MEDCAT":"\([^"]*\)".*/\1/p' | tr '\n' ' '; }
leftovers() { (cd "$E2E_ROOT" && compgen -G ".data.restore-*" || true) | tr '\n' ' '; }

"$VTL_PROGRAM" db load "$E2E_DIR" MEDCATEGORY >/dev/null <<'ROWS'
{"MCF:MEDCAT":"Flu"}
{"MCF:MEDCAT":"Dental"}
ROWS
"$VTL_PROGRAM" db backup "$E2E_DIR" "$E2E_ROOT/b.tgz" >/dev/null
"$VTL_PROGRAM" db load "$E2E_DIR" MEDCATEGORY >/dev/null <<<'{"MCF:MEDCAT":"Eye"}'
before="$(cksum "$E2E_DIR"/*)"

# The archive comes through a pipe that is held open and given nothing: the
# restore makes its folder and then waits for the archive's first bytes.
# It is stopped the moment its folder is marked, then killed.
mkfifo "$E2E_ROOT/pipe"
"$VTL_PROGRAM" db restore "$E2E_ROOT/pipe" "$E2E_DIR" >/dev/null 2>"$E2E_ROOT/err" &
restore=$(e2e_job)
exec 3<>"$E2E_ROOT/pipe"  # read-write: never blocks, and the restore sees no end
deadline=$((SECONDS + E2E_TIMEOUT))
until compgen -G "$E2E_ROOT/.data.restore-*/.restore-unfinished" >/dev/null; do
  e2e_running "$restore" || e2e_fail "the restore ended early: $(cat "$E2E_ROOT/err")"
  ((SECONDS < deadline)) || e2e_fail "the restore made no marked folder"
  sleep 0.05
done
kill -STOP "$restore"
kill -KILL "$restore"
wait "$restore" 2>/dev/null || true
exec 3>&-

stopped="$(leftovers)"
stopped="${stopped% }"
[[ "$stopped" == .data.restore-?????? ]] || e2e_fail "left beside the folder: '$stopped'"
[[ "$(cksum "$E2E_DIR"/*)" == "$before" ]] || e2e_fail "the killed restore changed the data folder"

# verify names it, and the files are still sound.
"$VTL_PROGRAM" db verify "$E2E_DIR" >"$E2E_ROOT/out" 2>"$E2E_ROOT/err" || e2e_fail "verify: $(cat "$E2E_ROOT/out" "$E2E_ROOT/err")"
grep -qF "$E2E_ROOT/$stopped was left by a restore into $E2E_DIR that was stopped before it finished" "$E2E_ROOT/err" ||
  e2e_fail "verify did not name the folder: $(cat "$E2E_ROOT/err")"

# A folder of the name without the mark, as a stop just after the exchange
# leaves the old files: named and kept. The marked one is removed.
mkdir "$E2E_ROOT/.data.restore-Old123"
echo "old files" >"$E2E_ROOT/.data.restore-Old123/MEDCATEG.DAT"
"$VTL_PROGRAM" db restore "$E2E_ROOT/b.tgz" "$E2E_DIR" >"$E2E_ROOT/out" 2>"$E2E_ROOT/err" ||
  e2e_fail "restore after the kill: $(cat "$E2E_ROOT/err")"
grep -qF "note: removed $E2E_ROOT/$stopped, left by a restore into $E2E_DIR that was stopped before it finished" "$E2E_ROOT/err" ||
  e2e_fail "the restore did not say it removed the folder: $(cat "$E2E_ROOT/err")"
grep -qF "$E2E_ROOT/.data.restore-Old123 was left by a restore into $E2E_DIR that was stopped; it may hold the files" "$E2E_ROOT/err" ||
  e2e_fail "the restore did not name the unmarked folder: $(cat "$E2E_ROOT/err")"
[[ "$(leftovers)" == ".data.restore-Old123 " ]] || e2e_fail "left after the restore: '$(leftovers)'"
[[ "$(cat "$E2E_ROOT/.data.restore-Old123/MEDCATEG.DAT")" == "old files" ]] || e2e_fail "the unmarked folder was changed"
[[ "$(categories)" == "Flu Dental " ]] || e2e_fail "restored: $(categories)"
e2e_pass
