#!/usr/bin/env bash
# Every name the data tool and the report commands write, with each of a
# link to a file outside the folder, a dangling link, a device node (made
# with mknod in this test's own folder) and a FIFO standing at it, for every
# command that writes that name: nothing outside the folder changes, no link
# is followed, no node or link is replaced, and no command hangs.
set -euo pipefail
: "${VTL_PROGRAM:?VTL_PROGRAM must name the vitalogue program to test}"
root="$(mktemp -d "${TMPDIR:-/tmp}/vtl-nodes.XXXXXX")"
trap 'rm -rf "$root"' EXIT
failures=()
fail() { echo "FAIL: $*" >&2; exit 1; }
# A row that fails is told and the table goes on, so that one run names
# every failing row.
row_fails() { echo "FAIL: $*" >&2; failures+=("$*"); }
export LANG=C.UTF-8 VTL_TODAY=1997-01-02
V="$VTL_PROGRAM"

# The set of files most commands work on, and what the loads read.
set_dir="$root/set"; mkdir "$set_dir"
printf '%s\n' '{"MCF:MEDCAT":"Dental"}' '{"MCF:MEDCAT":"Vision"}' >"$root/categories.jsonl"
printf '%s\n' '{"MPF:LASTNAME":"Smith","MPF:FIRSTNAME":"Anna","MPF:PERSONID":"00001","MPF:MEDNOTE":"Allergic."}' >"$root/people.jsonl"
printf '%s\n' '{"MHF:PERSONID":"00001","MHF:MEDCATEGORY":"Dental","MHF:DATE":"1994-05-01","MHF:WHAT":"Check-up","MHF:COST":"12.50"}' >"$root/history.jsonl"
"$V" db load "$set_dir" MEDCATEGORY "$root/categories.jsonl" >/dev/null
"$V" db load "$set_dir" MEDPERSON "$root/people.jsonl" >/dev/null
"$V" db load "$set_dir" MEDHISTORY "$root/history.jsonl" >/dev/null
"$V" export fhir --data "$set_dir" -o "$root/bundle.json"
"$V" db backup "$set_dir" "$root/set.tgz" >/dev/null

# What stands outside the data folder: the file a link points to.
work="$root/work"; mkdir "$work"
victim="$root/victim.txt"
echo "not the program's" >"$victim"
outside_before="$(cd "$root" && find . -mindepth 1 \( -path ./case -o -path ./work \) -prune -o -printf '%p %s %T@ %i\n' | sort)"

can_mknod=1
mknod "$root/probe" c 1 3 2>/dev/null || can_mknod=0
rm -f "$root/probe"
((can_mknod)) || echo "note: device nodes cannot be made here; those rows are skipped"

# case NAME TEMPLATE KIND COMMAND...: TEMPLATE (empty or set) copied to
# $root/case/d, KIND planted at d/NAME, COMMAND run with D standing for d.
cases=0
case_run() {
  local name="$1" template="$2" kind="$3"; shift 3
  local d="$root/case/d"
  rm -rf "$root/case"; mkdir -p "$d"
  [[ $template == set ]] && cp -a "$set_dir/." "$d/"
  local at="$d/$name"
  rm -f "$at"
  case "$kind" in
    link) ln -s "$victim" "$at" ;;
    dangling) ln -s "$root/case/nowhere" "$at" ;;
    node) ((can_mknod)) || return 0; mknod "$at" c 1 3 ;;
    fifo) mkfifo "$at" ;;
  esac
  local before; before="$(stat -c '%i %F %N' "$at")"
  # A FIFO that is written through has a reader (bounded, like the command);
  # one that is refused leaves the reader waiting, and it is let go
  # afterwards.
  local drainer=0
  if [[ $kind == fifo ]]; then
    timeout 150 cat "$at" >"$work/drained" &
    drainer=1
  fi
  local args=() a
  for a in "$@"; do args+=("${a//D/$d}"); done
  local s=0
  timeout 120 "$V" "${args[@]}" >"$work/out" 2>"$work/err" </dev/null || s=$?
  if ((drainer)); then
    # The reader is the only job. Until it ends it is let go by a writer that
    # writes nothing: opened read and write, the FIFO never blocks the test,
    # and a reader that has not reached its open yet (a busy machine) is let
    # go on a later round instead of being left waiting for ever.
    local round
    for ((round = 0; round < 1200; round++)); do
      [[ -n "$(jobs -rp)" ]] || break
      [[ -p "$at" ]] && { exec 4<>"$at"; exec 4>&-; }
      sleep 0.1
    done
    wait %% 2>/dev/null || true
  fi
  [[ $s != 124 ]] || { row_fails "$name as $kind: '$*' hung"; return 0; }
  local after; after="$(stat -c '%i %F %N' "$at" 2>/dev/null || echo gone)"
  [[ $after == "$before" ]] || row_fails "$name as $kind: '$*' (exit $s) replaced it: $before -> $after ($(head -c 300 "$work/err"))"
  [[ ! -e "$root/case/nowhere" && ! -L "$root/case/nowhere" ]] || row_fails "$name as $kind: '$*' wrote through the dangling link"
  rm -f "$work/out" "$work/err" "$work/drained"
  local now; now="$(cd "$root" && find . -mindepth 1 \( -path ./case -o -path ./work \) -prune -o -printf '%p %s %T@ %i\n' | sort)"
  [[ $now == "$outside_before" ]] || row_fails "$name as $kind: '$*' changed what is outside the folder: $(diff <(echo "$outside_before") <(echo "$now") | head -5)"
  cases=$((cases + 1))
}

for kind in link dangling node fifo; do
  # Files a load creates in an empty folder.
  for name in MEDCATEG.DAT MEDCATEG.K01 MEDCATEG.K\$\$; do
    case_run "$name" empty "$kind" db load D MEDCATEGORY "$root/categories.jsonl"
  done
  for name in MEDPERSO.DAT MEDPERSO.MEM MEDPERSO.K02; do
    case_run "$name" empty "$kind" db load D MEDPERSON "$root/people.jsonl"
  done
  # Files of a transaction (an import is one).
  for name in MEDHISTO.LOG MEDPERSO.LOG VITALOGU.TR\$; do
    case_run "$name" set "$kind" import fhir "$root/bundle.json" --data D
  done
  # What a rebuild and a repair write in and beside the set.
  for name in MEDCATEG.K01 MEDCATEG.BLD MEDCATEG.K\$\$; do
    case_run "$name" set "$kind" db rebuild D MEDCATEGORY
    case_run "$name" set "$kind" db repair D MEDCATEGORY
  done
  # A restore replaces the set's files in the folder, and nothing else.
  for name in MEDCATEG.DAT MEDPERSO.MEM MEDHISTO.K02; do
    case_run "$name" set "$kind" db restore "$root/set.tgz" D
  done
  # Outputs of the report commands and of the backup.
  for command in "report all -o D/out.txt --data D" "report all --format pdf -o D/out.txt --data D" \
                 "card 00001 -o D/out.txt --data D" "export fhir -o D/out.txt --data D" \
                 "db backup D D/out.txt"; do
    # shellcheck disable=SC2086
    case_run out.txt set "$kind" $command
  done
done
((${#failures[@]} == 0)) || fail "${#failures[@]} of $cases rows failed"
echo "PASS ($cases cases)"
