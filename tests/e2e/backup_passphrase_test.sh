#!/usr/bin/env bash
# An encrypted backup asks for its passphrase on the terminal, twice, with
# echo off; restore asks once and refuses a wrong one with nothing replaced.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

data="$E2E_ROOT/household"
mkdir -p "$data"
echo '{"MCF:MEDCAT":"Dental"}' | "$VTL_PROGRAM" db load "$data" MEDCATEGORY >/dev/null

# The data tool runs in the terminal as the program does.
e2e_start -- db backup "$data" "$E2E_ROOT/b.vtl" --encrypt
e2e_wait_for "Passphrase:"
e2e_type "correct horse"
e2e_keys Enter
e2e_wait_for "The same passphrase again:"
e2e_type "correct horse"
e2e_keys Enter
e2e_expect_exit 0
e2e_screen
e2e_find "correct horse" >/dev/null && e2e_fail "the passphrase was shown"
head -c 8 "$E2E_ROOT/b.vtl" | grep -q VTLSEAL1 || e2e_fail "the archive is not sealed"

# Two different answers: nothing written.
e2e_start -- db backup "$data" "$E2E_ROOT/c.vtl" --encrypt
e2e_wait_for "Passphrase:"
e2e_type "one"; e2e_keys Enter
e2e_wait_for "The same passphrase again:"
e2e_type "two"; e2e_keys Enter
e2e_expect_exit 2
[[ ! -e "$E2E_ROOT/c.vtl" ]] || e2e_fail "an archive was written for differing passphrases"

# Restore: a wrong passphrase replaces nothing, the right one restores.
echo '{"MCF:MEDCAT":"Vision"}' | "$VTL_PROGRAM" db load "$data" MEDCATEGORY >/dev/null
before="$(cksum "$data"/*)"
e2e_start -- db restore "$E2E_ROOT/b.vtl" "$data"
e2e_wait_for "Passphrase:"
e2e_type "wrong horse"; e2e_keys Enter
e2e_wait_for "nothing restored"
e2e_expect_exit 2
[[ "$(cksum "$data"/*)" == "$before" ]] || e2e_fail "a wrong passphrase changed the folder"
e2e_start -- db restore "$E2E_ROOT/b.vtl" "$data"
e2e_wait_for "Passphrase:"
e2e_type "correct horse"; e2e_keys Enter
e2e_expect_exit 0
[[ "$("$VTL_PROGRAM" db dump "$data" MEDCATEGORY)" == '{"MCF:MEDCAT":"Dental"}' ]] ||
  e2e_fail "restored: $("$VTL_PROGRAM" db dump "$data" MEDCATEGORY)"
e2e_pass
