#!/usr/bin/env bash
# The FHIR export and import, as a user runs them:
#   - the export of a household with every field filled and odd characters
#     has no error for two independent FHIR R4 validators (installed from
#     the npm registry by scripts/fhir_validator.sh; in CI a missing
#     validator fails the test);
#   - export, then import into an empty folder: the same records (db dump
#     equal, member IDs kept, an entry of a member since deleted and without
#     category or date too); a second import adds nothing;
#   - a bad Bundle changes nothing; the Bundle from standard input.
set -euo pipefail
: "${VTL_PROGRAM:?VTL_PROGRAM must name the vitalogue program}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
src="$(cd "$here/../../.." && pwd)"
validator="${VTL_FHIR_VALIDATOR:-$src/build/fhir-validator}"
work="$(mktemp -d "${TMPDIR:-/tmp}/vtl-fhir.XXXXXX")"
trap 'rm -rf "$work"' EXIT
export LANG=C.UTF-8 VTL_TODAY=2027-01-04
fail() { echo "FAIL: $*" >&2; exit 1; }

if ! bash "$src/scripts/fhir_validator.sh" "$validator"; then
  [[ "${CI:-}" == true ]] && fail "the FHIR validator cannot be installed"
  echo "SKIP: the FHIR validator cannot be installed (npm)"; exit 77
fi

home="$work/home"; mkdir "$home"
"$VTL_PROGRAM" db load "$home" MEDPERSON <"$here/fixtures/members.jsonl" >/dev/null
"$VTL_PROGRAM" db load "$home" MEDCATEGORY <"$here/fixtures/categories.jsonl" >/dev/null
"$VTL_PROGRAM" db load "$home" MEDHISTORY <"$here/fixtures/history.jsonl" >/dev/null

# Every field reaches the Bundle; it is valid R4.
"$VTL_PROGRAM" export fhir --data "$home" --with-ssn -o "$work/bundle.json" || fail "export failed"
NODE_PATH="$validator/node_modules" node "$here/fhir_validate.js" "$work/bundle.json" >"$work/validation.txt" ||
  { cat "$work/validation.txt" >&2; fail "the export is not valid FHIR R4"; }
for want in '"123-45-6789"' '"Änna Ç"' '"882-1"' '"Acme Health ╬ Ω"' '"(555)765-4321"' \
            '"Unused \"odd\" <&>"' '"valueString": "90%"' '9999999.99' '-3.05' '"9999-12-31"'; do
  grep -qF -- "$want" "$work/bundle.json" || fail "the export lacks $want"
done
# Without --with-ssn no SSN; the same records give the same ids.
"$VTL_PROGRAM" export fhir --data "$home" >"$work/plain.json"
! grep -q 'us-ssn\|123-45-6789' "$work/plain.json" || fail "the SSN was exported without --with-ssn"
"$VTL_PROGRAM" export fhir --data "$home" --with-ssn >"$work/again.json"
cmp -s "$work/bundle.json" "$work/again.json" || fail "a second export differs"

# An entry added on another day leaves every id of the first export as it
# was.
cp -r "$home" "$work/later"
echo '{"MHF:PERSONID":"00001","MHF:MEDCATEGORY":"Dental","MHF:DATE":"2024-01-01","MHF:WHAT":"New","MHF:COST":"1.00"}' |
  "$VTL_PROGRAM" db load "$work/later" MEDHISTORY >/dev/null
"$VTL_PROGRAM" export fhir --data "$work/later" --with-ssn >"$work/later.json"
grep -o '"id": "[^"]*"' "$work/bundle.json" | sort >"$work/ids1"
grep -o '"id": "[^"]*"' "$work/later.json" | sort >"$work/ids2"
[[ -z "$(comm -23 "$work/ids1" "$work/ids2")" && $(comm -13 "$work/ids1" "$work/ids2" | wc -l) == 2 ]] ||
  fail "ids moved when an entry was added: $(comm -3 "$work/ids1" "$work/ids2")"

# Into an empty folder: the same records.
copy="$work/copy"; mkdir "$copy"
"$VTL_PROGRAM" import fhir "$work/bundle.json" --data "$copy" >"$work/import.txt" ||
  { cat "$work/import.txt" >&2; fail "the import failed"; }
grep -q "^added 2 members, 6 entries, 3 categories; matched 0 members, 0 entries" "$work/import.txt" ||
  { cat "$work/import.txt" >&2; fail "the import's summary"; }
for f in "MEDCATEGORY MCF:MEDCATORDER" "MEDPERSON MPF:NUMBERORDER" "MEDHISTORY MHF:PERSIDORDER"; do
  set -- $f
  "$VTL_PROGRAM" db dump "$home" "$1" --key "$2" >"$work/a.jsonl"
  "$VTL_PROGRAM" db dump "$copy" "$1" --key "$2" >"$work/b.jsonl"
  diff "$work/a.jsonl" "$work/b.jsonl" >&2 || fail "$1 differs after export and import"
done
"$VTL_PROGRAM" db verify "$copy" >/dev/null || fail "the imported files do not verify"

# Again, from standard input: nothing added.
"$VTL_PROGRAM" import fhir - --data "$copy" <"$work/bundle.json" >"$work/second.txt"
grep -q "^added 0 members, 0 entries, 0 categories; matched 2 members, 6 entries" "$work/second.txt" ||
  { cat "$work/second.txt" >&2; fail "a second import added something"; }

# A bad Bundle: exit 2, the files as they were.
cp -r "$copy" "$work/before"
printf '{"resourceType":"Bundle","entry":[{"resource":{"resourceType":"Patient","name":[{"family":"X"}]}},' >"$work/cut.json"
set +e
"$VTL_PROGRAM" import fhir "$work/cut.json" --data "$copy" >/dev/null 2>"$work/err.txt"; rc=$?
set -e
[[ $rc == 2 ]] || fail "a cut Bundle gave exit $rc"
grep -q "not valid JSON; nothing imported" "$work/err.txt" || fail "the cut Bundle's message: $(cat "$work/err.txt")"
echo '{"resourceType":"Patient"}' >"$work/patient.json"
set +e
"$VTL_PROGRAM" import fhir "$work/patient.json" --data "$copy" >/dev/null 2>&1; rc=$?
"$VTL_PROGRAM" import fhir "$work" --data "$copy" >/dev/null 2>&1; rc_dir=$?
set -e
[[ $rc == 2 && $rc_dir == 2 ]] || fail "a resource that is no Bundle ($rc) or a folder ($rc_dir) was taken"
for f in "$work/before"/*; do
  cmp -s "$f" "$copy/$(basename "$f")" || fail "$(basename "$f") changed by a refused import"
done
# Where the names point elsewhere: the export refuses a symbolic link and a
# data file as -o, writes through a FIFO; the import reads a FIFO and
# refuses a device node.
ln -s "$work/elsewhere.json" "$work/link.json"
set +e
"$VTL_PROGRAM" export fhir --data "$home" -o "$work/link.json" 2>/dev/null; rc_link=$?
"$VTL_PROGRAM" export fhir --data "$home" -o "$home/MEDPERSO.DAT" 2>/dev/null; rc_data=$?
set -e
[[ $rc_link == 2 && ! -e "$work/elsewhere.json" ]] || fail "the export followed a symbolic link ($rc_link)"
[[ $rc_data == 2 ]] || fail "the export wrote over a data file ($rc_data)"
"$VTL_PROGRAM" db verify "$home" >/dev/null || fail "the data files were harmed"
# Each side of the FIFO is bounded: a side whose partner never opens it
# gives up instead of waiting for ever, and the partner is waited for by its
# job, never by a process number that may have ended.
mkfifo "$work/pipe"
timeout 60 "$VTL_PROGRAM" export fhir --data "$home" --with-ssn -o "$work/pipe" &
timeout 60 cmp -s "$work/pipe" "$work/bundle.json" || fail "the export through a FIFO"
wait %% || fail "the export through a FIFO failed"
third="$work/third"; mkdir "$third"
timeout 60 "$VTL_PROGRAM" import fhir "$work/pipe" --data "$third" >/dev/null &
timeout 60 dd if="$work/bundle.json" of="$work/pipe" status=none || fail "the import left the FIFO before reading it"
wait %% || fail "the import from a FIFO"
"$VTL_PROGRAM" db dump "$third" MEDPERSON --key MPF:NUMBERORDER | diff - <("$VTL_PROGRAM" db dump "$home" MEDPERSON --key MPF:NUMBERORDER) >&2 ||
  fail "the import from a FIFO gave other members"
if mknod "$work/null" c 1 3 2>/dev/null; then
  set +e
  "$VTL_PROGRAM" import fhir "$work/null" --data "$third" >/dev/null 2>"$work/err.txt"; rc=$?
  set -e
  [[ $rc == 2 ]] && grep -q "is not a file" "$work/err.txt" || fail "a device node as the Bundle: $rc $(cat "$work/err.txt")"
fi
echo "PASS fhir_test"
