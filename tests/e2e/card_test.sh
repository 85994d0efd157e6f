#!/usr/bin/env bash
# The emergency card from the member list: F2 (shown on the list and in its
# help) writes the highlighted member's card through the destination
# screen, to a file shown by the viewer, or to the screen; the file equals
# the card `vitalogue card` writes.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

"$VTL_PROGRAM" db load "$E2E_DIR" MEDPERSON >/dev/null <<'EOF2'
{"MPF:LASTNAME":"Smith","MPF:FIRSTNAME":"Anna","MPF:PERSONID":"00001","MPF:BLOODTYPE":"A+"}
{"MPF:LASTNAME":"Young","MPF:FIRSTNAME":"Bob","MPF:PERSONID":"00002","MPF:DOB":"1990-07-04","MPF:BLOODTYPE":"0-","MPF:EMERGENCYTX1":"(555)123-4567","MPF:MEDNOTE":"Diabetic."}
EOF2
TMP="$E2E_ROOT/tmp"
mkdir -p "$TMP"

e2e_start VTL_TODAY=1997-01-02 "VTLTMP=$TMP"
e2e_wait_for "VITALOGUE HEALTH FILES Version 1.1"
e2e_type f
e2e_wait_for "Young"
e2e_expect_text 22 30 " F2 = Emergency Card "
e2e_keys F1
e2e_wait_for "F2 = Emergency Card      the highlighted member's emergency card"
e2e_keys Escape
e2e_wait_gone "the highlighted member's emergency card"

# The second member to a file.
e2e_keys Down
e2e_keys F2
e2e_wait_for "Select Report Destination"
e2e_keys Tab; e2e_type "card.txt"; e2e_keys Enter F10
e2e_wait_for "Viewing: card.txt"
e2e_wait_for "EMERGENCY CARD"
e2e_expect_shown "Bob Young" "the viewer does not show the card of the highlighted member"
(cd "$E2E_DIR" && VTL_TODAY=1997-01-02 "$VTL_PROGRAM" card 00002 --encoding cp437 >"$E2E_ROOT/expected.txt")
cmp -s "$E2E_DIR/card.txt" "$E2E_ROOT/expected.txt" || e2e_fail "the card's file differs from vitalogue card's"
grep -q "Diabetic." "$E2E_DIR/card.txt" || e2e_fail "the note is missing"
e2e_keys Escape
e2e_wait_for "View/Update Your Family Members"

# The first one to the screen: the temporary file is removed afterwards.
e2e_keys Up F2
e2e_wait_for "Select Report Destination"
e2e_type S; e2e_keys Enter F10
e2e_wait_for "Viewing: $TMP/RPT00001.\$\$\$"
e2e_expect_shown "Anna Smith" "the viewer does not show Anna's card"
e2e_keys Escape
e2e_wait_for "View/Update Your Family Members"
[[ ! -e "$TMP/RPT00001.\$\$\$" ]] || e2e_fail "the temporary file was left"
e2e_keys Escape
e2e_wait_gone "View/Update Your Family Members"
e2e_keys Escape
e2e_expect_exit 0
e2e_pass
