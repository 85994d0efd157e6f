#!/usr/bin/env bash
# Opening data files from the menu's procedures: files missing in an empty
# directory are created without a word, and a deleted key file is rebuilt
# after the rebuild box, with the records back in key order.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

e2e_start VTL_TODAY=1994-05-01
e2e_wait_for "VITALOGUE HEALTH FILES Version 1.1"

# The family member browse creates its data, key and memo files, and only
# those; with no members yet it opens the form at once.
e2e_type f
e2e_wait_for "Family Member Information Form"
for f in MEDPERSO.DAT MEDPERSO.K01 MEDPERSO.K02 MEDPERSO.MEM; do e2e_expect_file "$f"; done
e2e_expect_no_file MEDCATEG.DAT
e2e_expect_no_file MEDHISTO.DAT
e2e_keys Escape
e2e_wait_gone "Family Member Information Form"

# Three categories, typed out of order.
e2e_type c
e2e_wait_for "Medical History Category Form"
e2e_expect_file MEDCATEG.DAT
e2e_expect_file MEDCATEG.K01
for name in Vision Allergy Dental; do
  e2e_wait_for "Medical History Category Form"
  e2e_type "$name"
  e2e_keys F10
  e2e_wait_for "$name"
  e2e_wait_gone "Medical History Category Form"
  [[ "$name" == Dental ]] || e2e_keys IC  # Ins: add the next one
done
e2e_keys Escape
e2e_wait_gone "Medical History Categories"
e2e_keys Escape
e2e_expect_exit 0

# Without its key file the category file must be rebuilt before use.
rm "$E2E_DIR/MEDCATEG.K01"
e2e_start VTL_TODAY=1994-05-01
e2e_wait_for "VITALOGUE HEALTH FILES Version 1.1"
e2e_type c
e2e_wait_for "MEDCATEGORY Key file is invalid"
e2e_wait_for "Press OK to rebuild keyfile"
e2e_keys Enter
e2e_wait_for "Medical History Categories"
e2e_wait_for "Allergy"
e2e_screen
read -r row col <<<"$(e2e_find "Allergy")"
e2e_expect_text $((row + 1)) "$col" "Dental"
e2e_expect_text $((row + 2)) "$col" "Vision"
e2e_find "could not be opened" >/dev/null && e2e_fail "a stop window after a successful rebuild"
e2e_expect_file MEDCATEG.K01

# Once open, the file is not checked again: leaving and coming back shows
# the list at once.
e2e_keys Escape
e2e_wait_gone "Medical History Categories"
e2e_type c
e2e_wait_for "Medical History Categories"
e2e_screen
e2e_find "Key file is invalid" >/dev/null && e2e_fail "the rebuild box came back"
e2e_keys Escape
e2e_wait_gone "Medical History Categories"
e2e_keys Escape
e2e_expect_exit 0
e2e_pass
