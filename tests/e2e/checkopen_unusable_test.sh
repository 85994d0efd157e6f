#!/usr/bin/env bash
# A data file that cannot be used ends the program through the stop window
# with the cause and the error, with a non-zero exit code, or, when it does
# not match its declaration, through the message box with exit code 47; the
# file is left as it was.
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

# A data file of the program whose records are not those of the category
# file (here the member file under the category file's name): the box with
# the code, then exit code 47, the file untouched.
e2e_start VTL_TODAY=1994-05-01
e2e_wait_for "VITALOGUE HEALTH FILES Version 1.1"
e2e_type f
e2e_wait_for "Family Member Information Form"
e2e_keys Escape
e2e_wait_gone "Family Member Information Form"
e2e_keys Escape
e2e_expect_exit 0
cp "$E2E_DIR/MEDPERSO.DAT" "$E2E_DIR/MEDCATEG.DAT"
before="$(cksum <"$E2E_DIR/MEDCATEG.DAT")"
e2e_start VTL_TODAY=1994-05-01
e2e_wait_for "VITALOGUE HEALTH FILES Version 1.1"
e2e_type c
e2e_wait_for "Error accessing: MEDCATEGORY"
e2e_wait_for "Code: 47 Invalid Record Declaration"
e2e_wait_for "Press OK to return to DOS"
e2e_keys Enter
e2e_expect_exit 47
[[ "$(cksum <"$E2E_DIR/MEDCATEG.DAT")" == "$before" ]] || e2e_fail "the data file was changed"

# A second station: while one program has the category file open, another
# one is refused it at start and ends the same way; the first one goes on.
rm -f "$E2E_DIR"/MEDCATEG.*
e2e_session first
e2e_start VTL_TODAY=1994-05-01
e2e_wait_for "VITALOGUE HEALTH FILES Version 1.1"
e2e_type c
e2e_wait_for "Medical History Category Form"
e2e_session second
e2e_start VTL_TODAY=1994-05-01
e2e_wait_for "Cause: MEDCATEGORY File could not be opened"
e2e_expect_shown "Error: " "the stop window does not give the error"
e2e_keys Enter
e2e_expect_exit 1
e2e_session first
e2e_type Dental
e2e_keys F10
e2e_wait_gone "Medical History Category Form"
e2e_wait_for "Dental"
e2e_keys Escape
e2e_wait_gone "Medical History Categories"
e2e_keys Escape
e2e_expect_exit 0
e2e_pass
