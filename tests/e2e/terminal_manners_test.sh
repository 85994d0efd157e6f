#!/usr/bin/env bash
# Terminal manners: readable without colours (NO_COLOR, a vt100), Ctrl+L
# draws again, Ctrl+C is Esc, Alt+1 and Alt+0 stand for F1 and F10, the
# mouse left alone with --no-mouse, Ctrl+Z and fg bring the screen back,
# and the terminal's modes come back after SIGTERM, SIGHUP, SIGINT and a
# crash.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

menu="VITALOGUE HEALTH FILES Version 1.1"

# --- Without colours: the button with the cursor and the status line in
# reverse video (read back as 70), the other buttons plain (07), every text
# readable. --------------------------------------------------------------
for setting in NO_COLOR=1 TERM=vt100; do
  e2e_start VTL_TODAY=1994-05-01 "$setting"
  e2e_wait_for "$menu"
  e2e_expect_text 12 51 " Medical History Files "
  e2e_expect_attr 12 51 1 70
  e2e_expect_attr 12 53 21 70
  e2e_expect_text 14 52 " Family Members File "
  e2e_expect_attr 14 54 19 07
  e2e_expect_attr 25 1 80 70
  # Tab moves the cursor: the reverse video goes with it.
  e2e_keys Tab
  e2e_wait_for "$menu"
  deadline=$((SECONDS + E2E_TIMEOUT))
  until e2e_screen && [[ "$(e2e_attr 14 54)" == 70 ]]; do
    ((SECONDS < deadline)) || e2e_fail "$setting: the next button is not in reverse video"
    sleep 0.1
  done
  e2e_expect_attr 12 53 21 07
  e2e_keys Escape
  e2e_expect_exit 0
done

# --- Keys. ---------------------------------------------------------------
e2e_start VTL_TODAY=1994-05-01
e2e_wait_for "$menu"
# The mouse is asked for (tmux tells which modes the program turned on).
mouse_flags() { _e2e_tmux display-message -p -t "$E2E_SESSION" '#{mouse_any_flag}#{mouse_standard_flag}#{mouse_button_flag}'; }
# The request can follow the first screen in a write of its own.
deadline=$((SECONDS + E2E_TIMEOUT))
until [[ "$(mouse_flags)" == *1* ]]; do
  ((SECONDS < deadline)) || e2e_fail "the mouse was not asked for: $(mouse_flags)"
  sleep 0.1
done
# Alt+1 shows the help, as F1 does, and the help says so.
e2e_keys M-1
e2e_wait_for "Alt+1 does what F1 does, Alt+0 what F10 does."
e2e_keys Escape
e2e_wait_gone "Alt+1 does what F1 does"
# Alt+0 saves a form, as F10 does.
e2e_type c
e2e_wait_for "Add a new record"
e2e_type "dental"
e2e_keys M-0
e2e_wait_gone "Medical History Category Form"
e2e_wait_for " Dental"
# Ctrl+L draws the screen again over whatever else wrote to the terminal.
tty="$(_e2e_tmux display-message -p -t "$E2E_SESSION" '#{pane_tty}')"
printf '\033[5;5HGARBAGE' >"$tty"
e2e_wait_for "GARBAGE"
e2e_keys C-l
e2e_wait_gone "GARBAGE"
e2e_expect_text 3 24 "$menu"
# Ctrl+C is Esc: it leaves the list, then the main menu, exit code 0.
e2e_keys C-c
e2e_wait_gone "Medical History Categories"
e2e_expect_text 12 51 " Medical History Files "
e2e_keys C-c
e2e_expect_exit 0

# --no-mouse: the terminal keeps the mouse.
e2e_start VTL_TODAY=1994-05-01 -- --no-mouse
e2e_wait_for "$menu"
[[ "$(mouse_flags)" == 000 ]] || e2e_fail "--no-mouse asked for the mouse: $(mouse_flags)"
e2e_keys Escape
e2e_expect_exit 0

# --- Signals: the terminal's modes after the program equal those before. -
wrapper="$E2E_ROOT/wrapper.sh"
cat >"$wrapper" <<WRAP
#!/usr/bin/env bash
stty -g >"$E2E_ROOT/before"
echo \$\$ >"$E2E_ROOT/pid"
"$VTL_PROGRAM" "\$@"
rc=\$?
stty -g >"$E2E_ROOT/after"
exit \$rc
WRAP
chmod +x "$wrapper"
real_program="$VTL_PROGRAM"
for sig in TERM HUP INT SEGV; do
  rm -f "$E2E_ROOT/before" "$E2E_ROOT/after" "$E2E_ROOT/pid"
  VTL_PROGRAM="$wrapper" e2e_start VTL_TODAY=1994-05-01
  e2e_wait_for "$menu"
  pid="$(pgrep -P "$(cat "$E2E_ROOT/pid")")" || e2e_fail "SIG$sig: no program found"
  kill "-$sig" "$pid"
  e2e_expect_exit "$((128 + $(kill -l "$sig")))"
  [[ -s "$E2E_ROOT/after" ]] || e2e_fail "SIG$sig: the modes after were not recorded"
  [[ "$(cat "$E2E_ROOT/before")" == "$(cat "$E2E_ROOT/after")" ]] ||
    e2e_fail "SIG$sig: terminal modes $(cat "$E2E_ROOT/after"), before $(cat "$E2E_ROOT/before")"
done
VTL_PROGRAM="$real_program"

# --- Ctrl+Z in a shell with job control, then fg. ------------------------
_e2e_tmux kill-session -t "=$E2E_SESSION" >/dev/null 2>&1 || true
_e2e_tmux -f "$E2E_ROOT/tmux.conf" new-session -d -s "$E2E_SESSION" -x 80 -y 25 -c "$E2E_DIR" \
  "env -i PATH=$PATH HOME=$E2E_ROOT HISTFILE=/dev/null TERM=tmux-256color LANG=C.UTF-8 PS1='shell\$ ' bash --norc --noprofile -i"
e2e_wait_for "shell\$"
e2e_type "stty -g >$E2E_ROOT/before"
e2e_keys Enter
e2e_type "VTL_TODAY=1994-05-01 $(printf '%q' "$VTL_PROGRAM")"
e2e_keys Enter
e2e_wait_for "$menu"
e2e_keys C-z
e2e_wait_for "Stopped"
e2e_wait_gone "$menu"
e2e_type "fg"
e2e_keys Enter
e2e_wait_for "$menu"
e2e_expect_text 3 24 "$menu"
e2e_expect_text 12 51 " Medical History Files "
e2e_expect_attr 12 51 1 47
e2e_keys Escape
e2e_wait_gone "$menu"
e2e_type "rc=\$?; stty -g >$E2E_ROOT/after; echo \"modes saved, rc=\$rc\""
e2e_keys Enter
e2e_wait_for "modes saved, rc=0"
[[ "$(cat "$E2E_ROOT/before")" == "$(cat "$E2E_ROOT/after")" ]] || e2e_fail "Ctrl+Z: terminal modes differ afterwards"
# The shell ends before the folder is removed.
e2e_type "exit"
e2e_keys Enter
deadline=$((SECONDS + E2E_TIMEOUT))
while _e2e_tmux has-session -t "=$E2E_SESSION" 2>/dev/null && [[ "$(_e2e_tmux display-message -p -t "$E2E_SESSION" '#{pane_dead}')" != 1 ]]; do
  ((SECONDS < deadline)) || break
  sleep 0.1
done
e2e_pass
