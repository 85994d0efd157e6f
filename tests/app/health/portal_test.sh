#!/usr/bin/env bash
# import fhir of a Bundle in the shape a patient portal exports
# (fixtures/portal_bundle.json: absolute and versioned references, a
# member known by name and birth date, resources the program does not keep,
# entries entered in error or not done, an ExplanationOfBenefit beside a
# Claim, a partial date, a description longer than its field, a cost too
# large for its field): the expected members, entries and categories, exit
# 1 for what was left out; a second import adds nothing; the import refuses
# beside the program, export and due read beside it.
set -euo pipefail
: "${VTL_PROGRAM:?VTL_PROGRAM must name the vitalogue program}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/vtl-portal.XXXXXX")"
trap 'rm -rf "$work"' EXIT
export LANG=C.UTF-8
fail() { echo "FAIL: $*" >&2; exit 1; }
fx="$here/fixtures"

d="$work/data"; mkdir "$d"
echo '{"MPF:LASTNAME":"YOUNG","MPF:FIRSTNAME":"Bob","MPF:PERSONID":"00007","MPF:DOB":"1985-07-04"}' |
  "$VTL_PROGRAM" db load "$d" MEDPERSON >/dev/null
echo '{"MCF:MEDCAT":"dental"}' | "$VTL_PROGRAM" db load "$d" MEDCATEGORY >/dev/null

set +e
"$VTL_PROGRAM" import fhir "$fx/portal_bundle.json" --data "$d" >"$work/out.txt" 2>"$work/err.txt"; rc=$?
set -e
[[ $rc == 1 ]] || { cat "$work/out.txt" "$work/err.txt" >&2; fail "exit $rc, not 1 for what was left out"; }
for line in "added member 00008 (Smith, Anna) from Patient p-123" \
            "matched Patient p-456 with member 00007 (Young, Bob) by name and birth date" \
            "skipped Encounter e-2: its status is entered-in-error" \
            "skipped Condition c-2: its subject is not a Patient of the Bundle" \
            "skipped Claim cl-1: an ExplanationOfBenefit gives the cost of Encounter e-1" \
            "skipped 1 Medication: the program keeps no such records" \
            "added entry 00007 2024-05-05 Hospital: Surgery from Encounter e-4; the cost 123456789.00 does not fit the field; left out" \
            "added 1 member, 6 entries, 5 categories; matched 1 member, 0 entries; skipped 9 resources"; do
  grep -qxF "$line" "$work/out.txt" || { cat "$work/out.txt" >&2; fail "missing: $line"; }
done
"$VTL_PROGRAM" db dump "$d" MEDPERSON --key MPF:NUMBERORDER | diff "$fx/portal_people.jsonl" - >&2 || fail "members"
"$VTL_PROGRAM" db dump "$d" MEDHISTORY --key MHF:PERSIDORDER | diff "$fx/portal_history.jsonl" - >&2 || fail "entries"
"$VTL_PROGRAM" db dump "$d" MEDCATEGORY --key MCF:MEDCATORDER | diff "$fx/portal_categories.jsonl" - >&2 || fail "categories"

set +e
"$VTL_PROGRAM" import fhir "$fx/portal_bundle.json" --data "$d" >"$work/again.txt" 2>&1
set -e
grep -q "^added 0 members, 0 entries, 0 categories; matched 2 members, 6 entries" "$work/again.txt" ||
  { cat "$work/again.txt" >&2; fail "a second import added something"; }
"$VTL_PROGRAM" db dump "$d" MEDHISTORY --key MHF:PERSIDORDER | diff "$fx/portal_history.jsonl" - >&2 || fail "entries after the second import"

# Beside the program, which holds the files for writing: refused, exit 2,
# nothing changed; the export reads beside it.
sock="vtl-portal-$$"
tmux -L "$sock" new-session -d -x 100 -y 30 "cd '$d' && exec '$VTL_PROGRAM'"
trap 'tmux -L "$sock" kill-server 2>/dev/null || true; rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$sock"; rm -rf "$work"' EXIT
# Waits until the screen shows TEXT, a minute at most (a sanitizer build on
# a busy machine is slow to start), and fails when it never does.
screen_shows() {
  local i
  for ((i = 0; i < 600; i++)); do
    tmux -L "$sock" capture-pane -p | grep -q "$1" && return 0
    sleep 0.1
  done
  tmux -L "$sock" capture-pane -p >&2
  fail "the program's screen never showed $1"
}
screen_shows "VITALOGUE HEALTH FILES"
tmux -L "$sock" send-keys f   # the member list opens MEDPERSON
screen_shows "Smith"
cp "$d/MEDPERSO.DAT" "$work/people.before"
set +e
"$VTL_PROGRAM" import fhir "$fx/portal_bundle.json" --data "$d" >/dev/null 2>"$work/beside.txt"; rc=$?
set -e
[[ $rc == 2 ]] || fail "the import beside the program gave exit $rc"
grep -q "close it first" "$work/beside.txt" || fail "the refusal says: $(cat "$work/beside.txt")"
cmp -s "$d/MEDPERSO.DAT" "$work/people.before" || fail "the refused import changed MEDPERSO.DAT"
"$VTL_PROGRAM" export fhir --data "$d" -o - >"$work/beside.json" || fail "the export beside the program"
grep -q '"family": "Smith"' "$work/beside.json" || fail "the export beside the program lacks the members"
echo "Immunizations / Tetanus = 10 years" >"$d/DUE.CTL"
"$VTL_PROGRAM" due --data "$d" --as-of 2026-01-01 --format csv >"$work/due.csv" || fail "due beside the program"
grep -q "^00007,Bob YOUNG,Immunizations,Tetanus,2015-06-01,Tetanus,2025-06-01,214" "$work/due.csv" ||
  fail "due beside the program: $(cat "$work/due.csv")"
echo "PASS portal_test"
