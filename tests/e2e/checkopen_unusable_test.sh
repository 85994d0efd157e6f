#!/usr/bin/env bash
# A data file that cannot be used ends the program through the stop window
# with the cause and the error, with a non-zero exit code, and leaves the
# file as it was.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

printf 'this is not a data file of the program\r\n' >"$E2E_DIR/MEDCATEG.DAT"
before="$(cksum <"$E2E_DIR/MEDCATEG.DAT")"

e2e_start VTL_TODAY=1994-05-01
e2e_wait_for "VITALOGUE HEALTH FILES Version 1.1"
e2e_type c
e2e_wait_for "Cause: MEDCATEGORY File could not be opened"
e2e_wait_for "Error: 36 - Invalid Data File"
e2e_keys Enter
e2e_expect_exit 1
[[ "$(cksum <"$E2E_DIR/MEDCATEG.DAT")" == "$before" ]] || e2e_fail "the data file was changed"
e2e_expect_no_file MEDCATEG.K01
e2e_pass
