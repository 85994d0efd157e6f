#!/usr/bin/env bash
# A second program on the same files is refused at start, while the first
# waits at its main menu without having opened any list; the first goes on
# with every file, and nothing tells it to start with --read-only.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

echo '{"MCF:MEDCAT":"Dental"}' | "$VTL_PROGRAM" db load "$E2E_DIR" MEDCATEGORY >/dev/null || e2e_fail "db load"
echo '{"MPF:LASTNAME":"Smith","MPF:FIRSTNAME":"Ann","MPF:PERSONID":"00001","MPF:DOB":"1960-03-04"}' |
  "$VTL_PROGRAM" db load "$E2E_DIR" MEDPERSON >/dev/null || e2e_fail "db load"
echo '{"MHF:PERSONID":"00001","MHF:MEDCATEGORY":"Dental","MHF:DATE":"1994-05-01","MHF:WHAT":"Filling","MHF:COST":"12.50"}' |
  "$VTL_PROGRAM" db load "$E2E_DIR" MEDHISTORY >/dev/null || e2e_fail "db load"

e2e_session first
e2e_start VTL_TODAY=1994-05-01
e2e_wait_for "VITALOGUE HEALTH FILES Version 1.1"

e2e_session second
e2e_start VTL_TODAY=1994-05-01
e2e_wait_for "Another program is writing these files."
e2e_wait_for "with --read-only."
e2e_keys Enter
e2e_expect_exit 1

# The first program has every file: the members, the categories, the history.
e2e_session first
e2e_type f
e2e_wait_for "Smith"
e2e_keys Escape
e2e_wait_for "VITALOGUE HEALTH FILES Version 1.1"
e2e_type c
e2e_wait_for " Dental"
e2e_keys Escape
e2e_wait_for "VITALOGUE HEALTH FILES Version 1.1"
e2e_type m
e2e_wait_for "MEDICAL HISTORY MENU"
e2e_type a
e2e_wait_for "Search for and Display all records between two dates."
e2e_type "5/1/94"
e2e_keys Tab
e2e_type "5/1/94"
e2e_keys Tab
e2e_wait_for "Filling"
e2e_find "could not be opened" >/dev/null && e2e_fail "the first program was stopped"
e2e_keys Escape
e2e_wait_for "MEDICAL HISTORY MENU"
e2e_keys Escape
e2e_wait_for "VITALOGUE HEALTH FILES Version 1.1"
e2e_keys Escape
e2e_expect_exit 0
e2e_pass
