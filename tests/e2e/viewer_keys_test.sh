#!/usr/bin/env bash
# The report viewer on a terminal of 40 rows: the list takes them all, the
# status line tells the highlighted line's place, End and Home go to the
# last and the first line, and the mouse wheel scrolls.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

GOLDEN="$(cd "$(dirname "${BASH_SOURCE[0]}")/../reports/golden" && pwd)"
"$VTL_PROGRAM" db load "$E2E_DIR" MEDHISTORY <"$GOLDEN/history.jsonl" >/dev/null || e2e_fail "db load"
E2E_ROWS=40

wheel() {  # BUTTON (64 up, 65 down) ROW COL, as the terminal reports it
  # shellcheck disable=SC2046
  _e2e_tmux send-keys -t "$E2E_SESSION" -H $(_e2e_mouse_report "$1" "$2" "$3")
}
status_shows() {  # TEXT: the status line (row 38) shows it
  local deadline=$((SECONDS + E2E_TIMEOUT))
  until e2e_screen; [[ "${E2E_TEXT[38]}" == *"$1"* ]]; do
    ((SECONDS < deadline)) || e2e_fail "status line: expected \"$1\", got \"${E2E_TEXT[38]}\""
    sleep 0.1
  done
}

e2e_start VTL_TODAY=1997-01-02
e2e_wait_for "VITALOGUE HEALTH FILES Version 1.1"
e2e_type r
e2e_wait_for "MEDICAL HISTORY REPORTS MENU"
e2e_type a
e2e_wait_for "Enter█search█dates█for█report"
e2e_type "1/1/90"; e2e_keys Tab; e2e_type "12/31/99"; e2e_keys Tab F10
e2e_wait_for "Select Report Destination"
e2e_keys Tab; e2e_type "all.txt"; e2e_keys Enter F10
e2e_wait_for "Viewing: all.txt"
lines=$(wc -l <"$E2E_DIR/all.txt")
((lines > 40)) || e2e_fail "the report has only $lines lines"
last="$(tail -n 1 "$E2E_DIR/all.txt" | tr -d '\r')"
e2e_expect_text 1 24 "VITALOGUE HEALTH FILES ***"
e2e_expect_text 40 3 "F-1 for Help"
status_shows "line 1 of $lines "
e2e_keys End
status_shows "line $lines of $lines "
[[ "${E2E_TEXT[37]}" == "$(printf '%-80s' "$last")" ]] || e2e_fail "End: the last line is not at the bottom"
e2e_keys Home
status_shows "line 1 of $lines "
e2e_expect_text 1 24 "VITALOGUE HEALTH FILES ***"
wheel 65 10 10
status_shows "line 4 of $lines "
wheel 64 10 10
status_shows "line 1 of $lines "
e2e_keys Escape
e2e_wait_for "MEDICAL HISTORY REPORTS MENU"
e2e_keys Escape
e2e_wait_gone "MEDICAL HISTORY REPORTS MENU"
e2e_keys Escape
e2e_expect_exit 0
e2e_pass
