#!/usr/bin/env bash
# Fails when one of the given programs needs the terminal library (ncursesw
# or tinfo) at run time: the data tool, the report command and their tests
# run without a terminal.
#
#   bash headless_libraries.sh PROGRAM...
set -u
status=0
for p in "$@"; do
  if ! needed=$(readelf -d "$p" 2>&1); then
    echo "cannot read $p: $needed"
    status=1
    continue
  fi
  if bad=$(grep -E 'NEEDED.*(ncurses|tinfo)' <<<"$needed"); then
    echo "$p needs the terminal library:"
    echo "$bad"
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "$# programs, none needs the terminal library"
exit "$status"
