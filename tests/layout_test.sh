#!/usr/bin/env bash
# The README's layout: every folder its table names exists, the folder
# picture below it names the same folders, and each sub-folder list of the
# picture is the folder's sub-folders on disk, so that the two cannot drift
# from the tree (or from each other) unnoticed.
#
#   bash tests/layout_test.sh [REPOSITORY]
set -euo pipefail
root="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
readme="$root/README.md"
fail() { echo "FAIL: $*" >&2; status=1; }
status=0

# The table's folders: `name/` in the first column of the Layout section.
mapfile -t table < <(sed -n '/^## Layout/,/^## /p' "$readme" | grep -o '^| `[a-z]*/`\( *, *`[a-z]*/`\)*' |
                     grep -o '[a-z]*/' | sed 's#/$##')
[[ ${#table[@]} -gt 0 ]] || fail "no layout table in README.md"
# The picture: the first fenced block after the table.
picture="$(sed -n '/^## Layout/,/^## /p' "$readme" | awk '/^```/{n++; next} n==1')"
[[ -n "$picture" ]] || fail "no folder picture after the layout table"

# Each line: a top folder and its sub-folders; a line that starts with
# blanks goes on with the folder above; words without a slash are words.
declare -A pictured
folder=""
while IFS= read -r line; do
  [[ -z "${line// /}" ]] && continue
  read -ra words <<<"$line"
  if [[ "$line" != " "* ]]; then
    folder="${words[0]%/}"
    pictured["$folder"]+=""
    words=("${words[@]:1}")
  fi
  for w in "${words[@]}"; do
    [[ "$w" == */ ]] && pictured["$folder"]+=" ${w%/}"
  done
done <<<"$picture"

for t in "${table[@]}"; do
  [[ -d "$root/$t" ]] || fail "the table names $t/, which does not exist"
  [[ -v "pictured[$t]" ]] || fail "the table names $t/, the picture does not"
done
# (Looked up without a pipe into grep -q: grep leaves at the first match,
# and under pipefail the writer it leaves behind fails with SIGPIPE.)
in_table() {
  local t
  for t in "${table[@]}"; do [[ "$t" == "$1" ]] && return 0; done
  return 1
}
for p in "${!pictured[@]}"; do
  in_table "$p" || fail "the picture names $p/, the table does not"
done
# The program's folders (those the table lists above tests/) show every
# sub-folder they have, and only those.
for p in "${table[@]}"; do
  [[ "$p" == tests ]] && break
  listed="$(tr ' ' '\n' <<<"${pictured[$p]:-}" | grep . | sort | tr '\n' ' ' || true)"
  on_disk="$(cd "$root/$p" && ls -d */ 2>/dev/null | sed 's#/$##' | sort | tr '\n' ' ' || true)"
  [[ "$listed" == "$on_disk" ]] || fail "the picture gives $p/ the folders [$listed], the tree [$on_disk]"
done
[[ $status -eq 0 ]] && echo "layout: ${#table[@]} folders, table, picture and tree agree"
exit $status
