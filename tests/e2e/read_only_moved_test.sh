#!/usr/bin/env bash
# --read-only beside a writer: a member the writer renames, so that the
# member moves ahead in the list's order, is found at its new place in the
# reader's list after the reader has looked at it, rather than vanishing
# until the list is read again from the top.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

for who in Adams:Ann:00001 Baker:Bob:00002 Clark:Cy:00003; do
  IFS=: read -r last first id <<<"$who"
  printf '{"MPF:LASTNAME":"%s","MPF:FIRSTNAME":"%s","MPF:PERSONID":"%s","MPF:DOB":"1960-03-04"}\n' \
    "$last" "$first" "$id"
done | "$VTL_PROGRAM" db load "$E2E_DIR" MEDPERSON >/dev/null || e2e_fail "db load"

e2e_session writer
e2e_start VTL_TODAY=1994-05-01
e2e_wait_for "VITALOGUE HEALTH FILES Version 1.1"
e2e_session reader
e2e_start VTL_TODAY=1994-05-01 -- --read-only
e2e_wait_for "VITALOGUE HEALTH FILES Version 1.1"
e2e_type f
e2e_wait_for "Baker"
e2e_keys Down   # Baker highlighted

# The writer renames Baker to Aaron.
e2e_session writer
e2e_type f
e2e_wait_for "Baker"
e2e_keys Down Enter
e2e_wait_for "Family Member Information Form"
e2e_keys Tab Tab C-y
e2e_type "Aaron"
e2e_keys F10
e2e_wait_gone "Family Member Information Form"
e2e_wait_for "AARON"

# The reader looks at the highlighted member and leaves the form.
e2e_session reader
e2e_keys Enter
e2e_wait_for "Family Member Information Form"
e2e_keys Escape
e2e_wait_gone "Family Member Information Form"
e2e_expect_shown "AARON" "the renamed member is not in the reader's list"
e2e_expect_shown "Clark" "the page lost the members after the renamed one"
e2e_keys Escape
e2e_wait_for "VITALOGUE HEALTH FILES Version 1.1"
e2e_keys Escape
e2e_expect_exit 0
e2e_session writer
e2e_keys Escape
e2e_wait_for "VITALOGUE HEALTH FILES Version 1.1"
e2e_keys Escape
e2e_expect_exit 0
e2e_pass
