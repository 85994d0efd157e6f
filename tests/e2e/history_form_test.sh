#!/usr/bin/env bash
# The history form as a new user meets it, over an empty history: moving
# back from a blank member field opens no member list, Esc leaves the member
# list for the field as typed, Ctrl+U clears an entry, Enter in the notes
# starts a new line (the words typed after it stay in the notes), and the
# first entry added is shown in the list at once. Ctrl+Y then clears the
# description in the change form, and the data tool shows what was stored.
# Esc leaves the category list that the report of both shows first.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

P="$VTL_PROGRAM"
echo '{"MCF:MEDCAT":"Dental"}' | "$P" db load "$E2E_DIR" MEDCATEGORY >/dev/null || e2e_fail "db load MEDCATEGORY"
echo '{"MPF:LASTNAME":"Smith","MPF:FIRSTNAME":"John","MPF:PERSONID":"AB123","MPF:DOB":"1960-03-04"}' |
  "$P" db load "$E2E_DIR" MEDPERSON >/dev/null || e2e_fail "db load MEDPERSON"

# The form's window is at row 6, column 5: the date at row 8, column 19,
# the member at row 8, column 65, the description at row 13, column 8, the
# notes from row 15, column 15.
cursor_at() {
  local y x
  read -r y x < <(_e2e_tmux display-message -p -t "$E2E_SESSION" '#{cursor_y} #{cursor_x}')
  echo "$((y + 1)) $((x + 1))"
}
expect_cursor() {  # ROW COL
  local deadline=$((SECONDS + E2E_TIMEOUT)) got
  until got="$(cursor_at)"; [[ "$got" == "$1 $2" ]]; do
    ((SECONDS < deadline)) || e2e_fail "cursor: expected $1 $2, got $got"
    sleep 0.1
  done
}

e2e_start VTL_TODAY=1995-03-15
e2e_wait_for "VITALOGUE HEALTH FILES Version 1.1"
e2e_type m
e2e_wait_for "MEDICAL HISTORY MENU"
e2e_type a
# An empty history: the form opens at once.
e2e_wait_for "Add a new record"
e2e_keys Enter
expect_cursor 8 65
# Back to the date from the blank member: no member list.
e2e_keys BTab
expect_cursor 8 19
e2e_screen
[[ "$(e2e_capture)" != *"Highlight Desired Person"* ]] || e2e_fail "Shift+Tab from the member opened the member list"
e2e_keys Enter
expect_cursor 8 65
# An unknown member and Tab: the list; Esc leaves it for the field.
e2e_type "zz"
e2e_keys Tab
e2e_wait_for "Highlight Desired Person"
e2e_keys Escape
e2e_wait_gone "Highlight Desired Person"
e2e_expect_text 3 24 "VITALOGUE HEALTH FILES"
e2e_expect_text 8 65 "Zz   "
e2e_expect_shown "Add a new record" "Esc in the member list left the form"
expect_cursor 8 65
# Ctrl+U clears the entry; the ID typed then is found.
e2e_keys C-u
e2e_type "ab123"
e2e_keys Tab
e2e_expect_text 8 65 "AB123"
e2e_type "dental"
e2e_keys Enter
e2e_type "checkup"
e2e_keys Enter Enter
# Enter in the notes starts a new line; nothing leaves the field.
e2e_type "line one"
e2e_keys Enter
e2e_type "line two"
e2e_expect_text 15 15 "line one  "
e2e_expect_text 16 15 "line two  "
e2e_keys F10
e2e_wait_gone "Add a new record"
# The first entry is shown: the range takes its date.
e2e_expect_text 6 38 "3/15/95"
e2e_expect_text 11 5 " 3/15/95  │ Dental               │ AB123 │ Checkup"

# The change form: Ctrl+Y clears the description, the new text replaces it.
e2e_keys Enter
e2e_wait_for "View/Edit a record"
e2e_keys Tab Tab Tab
expect_cursor 13 8
e2e_keys C-y
e2e_type "cleaning"
e2e_keys F10
e2e_wait_gone "View/Edit a record"
e2e_expect_text 11 5 " 3/15/95  │ Dental               │ AB123 │ Cleaning"
e2e_keys Escape
e2e_wait_for "MEDICAL HISTORY MENU"
e2e_keys Escape
e2e_wait_for "VITALOGUE HEALTH FILES Version 1.1"
# The category list of the report of both has no Cancel button: Esc leaves
# it, back to the report menu, without asking for a member.
e2e_type r
e2e_wait_for "MEDICAL HISTORY REPORTS MENU"
e2e_type b
e2e_wait_for "Highlight Desired Category"
e2e_keys Escape
e2e_wait_gone "Highlight Desired Category"
e2e_expect_shown "MEDICAL HISTORY REPORTS MENU" "Esc in the category list did not return to the report menu"
[[ "$(e2e_capture)" != *"Highlight Desired Person"* ]] || e2e_fail "the member list followed Esc"
e2e_keys Escape
e2e_wait_gone "MEDICAL HISTORY REPORTS MENU"
e2e_keys Escape
e2e_expect_exit 0

dump="$("$P" db dump "$E2E_DIR" MEDHISTORY)" || e2e_fail "db dump: $dump"
[[ "$dump" == *'"MHF:WHAT":"Cleaning"'* ]] || e2e_fail "description not replaced: $dump"
[[ "$dump" == *'"MHF:NOTES":"line one\r\nline two"'* ]] || e2e_fail "notes: $dump"
[[ "$("$P" db dump "$E2E_DIR" MEDHISTORY | wc -l)" == 1 ]] || e2e_fail "one entry expected: $dump"
e2e_pass
