#!/usr/bin/env bash
# The person form in a real terminal: a character the code page lacks gets
# a notice (and the key after it is acted on), and Esc leaves the form with
# a date of birth that is no date still in its entry; nothing is written.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

e2e_start VTL_TODAY=2026-12-24
e2e_wait_for "VITALOGUE HEALTH FILES Version 1.1"
e2e_type f
# An empty member file: the form opens at once, on the first name.
e2e_wait_for "Family Member Information Form"
e2e_type "Ann"
e2e_type "€"
e2e_wait_for "This character cannot be typed"
e2e_type "e"
e2e_wait_gone "This character cannot be typed"
e2e_screen
e2e_expect_text 4 30 "ANNE"
# To the date of birth (Tab over the middle initial and the last name).
e2e_keys Tab Tab Tab
e2e_type "2/30/99"
e2e_keys Enter
e2e_wait_for "No such date"
e2e_keys Escape
e2e_wait_gone "Family Member Information Form"
# The browse over an empty file ends with the form: back at the main menu.
e2e_wait_for "VITALOGUE HEALTH FILES Version 1.1"
e2e_keys Escape
e2e_expect_exit 0
"$VTL_PROGRAM" db dump "$E2E_DIR" MEDPERSON >"$E2E_ROOT/dump" 2>&1 || e2e_fail "dump failed: $(cat "$E2E_ROOT/dump")"
[[ ! -s "$E2E_ROOT/dump" ]] || e2e_fail "a member was written: $(cat "$E2E_ROOT/dump")"
e2e_pass
