#!/usr/bin/env bash
# `vitalogue due` as a user runs it: DUE.CTL in the data folder, the list in
# txt and json, and the iCalendar file read back by an independent parser
# (python3-icalendar): one VTODO (or an all-day VEVENT) per check-up, texts
# with commas, semicolons and long lines intact, UIDs that stay the same
# when a later entry moves the due date. A missing or malformed DUE.CTL is
# named (with its line) and exits 2.
set -euo pipefail
: "${VTL_PROGRAM:?VTL_PROGRAM must name the vitalogue program}"
work="$(mktemp -d "${TMPDIR:-/tmp}/vtl-due.XXXXXX")"
trap 'rm -rf "$work"' EXIT
export LANG=C.UTF-8
fail() { echo "FAIL: $*" >&2; exit 1; }
py=/usr/bin/python3
if ! "$py" -c 'import icalendar' 2>/dev/null; then
  [[ "${CI:-}" == true ]] && fail "python3-icalendar is not installed"
  echo "SKIP: python3-icalendar is not installed"; exit 77
fi

d="$work/data"; mkdir "$d"
"$VTL_PROGRAM" db load "$d" MEDPERSON >/dev/null <<'EOF2'
{"MPF:LASTNAME":"Smith","MPF:FIRSTNAME":"Anna","MPF:PERSONID":"00001"}
{"MPF:LASTNAME":"Young; Jr.","MPF:FIRSTNAME":"Bob, the \"second\"","MPF:PERSONID":"00002"}
EOF2
"$VTL_PROGRAM" db load "$d" MEDHISTORY >/dev/null <<'EOF2'
{"MHF:PERSONID":"00001","MHF:MEDCATEGORY":"Dental","MHF:DATE":"2024-02-29","MHF:WHAT":"Cleaning, polish; x-ray \\ done"}
{"MHF:PERSONID":"00001","MHF:MEDCATEGORY":"Immunizations","MHF:DATE":"2014-05-01","MHF:WHAT":"Tetanus booster"}
{"MHF:PERSONID":"00002","MHF:MEDCATEGORY":"Eye Care","MHF:DATE":"2025-01-31","MHF:WHAT":"Glasses ▒ for reading and driving by day"}
EOF2

set +e
"$VTL_PROGRAM" due --data "$d" --as-of 2026-01-01 >/dev/null 2>"$work/err.txt"; rc=$?
set -e
[[ $rc == 2 ]] && grep -q "DUE.CTL" "$work/err.txt" || fail "a missing DUE.CTL: exit $rc, $(cat "$work/err.txt")"
printf 'Dental = 6 months\nEye Care = 1 yaer\n' >"$d/DUE.CTL"
set +e
"$VTL_PROGRAM" due --data "$d" >/dev/null 2>"$work/err.txt"; rc=$?
set -e
[[ $rc == 2 ]] && grep -q "DUE.CTL line 2: \"1 yaer\" is not an interval" "$work/err.txt" ||
  fail "a malformed DUE.CTL: exit $rc, $(cat "$work/err.txt")"

printf '# check-ups\nDental = 6 months\nEye Care = 1 year\nImmunizations / Tetanus = 10 years\n' >"$d/DUE.CTL"
"$VTL_PROGRAM" due --data "$d" --as-of 2026-03-01 >"$work/due.txt"
grep -qx "2024-05-01  669 days      00001 Anna Smith        Immunizations / Tetanus" "$work/due.txt" &&
  grep -qx " *last entry 2014-05-01: Tetanus booster" "$work/due.txt" &&
  ! grep -q '.\{81\}' "$work/due.txt" || { cat "$work/due.txt" >&2; fail "the txt list"; }
"$VTL_PROGRAM" due --data "$d" --as-of 2026-03-01 --format json -o - >"$work/due.json"
"$py" - "$work/due.json" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
got = [(e["person_id"], e["category"], e["due_date"], e["days_overdue"]) for e in d["due"]]
want = [("00001", "Immunizations", "2024-05-01", 669), ("00001", "Dental", "2024-08-29", 549),
        ("00002", "Eye Care", "2026-01-31", 29)]
assert got == want, got
PY

check_ics() {  # FILE KIND(VTODO|VEVENT) UIDS-FILE [DENTAL-DESCRIPTION]
  "$py" - "$@" <<'PY'
import sys, datetime, icalendar
path, kind, uids = sys.argv[1:4]
cal = icalendar.Calendar.from_ical(open(path, 'rb').read())
items = [c for c in cal.walk() if c.name == kind]
assert len(items) == 3, [c.name for c in cal.walk()]
assert not [c for c in cal.walk() if c.name in ('VTODO', 'VEVENT') and c.name != kind]
by = {str(c['UID']): c for c in items}
assert len(by) == 3
bob = [c for c in items if 'Bob' in str(c['SUMMARY'])][0]
assert str(bob['SUMMARY']) == 'Eye Care due for Bob, the "second" Young; Jr.', str(bob['SUMMARY'])
assert 'Glasses ▒ for reading and driving by day' in str(bob['DESCRIPTION'])
anna = [c for c in items if 'Dental' in str(c['SUMMARY'])][0]
want = sys.argv[4] if len(sys.argv) > 4 else 'Last entry 2024-02-29: Cleaning, polish; x-ray \\ done'
assert want in str(anna['DESCRIPTION']), str(anna['DESCRIPTION'])
when = lambda c: (c['DUE'] if kind == 'VTODO' else c['DTSTART']).dt
assert when(bob) == datetime.date(2026, 1, 31), when(bob)
if kind == 'VEVENT':
    assert bob['DTEND'].dt == datetime.date(2026, 2, 1)
with open(uids, 'a') as f:
    for c in sorted(items, key=lambda c: str(c['SUMMARY'])):
        f.write(f"{c['SUMMARY']}|{c['UID']}|{when(c)}\n")
PY
}
"$VTL_PROGRAM" due --data "$d" --as-of 2026-03-01 --format ics -o "$work/due.ics"
grep -q $'\r$' "$work/due.ics" || fail "the ics lines do not end in CR LF"
awk '{ if (length($0) > 76) bad = 1 } END { exit bad }' "$work/due.ics" || fail "an ics line is longer than 75 octets"
check_ics "$work/due.ics" VTODO "$work/uids1" || fail "the ics file"
"$VTL_PROGRAM" due --data "$d" --as-of 2026-03-01 --format ics --events -o "$work/events.ics"
check_ics "$work/events.ics" VEVENT "$work/uids2" || fail "the ics file of events"
cmp -s "$work/uids1" "$work/uids2" || fail "the UIDs differ between two runs"

# A later dental visit: the same UID with the new due date.
echo '{"MHF:PERSONID":"00001","MHF:MEDCATEGORY":"dental","MHF:DATE":"2025-10-01","MHF:WHAT":"Check"}' |
  "$VTL_PROGRAM" db load "$d" MEDHISTORY >/dev/null
"$VTL_PROGRAM" due --data "$d" --as-of 2026-06-01 --format ics -o "$work/later.ics"
check_ics "$work/later.ics" VTODO "$work/uids3" "Last entry 2025-10-01: Check" || fail "the later ics file"
old_uid=$(grep '^Dental' "$work/uids1" | cut -d'|' -f2)
new_line=$(grep '^Dental' "$work/uids3")
[[ "$new_line" == "Dental due for Anna Smith|$old_uid|2026-04-01" ]] || fail "after a new visit: $new_line (was $old_uid)"
# DUE.CTL as a FIFO is refused at once instead of waiting for a writer.
rm "$d/DUE.CTL"; mkfifo "$d/DUE.CTL"
set +e
timeout 20 "$VTL_PROGRAM" due --data "$d" >/dev/null 2>"$work/err.txt"; rc=$?
set -e
[[ $rc == 2 ]] && grep -q "DUE.CTL: is not a file" "$work/err.txt" || fail "DUE.CTL as a FIFO: $rc $(cat "$work/err.txt")"
echo "PASS due_cli_test"
