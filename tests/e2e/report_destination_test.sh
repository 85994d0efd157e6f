#!/usr/bin/env bash
# The destination screen never prints by mistake: nothing chosen, FILE
# without a name, a file that cannot be made and a name longer than the
# field are refused there with the reason, and the user stays to correct
# it; a port that cannot be opened offers PRN or Cancel. PRN is a file
# here, so anything printed by mistake is seen.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

GOLDEN="$(cd "$(dirname "${BASH_SOURCE[0]}")/../reports/golden" && pwd)"
"$VTL_PROGRAM" db load "$E2E_DIR" MEDHISTORY <"$GOLDEN/history.jsonl" >/dev/null
PRN="$E2E_ROOT/prn.prn"
nothing_printed() { [[ ! -e "$PRN" ]] || e2e_fail "the report went to PRN: $1"; }
refused() {  # TEXT WHY: a box with TEXT, closed with Enter; the destination screen stays
  e2e_wait_for "$1"
  e2e_keys Enter
  e2e_wait_gone "$1"
  e2e_expect_shown "Select Report Destination" "the destination screen was left after: $1"
  nothing_printed "$2"
}

clear_name() { e2e_keys End; _e2e_tmux send-keys -t "$E2E_SESSION" -N 70 BSpace; }

mkdir -p "$E2E_DIR/ro"
chmod 500 "$E2E_DIR/ro"
e2e_start VTL_TODAY=1997-01-02 VTL_PRN="file:$PRN" VTL_COM1=/no/such/device
e2e_wait_for "VITALOGUE HEALTH FILES Version 1.1"
e2e_type r; e2e_wait_for "MEDICAL HISTORY REPORTS MENU"
e2e_type a; e2e_wait_for "Enter█search█dates█for█report"
e2e_type "5/1/94"; e2e_keys Tab; e2e_type "5/1/94"; e2e_keys Tab F10
e2e_wait_for "Select Report Destination"

# F10 with nothing chosen, and after an Enter that chose nothing.
e2e_keys F10
refused "No destination was chosen." "F10 with nothing chosen"
e2e_keys Enter F10
refused "No destination was chosen." "Enter on the choice, then F10"
# FILE chosen, no name typed.
e2e_type f; e2e_keys Enter F10
refused "No file name was typed." "FILE without a name"
# A file that cannot be made: the message names it and says why.
e2e_type "/no/such/folder/r.txt"; e2e_keys Enter F10
e2e_wait_for "This file cannot be written:"
e2e_expect_shown "/no/such/folder/r.txt" "the refused file is not named"
e2e_expect_shown "its folder does not exist" "the reason is not given"
refused "This file cannot be written:" "a file in a missing folder"
if [[ $(id -u) -ne 0 ]]; then  # root may write anywhere
  clear_name; e2e_type "ro/r.txt"; e2e_keys Enter F10
  e2e_wait_for "its folder cannot be written"
  refused "This file cannot be written:" "a file in a read-only folder"
fi
clear_name; e2e_type "ro"; e2e_keys Enter F10
e2e_wait_for "it is a folder"
refused "This file cannot be written:" "a folder as the file"
# A name longer than the field is refused, not cut.
long="reports/of/this/year/tui_cat_dental.txt"
clear_name; e2e_type "$long"; e2e_keys Enter F10
refused "The file name is longer than 32" "a name longer than the field"
[[ -z "$(find "$E2E_ROOT" -name 'tui_cat_dental.*')" ]] || e2e_fail "a cut name was written"

# A port that cannot be opened: Cancel prints nothing, PRN prints there.
e2e_keys BTab; e2e_type c; e2e_keys Enter F10
e2e_wait_for "The report cannot go to COM1"
e2e_expect_shown "Print it on PRN instead?" "the PRN question is not asked"
e2e_expect_shown "Cancel" "the PRN question offers no Cancel"
e2e_keys Escape
e2e_wait_for "MEDICAL HISTORY REPORTS MENU"
nothing_printed "Cancel in the PRN question"
e2e_type a; e2e_wait_for "Enter█search█dates█for█report"
e2e_keys F10; e2e_wait_for "Select Report Destination"
e2e_type c; e2e_keys Enter F10
e2e_wait_for "The report cannot go to COM1"
e2e_type p
e2e_wait_for "MEDICAL HISTORY REPORTS MENU"
[[ -s "$PRN" ]] || e2e_fail "Print on PRN printed nothing"
grep -aq "12.50" "$PRN" || e2e_fail "PRN did not get the report"
e2e_keys Escape Escape
e2e_expect_exit 0
e2e_pass
