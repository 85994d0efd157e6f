#!/usr/bin/env bash
# The search of the lists (/ and Ctrl+F, n and F3, N and Shift+F3) over
# files made with the data tool: the category list, the member list, the
# list of all history entries and the member pick list. A text found on
# another page, found again further on and backward with wrapping, a text
# found nowhere, Esc on the search line, a pair only the case table makes,
# accents not typed, a text across a note's line break; the "/ = Search"
# hint in the list's edge; `vitalogue search` beside the running program.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# --- The files -------------------------------------------------------------
# Categories Cat 01 to Cat 30, "Étienne Clinic" and "Æro Clinic"; members
# Member 01 to 12 (first names First01 ...) and Ann Zed, whose note breaks
# its line inside "Allergic to penicillin"; 36 visits, Visit 30's notes
# break inside "penicillin reaction", member ID01 ... ID12 in turn.
{
  for ((i = 1; i <= 30; i++)); do printf '{"MCF:MEDCAT":"Cat %02d"}\n' "$i"; done
  echo '{"MCF:MEDCAT":"Étienne Clinic"}'
  echo '{"MCF:MEDCAT":"Æro Clinic"}'
} >"$E2E_ROOT/categories.jsonl"
{
  for ((i = 1; i <= 12; i++)); do
    printf '{"MPF:LASTNAME":"Member %02d","MPF:FIRSTNAME":"First%02d","MPF:PERSONID":"ID%02d"}\n' "$i" "$i" "$i"
  done
  echo '{"MPF:LASTNAME":"Zed","MPF:FIRSTNAME":"Ann","MPF:PERSONID":"ZED01","MPF:MEDNOTE":"Allergic to\r\npenicillin"}'
} >"$E2E_ROOT/members.jsonl"
{
  for ((i = 0; i < 36; i++)); do
    notes=""
    ((i == 29)) && notes='A penicillin\r\nreaction'
    printf '{"MHF:PERSONID":"ID%02d","MHF:MEDCATEGORY":"Cat %02d","MHF:DATE":"%s","MHF:WHAT":"Visit %02d","MHF:COST":"10.00","MHF:NOTES":"%s"}\n' \
      $((i % 12 + 1)) $((i % 5 + 1)) "$(date -u -d "1992-01-05 + $((30 * i)) days" +%F)" $((i + 1)) "$notes"
  done
} >"$E2E_ROOT/history.jsonl"
CASES='ABCDEFGHIJKLMNOPQRSTUVWXYZÆ,abcdefghijklmnopqrstuvwxyzæ'
export VTLCASE="$CASES"
for f in MEDCATEGORY:categories MEDPERSON:members MEDHISTORY:history; do
  "$VTL_PROGRAM" db load "$E2E_DIR" "${f%%:*}" <"$E2E_ROOT/${f#*:}.jsonl" >/dev/null ||
    e2e_fail "db load ${f%%:*}"
done

# Waits until the line at ROW, COL shows TEXT and is the highlighted one
# (list colours: 0x0F with the cursor).
expect_highlighted() {  # ROW COL TEXT
  local deadline=$((SECONDS + E2E_TIMEOUT))
  until e2e_screen && [[ "$(e2e_text "$1" "$2" ${#3})" == "$3" && "$(e2e_attr "$1" "$2")" == 0F ]]; do
    ((SECONDS < deadline)) || e2e_fail "row $1: expected \"$3\" highlighted, shows \"$(e2e_text "$1" "$2" ${#3})\" in $(e2e_attr "$1" "$2")"
    sleep 0.1
  done
}
# Waits until TEXT is shown in a list line and that line is the
# highlighted one, wherever the page put it.
expect_highlighted_line() {  # TEXT
  e2e_wait_for "$1"
  local at
  at=$(e2e_find "$1") || e2e_fail "\"$1\" is not shown"
  expect_highlighted "${at% *}" "${at#* }" "$1"
}
# Types TEXT on a search line opened with KEY (/ or C-f) and presses Enter.
search() {  # KEY TEXT
  if [[ "$1" == / ]]; then e2e_type /; else e2e_keys "$1"; fi
  e2e_wait_for " Search:"
  e2e_type "$2"
  e2e_wait_for "Search: $2"
  e2e_keys Enter
}
BOTTOM=" F-1 for HELP"

e2e_start VTL_TODAY=1995-03-15 "VTLCASE=$CASES"
e2e_wait_for "VITALOGUE HEALTH FILES Version 1.1"

# --- Categories: the window at row 8, column 34; lines from row 10, col 37 --
CAT_ROW=10 CAT_COL=37
e2e_type c
e2e_wait_for " Cat 11"
e2e_expect_text 22 36 "└─── / = Search ────┘"
search / "cat 2"
expect_highlighted $CAT_ROW $CAT_COL " Cat 20"
e2e_expect_text $((CAT_ROW + 1)) $CAT_COL " Cat 21"
e2e_expect_shown "$BOTTOM" "a found text leaves the bottom row as it was"
e2e_type n
expect_highlighted $CAT_ROW $CAT_COL " Cat 21"
e2e_keys F3
expect_highlighted $CAT_ROW $CAT_COL " Cat 22"
e2e_type N
expect_highlighted $CAT_ROW $CAT_COL " Cat 21"
e2e_keys S-F3
expect_highlighted $CAT_ROW $CAT_COL " Cat 20"
# Backward from the first match: on from the end, to Cat 29 (the page
# ends with the last categories, so Cat 29 sits lower on it).
e2e_type N
e2e_wait_for "Search went on from the end"
expect_highlighted_line " Cat 29"
# Found nowhere: said on the bottom row in place of the note, the
# highlight stays.
e2e_keys Up
expect_highlighted_line " Cat 28"
search / "zzz"
e2e_wait_for "Not found: zzz"
e2e_wait_gone "Search went on from the end"
expect_highlighted_line " Cat 28"
# Esc on the search line: nothing moves, the bottom row comes back.
e2e_type /
e2e_wait_for " Search:"
e2e_type "cat 0"
e2e_keys Escape
e2e_wait_for "$BOTTOM"
expect_highlighted_line " Cat 28"
# A letter pair only VTLCASE makes (æ, Æ), and an accent not typed.
search C-f "æro"
expect_highlighted_line " Æro Clinic"
search / "eti"
expect_highlighted_line " Étienne Clinic"

# The command line reads beside the program, which has the files open.
out="$("$VTL_PROGRAM" --data "$E2E_DIR" search "clinic" --in categories)" || e2e_fail "search beside the program: $?"
[[ "$out" == *"Étienne Clinic"* && "$out" == *"Æro Clinic"* ]] || e2e_fail "search beside the program printed: $out"
status=0
"$VTL_PROGRAM" --data "$E2E_DIR" search "nowhere at all" >/dev/null || status=$?
[[ $status == 1 ]] || e2e_fail "a search that matches nothing: exit $status, not 1"
e2e_keys Escape
e2e_wait_gone "Medical History Categories"

# --- Members: the window at row 9, column 2; lines from row 13, col 5 -------
MEM_ROW=13 MEM_COL=5
e2e_type f
e2e_wait_for "ID05"
search / "first11"
expect_highlighted_line "ID11 "
# The note holds "Allergic to" and "penicillin" on two lines.
search / "to penicillin"
expect_highlighted_line "ZED01"
e2e_keys Escape
e2e_wait_gone "View/Update Your Family Members"

# --- All history entries: lines from row 11, column 5 ------------------------
LIST_ROW=11
e2e_type m
e2e_wait_for "MEDICAL HISTORY MENU"
e2e_type a
e2e_wait_for "Search for and Display all records between two dates."
e2e_type "1/01/92"
e2e_keys Enter Enter
e2e_wait_for "Visit 08"
e2e_expect_text 20 4 "└─Home────────────────────────── / = Search ──────────────────────────End─┘"
# The notes of Visit 30 break their line inside the text.
search / "penicillin reaction"
expect_highlighted_line " 5/24/94  │ Cat 05               │ ID06  │ Visit 30"
# The only match: found again after going on from the top.
e2e_keys F3
e2e_wait_for "Search went on from the top"
expect_highlighted_line " 5/24/94  │ Cat 05               │ ID06  │ Visit 30"
# The member's first name: ID03's visits are 03, 15 and 27.
search / "FIRST03"
expect_highlighted $LIST_ROW 5 " 3/05/92"
e2e_expect_text $LIST_ROW 48 "Visit 03"
e2e_type n
expect_highlighted $LIST_ROW 5 " 2/28/93"
e2e_expect_text $LIST_ROW 48 "Visit 15"
# The member select list of the history form (an unknown ID typed).
e2e_keys IC
e2e_wait_for "Add a new record"
e2e_keys Enter
e2e_type "zz9"
e2e_keys Enter
e2e_wait_for "Highlight Desired Person"
search / "allergic to penicillin"
expect_highlighted_line "ZED01"
e2e_keys Escape
e2e_wait_gone "Highlight Desired Person"
e2e_keys Escape
e2e_wait_gone "Add a new record"
e2e_keys Escape
e2e_wait_gone "Search for and Display all records between two dates."

# --- The member pick list of one member's entries ---------------------------
e2e_type f
e2e_wait_for "Highlight Desired Name"
search / "zed"
expect_highlighted_line " Ann "
e2e_keys Escape
e2e_wait_gone "Highlight Desired Name"
e2e_keys Escape
e2e_wait_gone "MEDICAL HISTORY MENU"
e2e_keys Escape
e2e_expect_exit 0
e2e_pass
