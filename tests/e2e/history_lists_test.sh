#!/usr/bin/env bash
# The history menu and its four lists over files made with the data tool:
# the date range with entries exactly on both ends, adding an entry through
# the member list and a category typed in lower case, paging, an entry
# that moves when its date changes, a delete, the three narrowed lists and
# the first-time state; afterwards the data tool finds the files sound and
# shows what was typed.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# viewall's window is at row 4, column 2: the dates on row 6 (start at
# column 37, end at column 71), the three headings on rows 8 to 10, the
# eight entry lines on rows 11 to 18 from column 5, the description from
# column 48. The history form's window is at row 6, column 5.
LIST_ROW=11 DATE_ROW=6 START_COL=37 END_COL=71

# --- The files -------------------------------------------------------------
{
  echo '{"MCF:MEDCAT":"Dental"}'
  echo '{"MCF:MEDCAT":"ENT"}'
  echo '{"MCF:MEDCAT":"Vision"}'
} >"$E2E_ROOT/categories.jsonl"
{
  echo '{"MPF:LASTNAME":"Smith","MPF:FIRSTNAME":"John","MPF:PERSONID":"AB123","MPF:DOB":"1960-03-04"}'
  echo '{"MPF:LASTNAME":"Smith","MPF:FIRSTNAME":"Ann","MPF:PERSONID":"00002","MPF:DOB":"1962-07-08"}'
  echo '{"MPF:LASTNAME":"Doe","MPF:FIRSTNAME":"Jane","MPF:PERSONID":"00003","MPF:DOB":"1990-01-02"}'
} >"$E2E_ROOT/members.jsonl"
# 36 visits 30 days apart from 5 January 1992 (Visit 01 to Visit 36): the
# member is AB123, 00002, 00003 in turn, the category Dental, ENT, Vision
# every three visits; then four entries around March 1995.
IDS=(AB123 00002 00003) CATS=(Dental ENT Vision)
entry() {  # ID CATEGORY DATE WHAT
  printf '{"MHF:PERSONID":"%s","MHF:MEDCATEGORY":"%s","MHF:DATE":"%s","MHF:WHAT":"%s","MHF:COST":"10.00","MHF:NOTES":""}\n' "$@"
}
{
  for ((i = 0; i < 36; i++)); do
    entry "${IDS[i % 3]}" "${CATS[(i / 3) % 3]}" "$(date -u -d "1992-01-05 + $((30 * i)) days" +%F)" \
      "$(printf 'Visit %02d' $((i + 1)))"
  done
  entry AB123 Dental 1995-02-28 "Day before"
  entry 00002 ENT 1995-03-01 "On start"
  entry AB123 Vision 1995-03-31 "On end"
  entry 00003 Dental 1995-04-01 "Day after"
} >"$E2E_ROOT/history.jsonl"
for f in MEDCATEGORY:categories MEDPERSON:members MEDHISTORY:history; do
  "$VTL_PROGRAM" db load "$E2E_DIR" "${f%%:*}" <"$E2E_ROOT/${f#*:}.jsonl" >/dev/null ||
    e2e_fail "db load ${f%%:*}"
done

# Waits until the entry lines from row $LIST_ROW show exactly these
# descriptions (20 characters from COL), in order.
expect_shown() {  # ROWS COL NAMES...
  local rows=$1 col=$2
  shift 2
  e2e_expect_list "$LIST_ROW" "$col" 20 "$rows" "$@"
}
# The terminal's cursor, "ROW COL" counted from 1.
cursor_at() {
  local y x
  read -r y x < <(_e2e_tmux display-message -p -t "$E2E_SESSION" '#{cursor_y} #{cursor_x}')
  echo "$((y + 1)) $((x + 1))"
}
expect_cursor_row() {  # ROW
  local deadline=$((SECONDS + E2E_TIMEOUT)) got
  until got="$(cursor_at)"; [[ "${got%% *}" == "$1" ]]; do
    ((SECONDS < deadline)) || e2e_fail "cursor: expected row $1, got $got"
    sleep 0.1
  done
}

e2e_start VTL_TODAY=1995-03-15
e2e_wait_for "VITALOGUE HEALTH FILES Version 1.1"
e2e_type m
e2e_wait_for "MEDICAL HISTORY MENU"

# --- All entries, first time: both dates 0 ---------------------------------
e2e_type a
e2e_wait_for "Search for and Display all records between two dates."
expect_shown 8 48
expect_cursor_row $DATE_ROW
# A start date left sets the end date to today.
e2e_type "3/01/95"
e2e_keys Enter
e2e_wait_for "3/15/95"
# The range: the entries on 3/01/95 and 3/31/95 are listed, those a day
# outside are not.
e2e_type "3/31/95"
e2e_keys Enter
expect_shown 8 48 "On start" "On end"
e2e_expect_text $LIST_ROW 5 " 3/01/95  │ ENT                  │ 00002 │ On start"

# --- A new entry: an unknown member ID, a category in lower case ----------
e2e_keys IC
e2e_wait_for "Add a new record"
e2e_expect_text 8 19 "3/15/95"
e2e_keys Enter
e2e_type "zz9"
e2e_keys Enter
e2e_wait_for "Highlight Desired Person"
e2e_expect_text 13 8 "00002 │ Ann"
e2e_keys Down Down Enter
e2e_wait_gone "Highlight Desired Person"
e2e_wait_for "AB123"
e2e_expect_text 8 65 "AB123"
expect_cursor_row 10
e2e_type "ent"
e2e_keys Enter
expect_cursor_row 13
e2e_screen
e2e_expect_text 10 40 "ENT "
e2e_type "sore throat"
e2e_keys Enter
e2e_type "45.50"
e2e_keys F10
e2e_wait_gone "Add a new record"
expect_shown 8 48 "On start" "Sore Throat" "On end"

# --- Paging over the whole range ------------------------------------------
e2e_keys BTab BTab  # back through the end date to the start date
e2e_type "1/01/92"
e2e_keys Enter Enter
expect_shown 8 48 "Visit 01" "Visit 02" "Visit 03" "Visit 04" "Visit 05" "Visit 06" "Visit 07" "Visit 08"
e2e_keys NPage NPage
expect_shown 8 48 "Visit 09" "Visit 10" "Visit 11" "Visit 12" "Visit 13" "Visit 14" "Visit 15" "Visit 16"

# --- A changed date moves the entry: Visit 16, highlighted at the bottom ---
e2e_keys Enter
e2e_wait_for "View/Edit a record"
e2e_type "3/20/95"
e2e_keys F10
e2e_wait_gone "View/Edit a record"
# The page now starts at the moved entry; fewer follow it than fit, so the
# page is completed with the ones before it.
expect_shown 8 48 "Visit 34" "Visit 35" "Visit 36" "Day before" "On start" "Sore Throat" "Visit 16" "On end"
e2e_expect_text $((LIST_ROW + 6)) 5 " 3/20/95  │ Vision               │ AB123 │ Visit 16"
e2e_expect_attr $((LIST_ROW + 6)) 5 74 0F

# --- Delete the highlighted entry ------------------------------------------
e2e_keys DC
e2e_wait_for "Delete THIS record"
e2e_keys F10
e2e_wait_gone "Delete THIS record"
expect_shown 8 48 "Visit 33" "Visit 34" "Visit 35" "Visit 36" "Day before" "On start" "Sore Throat" "On end"
e2e_keys Escape
e2e_wait_gone "Search for and Display all records between two dates."

# --- One category: Dental --------------------------------------------------
# viewcategory's window is at row 4, column 3: entry lines from row 11,
# column 10, the description from column 30.
e2e_type c
e2e_wait_for "Highlight Desired Category"
e2e_keys Enter
e2e_wait_for "Search for and Display all records in"
expect_shown 8 30 "Visit 01" "Visit 02" "Visit 03" "Visit 10" "Visit 11" "Visit 12" "Visit 19" "Visit 20"
e2e_keys C-NPage
expect_shown 8 30 "Visit 12" "Visit 19" "Visit 20" "Visit 21" "Visit 28" "Visit 29" "Visit 30" "Day before"
e2e_keys Escape
e2e_wait_gone "Search for and Display all records in"

# --- One member: John Smith, AB123 (name order: Doe, Smith Ann, Smith John)
# viewperson's window is at row 3, column 2: entry lines from row 10... the
# headings are on rows 8 to 10 of the display, entry lines from row 11,
# column 5, the description from column 40.
e2e_type f
e2e_wait_for "Highlight Desired Name"
e2e_keys Down Down Enter
e2e_wait_for "(ID Number"
e2e_expect_text 5 70 "AB123"
expect_shown 8 40 "Visit 01" "Visit 04" "Visit 07" "Visit 10" "Visit 13" "Visit 19" "Visit 22" "Visit 25"
e2e_keys Escape
e2e_wait_gone "(ID Number"

# --- Both: John Smith in ENT -----------------------------------------------
# viewboth's window is at row 4, column 2: the list at its row 7, column
# 12: two headings on rows 10 and 11, entry lines from row 12, column 13,
# the description from column 27.
e2e_type b
e2e_wait_for "Highlight Desired Name"
e2e_keys Down Down Enter
e2e_wait_for "Highlight Desired Category"
e2e_keys Down Enter
e2e_wait_for "and for medical category:"
LIST_ROW=12 expect_shown 7 27 "Visit 04" "Visit 13" "Visit 22" "Visit 31" "Sore Throat"
e2e_keys Escape
e2e_wait_gone "and for medical category:"
e2e_keys Escape
e2e_wait_gone "MEDICAL HISTORY MENU"
e2e_keys Escape
e2e_expect_exit 0

# --- The files afterwards --------------------------------------------------
"$VTL_PROGRAM" db verify "$E2E_DIR" >"$E2E_ROOT/verify.txt" 2>&1 || { cat "$E2E_ROOT/verify.txt" >&2; e2e_fail "db verify"; }
dump="$("$VTL_PROGRAM" db dump "$E2E_DIR" MEDHISTORY)" || e2e_fail "db dump"
[[ "$(grep -c . <<<"$dump")" == 40 ]] || e2e_fail "40 entries expected, got $(grep -c . <<<"$dump")"
grep -qxF '{"MHF:PERSONID":"AB123","MHF:MEDCATEGORY":"ENT","MHF:DATE":"1995-03-15","MHF:WHAT":"Sore Throat","MHF:COST":"45.50","MHF:NOTES":""}' <<<"$dump" ||
  e2e_fail "the added entry as typed: $(grep Sore <<<"$dump")"
grep -q '"Visit 16"' <<<"$dump" && e2e_fail "the deleted entry is still stored"

# --- First time in a narrowed list: the box first --------------------------
e2e_start VTL_TODAY=1995-03-15
e2e_wait_for "VITALOGUE HEALTH FILES Version 1.1"
e2e_type m
e2e_wait_for "MEDICAL HISTORY MENU"
e2e_type f
e2e_wait_for "Highlight Desired Name"
e2e_keys Enter
e2e_wait_for "No Records Found"
e2e_keys Enter
e2e_wait_gone "No Records Found"
e2e_expect_text 5 7 "Jane"
expect_cursor_row 6
e2e_keys Escape
e2e_wait_gone "(ID Number"
e2e_keys Escape
e2e_wait_gone "MEDICAL HISTORY MENU"
e2e_keys Escape
e2e_expect_exit 0
e2e_pass
