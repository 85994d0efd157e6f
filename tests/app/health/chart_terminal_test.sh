#!/usr/bin/env bash
# report --by --chart in a real terminal (tmux): the longest bar fills the
# terminal's width, 100 columns or 60, in block elements under a UTF-8
# locale and in '#' under LANG=C or with NO_COLOR set; through a pipe to a
# pager it still takes the terminal's width.
set -euo pipefail
: "${VTL_PROGRAM:?VTL_PROGRAM must name the vitalogue program}"
work="$(mktemp -d "${TMPDIR:-/tmp}/vtl-chart.XXXXXX")"
runs=0
sock="vtl-chart-$$-0"
# tmux leaves each server's socket behind: removed with it.
gone() { tmux -L "$1" kill-server 2>/dev/null || true; rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$1"; }
trap 'gone "$sock"; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
d="$work/data"; mkdir "$d"
"$VTL_PROGRAM" db load "$d" MEDHISTORY >/dev/null <<'EOF2'
{"MHF:PERSONID":"00001","MHF:MEDCATEGORY":"Dental","MHF:DATE":"2024-01-05","MHF:COST":"400.00"}
{"MHF:PERSONID":"00001","MHF:MEDCATEGORY":"Eye Care","MHF:DATE":"2024-02-05","MHF:COST":"100.00"}
EOF2

# Runs the report in a terminal of WIDTH columns and sets `line` to the
# Dental bar's line as the screen shows it (not in a subshell, so that the
# servers it starts are known to the trap).
shown() {  # WIDTH ENV PIPE
  local width=$1 env=$2 pipe=$3
  # A server of its own each time: a new session on a server that is still
  # going away would go with it.
  gone "$sock"
  sock="vtl-chart-$$-$((++runs))"
  tmux -L "$sock" new-session -d -x "$width" -y 40 \
    "env $env '$VTL_PROGRAM' report all --by category --chart --data '$d' $pipe; echo END-OF-REPORT; sleep 30"
  local i
  for ((i = 0; i < 600; i++)); do
    tmux -L "$sock" capture-pane -p | grep -q END-OF-REPORT && break
    sleep 0.1
  done
  tmux -L "$sock" capture-pane -p >"$work/screen.txt"
  line=$(grep -E "^  Dental +400\.00  " "$work/screen.txt" | tail -1) ||
    { cat "$work/screen.txt" >&2; fail "no Dental bar in $width columns"; }
}
bars() { local s="${1#*400.00  }"; s="${s%%[[:space:]]}"; echo "${#s}"; }

shown 100 "LANG=C.UTF-8" ""
[[ "$line" == *█* ]] || fail "no block elements under UTF-8: $line"
[[ $(bars "$line") == 57 ]] || fail "100 columns: a bar of $(bars "$line"), not 57: $line"
shown 60 "LANG=C.UTF-8" "| cat"
[[ $(bars "$line") == 17 ]] || fail "60 columns through a pipe: a bar of $(bars "$line"), not 17: $line"
shown 100 "LANG=C.UTF-8 NO_COLOR=1" ""
[[ "$line" == *"#####"* && "$line" != *█* ]] || fail "NO_COLOR: $line"
shown 80 "LANG=C LC_ALL=C" ""
[[ "$line" == *"#####"* && $(bars "$line") == 37 ]] || fail "LANG=C: $line"
echo "PASS chart_terminal_test"
