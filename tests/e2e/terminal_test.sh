#!/usr/bin/env bash
# The terminal side of the program: it refuses to start without a terminal
# or on one that cannot show a full screen; mouse clicks press buttons and
# pick list lines, a double click selects a line; the cursor's shape shows
# insert or overwrite; a terminal of the wrong size shows a notice that
# still lets the user leave (Esc) or end the program (Ctrl+C).
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# --- No terminal: a clear message and a failure exit code. ---------------
set +e
(cd "$E2E_DIR" && "$VTL_PROGRAM" </dev/null >"$E2E_ROOT/out" 2>"$E2E_ROOT/err")
rc=$?
set -e
[[ $rc == 1 ]] || e2e_fail "without a terminal: exit code $rc, expected 1"
grep -q "needs a terminal" "$E2E_ROOT/err" || e2e_fail "without a terminal: message was: $(<"$E2E_ROOT/err")"
[[ -z "$(ls -A "$E2E_DIR")" ]] || e2e_fail "without a terminal files were made: $(ls "$E2E_DIR")"

# A terminal that cannot place the cursor is refused the same way.
e2e_start TERM=dumb
e2e_wait_for "set TERM to the terminal"
e2e_expect_exit 1

# --- Mouse. ----------------------------------------------------------------
e2e_start VTL_TODAY=1994-05-01
e2e_wait_for "VITALOGUE HEALTH FILES Version 1.1"

# A click on a button presses it: Reports Menu opens the report menu, whose
# Exit button (its row 13, column 27, the menu being at row 9, column 38)
# closes it.
e2e_click 18 66
e2e_wait_for "MEDICAL HISTORY REPORTS MENU"
e2e_click 21 66
e2e_wait_gone "MEDICAL HISTORY REPORTS MENU"

# The category list (lines from row 10, column 37) with two categories.
e2e_record_output
e2e_click 16 55
e2e_wait_for "Add a new record"
# The cursor shows the typing mode: an underline where typing inserts (4), a
# block where it overwrites (2); Ins switches.
e2e_wait_cursor_styles 4
e2e_keys IC
e2e_wait_cursor_styles 42
e2e_keys IC
e2e_wait_cursor_styles 424
e2e_type "dental"
e2e_keys F10
e2e_wait_gone "Medical History Category Form"
e2e_keys IC
e2e_wait_for "Add a new record"
e2e_type "vision"
e2e_keys F10
e2e_wait_gone "Medical History Category Form"
e2e_wait_for " Vision"
e2e_expect_text 10 37 " Dental"
e2e_expect_text 11 37 " Vision"
e2e_expect_attr 11 37 20 0F

# A click on a line highlights it and opens nothing.
e2e_click 10 42
deadline=$((SECONDS + E2E_TIMEOUT))
until e2e_screen && [[ "$(e2e_attr 10 37)" == 0F ]]; do
  ((SECONDS < deadline)) || e2e_fail "the clicked line is not highlighted"
  sleep 0.1
done
e2e_expect_attr 11 37 20 30
[[ "$(e2e_capture)" != *"View / Edit record"* ]] || e2e_fail "a single click opened the form"

# A double click on the other line selects it: the form changes that record.
e2e_double_click 11 42
e2e_wait_for "View / Edit record"
e2e_expect_shown "Vision" "the form does not show the double-clicked record"
e2e_keys Escape
e2e_wait_gone "View / Edit record"
e2e_keys Escape
e2e_wait_gone "Medical History Category Form"
e2e_wait_for "VITALOGUE HEALTH FILES Version 1.1"

# --- Terminal size. --------------------------------------------------------
# Larger: the screen in the middle, 2 rows down and 10 columns in.
e2e_resize 100 30
E2E_ROWS=30
e2e_wait_for "VITALOGUE HEALTH FILES Version 1.1"
e2e_expect_text 5 34 "VITALOGUE HEALTH FILES Version 1.1"
e2e_expect_text 3 1 "          ▓▓▓"
e2e_expect_text 3 88 "▓▓▓          "
e2e_expect_text 27 14 "F-1 for HELP"
deadline=$((SECONDS + E2E_TIMEOUT))
until [[ -z "${E2E_TEXT[2]// /}" && -z "${E2E_TEXT[28]// /}" ]]; do
  _e2e_reread "$deadline" || e2e_fail "rows around the screen are not blank"
done
E2E_ROWS=25
# Smaller: the notice, then the menu again once the terminal is large enough.
e2e_resize 70 20
e2e_wait_for "Please resize the terminal to at least 80 x 25"
e2e_wait_for "(it is 70 x 20 now)"
e2e_resize 80 25
e2e_wait_for "VITALOGUE HEALTH FILES Version 1.1"
e2e_expect_text 3 24 "VITALOGUE HEALTH FILES Version 1.1"
e2e_expect_text 12 51 " Medical History Files "
e2e_expect_attr 25 1 80 1F
# Esc still works under the notice: here it leaves the main menu.
e2e_resize 60 20
e2e_wait_for "Please resize the terminal"
e2e_keys Escape
e2e_expect_exit 0

# Ctrl+C under the notice ends the program, as interrupted.
e2e_start VTL_TODAY=1994-05-01
e2e_wait_for "VITALOGUE HEALTH FILES Version 1.1"
e2e_resize 60 20
e2e_wait_for "Ctrl+C ends the program"
e2e_keys C-c
e2e_expect_exit 130
e2e_pass
