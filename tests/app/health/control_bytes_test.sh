#!/usr/bin/env bash
# Texts that hold control bytes (ESC, BEL), as an imported Bundle can bring
# them in, never reach the terminal raw: not in the messages of
# `import fhir`, nor in the txt and csv of `search` and `due`; the json
# escapes them.
set -euo pipefail
: "${VTL_PROGRAM:?VTL_PROGRAM must name the vitalogue program}"
work="$(mktemp -d "${TMPDIR:-/tmp}/vtl-control.XXXXXX")"
trap 'rm -rf "$work"' EXIT
export LANG=C.UTF-8
fail() { echo "FAIL: $*" >&2; exit 1; }
d="$work/data"; mkdir "$d"
cat >"$work/bundle.json" <<'EOF2'
{"resourceType":"Bundle","type":"collection","entry":[
 {"resource":{"resourceType":"Patient","id":"p1","name":[{"family":"Ray\u001b[2J\u0007","given":["Ann"]}]}},
 {"resource":{"resourceType":"Encounter","id":"e1","status":"finished","subject":{"reference":"Patient/p1"},
  "period":{"start":"2020-01-01"},"type":[{"text":"Dental\u001b]0;x\u0007"}],"reasonCode":[{"text":"Clean\u001bing"}]}}]}
EOF2
printf 'Dental\033]0;x\007 = 6 months\n' >"$d/DUE.CTL"
raw() { LC_ALL=C grep -q $'[\x07\x1b]' "$1"; }
"$VTL_PROGRAM" --data "$d" import fhir "$work/bundle.json" >"$work/import" 2>&1 || true
grep -q "Ray" "$work/import" || fail "the import names no member: $(cat "$work/import")"
raw "$work/import" && fail "import fhir sends control bytes raw: $(od -c "$work/import" | head -4)"
for args in "search Clean" "search Clean --format csv" "search ray --in members" "search dental --in categories" \
            "search dental --in categories --format csv" "due --as-of 2024-01-01" "due --as-of 2024-01-01 --format csv"; do
  # shellcheck disable=SC2086
  "$VTL_PROGRAM" --data "$d" $args >"$work/out" 2>&1 || fail "$args: exit $?"
  [[ -s "$work/out" ]] || fail "$args: no output"
  raw "$work/out" && fail "$args sends control bytes raw: $(od -c "$work/out" | head -4)"
done
"$VTL_PROGRAM" --data "$d" search Clean --format json >"$work/json"
grep -q 'Clean\\u001bing' "$work/json" || fail "json: $(cat "$work/json")"
echo PASS
