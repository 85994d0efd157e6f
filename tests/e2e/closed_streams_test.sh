#!/usr/bin/env bash
# The data tool started with standard error (or output, or input) closed:
# its messages go nowhere, never into the data file it opened first.
set -euo pipefail
: "${VTL_PROGRAM:?VTL_PROGRAM must name the vitalogue program to test}"
dir="$(mktemp -d "${TMPDIR:-/tmp}/vtl-streams.XXXXXX")"
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Refused rows between the added ones: messages while the files are open.
rows=$'{"NO:SUCH":1}\n{"MCF:MEDCAT":"Dental"}\n{"NO:SUCH":2}\n{"MCF:MEDCAT":"Vision"}\n{"NO:SUCH":3}\n'
for closed in '2>&-' '>&-' '>&- 2>&-'; do
  rm -f "$dir"/MEDCATEG.*
  status=0
  eval "\"\$VTL_PROGRAM\" db load \"\$dir\" MEDCATEGORY $closed <<<\"\$rows\"" || status=$?
  [[ $status == 1 ]] || fail "load with $closed: exit $status, expected 1 (rows refused)"
  "$VTL_PROGRAM" db verify "$dir" >/dev/null || fail "load with $closed left files that do not verify"
  dump="$("$VTL_PROGRAM" db dump "$dir" MEDCATEGORY)"
  [[ "$dump" == $'{"MCF:MEDCAT":"Dental"}\n{"MCF:MEDCAT":"Vision"}' ]] || fail "load with $closed stored: $dump"
done

# With standard input closed, load reads no rows (and takes no file for them).
rm -f "$dir"/MEDCATEG.*
"$VTL_PROGRAM" db load "$dir" MEDCATEGORY <&- >/dev/null 2>&1 || true
"$VTL_PROGRAM" db verify "$dir" >/dev/null 2>&1 || fail "load with standard input closed left damaged files"
[[ -z "$("$VTL_PROGRAM" db dump "$dir" MEDCATEGORY 2>/dev/null)" ]] || fail "load with standard input closed added rows"
echo PASS
