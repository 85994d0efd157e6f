#!/usr/bin/env bash
# Two stations with --shared and a category used by many entries. While
# the first renames it (a transaction under LOCK), the second's delete of
# another category waits in a box with the time waited, then goes on once
# the rename is committed. Then the first is killed inside a second rename,
# holding the locks: the second's delete waits for the recovery time, the
# rename is rolled back, and the delete goes on. The record it held stays
# held until a repair; then the files verify clean and history and
# categories agree.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

ENTRIES=20000
"$VTL_PROGRAM" db load "$E2E_DIR" MEDCATEGORY >/dev/null <<'ROWS' || e2e_fail "db load"
{"MCF:MEDCAT":"Dental"}
{"MCF:MEDCAT":"Eye"}
{"MCF:MEDCAT":"Flu"}
{"MCF:MEDCAT":"Skin"}
ROWS
"$VTL_PROGRAM" db load "$E2E_DIR" MEDPERSON >/dev/null <<'ROWS' || e2e_fail "db load"
{"MPF:LASTNAME":"ADAMS","MPF:FIRSTNAME":"ANN","MPF:PERSONID":"00001","MPF:DOB":"1984-05-01"}
{"MPF:LASTNAME":"BROWN","MPF:FIRSTNAME":"BOB","MPF:PERSONID":"00002","MPF:DOB":"1960-03-15"}
ROWS
for ((i = 0; i < ENTRIES; i++)); do
  printf '{"MHF:PERSONID":"%05d","MHF:MEDCATEGORY":"Eye","MHF:DATE":"19%02d-%02d-%02d","MHF:WHAT":"e%d"}\n' \
    $((i % 2 + 1)) $((50 + i % 40)) $((i % 12 + 1)) $((i % 28 + 1)) "$i"
done | "$VTL_PROGRAM" db load "$E2E_DIR" MEDHISTORY >/dev/null || e2e_fail "db load"

retype() {  # OLD_LENGTH NEW_TEXT
  e2e_keys Home
  local i
  for ((i = 0; i < $1; i++)); do e2e_keys DC; done
  e2e_type "$2"
}
history_categories() {
  "$VTL_PROGRAM" db dump "$E2E_DIR" MEDHISTORY | sed -n 's/.*"MHF:MEDCATEGORY":"\([^"]*\)".*/\1/p' | sort | uniq -c |
    awk '{print $2 "=" $1}' | tr '\n' ' '
}
categories() {
  "$VTL_PROGRAM" db dump "$E2E_DIR" MEDCATEGORY | sed -n 's/.*"MCF:MEDCAT":"\([^"]*\)".*/\1/p' | sort | tr '\n' ' '
}
# Opens the delete form of the category at list line $1 (from the top).
open_delete() {
  e2e_keys C-PageUp
  local i
  for ((i = 1; i < $1; i++)); do e2e_keys Down; done
  e2e_keys DC
  e2e_wait_for "Delete THIS record"
}

e2e_session first
e2e_start VTL_TODAY=1994-05-01 VTLRECOVER=3 -- --shared
e2e_wait_for "VITALOGUE HEALTH FILES Version 1.1"
e2e_session second
e2e_start VTL_TODAY=1994-05-01 VTLRECOVER=3 -- --shared
e2e_wait_for "VITALOGUE HEALTH FILES Version 1.1"
e2e_type c
e2e_wait_for " Skin"
open_delete 3  # Flu

# The first renames Eye; while it runs, the second's delete waits.
e2e_session first
e2e_type c
e2e_wait_for " Eye"
e2e_keys C-PageUp Down Enter
e2e_wait_for "View / Edit record"
retype 3 "Sight"
e2e_keys F10
deadline=$((SECONDS + E2E_TIMEOUT))
until [[ -e "$E2E_DIR/MEDHISTO.LOG" ]]; do ((SECONDS < deadline)) || e2e_fail "the rename did not start"; done
e2e_session second
e2e_keys F10
e2e_wait_for "Waiting for another station"
e2e_wait_for "Press Esc to give up"
e2e_wait_gone "Waiting for another station"
e2e_wait_gone "Medical History Category Form"
e2e_session first
e2e_wait_gone "Medical History Category Form"
e2e_wait_for " Sight"
e2e_session second
e2e_keys Escape
e2e_wait_for "VITALOGUE HEALTH FILES Version 1.1"
e2e_type c
e2e_wait_for " Sight"
e2e_find " Flu " >/dev/null && e2e_fail "Flu was not deleted"

# The first is killed inside a second rename, holding the locks.
e2e_session second
open_delete 3  # Skin
e2e_session first
e2e_keys C-PageUp Down Enter
e2e_wait_for "View / Edit record"
retype 5 "Eyes"
shell_pid="$(_e2e_tmux display -p -t "$E2E_SESSION" '#{pane_pid}')"
program_pid="$(pgrep -P "$shell_pid" | head -1)"
[[ -n "$program_pid" ]] || e2e_fail "program not found"
e2e_keys F10
deadline=$((SECONDS + E2E_TIMEOUT))
until (($(stat -c %s "$E2E_DIR/MEDHISTO.LOG" 2>/dev/null || echo 0) > 65536)); do
  ((SECONDS < deadline)) || e2e_fail "no log appeared"
done
kill -STOP "$program_pid"
kill -9 "$program_pid"
deadline=$((SECONDS + E2E_TIMEOUT))
until [[ -s "$E2E_EXIT_FILE" ]]; do ((SECONDS < deadline)) || e2e_fail "the first did not end"; sleep 0.1; done
[[ -e "$E2E_DIR/VITALOGU.TR\$" ]] || e2e_fail "killed after the rename"

# The second waits for the recovery time, then deletes.
e2e_session second
e2e_keys F10
e2e_wait_for "Waiting for another station"
e2e_wait_gone "Medical History Category Form"
e2e_wait_gone "Waiting for another station"
e2e_find "cannot be deleted" >/dev/null && e2e_fail "the delete gave up"
# The record the killed station held stays held: a held bit names no
# station and no time, so it is never taken from a station that may still
# be at work; the box says so, and a repair without stations clears it.
e2e_keys Escape
e2e_wait_for "VITALOGUE HEALTH FILES Version 1.1"
e2e_type c
e2e_wait_for " Sight"
e2e_keys C-PageUp Down Enter
e2e_wait_for "This record is being changed"
e2e_keys Escape
e2e_wait_gone "This record is being changed"
e2e_keys Escape
e2e_wait_for "VITALOGUE HEALTH FILES Version 1.1"
e2e_keys Escape
e2e_expect_exit 0

e2e_expect_no_file "MEDHISTO.LOG"
e2e_expect_no_file 'VITALOGU.TR$'
"$VTL_PROGRAM" db verify "$E2E_DIR" >"$E2E_ROOT/verify.txt" 2>&1 && e2e_fail "verify missed the held bit left"
grep -q "MEDCATEG.DAT: record 2: held bit set" "$E2E_ROOT/verify.txt" || e2e_fail "verify: $(cat "$E2E_ROOT/verify.txt")"
grep -q "MEDHISTORY: no problems" "$E2E_ROOT/verify.txt" || e2e_fail "verify: $(cat "$E2E_ROOT/verify.txt")"
"$VTL_PROGRAM" db repair "$E2E_DIR" MEDCATEGORY >/dev/null 2>&1 || e2e_fail "db repair"
"$VTL_PROGRAM" db verify "$E2E_DIR" >/dev/null 2>&1 || e2e_fail "db verify: $("$VTL_PROGRAM" db verify "$E2E_DIR" 2>&1)"
[[ "$(history_categories)" == "Sight=$ENTRIES " ]] || e2e_fail "the killed rename was not rolled back: $(history_categories)"
[[ "$(categories)" == "Dental Sight " ]] || e2e_fail "categories at the end: $(categories)"
e2e_pass
