#!/usr/bin/env bash
# A category's new name and a member's new ID reach their history entries
# in one transaction; a change that cannot be written is undone with its
# box; a category in use is not deleted; and a program killed in the middle
# of a long rename leaves history and category agreeing after its restart.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

CAT_ROW=10 CAT_COL=37

expect_categories() { e2e_expect_list $CAT_ROW $((CAT_COL + 1)) 19 11 "$@"; }
# Replaces the text of the form's first entry (the cursor is on it).
retype() {  # OLD_LENGTH NEW_TEXT
  e2e_keys Home
  local i
  for ((i = 0; i < $1; i++)); do e2e_keys DC; done
  e2e_type "$2"
}
categories_of_history() {
  "$VTL_PROGRAM" db dump "$E2E_DIR" MEDHISTORY | sed -n 's/.*"MHF:MEDCATEGORY":"\([^"]*\)".*/\1/p' | sort | uniq -c |
    awk '{print $2 "=" $1}' | tr '\n' ' '
}

"$VTL_PROGRAM" db load "$E2E_DIR" MEDCATEGORY >/dev/null <<'ROWS'
{"MCF:MEDCAT":"Flu"}
{"MCF:MEDCAT":"Dental"}
{"MCF:MEDCAT":"Eye"}
ROWS
"$VTL_PROGRAM" db load "$E2E_DIR" MEDPERSON >/dev/null <<'ROWS'
{"MPF:LASTNAME":"ADAMS","MPF:FIRSTNAME":"ANN","MPF:PERSONID":"00001","MPF:DOB":"1984-05-01"}
{"MPF:LASTNAME":"BROWN","MPF:FIRSTNAME":"BOB","MPF:PERSONID":"00002","MPF:DOB":"1960-03-15"}
ROWS
"$VTL_PROGRAM" db load "$E2E_DIR" MEDHISTORY >/dev/null <<'ROWS'
{"MHF:PERSONID":"00001","MHF:MEDCATEGORY":"Flu","MHF:DATE":"1994-01-02","MHF:WHAT":"one"}
{"MHF:PERSONID":"00002","MHF:MEDCATEGORY":"Flu","MHF:DATE":"1994-02-03","MHF:WHAT":"two"}
{"MHF:PERSONID":"00002","MHF:MEDCATEGORY":"Flu","MHF:DATE":"1994-03-04","MHF:WHAT":"three"}
{"MHF:PERSONID":"00001","MHF:MEDCATEGORY":"Dental","MHF:DATE":"1994-04-05","MHF:WHAT":"four"}
ROWS

e2e_start VTL_TODAY=1994-05-01
e2e_wait_for "VITALOGUE HEALTH FILES Version 1.1"
e2e_type c
e2e_wait_for " Flu"
expect_categories "Dental" "Eye" "Flu"

# Flu becomes Cold: the three entries follow, the list shows the new name.
e2e_keys C-PageUp Down Down
e2e_keys Enter
e2e_wait_for "View / Edit record"
retype 3 "cold"
e2e_keys F10
e2e_wait_gone "Medical History Category Form"
expect_categories "Cold" "Dental" "Eye"

# Cold renamed to another category's name in other letter case: the box,
# nothing changed, the form closes.
e2e_keys C-PageUp Enter
e2e_wait_for "View / Edit record"
retype 4 "DENTAL"
e2e_keys F10
e2e_wait_for "Unable to complete the transaction"
e2e_wait_for "Error: 40 Creates Duplicate Key"
e2e_wait_for "Files have been restored to their original va"
e2e_keys Enter
e2e_wait_gone "Medical History Category Form"
expect_categories "Cold" "Dental" "Eye"

# A category in use is not deleted: the box, then only Esc.
e2e_keys C-PageUp DC
e2e_wait_for "Delete THIS record"
e2e_keys F10
e2e_wait_for "This record is restricted from deletion"
e2e_wait_for "It is referenced from other files"
e2e_keys Enter
e2e_wait_gone "This record is restricted from deletion"
e2e_keys F10  # OK is disabled
e2e_wait_for "Medical History Category Form"
e2e_keys Escape
e2e_wait_gone "Medical History Category Form"
expect_categories "Cold" "Dental" "Eye"
e2e_keys Escape

# Bob's ID changed to Ann's: the box, then the duplicate-key box, and the
# form stays open for a correction.
e2e_wait_for "VITALOGUE HEALTH FILES Version 1.1"
e2e_type f
e2e_wait_for "BROWN"
e2e_keys C-PageUp Down Enter
e2e_wait_for "View / Edit record"
for i in 1 2 3 4 5 6; do e2e_keys Tab; done
e2e_type "00001"
e2e_keys F10
e2e_wait_for "Unable to complete the transaction"
e2e_keys Enter
e2e_wait_for "This record creates a duplicate key entry"
e2e_wait_for "[ mpf:personid ]"
e2e_keys Enter
e2e_wait_gone "This record creates a duplicate key entry"
e2e_wait_for "Family Member Information Form"
e2e_keys Escape
e2e_wait_gone "Family Member Information Form"
e2e_keys Escape
e2e_wait_for "VITALOGUE HEALTH FILES Version 1.1"
e2e_keys Escape
e2e_expect_exit 0

got="$(categories_of_history)"
[[ "$got" == "Cold=3 Dental=1 " ]] || e2e_fail "history categories: $got"
"$VTL_PROGRAM" db dump "$E2E_DIR" MEDHISTORY | grep -c '"MHF:PERSONID":"00002"' | grep -qx 2 ||
  e2e_fail "Bob's entries changed"
"$VTL_PROGRAM" db verify "$E2E_DIR" >/dev/null || e2e_fail "db verify after the changes"

# --- a long rename killed half-way ------------------------------------------
for ((i = 0; i < 60000; i++)); do
  printf '{"MHF:PERSONID":"%05d","MHF:MEDCATEGORY":"Eye","MHF:DATE":"19%02d-%02d-%02d","MHF:WHAT":"e%d"}\n' \
    $((i % 2 + 1)) $((50 + i % 40)) $((i % 12 + 1)) $((i % 28 + 1)) "$i"
done | "$VTL_PROGRAM" db load "$E2E_DIR" MEDHISTORY >/dev/null
e2e_start VTL_TODAY=1994-05-01
e2e_wait_for "VITALOGUE HEALTH FILES Version 1.1"
e2e_type c
e2e_wait_for " Eye"
e2e_keys C-PageUp Down Down Enter
e2e_wait_for "View / Edit record"
retype 3 "sight"
# The program is found before the rename starts, so that it can be stopped
# the moment its log appears: a busy machine must not let the rename finish
# between the look and the kill.
shell_pid="$(_e2e_tmux display -p -t "$E2E_SESSION" '#{pane_pid}')"
program_pid="$(pgrep -P "$shell_pid" | head -1)"
[[ -n "$program_pid" ]] || e2e_fail "program not found"
e2e_keys F10
# Inside the rename: the transaction's log holds the old bytes of entries
# already renamed.
deadline=$((SECONDS + E2E_TIMEOUT))
until (($(stat -c %s "$E2E_DIR/MEDHISTO.LOG" 2>/dev/null || echo 0) > 65536)); do
  ((SECONDS < deadline)) || e2e_fail "no log appeared"
done
kill -STOP "$program_pid"
kill -9 "$program_pid"
e2e_wait_for_exit_file() {
  local deadline=$((SECONDS + E2E_TIMEOUT))
  until [[ -s "$E2E_EXIT_FILE" ]]; do
    ((SECONDS < deadline)) || e2e_fail "the program did not end"
    sleep 0.1
  done
}
e2e_wait_for_exit_file
[[ -e "$E2E_DIR/VITALOGU.TR\$" ]] || e2e_fail "killed before the transaction file was left"
"$VTL_PROGRAM" db verify "$E2E_DIR" >"$E2E_ROOT/verify.txt" 2>&1 && e2e_fail "verify called the files sound"
grep -q "unfinished transaction" "$E2E_ROOT/verify.txt" || e2e_fail "verify: $(cat "$E2E_ROOT/verify.txt")"

# Started again: the start undoes the rename before any screen reads a
# file; history and category agree.
e2e_start VTL_TODAY=1994-05-01
e2e_wait_for "VITALOGUE HEALTH FILES Version 1.1"
e2e_expect_no_file "MEDHISTO.LOG"
e2e_expect_no_file 'VITALOGU.TR$'
e2e_type c
e2e_wait_for " Eye"
expect_categories "Cold" "Dental" "Eye"
# The category form opens the history too.
e2e_keys C-PageUp Down Down Enter
e2e_wait_for "View / Edit record"
e2e_keys Escape
e2e_wait_gone "Medical History Category Form"
e2e_expect_no_file "MEDHISTO.LOG"
e2e_keys Escape
e2e_wait_for "VITALOGUE HEALTH FILES Version 1.1"
e2e_keys Escape
e2e_expect_exit 0
e2e_expect_no_file "MEDCATEG.LOG"
e2e_expect_no_file 'VITALOGU.TR$'
got="$(categories_of_history)"
[[ "$got" == "Cold=3 Dental=1 Eye=60000 " ]] || e2e_fail "history categories after the restart: $got"
"$VTL_PROGRAM" db verify "$E2E_DIR" >/dev/null || e2e_fail "db verify after the restart"
e2e_pass
