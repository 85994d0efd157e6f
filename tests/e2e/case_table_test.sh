#!/usr/bin/env bash
# The case table of VTLCASE in a real terminal: with pairs for É and é, the
# upper-case last name turns a typed é into É, and the member list (the name
# key) sorts that member among the names stored with É, after ZOLA; the data
# tool, under the same setting, lists them in that order too.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

CASES='ABCDEFGHIJKLMNOPQRSTUVWXYZÉ,abcdefghijklmnopqrstuvwxyzé'
# The member list's lines start at row 13, column 5; the last name at column 14.
MEM_ROW=13 MEM_COL=14

printf '%s\n' '{"MPF:LASTNAME":"ÉMILE","MPF:FIRSTNAME":"ANN","MPF:PERSONID":"A1"}' \
              '{"MPF:LASTNAME":"ZOLA","MPF:FIRSTNAME":"ANN","MPF:PERSONID":"Z1"}' >"$E2E_ROOT/in.jsonl"
VTLCASE="$CASES" "$VTL_PROGRAM" db load "$E2E_DIR" MEDPERSON <"$E2E_ROOT/in.jsonl" >/dev/null ||
  e2e_fail "db load failed"

e2e_start VTL_TODAY=2026-12-24 "VTLCASE=$CASES"
e2e_wait_for "VITALOGUE HEALTH FILES Version 1.1"
e2e_type f
e2e_wait_for "View/Update Your Family Members"
e2e_keys IC
e2e_wait_for "Add Family Member"
e2e_type "ann"; e2e_keys Enter Enter     # first name, middle initial
e2e_type "étienne"
e2e_wait_for "ÉTIENNE"
e2e_screen
e2e_expect_text 6 30 "ÉTIENNE"
e2e_keys Enter
e2e_type "5/1/94"; e2e_keys Enter Enter Enter   # date of birth, SSN, blood type
e2e_type "T1"
e2e_keys F10
e2e_wait_gone "Family Member Information Form"
e2e_wait_for "View/Update Your Family Members"
e2e_wait_for "ÉTIENNE"
e2e_screen
e2e_expect_text $MEM_ROW $MEM_COL "ZOLA "
e2e_expect_text $((MEM_ROW + 1)) $MEM_COL "ÉMILE "
e2e_expect_text $((MEM_ROW + 2)) $MEM_COL "ÉTIENNE "
e2e_keys Escape
e2e_wait_for "VITALOGUE HEALTH FILES Version 1.1"
e2e_keys Escape
e2e_expect_exit 0

names="$(VTLCASE="$CASES" "$VTL_PROGRAM" db dump --key MPF:NAMEORDER "$E2E_DIR" MEDPERSON |
  sed 's/^{"MPF:LASTNAME":"\([^"]*\)".*/\1/')" || e2e_fail "db dump failed"
[[ "$names" == $'ZOLA\nÉMILE\nÉTIENNE' ]] || e2e_fail "key order: $(echo $names)"
e2e_pass
