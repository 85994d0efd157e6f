#!/usr/bin/env bash
# The program itself where a data file would be created: a link to a file
# outside the folder, a dangling link, a device node (made with mknod in
# this test's folder) and a FIFO at MEDCATEG.DAT. Opening the category list
# stops with the cause; the entry stays as it was, the link's target too,
# and nothing is made beside it.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

victim="$E2E_ROOT/victim.txt"
echo "not the program's" >"$victim"
victim_before="$(stat -c '%s %Y %i' "$victim")"
can_mknod=1
mknod "$E2E_ROOT/probe" c 1 3 2>/dev/null || can_mknod=0
rm -f "$E2E_ROOT/probe"

for kind in link dangling node fifo; do
  rm -rf "${E2E_DIR:?}"/*
  at="$E2E_DIR/MEDCATEG.DAT"
  case $kind in
    link) ln -s "$victim" "$at" ;;
    dangling) ln -s "$E2E_ROOT/nowhere" "$at" ;;
    node) ((can_mknod)) || continue; mknod "$at" c 1 3 ;;
    fifo) mkfifo "$at" ;;
  esac
  before="$(stat -c '%i %F %N' "$at")"
  e2e_start VTL_TODAY=1994-05-01
  e2e_wait_for "VITALOGUE HEALTH FILES Version 1.1"
  e2e_type c
  e2e_wait_for "Cause: MEDCATEGORY File could not be opened"
  e2e_keys Enter
  e2e_expect_exit 1
  [[ "$(stat -c '%i %F %N' "$at")" == "$before" ]] || e2e_fail "$kind: MEDCATEG.DAT was replaced"
  [[ "$(ls -A "$E2E_DIR")" == MEDCATEG.DAT ]] || e2e_fail "$kind: made beside it: $(ls -A "$E2E_DIR")"
  [[ ! -e "$E2E_ROOT/nowhere" && ! -L "$E2E_ROOT/nowhere" ]] || e2e_fail "$kind: the dangling link was followed"
  [[ "$(stat -c '%s %Y %i' "$victim")" == "$victim_before" ]] || e2e_fail "$kind: the link's target changed"
done
e2e_pass
