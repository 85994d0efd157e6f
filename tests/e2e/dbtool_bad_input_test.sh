#!/usr/bin/env bash
# The data tool given bad input and output it cannot write: every case gets
# a short message and the exit status the README promises (1 rows refused,
# 2 could not be done), never a crash, a huge message or raw control bytes.
set -euo pipefail
: "${VTL_PROGRAM:?VTL_PROGRAM must name the vitalogue program to test}"
dir="$(mktemp -d "${TMPDIR:-/tmp}/vtl-badinput.XXXXXX")"
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
status_of() { local s=0; "$@" >"$dir/out" 2>"$dir/err" || s=$?; echo "$s"; }

# Bad arguments: 2, not the parser's own numbers.
for args in "db" "db bogus" "db dump" "db dump $dir" "db dump $dir MEDCATEGORY --format xml" \
            "db verify $dir extra" "db load $dir MEDCATEGORY --no-such-option"; do
  # shellcheck disable=SC2086
  s=$(status_of "$VTL_PROGRAM" $args </dev/null)
  [[ $s == 2 ]] || fail "'$args': exit $s, expected 2"
done

# A missing FILE is told once, and the command is not tried without it.
for cmd in dump rebuild repair; do
  s=$(cd "$dir" && status_of "$VTL_PROGRAM" db "$cmd" </dev/null)
  [[ $s == 2 ]] || fail "'db $cmd' without FILE: exit $s, expected 2"
  [[ $(wc -l <"$dir/err") == 1 ]] || fail "'db $cmd' without FILE says: $(cat "$dir/err")"
done

printf '{"MCF:MEDCAT":"Dental"}\n' | "$VTL_PROGRAM" db load "$dir" MEDCATEGORY >/dev/null

# Output that cannot be written: 2 for every command that writes some.
for args in "db verify $dir" "db dump $dir MEDCATEGORY" "db dump $dir MEDCATEGORY --format csv" \
            "db stat $dir" "db rebuild $dir MEDCATEGORY" "db --help" "--version"; do
  # shellcheck disable=SC2086
  s=0; "$VTL_PROGRAM" $args >/dev/full 2>"$dir/err" </dev/null || s=$?
  [[ $s == 2 ]] || fail "'$args > /dev/full': exit $s, expected 2"
  grep -q "cannot write the output" "$dir/err" || fail "'$args > /dev/full' says: $(cat "$dir/err")"
done

# A directory as standard input.
s=$(status_of "$VTL_PROGRAM" db load "$dir" MEDCATEGORY <"$dir")
[[ $s == 2 ]] || fail "a directory as input: exit $s"
grep -q "is a directory" "$dir/err" || fail "a directory as input says: $(cat "$dir/err")"

# Rows refused one by one, each named in a short message; the good row is added.
nested="{\"MCF:MEDCAT\":$(printf '[%.0s' $(seq 1 80000))$(printf ']%.0s' $(seq 1 80000))}"
long="{\"MCF:MEDCAT\":\"$(head -c 3000000 /dev/zero | tr '\0' 'x')\"}"
{
  echo "$nested"
  echo "$long"
  printf '{"MCF:MEDCAT":"A\0B"}\n'
  echo '{"MCF:MEDCAT":"Eye","mcf:medcat":"Ear"}'
  printf '{"NO\\u001b[2J:SUCH":1}\n'
  echo '{"MCF:MEDCAT":[1,2,3]}'
  echo '{"MCF:MEDCAT":"Vision"}'
} >"$dir/rows"
s=$(status_of "$VTL_PROGRAM" db load "$dir" MEDCATEGORY <"$dir/rows")
[[ $s == 1 ]] || fail "bad rows: exit $s, expected 1; $(head -c 500 "$dir/err")"
(( $(wc -c <"$dir/err") < 2000 )) || fail "the messages take $(wc -c <"$dir/err") bytes"
for want in "line 1: values nested more than 16 deep" "line 2: longer than 1048576 bytes" \
            "line 3: a NUL byte in the line" "line 4: mcf:medcat: given twice" \
            'line 5: NO\x1B[2J:SUCH: unknown field' "line 6: MCF:MEDCAT: a text must be given as a JSON string, not an array"; do
  grep -qF -- "$want" "$dir/err" || fail "no message '$want' in: $(cat "$dir/err")"
done
if grep -q $'\033' "$dir/err"; then fail "a raw escape byte in the messages"; fi
grep -q "added 1 record" "$dir/out" || fail "the good row: $(cat "$dir/out")"

# A control byte in a value: JSON escapes it, CSV shows the code page's
# picture of it; both dumps load back the same bytes.
printf '{"MCF:MEDCAT":"Bell\\u0007Esc\\u001b"}\n' | "$VTL_PROGRAM" db load "$dir" MEDCATEGORY >/dev/null
"$VTL_PROGRAM" db dump "$dir" MEDCATEGORY --format csv >"$dir/csv"
if grep -q $'[\a\033]' "$dir/csv"; then fail "raw control bytes in the CSV dump"; fi
mkdir "$dir/copy"
"$VTL_PROGRAM" db load "$dir/copy" MEDCATEGORY --format csv <"$dir/csv" >/dev/null
cmp <("$VTL_PROGRAM" db dump "$dir" MEDCATEGORY) <("$VTL_PROGRAM" db dump "$dir/copy" MEDCATEGORY) \
  || fail "the CSV dump did not load back the same"

# Arguments echoed in messages: escaped and cut, whoever echoes them (the
# parser, a command, the report and card commands).
odd=$'x\033[2J\a'"$(head -c 120000 /dev/zero | tr '\0' a)"
for args in "db dump ODD MEDCATEGORY" "db dump $dir ODD" "db dump $dir MEDCATEGORY --key ODD" \
            "db bogus ODD" "db backup $dir $dir/none/ODD" "report category --category ODD --data $dir" \
            "card ODD --data $dir" "report all --from ODD --data $dir" "db load $dir MEDCATEGORY ODD"; do
  words=()
  for w in $args; do [[ $w == *ODD* ]] && words+=("${w/ODD/$odd}") || words+=("$w"); done
  s=$(status_of "$VTL_PROGRAM" "${words[@]}" </dev/null)
  [[ $s == 1 || $s == 2 ]] || fail "'$args': exit $s"
  if grep -q $'[\a\033]' "$dir/err" "$dir/out"; then fail "'$args': raw control bytes in the message"; fi
  size=$(stat -c %s "$dir/err")
  ((size > 20 && size < 4000)) || fail "'$args': a message of $size bytes"
done
# A folder whose name holds control bytes, named on standard output too.
odd_dir="$dir/"$'odd\033[2J\a'
mkdir "$odd_dir"
for args in verify stat recover; do
  s=$(status_of "$VTL_PROGRAM" db "$args" "$odd_dir" </dev/null)
  if grep -q $'[\a\033]' "$dir/err" "$dir/out"; then fail "db $args: raw control bytes in its output"; fi
  grep -q 'odd\\x1B\[2J\\x07' "$dir/out" "$dir/err" || fail "db $args: the folder is not named: $(cat "$dir/out" "$dir/err")"
done
echo PASS
