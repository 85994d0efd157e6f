# Shared library of the end-to-end tests: runs the program in a real
# terminal (tmux, 80x25), types keys and reads the screen back with its
# colours.
#
# A scenario is a bash script that sources this file:
#
#   source "$(dirname "$0")/lib.sh"
#   e2e_start                       # program in a fresh data directory
#   e2e_wait_for "VITALOGUE HEALTH FILES"   # polls, then reads the screen
#   e2e_expect_text 3 24 "VITALOGUE HEALTH FILES Version 1.1"
#   e2e_expect_attr 3 24 34 4E      # 34 cells in PC attribute 0x4E
#   e2e_keys Escape
#   e2e_expect_exit 0
#   e2e_pass
#
# The program is $VTL_PROGRAM (CTest sets it). Every scenario gets its own
# tmux server socket and its own temporary directory, removed at the end;
# set E2E_KEEP=1 to keep them. Waits poll the screen (E2E_TIMEOUT seconds,
# default 60: generous, for sanitizer builds on a small, busy machine) rather
# than sleeping a fixed time; a wait that is met returns at once.
#
# Screen positions are 1-based rows and columns, as the program counts them.
# Attributes are PC text attributes written as two hex digits (high nibble
# background, low nibble foreground), decoded from the terminal's colours
# with the usual PC-to-ANSI colour order.

set -euo pipefail
export LANG=C.UTF-8 LC_ALL=C.UTF-8

: "${VTL_PROGRAM:?VTL_PROGRAM must name the vitalogue program to test}"
E2E_TIMEOUT="${E2E_TIMEOUT:-60}"
E2E_NAME="$(basename "$0" .sh)"
E2E_ROOT="$(mktemp -d "${TMPDIR:-/tmp}/vtl-e2e-${E2E_NAME}.XXXXXX")"
# The data directory the program runs in, and where its exit code is written.
E2E_DIR="$E2E_ROOT/data"
E2E_SOCKET="vtl-e2e-$$-$RANDOM"
E2E_SESSION="vtl"
E2E_EXIT_FILE="$E2E_ROOT/exit-code.$E2E_SESSION"
E2E_ROWS=25
E2E_COLS=80
E2E_TEXT=() E2E_ATTR=()
mkdir -p "$E2E_DIR"

command -v tmux >/dev/null || { echo "FAIL: tmux is not installed" >&2; exit 1; }

_e2e_tmux() { tmux -L "$E2E_SOCKET" "$@"; }

_e2e_cleanup() {
  _e2e_tmux kill-server >/dev/null 2>&1 || true
  if [[ "${E2E_KEEP:-0}" == 1 ]]; then
    echo "kept: $E2E_ROOT (tmux -L $E2E_SOCKET)" >&2
  else
    rm -rf "$E2E_ROOT"
  fi
}
trap _e2e_cleanup EXIT

# Prints the current screen (plain text, with row numbers) to stderr.
e2e_dump() {
  echo "---- screen ----" >&2
  e2e_screen 2>/dev/null || { echo "(no screen)" >&2; return 0; }
  local r
  for ((r = 1; r <= E2E_ROWS; r++)); do printf '%2d|%s|\n' "$r" "${E2E_TEXT[r]}" >&2; done
  echo "----------------" >&2
}

e2e_fail() {
  echo "FAIL [$E2E_NAME]: $*" >&2
  e2e_dump
  exit 1
}

e2e_pass() { echo "PASS [$E2E_NAME]"; }

# e2e_job: the job (%N) of what was just started with &, to signal or wait
# for it by its job: the shell never signals a job that has ended, while its
# process number may by then belong to another process.
#
#   "$VTL_PROGRAM" db load ... & load=$(e2e_job)
#   e2e_running "$load" || e2e_fail "the load ended early"
#   kill -KILL "$load"
e2e_job() {
  local j
  j="$(jobs %+)"
  j="${j#[}"
  echo "%${j%%]*}"
}
# e2e_running JOB: whether the job is still running.
e2e_running() { [[ -n "$(jobs -r "$1" 2>/dev/null)" ]]; }

# e2e_start [NAME=VALUE ...] [-- ARGS...]: starts the program in $E2E_DIR in
# a new 80x25 terminal. The NAME=VALUE pairs go into its environment (VTL_TODAY
# fixes today's date: e2e_start VTL_TODAY=1994-05-01). A second e2e_start after
# the program ended starts it again in the same directory.
e2e_start() {
  local envs=() args=()
  while (($#)); do
    if [[ "$1" == -- ]]; then shift; args=("$@"); break; fi
    envs+=("$1"); shift
  done
  rm -f "$E2E_EXIT_FILE"
  _e2e_tmux kill-session -t "=$E2E_SESSION" >/dev/null 2>&1 || true
  local conf="$E2E_ROOT/tmux.conf"
  cat >"$conf" <<'EOF'
set -g default-terminal tmux-256color
set -g remain-on-exit on
set -g status off
set -sg escape-time 0
EOF
  local cmd
  cmd="$(printf '%q ' env TERM=tmux-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 "${envs[@]}" \
    "$VTL_PROGRAM" "${args[@]}")"
  cmd+="; echo \$? > $(printf '%q' "$E2E_EXIT_FILE")"
  local said
  if ! said="$(_e2e_tmux -f "$conf" new-session -d -s "$E2E_SESSION" -x "$E2E_COLS" -y "$E2E_ROWS" \
    -c "$E2E_DIR" "$cmd" 2>&1)"; then
    # Nothing of the program has run: the terminal the test needs is missing.
    echo "FAIL [$E2E_NAME]: tmux could not start a terminal for the program (a fault of the test's machine, not of the program): ${said:-tmux gave no reason}" >&2
    exit 1
  fi
}

# e2e_session NAME: the terminal the following calls work on. Each session
# is a terminal of its own running its own program (in the same $E2E_DIR),
# like a second station: e2e_session other; e2e_start; ...; e2e_session vtl.
e2e_session() {
  E2E_SESSION="$1"
  E2E_EXIT_FILE="$E2E_ROOT/exit-code.$E2E_SESSION"
}

# e2e_keys KEY...: tmux key names (Escape, Enter, Tab, F1, Down, PPage, C-x,
# M-x ...), each sent as one key.
e2e_keys() {
  local k
  for k in "$@"; do _e2e_tmux send-keys -t "$E2E_SESSION" "$k"; done
}
# e2e_type TEXT: the text as typed characters.
e2e_type() { _e2e_tmux send-keys -t "$E2E_SESSION" -l "$1"; }

# e2e_click ROW COL / e2e_double_click ROW COL: the left mouse button pressed
# and released on that cell (twice in quick succession), sent as the
# terminal's mouse reports (ESC [ M, the button plus 32, the column and the
# row plus 32), as a terminal in mouse mode reports them to the program.
_e2e_mouse_report() {  # BUTTON ROW COL -> hex bytes
  printf '1b 5b 4d %x %x %x' $((32 + $1)) $((32 + $3)) $((32 + $2))
}
e2e_click() {
  # shellcheck disable=SC2046
  _e2e_tmux send-keys -t "$E2E_SESSION" -H $(_e2e_mouse_report 0 "$1" "$2") $(_e2e_mouse_report 3 "$1" "$2")
}
e2e_double_click() {
  local press release
  press="$(_e2e_mouse_report 0 "$1" "$2")" release="$(_e2e_mouse_report 3 "$1" "$2")"
  # shellcheck disable=SC2086
  _e2e_tmux send-keys -t "$E2E_SESSION" -H $press $release $press $release
}

# e2e_record_output: from now on everything the program writes to its
# terminal is kept in $E2E_ROOT/output.<session>, for checks of what the
# screen cannot show (the cursor's shape).
e2e_record_output() {
  _e2e_tmux pipe-pane -t "$E2E_SESSION" -o "cat >> $(printf '%q' "$E2E_ROOT/output.$E2E_SESSION")"
}
# e2e_wait_cursor_styles STYLES: waits until the cursor styles the program
# asked for since e2e_record_output (the digits of ESC [ n SP q, in order)
# are STYLES, e.g. "42".
e2e_wait_cursor_styles() {
  local deadline=$((SECONDS + E2E_TIMEOUT)) got
  until got="$(grep -ao $'\e\[[0-9] q' "$E2E_ROOT/output.$E2E_SESSION" 2>/dev/null | tr -dc '0-9')"; [[ "$got" == "$1" ]]; do
    ((SECONDS < deadline)) || e2e_fail "cursor styles: expected \"$1\", got \"$got\""
    sleep 0.1
  done
}

# e2e_resize COLS ROWS: makes the terminal that size.
e2e_resize() { _e2e_tmux resize-window -t "$E2E_SESSION" -x "$1" -y "$2"; }

# ---------------------------------------------------------------------------
# Reading the screen. e2e_screen fills E2E_TEXT[1..25] (80 characters each)
# and E2E_ATTR[1..25] (80 attributes, two hex digits each).

# ANSI colour numbers in PC order and back (the two orders differ by
# swapping red/blue and yellow/cyan, so the table is its own inverse).
_E2E_SWAP=(0 4 2 6 1 5 3 7)

_e2e_pc_colour() {  # ANSI/xterm colour number $1 -> PC colour 0-15 in _pc
  local n=$1
  if ((n < 8)); then _pc=${_E2E_SWAP[n]}
  elif ((n < 16)); then _pc=$((8 + _E2E_SWAP[n - 8]))
  else _pc=$n; fi
}

_e2e_sgr() {  # applies one SGR parameter list to fg/bg/bold/reverse
  local IFS=';' i=0 v p
  p=($1)
  ((${#p[@]})) || p=(0)
  while ((i < ${#p[@]})); do
    v=${p[i]:-0}
    case $v in
      0) _fg=-1 _bg=-1 _bold=0 _rev=0 ;;
      1) _bold=1 ;;
      22) _bold=0 ;;
      7) _rev=1 ;;
      27) _rev=0 ;;
      3[0-7]) _fg=$((v - 30)) ;;
      9[0-7]) _fg=$((v - 90 + 8)) ;;
      39) _fg=-1 ;;
      4[0-7]) _bg=$((v - 40)) ;;
      10[0-7]) _bg=$((v - 100 + 8)) ;;
      49) _bg=-1 ;;
      38) if [[ ${p[i+1]:-} == 5 ]]; then _fg=${p[i+2]}; ((i += 2)); fi ;;
      48) if [[ ${p[i+1]:-} == 5 ]]; then _bg=${p[i+2]}; ((i += 2)); fi ;;
    esac
    ((i += 1))
  done
}

_e2e_attr_now() {  # the PC attribute of the current SGR state, in _cur
  local f=$_fg b=$_bg t _pc fp
  ((f < 0)) && f=7
  ((b < 0)) && b=0
  ((f < 8 && _bold)) && f=$((f + 8))
  if ((_rev)); then t=$f; f=$b; b=$t; fi
  _e2e_pc_colour "$f"; fp=$_pc
  _e2e_pc_colour "$b"
  printf -v _cur '%X%X' "$_pc" "$fp"
}

# e2e_capture: the screen as plain text (fast; what the waits poll).
e2e_capture() { _e2e_tmux capture-pane -p -t "$E2E_SESSION"; }

e2e_screen() {
  local raw
  raw="$(_e2e_tmux capture-pane -e -p -N -t "$E2E_SESSION")" || return 1
  E2E_TEXT=() E2E_ATTR=()
  local _fg=-1 _bg=-1 _bold=0 _rev=0 _cur row=0 line text attrs part chunk pad n
  local re='^\[([0-9;]*)m(.*)$'
  local -a parts
  _e2e_attr_now
  while IFS= read -r line || [[ -n "$line" ]]; do
    ((row += 1))
    ((row > E2E_ROWS)) && break
    # Split at each ESC: every piece after the first starts with an SGR
    # sequence and goes on with the text drawn in its colours.
    IFS=$'\e' read -r -d '' -a parts < <(printf '%s' "$line") || true
    text="" attrs=""
    n=0
    for part in "${parts[@]}"; do
      chunk="$part"
      if ((n++ > 0)); then
        if [[ "$part" =~ $re ]]; then
          _e2e_sgr "${BASH_REMATCH[1]}"
          _e2e_attr_now
          chunk="${BASH_REMATCH[2]}"
        fi
      fi
      if ((${#chunk})); then
        text+="$chunk"
        printf -v pad '%*s' "${#chunk}" ''
        attrs+="${pad// /$_cur}"
      fi
    done
    # Cells never written come back as nothing: blanks in the current colours.
    if ((${#text} < E2E_COLS)); then
      printf -v pad '%*s' $((E2E_COLS - ${#text})) ''
      text+="$pad"
      attrs+="${pad// /$_cur}"
    fi
    E2E_TEXT[row]="$text"
    E2E_ATTR[row]="$attrs"
  done <<<"$raw"
  while ((row < E2E_ROWS)); do
    ((row += 1))
    printf -v pad '%*s' "$E2E_COLS" ''
    E2E_TEXT[row]="$pad"
    E2E_ATTR[row]="${pad// /07}"
  done
}

# e2e_text ROW COL LEN: prints the text at that place of the last e2e_screen.
e2e_text() { printf '%s' "${E2E_TEXT[$1]:$(($2 - 1)):$3}"; }
# e2e_attr ROW COL: prints the attribute of one cell of the last e2e_screen.
e2e_attr() { printf '%s' "${E2E_ATTR[$1]:$((($2 - 1) * 2)):2}"; }

# e2e_find TEXT: prints "ROW COL" of the first place TEXT is shown, or fails.
e2e_find() {
  local r prefix
  for ((r = 1; r <= E2E_ROWS; r++)); do
    if [[ "${E2E_TEXT[r]}" == *"$1"* ]]; then
      prefix="${E2E_TEXT[r]%%"$1"*}"
      echo "$r $((${#prefix} + 1))"
      return 0
    fi
  done
  return 1
}

_e2e_screen_has() {
  local screen
  screen="$(e2e_capture)" || return 1
  [[ "$screen" == *"$1"* ]]
}

# e2e_wait_for TEXT [SECONDS]: waits until TEXT is on the screen, then reads
# the screen (e2e_screen) for the checks that follow.
e2e_wait_for() {
  local deadline=$((SECONDS + ${2:-$E2E_TIMEOUT}))
  until _e2e_screen_has "$1"; do
    ((SECONDS < deadline)) || e2e_fail "\"$1\" did not appear within ${2:-$E2E_TIMEOUT}s"
    sleep 0.1
  done
  e2e_screen
}

# e2e_wait_gone TEXT [SECONDS]: waits until TEXT is no longer on the screen,
# then reads the screen.
e2e_wait_gone() {
  local deadline=$((SECONDS + ${2:-$E2E_TIMEOUT}))
  while _e2e_screen_has "$1"; do
    ((SECONDS < deadline)) || e2e_fail "\"$1\" was still shown after ${2:-$E2E_TIMEOUT}s"
    sleep 0.1
  done
  e2e_screen
}

# The expectations below look at the last e2e_screen first and, while it
# does not match, read the screen again until it does (E2E_TIMEOUT seconds):
# the program draws a screen in several writes, and the text a wait looked
# for can be shown before the rest of that screen is.
_e2e_reread() {  # DEADLINE: false once it has passed, else a fresh screen
  (($1 > SECONDS)) || return 1
  sleep 0.1
  e2e_screen || true
}

# e2e_expect_text ROW COL TEXT: the screen shows TEXT starting at ROW, COL.
e2e_expect_text() {
  local got deadline=$((SECONDS + E2E_TIMEOUT))
  until got="$(e2e_text "$1" "$2" "${#3}")"; [[ "$got" == "$3" ]]; do
    _e2e_reread "$deadline" || e2e_fail "row $1 col $2: expected \"$3\", got \"$got\""
  done
}

# e2e_list_lines ROW COL WIDTH ROWS: the texts of a list's lines as the
# screen shows them now, WIDTH characters from COL on each of ROWS rows from
# ROW, trailing blanks removed, blank lines left out, one per line.
e2e_list_lines() {
  e2e_screen
  local r t
  for ((r = $1; r < $1 + $4; r++)); do
    t="$(e2e_text "$r" "$2" "$3")"
    t="${t%"${t##*[! ]}"}"
    [[ -n "$t" ]] && echo "$t"
  done
  return 0
}

# e2e_expect_list ROW COL WIDTH ROWS LINE...: waits until the list shows
# exactly these lines (e2e_list_lines), then reads the screen.
e2e_expect_list() {
  local row=$1 col=$2 width=$3 rows=$4 want got deadline=$((SECONDS + E2E_TIMEOUT))
  shift 4
  want="$(printf '%s\n' "$@")"
  until got="$(e2e_list_lines "$row" "$col" "$width" "$rows")"; [[ "$got" == "$want" ]]; do
    ((SECONDS < deadline)) || e2e_fail "list at row $row: expected [$(echo $want)], got [$(echo $got)]"
    sleep 0.1
  done
  e2e_screen
}

# e2e_expect_attr ROW COL LEN ATTR: LEN cells from ROW, COL have attribute ATTR.
e2e_expect_attr() {
  local c got want="${4^^}" deadline=$((SECONDS + E2E_TIMEOUT))
  for ((c = $2; c < $2 + $3; c++)); do
    until got="$(e2e_attr "$1" "$c")"; [[ "$got" == "$want" ]]; do
      _e2e_reread "$deadline" || e2e_fail "row $1 col $c: expected attribute $want, got $got"
    done
  done
}

# e2e_expect_shown TEXT MESSAGE: TEXT is somewhere on the screen, else the
# test fails with MESSAGE.
e2e_expect_shown() {
  local deadline=$((SECONDS + E2E_TIMEOUT))
  until e2e_find "$1" >/dev/null; do
    _e2e_reread "$deadline" || e2e_fail "$2"
  done
}

# e2e_expect_exit CODE [SECONDS]: waits for the program to end with CODE.
e2e_expect_exit() {
  local deadline=$((SECONDS + ${2:-$E2E_TIMEOUT}))
  until [[ -s "$E2E_EXIT_FILE" ]]; do
    ((SECONDS < deadline)) || e2e_fail "the program did not end within ${2:-$E2E_TIMEOUT}s"
    sleep 0.1
  done
  local got
  got="$(<"$E2E_EXIT_FILE")"
  [[ "$got" == "$1" ]] || e2e_fail "exit code: expected $1, got $got"
}

# e2e_printed_form FILE: what a printer gets for a report file (CR LF lines,
# pages of 59): each page as it stands followed by a form feed, the last one
# filled to its 59 lines; an empty file is one form feed.
e2e_printed_form() {
  awk 'BEGIN { RS = "\r\n"; ORS = "\r\n" }
       { print; if (++n == 59) { printf "\f"; n = 0 } }
       END { if (n > 0) { while (n++ < 59) print ""; printf "\f" } else if (NR == 0) printf "\f" }' "$1"
}

# e2e_expect_file PATH / e2e_expect_no_file PATH (relative to $E2E_DIR).
e2e_expect_file() { [[ -f "$E2E_DIR/$1" ]] || e2e_fail "file $1 does not exist"; }
e2e_expect_no_file() { [[ ! -e "$E2E_DIR/$1" ]] || e2e_fail "file $1 exists"; }
