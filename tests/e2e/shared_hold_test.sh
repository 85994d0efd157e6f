#!/usr/bin/env bash
# Two stations with --shared: a form holds its record while it is open. The
# other station that opens the same record gets the box "This record is
# being changed at another station" and may view it read-only (saving and
# deleting refused with the box) or go back; once the first has saved, the
# record opens again and shows what was saved.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

"$VTL_PROGRAM" db load "$E2E_DIR" MEDCATEGORY >/dev/null <<'ROWS' || e2e_fail "db load"
{"MCF:MEDCAT":"Dental"}
{"MCF:MEDCAT":"Eye"}
ROWS
echo '{"MPF:LASTNAME":"SMITH","MPF:FIRSTNAME":"ANN","MPF:PERSONID":"00001","MPF:DOB":"1960-03-04"}' |
  "$VTL_PROGRAM" db load "$E2E_DIR" MEDPERSON >/dev/null || e2e_fail "db load"

e2e_session first
e2e_start VTL_TODAY=1994-05-01 -- --shared
e2e_wait_for "VITALOGUE HEALTH FILES Version 1.1"
e2e_session second
e2e_start VTL_TODAY=1994-05-01 -- --shared
e2e_wait_for "VITALOGUE HEALTH FILES Version 1.1"

# The first station opens Dental to change it.
e2e_session first
e2e_type c
e2e_wait_for " Dental"
e2e_keys C-PageUp Enter
e2e_wait_for "View / Edit record"

# The second one: the box; Cancel goes back to the list.
e2e_session second
e2e_type c
e2e_wait_for " Dental"
e2e_keys C-PageUp Enter
e2e_wait_for "This record is being changed"
e2e_wait_for "at another station"
e2e_keys Escape
e2e_wait_gone "This record is being changed"
e2e_find "Medical History Category Form" >/dev/null && e2e_fail "the form opened after going back"
# Del: the box again; View shows it, OK refuses with the box.
e2e_keys DC
e2e_wait_for "This record is being changed"
e2e_type v
e2e_wait_for "Delete THIS record"
e2e_keys F10
e2e_wait_for "It cannot be saved or deleted here"
e2e_keys Enter
e2e_wait_gone "It cannot be saved or deleted here"
e2e_keys Escape
e2e_wait_gone "Medical History Category Form"

# The first station saves a new name; its hold ends.
e2e_session first
e2e_keys Home DC DC DC DC DC DC
e2e_type "Teeth"
e2e_keys F10
e2e_wait_gone "Medical History Category Form"
e2e_wait_for " Teeth"

# The second now opens the record freely, as saved.
e2e_session second
e2e_keys Escape
e2e_wait_for "VITALOGUE HEALTH FILES Version 1.1"
e2e_type c
e2e_wait_for " Teeth"
e2e_keys C-PageUp Down Enter
e2e_wait_for "View / Edit record"
e2e_find "This record is being changed" >/dev/null && e2e_fail "the box after the hold ended"
e2e_wait_for "Teeth"
e2e_keys Escape
e2e_wait_gone "Medical History Category Form"
e2e_keys Escape
e2e_wait_for "VITALOGUE HEALTH FILES Version 1.1"
e2e_keys Escape
e2e_expect_exit 0
e2e_session first
e2e_keys Escape
e2e_wait_for "VITALOGUE HEALTH FILES Version 1.1"
e2e_keys Escape
e2e_expect_exit 0

"$VTL_PROGRAM" db verify "$E2E_DIR" >/dev/null 2>&1 || e2e_fail "db verify: $("$VTL_PROGRAM" db verify "$E2E_DIR" 2>&1)"
cats="$("$VTL_PROGRAM" db dump "$E2E_DIR" MEDCATEGORY | sed -n 's/.*"MCF:MEDCAT":"\([^"]*\)".*/\1/p' | sort | tr '\n' ' ')"
[[ "$cats" == "Eye Teeth " ]] || e2e_fail "categories: $cats"
e2e_pass
