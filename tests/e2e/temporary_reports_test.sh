#!/usr/bin/env bash
# Temporary screen reports hold medical data: none is left in VTLTMP when
# the program is ended by SIGTERM, SIGHUP or SIGINT while the viewer shows
# one, and F10 on the destination screen of the next report makes a new
# screen report rather than writing to the removed name as a plain file.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

TMP="$E2E_ROOT/tmp"
mkdir -p "$TMP"
printf '%s\n' '{"MHF:PERSONID":"00001","MHF:MEDCATEGORY":"Dental","MHF:DATE":"1994-05-01","MHF:WHAT":"Check-up","MHF:COST":"12.50"}' |
  "$VTL_PROGRAM" db load "$E2E_DIR" MEDHISTORY >/dev/null

no_temporary_left() {  # WHEN
  [[ -z "$(ls -A "$TMP")" ]] || e2e_fail "$1: left in VTLTMP: $(ls -A "$TMP")"
  [[ -z "$(cd "$E2E_DIR" && ls -A | grep -v -E '^MED')" ]] || e2e_fail "$1: left in the data folder: $(ls -A "$E2E_DIR")"
}
screen_report() {
  e2e_type a
  e2e_wait_for "Enter█search█dates█for█report"
  e2e_type "1/1/94"; e2e_keys Tab; e2e_type "12/31/94"; e2e_keys Tab F10
  e2e_wait_for "Select Report Destination"
  e2e_type S; e2e_keys Enter F10
  e2e_wait_for "Viewing: $TMP/RPT00001.\$\$\$"
  [[ -f "$TMP/RPT00001.\$\$\$" ]] || e2e_fail "the temporary report file is missing"
}
program_pid() {
  local shell
  shell="$(_e2e_tmux list-panes -t "$E2E_SESSION" -F '#{pane_pid}')"
  pgrep -P "$shell" | head -1
}

for sig in TERM HUP INT; do
  e2e_start VTL_TODAY=1997-01-02 VTLTMP="$TMP"
  e2e_wait_for "VITALOGUE HEALTH FILES Version 1.1"
  e2e_type r
  e2e_wait_for "MEDICAL HISTORY REPORTS MENU"
  screen_report
  pid="$(program_pid)"
  [[ -n "$pid" ]] || e2e_fail "no program to signal"
  kill -s "$sig" "$pid"
  deadline=$((SECONDS + E2E_TIMEOUT))
  until [[ -s "$E2E_EXIT_FILE" ]]; do
    ((SECONDS < deadline)) || e2e_fail "SIG$sig did not end the program"
    sleep 0.1
  done
  no_temporary_left "SIG$sig"
done

# The next report after a screen report, with F10 straight away.
e2e_start VTL_TODAY=1997-01-02 VTLTMP="$TMP"
e2e_wait_for "VITALOGUE HEALTH FILES Version 1.1"
e2e_type r
e2e_wait_for "MEDICAL HISTORY REPORTS MENU"
screen_report
e2e_keys Escape
e2e_wait_for "MEDICAL HISTORY REPORTS MENU"
no_temporary_left "after the viewer"
e2e_type a
e2e_wait_for "Enter█search█dates█for█report"
e2e_keys F10
e2e_wait_for "Select Report Destination"
e2e_keys F10
e2e_wait_for "Viewing: $TMP/RPT00001.\$\$\$"
e2e_keys Escape
e2e_wait_for "MEDICAL HISTORY REPORTS MENU"
no_temporary_left "after F10 on the next report"
e2e_keys Escape
e2e_wait_gone "MEDICAL HISTORY REPORTS MENU"
e2e_keys Escape
e2e_expect_exit 0
e2e_pass
