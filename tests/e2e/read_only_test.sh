#!/usr/bin/env bash
# Where the data lives and who may write it: VTLDATA and --data choose the
# folder; a second program is refused the files another one writes, and its
# stop window names --read-only; with --read-only it reads them beside the
# writer, and every write is refused with its reason.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

data="$E2E_ROOT/household"
mkdir -p "$data"
"$VTL_PROGRAM" db load "$data" MEDHISTORY >/dev/null <<'EOF2'
{"MHF:PERSONID":"00001","MHF:MEDCATEGORY":"Dental","MHF:DATE":"1994-05-01","MHF:WHAT":"Filling","MHF:COST":"12.50"}
EOF2

# The writer, on the folder VTLDATA names.
e2e_session writer
e2e_start VTL_TODAY=1994-05-01 "VTLDATA=$data"
e2e_wait_for "VITALOGUE HEALTH FILES Version 1.1"
e2e_type c
e2e_wait_for "Add a new record"
e2e_type "dental"
e2e_keys F10
e2e_wait_gone "Medical History Category Form"
e2e_wait_for " Dental"
[[ -f "$data/MEDCATEG.DAT" ]] || e2e_fail "the category file is not in the VTLDATA folder"
e2e_expect_no_file MEDCATEG.DAT

# A second program on the same folder (--data) is refused at start, before
# any key, and told why.
e2e_session second
e2e_start VTL_TODAY=1994-05-01 -- --data "$data"
e2e_wait_for "Cause: MEDCATEGORY File could not be opened"
e2e_wait_for "Another program is writing these files."
e2e_wait_for "with --read-only."
e2e_keys Enter
e2e_expect_exit 1

# With --read-only it browses beside the writer.
e2e_session reader
e2e_start VTL_TODAY=1994-05-01 -- --data "$data" --read-only
e2e_wait_for "VITALOGUE HEALTH FILES Version 1.1"
e2e_type c
e2e_wait_for " Dental"
# Ins and Del are refused with the reason, and nothing is run.
for key in IC DC; do
  e2e_keys "$key"
  e2e_wait_for "The files are open for reading only"
  e2e_wait_for "Read only: started with --read-only"
  e2e_keys Enter
  e2e_wait_gone "The files are open for reading only"
done
e2e_find "Medical History Category Form" >/dev/null && e2e_fail "a form was opened"
# Enter opens the form to look; saving it is refused the same way.
e2e_keys Enter
e2e_wait_for "View / Edit record"
e2e_keys End
e2e_type "x"
e2e_keys F10
e2e_wait_for "The files are open for reading only"
e2e_keys Enter
e2e_wait_gone "The files are open for reading only"
e2e_keys Escape
e2e_wait_gone "Medical History Category Form"
e2e_wait_for " Dental"
e2e_find "Dentalx" >/dev/null && e2e_fail "the change was shown as made"
e2e_keys Escape
e2e_wait_gone "Medical History Categories"
# A report works beside the writer too (the history typed as ISO dates).
e2e_type r
e2e_wait_for "MEDICAL HISTORY REPORTS MENU"
e2e_type a
e2e_wait_for "Enter█search█dates█for█report"
e2e_type "1994-05-01"; e2e_keys Tab; e2e_type "1994-05-31"; e2e_keys Tab F10
e2e_wait_for "Select Report Destination"
e2e_keys Tab; e2e_type "ro.txt"; e2e_keys Enter F10
e2e_wait_for "Viewing: ro.txt"
(VTL_TODAY=1994-05-01 "$VTL_PROGRAM" --data "$data" report all --from 1994-05-01 --to 1994-05-31 --encoding cp437 >"$E2E_ROOT/ro.txt")
cmp -s "$E2E_DIR/ro.txt" "$E2E_ROOT/ro.txt" || e2e_fail "the read-only report differs from the report command's"
e2e_keys Escape
e2e_wait_for "MEDICAL HISTORY REPORTS MENU"
e2e_keys Escape
e2e_wait_gone "MEDICAL HISTORY REPORTS MENU"
e2e_keys Escape
e2e_expect_exit 0

# The writer goes on writing.
e2e_session writer
e2e_keys IC
e2e_wait_for "Add a new record"
e2e_type "vision"
e2e_keys F10
e2e_wait_gone "Medical History Category Form"
e2e_wait_for " Vision"
e2e_keys Escape
e2e_wait_gone "Medical History Categories"
e2e_keys Escape
e2e_expect_exit 0
"$VTL_PROGRAM" db dump "$data" MEDCATEGORY >"$E2E_ROOT/dump" || e2e_fail "db dump failed"
[[ "$(cat "$E2E_ROOT/dump")" == $'{"MCF:MEDCAT":"Dental"}\n{"MCF:MEDCAT":"Vision"}' ]] ||
  e2e_fail "the file holds: $(cat "$E2E_ROOT/dump")"

# A data folder that does not exist is refused before the screen starts.
set +e
"$VTL_PROGRAM" --data "$E2E_ROOT/nowhere" >"$E2E_ROOT/out" 2>&1
rc=$?
set -e
[[ $rc == 2 ]] || e2e_fail "--data of a missing folder: exit code $rc"
grep -q "is not a folder" "$E2E_ROOT/out" || e2e_fail "--data of a missing folder: $(cat "$E2E_ROOT/out")"
e2e_pass
