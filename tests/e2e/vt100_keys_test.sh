#!/usr/bin/env bash
# TERM=vt100, whose description names neither F10 nor Ins, Home or End as
# the terminal (here tmux) sends them: they act as on any other terminal,
# and a sequence no description names (F13) is dropped, never taken as Esc.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

e2e_start TERM=vt100
e2e_wait_for "VITALOGUE HEALTH FILES Version 1.1"
e2e_type c
# An empty category file: the form opens at once.
e2e_wait_for "Enter Medical History Category"
e2e_type "dental"
# F10 (ESC [ 21 ~) saves the category.
e2e_keys F10
e2e_wait_gone "Enter Medical History Category"
e2e_expect_shown "Dental" "F10 did not save the category"
# Ins (ESC [ 2 ~) adds; F13 (ESC [ 25 ~) does nothing; Home goes to the
# start of the entry, Del (ESC [ 3 ~) takes the X away.
e2e_keys IC
e2e_wait_for "Enter Medical History Category"
e2e_type "xEnt"
_e2e_tmux send-keys -t "$E2E_SESSION" -H 1b 5b 32 35 7e
e2e_keys Home DC F10
e2e_wait_gone "Enter Medical History Category"
e2e_expect_shown "Ent" "F13 cancelled the form, or Home did not reach the start"
e2e_keys Escape
e2e_wait_for "VITALOGUE HEALTH FILES Version 1.1"
e2e_keys Escape
e2e_expect_exit 0
dump="$("$VTL_PROGRAM" db dump "$E2E_DIR" MEDCATEGORY)" || e2e_fail "db dump: $dump"
[[ "$dump" == $'{"MCF:MEDCAT":"Dental"}\n{"MCF:MEDCAT":"Ent"}' ]] || e2e_fail "categories: $dump"
e2e_pass
