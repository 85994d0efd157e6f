#!/usr/bin/env bash
# The category and family member lists with their forms, on an empty
# directory: adding, paging, changing and deleting, the error boxes, and
# afterwards the data tool finds the files sound and shows what was typed.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# The category list's window is at row 8, column 34: its lines start at
# row 10, column 37. The member list's window is at row 9, column 2: the two
# headings are on rows 11 and 12 from column 5, the five member lines on
# rows 13 to 17.
CAT_ROW=10 CAT_COL=37
MEM_ROW=13 MEM_COL=5

# Waits until the category list shows exactly these names (each line is a
# blank and the name).
expect_categories() { e2e_expect_list $CAT_ROW $((CAT_COL + 1)) 19 11 "$@"; }
# Waits until the member lines show exactly these last names, in order.
expect_members() { e2e_expect_list $MEM_ROW $((MEM_COL + 9)) 30 5 "$@"; }
# Waits until the list line at ROW, COL is the highlighted one (list
# colours: 0x0F with the cursor).
expect_highlight() {  # ROW COL
  local deadline=$((SECONDS + E2E_TIMEOUT))
  until e2e_screen && [[ "$(e2e_attr "$1" "$2")" == 0F ]]; do
    ((SECONDS < deadline)) || e2e_fail "row $1 is not highlighted"
    sleep 0.1
  done
}

e2e_start VTL_TODAY=1994-05-01
e2e_wait_for "VITALOGUE HEALTH FILES Version 1.1"

# --- Categories ------------------------------------------------------------
# An empty file: the form opens in add mode at once.
e2e_type c
e2e_wait_for "Medical History Category Form"
e2e_wait_for "Add a new record"
e2e_screen
e2e_expect_text $CAT_ROW $CAT_COL "$(printf '%20s' '')"

# Three names typed in lower case are stored capitalised, listed in order.
e2e_type "ear nose throat"
e2e_keys F10
e2e_wait_gone "Medical History Category Form"
for name in "dental" "vision"; do
  e2e_keys IC
  e2e_wait_for "Add a new record"
  e2e_type "$name"
  e2e_keys F10
  e2e_wait_gone "Medical History Category Form"
done
e2e_wait_for " Vision"
expect_categories "Dental" "Ear Nose Throat" "Vision"
expect_highlight $((CAT_ROW + 2)) $CAT_COL

# F1 shows the list's help topic.
e2e_keys F1
e2e_wait_for "The list of the medical categories"
e2e_keys Escape
e2e_wait_gone "The list of the medical categories"

# Change one: Enter on the highlighted Vision, add a word at the end.
e2e_keys Enter
e2e_wait_for "View / Edit record"
e2e_keys End
e2e_type " care"
e2e_keys F10
e2e_wait_gone "Medical History Category Form"
e2e_wait_for "Vision Care"
expect_categories "Dental" "Ear Nose Throat" "Vision Care"

# Delete one: Dental, at the top.
e2e_keys C-PageUp
e2e_keys DC
e2e_wait_for "Delete THIS record"
e2e_keys F10
e2e_wait_gone "Medical History Category Form"
e2e_wait_gone " Dental"
expect_categories "Ear Nose Throat" "Vision Care"

# The same name in other letters is a duplicate: the error box, then only
# Esc leaves the form.
e2e_keys IC
e2e_wait_for "Add a new record"
e2e_type "EAR NOSE THROAT"
e2e_keys F10
e2e_wait_for "Error attempting to ADD Record"
e2e_wait_for "The file: medcategory could not be updated"
e2e_wait_for "Code:40: Creates Duplicate Key"
e2e_keys Enter
e2e_wait_gone "Error attempting to ADD Record"
e2e_keys F10  # OK is disabled now
e2e_wait_for "EAR NOSE THROAT"
e2e_keys Escape
e2e_wait_gone "Medical History Category Form"
expect_categories "Ear Nose Throat" "Vision Care"
e2e_keys Escape
e2e_wait_gone "Medical History Categories"

# --- Family members --------------------------------------------------------
NOTE="Asthma since the age of four; carries an inhaler to school and on every trip. \
Allergic to penicillin and to bee stings (an adrenaline pen is kept in the kitchen). \
Father and both grandfathers had type 2 diabetes; mother has high blood pressure. \
Wears glasses for reading since 1990."
((${#NOTE} > 252)) || e2e_fail "the note must be longer than 252 characters"

# add_member FIRST LAST DOB SSN ID [PARENT] [PHONE]: types the first page
# from the first name on (the form is open) and presses F10.
add_member() {
  e2e_wait_for "Add Family Member"
  e2e_type "$1"; e2e_keys Enter          # first name
  e2e_keys Enter                         # middle initial
  e2e_type "$2"; e2e_keys Enter          # last name
  e2e_type "$3"; e2e_keys Enter          # date of birth
  e2e_type "$4"; e2e_keys Enter          # social security number
  e2e_keys Enter                         # blood type
  e2e_type "$5"; e2e_keys Enter          # personal ID number
  [[ -n "${6:-}" ]] && e2e_type "$6"
  e2e_keys Enter                         # parent or guardian
  [[ -n "${7:-}" ]] && e2e_type "$7"
  e2e_keys F10
  e2e_wait_gone "Family Member Information Form"
}

# An empty file: the form opens at once.
e2e_type f
e2e_wait_for "Family Member Information Form  *  Page 1 of 3"
add_member "ann" "adams" "5/1/84" "" "00001" "john adams" "2125551234"
e2e_wait_for "View/Update Your Family Members"
e2e_screen
e2e_expect_text 11 5 " ID #    Last Name"
e2e_expect_text $MEM_ROW $MEM_COL " 00001 │ ADAMS                         , ANN                  │  5/01/84"

for m in "bob|brown|3/15/60|123456789|00002" "dee|davis|1/2/88||00004" \
         "eve|evans|2/3/90||00005" "fay|frank|12/25/91||00006"; do
  IFS='|' read -r first last dob ssn id <<<"$m"
  e2e_keys IC
  add_member "$first" "$last" "$dob" "$ssn" "$id"
  e2e_wait_for "${last^^}"
done

# The sixth member gets the note on the third page (Alt+3) and a vision
# value on the second (Alt+2), then the first page.
e2e_keys IC
e2e_wait_for "Add Family Member"
e2e_keys M-3
e2e_wait_for "Disabilities / Hereditary Conditions:"
e2e_wait_for "Page 3 of 3"
e2e_type "$NOTE"
e2e_wait_for "Wears glasses for reading"
e2e_keys F1  # the note's own topic
e2e_wait_for "Type the note as running text"
e2e_keys Escape
e2e_wait_gone "Type the note as running text"
e2e_screen
e2e_expect_text 13 6 "Asthma since the age of four"
e2e_keys PageUp
e2e_wait_for "Left Eye:"
e2e_wait_for "Page 2 of 3"
e2e_keys Right  # Near sighted
e2e_keys PageUp
e2e_wait_gone "Left Eye:"
add_member "cy" "clark" "7/4/62" "" "00003"

# Six members: the page starts at Clark, the last added, and is completed
# upward so that it shows the last five.
e2e_wait_for "CLARK"
expect_members "BROWN" "CLARK" "DAVIS" "EVANS" "FRANK"
expect_highlight $((MEM_ROW + 1)) $MEM_COL

# Paging.
e2e_keys C-PageUp
e2e_wait_for "ADAMS"
expect_members "ADAMS" "BROWN" "CLARK" "DAVIS" "EVANS"
expect_highlight $MEM_ROW $MEM_COL
e2e_keys NPage  # to the last line
expect_highlight $((MEM_ROW + 4)) $MEM_COL
expect_members "ADAMS" "BROWN" "CLARK" "DAVIS" "EVANS"
e2e_keys Down  # on the last line: one line on
e2e_wait_gone "ADAMS"
expect_members "BROWN" "CLARK" "DAVIS" "EVANS" "FRANK"
expect_highlight $((MEM_ROW + 4)) $MEM_COL
e2e_keys C-PageUp
e2e_wait_for "ADAMS"
e2e_keys NPage NPage
e2e_wait_gone "ADAMS"
expect_members "BROWN" "CLARK" "DAVIS" "EVANS" "FRANK"

# Change a name so that the member moves: Adams becomes Young.
e2e_keys C-PageUp
e2e_wait_for "ADAMS"
e2e_keys Enter
e2e_wait_for "View / Edit record"
e2e_keys Tab Tab  # to the last name
e2e_keys DC DC DC DC DC
e2e_type "young"
e2e_keys F10
e2e_wait_gone "Family Member Information Form"
e2e_wait_for "YOUNG"
expect_members "CLARK" "DAVIS" "EVANS" "FRANK" "YOUNG"
expect_highlight $((MEM_ROW + 4)) $MEM_COL

# Delete Davis.
e2e_keys Up Up Up
e2e_keys DC
e2e_wait_for "Delete THIS record"
e2e_wait_for "DAVIS"
e2e_keys F10
e2e_wait_gone "Family Member Information Form"
e2e_wait_gone "DAVIS"
expect_members "BROWN" "CLARK" "EVANS" "FRANK" "YOUNG"

# A second member with a used ID number: the box naming mpf:personid.
e2e_keys IC
add_member_dup() {
  e2e_wait_for "Add Family Member"
  e2e_type "gus"; e2e_keys Enter Enter
  e2e_type "green"; e2e_keys Enter
  e2e_type "6/6/66"; e2e_keys Enter Enter Enter
  e2e_type "00003"
  e2e_keys F10
}
add_member_dup
e2e_wait_for "This record creates a duplicate key entry"
e2e_wait_for "[ mpf:personid ]"
e2e_keys Enter
e2e_wait_gone "This record creates a duplicate key entry"
e2e_wait_for "Verify Required Field(s)"
e2e_keys Escape
e2e_wait_gone "Family Member Information Form"

e2e_keys Escape
e2e_wait_gone "View/Update Your Family Members"
e2e_keys Escape
e2e_expect_exit 0

# --- The data tool ---------------------------------------------------------
"$VTL_PROGRAM" db verify "$E2E_DIR" >"$E2E_ROOT/verify.txt" 2>&1 ||
  { cat "$E2E_ROOT/verify.txt" >&2; e2e_fail "db verify failed"; }

expect_dump() {  # FILE KEY EXPECTED
  local got
  got="$("$VTL_PROGRAM" db dump --key "$2" "$E2E_DIR" "$1")" || e2e_fail "db dump $1 failed"
  [[ "$got" == "$3" ]] || e2e_fail "db dump $1:
--- expected
$3
--- got
$got"
}

expect_dump MEDCATEGORY MCF:MEDCATORDER '{"MCF:MEDCAT":"Ear Nose Throat"}
{"MCF:MEDCAT":"Vision Care"}'

# Pattern entries left untouched stay blank.
member() {  # LAST FIRST ID SSN DOB PARENT PHONE VISION NOTE
  printf '{"MPF:LASTNAME":"%s","MPF:FIRSTNAME":"%s","MPF:MIDINI":"","MPF:PERSONID":"%s","MPF:PERSSN":"%s","MPF:DOB":"%s","MPF:BLOODTYPE":"","MPF:PARENTGUARD":"%s","MPF:EMERGENCYTX1":"%s","MPF:EMERGENCYTX2":"","MPF:INSURANCECO":"","MPF:INSURANCENUMBER":"","MPF:INSMEMBER":"","MPF:VISIONLT":"%s","MPF:VISIONRT":"","MPF:HEARLEFT":"","MPF:HEARINGRIGHT":"","MPF:MEDNOTE":"%s"}' "$@"
}
expect_dump MEDPERSON MPF:NAMEORDER "$(
  member BROWN BOB 00002 "123-45-6789" 1960-03-15 "" "" "" ""; echo
  member CLARK CY 00003 "" 1962-07-04 "" "" Nea "$NOTE"; echo
  member EVANS EVE 00005 "" 1990-02-03 "" "" "" ""; echo
  member FRANK FAY 00006 "" 1991-12-25 "" "" "" ""; echo
  member YOUNG ANN 00001 "" 1984-05-01 "John Adams" "(212)555-1234" "" "")"

e2e_pass
