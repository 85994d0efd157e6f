#!/usr/bin/env bash
# Outputs killed while they are written: a report -o, a card -o and a
# backup, each sent SIGKILL as soon as its work file beside the name
# appears and at random moments. The name holds the old content or the new
# complete one, never a cut one; the next run of that name removes what the
# killed one left.
set -euo pipefail
: "${VTL_PROGRAM:?VTL_PROGRAM must name the vitalogue program to test}"
root="$(mktemp -d "${TMPDIR:-/tmp}/vtl-killed.XXXXXX")"
trap 'rm -rf "$root"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export LANG=C.UTF-8 VTL_TODAY=1997-01-02
V="$VTL_PROGRAM"
d="$root/data"; mkdir "$d"

# Enough entries that the report takes a while to write (some MB).
for ((i = 0; i < 20000; i++)); do
  printf '{"MHF:PERSONID":"%05d","MHF:MEDCATEGORY":"Dental","MHF:DATE":"1994-05-%02d","MHF:WHAT":"Entry %d","MHF:COST":"12.50"}\n' \
    $((i % 50)) $((i % 28 + 1)) "$i"
done >"$root/history.jsonl"
"$V" db load "$d" MEDHISTORY "$root/history.jsonl" >/dev/null
printf '{"MPF:LASTNAME":"Smith","MPF:FIRSTNAME":"Anna","MPF:PERSONID":"00001"}\n' |
  "$V" db load "$d" MEDPERSON >/dev/null

"$V" report all --data "$d" -o "$root/full.txt"
"$V" card 00001 --data "$d" -o "$root/card.txt"
kills=0 caught=0
# kill_run NAME WHEN COMMAND...: COMMAND writes NAME; it is killed when its
# work file appears (WHEN=work) or after WHEN seconds.
kill_run() {
  local name="$1" when="$2"; shift 2
  "$@" >/dev/null 2>&1 & local pid=$!
  if [[ $when == work ]]; then
    local deadline=$((SECONDS + 20))
    until compgen -G "$name.tmp-*" >/dev/null; do
      kill -0 "$pid" 2>/dev/null || break
      ((SECONDS < deadline)) || break
    done
  else
    sleep "$when"
  fi
  # By its job, so that a run that has ended is not mistaken for another
  # process that took its number.
  kill -9 %% 2>/dev/null && kills=$((kills + 1)) || true
  wait "$pid" 2>/dev/null || true
  # Killed while the work file was being written: it is left for the next.
  compgen -G "$name.tmp-*" >/dev/null && caught=$((caught + 1)) || true
}

for ((round = 0; round < 12; round++)); do
  when=work
  ((round % 2)) && when="0.$((RANDOM % 6))$((RANDOM % 10))"
  echo "yesterday's report" >"$root/out.txt"
  kill_run "$root/out.txt" "$when" "$V" report all --data "$d" -o "$root/out.txt"
  if ! cmp -s "$root/out.txt" "$root/full.txt" && [[ "$(cat "$root/out.txt")" != "yesterday's report" ]]; then
    fail "round $round ($when): out.txt is cut: $(stat -c %s "$root/out.txt") bytes"
  fi
  echo "yesterday's card" >"$root/c.txt"
  kill_run "$root/c.txt" "$when" "$V" card 00001 --data "$d" -o "$root/c.txt"
  if ! cmp -s "$root/c.txt" "$root/card.txt" && [[ "$(cat "$root/c.txt")" != "yesterday's card" ]]; then
    fail "round $round ($when): c.txt is cut"
  fi
  echo "yesterday's backup" >"$root/b.tgz"
  cp "$root/b.tgz" "$root/old.tgz"
  kill_run "$root/b.tgz" "$when" "$V" db backup "$d" "$root/b.tgz"
  if ! cmp -s "$root/b.tgz" "$root/old.tgz"; then
    "$V" db restore "$root/b.tgz" "$root/check" >/dev/null 2>&1 || fail "round $round ($when): b.tgz is no whole backup"
    rm -rf "$root/check"
  fi
done
((kills > 0 && caught > 0)) || fail "no run was killed while it wrote ($kills kills)"

# The next run of each name removes what the killed ones left.
"$V" report all --data "$d" -o "$root/out.txt"
"$V" card 00001 --data "$d" -o "$root/c.txt"
"$V" db backup "$d" "$root/b.tgz" >/dev/null
left="$(cd "$root" && ls -A | grep -F '.tmp-' || true)"
[[ -z $left ]] || fail "work files left after the next runs: $left"
cmp -s "$root/out.txt" "$root/full.txt" || fail "the report after the kills differs"
echo "PASS ($kills kills, $caught while writing)"
