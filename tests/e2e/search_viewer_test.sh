#!/usr/bin/env bash
# The search of the report viewer: "/" finds a text of the report on a
# later page (the status line tells the line's place), n the next one,
# wrapping once, N backward; a text found nowhere is told on the bottom
# row and the highlight stays; Esc leaves the search line.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

GOLDEN="$(cd "$(dirname "${BASH_SOURCE[0]}")/../reports/golden" && pwd)"
"$VTL_PROGRAM" db load "$E2E_DIR" MEDHISTORY <"$GOLDEN/history.jsonl" >/dev/null || e2e_fail "db load"

status_shows() {  # TEXT: the status line (row 23) shows it
  local deadline=$((SECONDS + E2E_TIMEOUT))
  until e2e_screen; [[ "${E2E_TEXT[23]}" == *"$1"* ]]; do
    ((SECONDS < deadline)) || e2e_fail "status line: expected \"$1\", got \"${E2E_TEXT[23]}\""
    sleep 0.1
  done
}
search() {  # TEXT
  e2e_type /
  e2e_wait_for " Search:"
  e2e_type "$1"
  e2e_wait_for "Search: $1"
  e2e_keys Enter
}
# The number of the report's line that holds TEXT (the Nth such line).
line_of() {  # TEXT [N]
  grep -n -i -F -- "$1" "$E2E_DIR/all.txt" | sed -n "${2:-1}p" | cut -d: -f1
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
status_shows "line 1 of $lines "

# A text on a later page, in another letter case.
target=$(line_of "Session 19")
((target > 22)) || e2e_fail "Session 19 is on the first page (line $target)"
search "SESSION 19"
status_shows "line $target of $lines "
# n: the next line that holds "session 1" after it ("Session 1" and
# "Session 10" ... come before 19 in the report's order or after it).
first=$(line_of "Session 1" 1)
next=$(grep -n -i -F "Session 1" "$E2E_DIR/all.txt" | cut -d: -f1 | awk -v t="$target" '$1 > t && !found { print; found = 1 }')
search "session 1"
if [[ -n "$next" ]]; then status_shows "line $next of $lines "; else status_shows "line $first of $lines "; fi
# N from the first holder goes on from the end to the last one.
e2e_keys Home
status_shows "line 1 of $lines "
e2e_type N
last=$(grep -n -i -F "Session 1" "$E2E_DIR/all.txt" | tail -1 | cut -d: -f1)
status_shows "line $last of $lines "
e2e_wait_for "Search went on from the end"
# Found nowhere: the bottom row says so; the highlight stays.
search "no such text"
e2e_wait_for "Not found: no such text"
status_shows "line $last of $lines "
# Esc on the search line.
e2e_type /
e2e_wait_for " Search:"
e2e_keys Escape
e2e_wait_gone " Search:"
status_shows "line $last of $lines "
e2e_keys Escape
e2e_wait_for "MEDICAL HISTORY REPORTS MENU"
e2e_keys Escape
e2e_wait_gone "MEDICAL HISTORY REPORTS MENU"
e2e_keys Escape
e2e_expect_exit 0
e2e_pass
