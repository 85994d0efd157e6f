#!/usr/bin/env bash
# Two stations on one folder with --shared (and VTLSHARED=1): both work on
# the files at once and each sees what the other saved; a program without
# --shared beside them is refused with a window that names --shared, and
# one with --shared beside a program that writes alone is refused too; the
# data tool's writing commands refuse while the stations work; afterwards
# the files verify clean.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

"$VTL_PROGRAM" db load "$E2E_DIR" MEDCATEGORY >/dev/null <<'ROWS' || e2e_fail "db load"
{"MCF:MEDCAT":"Dental"}
{"MCF:MEDCAT":"Eye"}
ROWS
echo '{"MPF:LASTNAME":"SMITH","MPF:FIRSTNAME":"ANN","MPF:PERSONID":"00001","MPF:DOB":"1960-03-04"}' |
  "$VTL_PROGRAM" db load "$E2E_DIR" MEDPERSON >/dev/null || e2e_fail "db load"
echo '{"MHF:PERSONID":"00001","MHF:MEDCATEGORY":"Dental","MHF:DATE":"1994-05-01","MHF:WHAT":"Filling","MHF:COST":"12.50"}' |
  "$VTL_PROGRAM" db load "$E2E_DIR" MEDHISTORY >/dev/null || e2e_fail "db load"

e2e_session first
e2e_start VTL_TODAY=1994-05-01 -- --shared
e2e_wait_for "VITALOGUE HEALTH FILES Version 1.1"
e2e_session second
e2e_start VTL_TODAY=1994-05-01 VTLSHARED=1
e2e_wait_for "VITALOGUE HEALTH FILES Version 1.1"

# A program without --shared is refused beside them, told to use it.
e2e_session third
e2e_start VTL_TODAY=1994-05-01
e2e_wait_for "Other stations share these files."
e2e_wait_for "with --shared."
e2e_keys Enter
e2e_expect_exit 1

# The data tool's commands that need the files to themselves (a rebuild,
# a load, a repair; a verify, which needs them still) refuse while
# stations work, and say why.
for cmd in "rebuild $E2E_DIR MEDCATEGORY" "repair $E2E_DIR MEDCATEGORY" "verify $E2E_DIR"; do
  # shellcheck disable=SC2086
  out="$("$VTL_PROGRAM" db $cmd 2>&1 </dev/null)" && e2e_fail "db $cmd ran beside the stations: $out"
  grep -q -- "programs started with --shared" <<<"$out" || e2e_fail "db $cmd: the refusal does not name the stations: $out"
done
out="$(echo '{"MCF:MEDCAT":"Skin"}' | "$VTL_PROGRAM" db load "$E2E_DIR" MEDCATEGORY 2>&1)" &&
  e2e_fail "db load ran beside the stations: $out"
grep -q -- "programs started with --shared" <<<"$out" || e2e_fail "db load: the refusal does not name the stations: $out"

# The first station adds a category, the second one's list shows it.
e2e_session first
e2e_type c
e2e_wait_for " Dental"
e2e_keys IC
e2e_wait_for "Medical History Category Form"
e2e_type "Flu"
e2e_keys F10
e2e_wait_gone "Medical History Category Form"
e2e_wait_for " Flu"
e2e_session second
e2e_type c
e2e_wait_for " Flu"
e2e_wait_for " Dental"
# ...and adds one of its own, which the first sees when it lists again.
e2e_keys IC
e2e_wait_for "Medical History Category Form"
e2e_type "Vision"
e2e_keys F10
e2e_wait_gone "Medical History Category Form"
e2e_wait_for " Vision"
e2e_keys Escape
e2e_wait_for "VITALOGUE HEALTH FILES Version 1.1"
e2e_keys Escape
e2e_expect_exit 0
e2e_session first
e2e_keys Escape
e2e_wait_for "VITALOGUE HEALTH FILES Version 1.1"
e2e_type c
e2e_wait_for " Vision"
e2e_keys Escape
e2e_wait_for "VITALOGUE HEALTH FILES Version 1.1"
e2e_keys Escape
e2e_expect_exit 0

# A program that writes alone refuses a station with --shared beside it.
e2e_session first
e2e_start VTL_TODAY=1994-05-01
e2e_wait_for "VITALOGUE HEALTH FILES Version 1.1"
e2e_session second
e2e_start VTL_TODAY=1994-05-01 -- --shared
e2e_wait_for "Another program is writing these files"
e2e_wait_for "without --shared."
e2e_keys Enter
e2e_expect_exit 1
e2e_session first
e2e_keys Escape
e2e_expect_exit 0

"$VTL_PROGRAM" db verify "$E2E_DIR" >/dev/null 2>&1 || e2e_fail "db verify after the stations: $("$VTL_PROGRAM" db verify "$E2E_DIR" 2>&1)"
cats="$("$VTL_PROGRAM" db dump "$E2E_DIR" MEDCATEGORY | sed -n 's/.*"MCF:MEDCAT":"\([^"]*\)".*/\1/p' | sort | tr '\n' ' ')"
[[ "$cats" == "Dental Eye Flu Vision " ]] || e2e_fail "categories after the stations: $cats"
e2e_pass
