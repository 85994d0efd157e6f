#!/usr/bin/env bash
# The reports from the report menu: to a file and to the screen viewer,
# scrolling and printing from the viewer to a mapped port, a port that is
# not ready, Esc during a long report and during loading. The report files
# are compared byte for byte with the golden files of the report tests.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

GOLDEN="$(cd "$(dirname "${BASH_SOURCE[0]}")/../reports/golden" && pwd)"
TMP="$E2E_ROOT/tmp"
mkdir -p "$TMP"

"$VTL_PROGRAM" db load "$E2E_DIR" MEDHISTORY <"$GOLDEN/history.jsonl" >/dev/null
printf '%s\n' '{"MCF:MEDCAT":"Dental"}' '{"MCF:MEDCAT":"Physio"}' '{"MCF:MEDCAT":"Surgery"}' |
  "$VTL_PROGRAM" db load "$E2E_DIR" MEDCATEGORY >/dev/null
printf '%s\n' '{"MPF:LASTNAME":"Smith","MPF:FIRSTNAME":"Anna","MPF:PERSONID":"00001"}' \
  '{"MPF:LASTNAME":"Jones","MPF:FIRSTNAME":"Bob","MPF:PERSONID":"00002"}' |
  "$VTL_PROGRAM" db load "$E2E_DIR" MEDPERSON >/dev/null

# Keys written to the terminal in one go, so that the later ones are already
# waiting when the program acts on the first.
keys_at_once() { _e2e_tmux send-keys -t "$E2E_SESSION" "$@"; }
same_file() {  # GOT WANT
  cmp -s "$1" "$2" || { diff <(cat -A "$1") <(cat -A "$2") | head -20 >&2; e2e_fail "$1 differs from $2"; }
}
wait_file() {  # PATH: until the file exists and has stopped growing
  local deadline=$((SECONDS + E2E_TIMEOUT)) last=-1 size
  while :; do
    size=$(stat -c %s "$1" 2>/dev/null || echo -1)
    ((size >= 0 && size == last)) && return 0
    ((SECONDS < deadline)) || e2e_fail "$1 was not written"
    last=$size
    sleep 0.3
  done
}
e2e_start VTL_TODAY=1997-01-02 VTLTMP="$TMP" VTL_LPT3="file:$E2E_ROOT/lpt3.prn" \
  VTL_LPT2="file:/no/such/folder/lpt2.prn"
e2e_wait_for "VITALOGUE HEALTH FILES Version 1.1"
e2e_type r
e2e_wait_for "MEDICAL HISTORY REPORTS MENU"

# --- All records to a file, shown by the viewer afterwards. ---------------
e2e_type a
e2e_wait_for "Enter█search█dates█for█report"
e2e_expect_text 18 61 " 1/02/97"   # the end date defaults to today
e2e_type "5/1/94"; e2e_keys Tab; e2e_type "5/1/94"; e2e_keys Tab F10
e2e_wait_for "Select Report Destination"
# The file name entry can be typed in without choosing FILE first.
e2e_keys Tab; e2e_type "out.txt"; e2e_keys Enter F10
e2e_wait_for "Viewing: out.txt"
e2e_expect_text 1 24 "VITALOGUE HEALTH FILES ***"
same_file "$E2E_DIR/out.txt" "$GOLDEN/all_one.txt"
e2e_keys Escape
e2e_wait_for "MEDICAL HISTORY REPORTS MENU"

# --- A category to a file: Enter on the highlighted category confirms. ----
e2e_type c
e2e_wait_for "Select Dates and Category"
e2e_type "5/1/94"; e2e_keys Tab; e2e_type "5/31/94"; e2e_keys Tab
e2e_wait_for " Dental"
e2e_keys Enter
e2e_wait_for "Select Report Destination"
e2e_keys Tab; e2e_type "cat.txt"; e2e_keys Enter F10
e2e_wait_for "Viewing: cat.txt"
same_file "$E2E_DIR/cat.txt" "$GOLDEN/category_ends.txt"
e2e_keys Escape
e2e_wait_for "MEDICAL HISTORY REPORTS MENU"

# --- Both: a category first, then the dates and the member. ---------------
e2e_type b
e2e_wait_for "Highlight Desired Category"
e2e_wait_for " Dental"
e2e_keys Enter
e2e_wait_for "Select Dates and Person"
e2e_keys Escape   # Esc on the member screen cancels the report
e2e_wait_for "MEDICAL HISTORY REPORTS MENU"
e2e_type b
e2e_wait_for "Highlight Desired Category"
e2e_keys F10
e2e_wait_for "Select Dates and Person"
e2e_type "1/1/94"; e2e_keys Tab; e2e_type "12/31/94"; e2e_keys Tab
e2e_wait_for "Smith"
e2e_keys Down Enter
e2e_wait_for "Select Report Destination"
e2e_type S; e2e_keys Enter F10
e2e_wait_for "Viewing: $TMP/RPT00001.\$\$\$"
e2e_expect_text 3 27 "All records for PERSON: 00001"
e2e_expect_text 4 25 "and CATEGORY: Dental"
e2e_expect_shown "are...  \$   107.75" "the total of Dental for 00001 in 1994 is 107.75"
e2e_keys Escape
e2e_wait_for "MEDICAL HISTORY REPORTS MENU"

# --- A member to the screen: scrolling, then printing to LPT3. ------------
e2e_type f
e2e_wait_for "Select Dates and Person"
e2e_type "1/1/95"; e2e_keys Tab; e2e_type "12/31/95"; e2e_keys Tab
e2e_wait_for "Jones"
e2e_keys Enter
e2e_wait_for "Select Report Destination"
e2e_type S; e2e_keys Enter F10
e2e_wait_for "Viewing: $TMP/RPT00001.\$\$\$"
[[ -f "$TMP/RPT00001.\$\$\$" ]] || e2e_fail "the temporary report file is missing"
e2e_keys PPage NPage NPage
e2e_wait_for "Session 13"
# Print Report asks for the port; LPT2 cannot be written to.
e2e_keys M-p; e2e_wait_for "Print to ( ) LPT1"
e2e_keys Right Enter
e2e_wait_for "LPT2 is not ready."
e2e_keys Enter
e2e_wait_gone "LPT2 is not ready."
e2e_keys M-p; e2e_wait_for "Print to ( ) LPT1"
e2e_keys Right Right Enter
e2e_wait_for "Viewing: $TMP"
wait_file "$E2E_ROOT/lpt3.prn"
same_file "$E2E_ROOT/lpt3.prn" <(e2e_printed_form "$GOLDEN/person_pages.txt")
e2e_keys Escape
e2e_wait_for "MEDICAL HISTORY REPORTS MENU"
[[ -z "$(ls -A "$TMP")" ]] || e2e_fail "the temporary report file was not removed: $(ls "$TMP")"
e2e_keys Escape
e2e_wait_gone "MEDICAL HISTORY REPORTS MENU"
e2e_keys Escape
e2e_expect_exit 0

# --- Esc during a long report and during loading. --------------------------
awk 'BEGIN { for (i = 1; i <= 20000; i++)
  printf "{\"MHF:PERSONID\":\"00009\",\"MHF:MEDCATEGORY\":\"Bulk\",\"MHF:DATE\":\"1998-02-%02d\",\"MHF:WHAT\":\"Entry %d\",\"MHF:COST\":\"1.00\"}\n", i % 28 + 1, i }' |
  "$VTL_PROGRAM" db load "$E2E_DIR" MEDHISTORY >/dev/null
e2e_start VTL_TODAY=1998-03-01 VTLTMP="$TMP"
e2e_wait_for "VITALOGUE HEALTH FILES Version 1.1"
e2e_type r; e2e_wait_for "MEDICAL HISTORY REPORTS MENU"
e2e_type a; e2e_wait_for "Enter█search█dates█for█report"
e2e_type "2/1/98"; e2e_keys Tab; e2e_type "2/28/98"; e2e_keys Tab F10
e2e_wait_for "Select Report Destination"
# Esc pressed as the output starts stops it after the next printed entry.
e2e_keys Tab; e2e_type "esc.txt"; e2e_keys Enter; keys_at_once F10 Escape
e2e_wait_for "MEDICAL HISTORY REPORTS MENU"
wait_file "$E2E_DIR/esc.txt"
lines=$(grep -c $'\r$' "$E2E_DIR/esc.txt")
((lines % 59 == 0 && lines < 60000)) || e2e_fail "a stopped report ends with its page filled: $lines lines"
grep -q "Entry" "$E2E_DIR/esc.txt" || e2e_fail "the stopped report has no entry"
! grep -q "TOTAL" "$E2E_DIR/esc.txt" || e2e_fail "a stopped report has no totals"
# The same to the screen: no viewer, and the temporary file is removed.
e2e_type a; e2e_wait_for "Enter█search█dates█for█report"
e2e_keys F10; e2e_wait_for "Select Report Destination"
e2e_type S; e2e_keys Enter; keys_at_once F10 Escape
e2e_wait_for "MEDICAL HISTORY REPORTS MENU"
[[ -z "$(ls -A "$TMP")" ]] || e2e_fail "the stopped screen report left $(ls "$TMP")"
# A large file: the warning, then Esc while loading shows the lines read so far.
e2e_type a; e2e_wait_for "Enter█search█dates█for█report"
e2e_keys F10; e2e_wait_for "Select Report Destination"
e2e_keys Tab; e2e_type "big.txt"; e2e_keys Enter F10
e2e_wait_for "This is a large file and may take a while" 180
keys_at_once Enter Escape
e2e_wait_for "Viewing: big.txt"
e2e_expect_text 1 24 "VITALOGUE HEALTH FILES ***"
[[ "$(e2e_text 22 1 80)" == *Entry* ]] && e2e_fail "loading went on after Esc"
e2e_keys Escape
e2e_wait_for "MEDICAL HISTORY REPORTS MENU"
e2e_keys Escape Escape
e2e_expect_exit 0

# --- A 50-row terminal: the list takes 47 rows; Change Video Mode 25. -----
E2E_ROWS=50
e2e_start VTL_TODAY=1998-03-01 VTLTMP="$TMP"
e2e_wait_for "VITALOGUE HEALTH FILES Version 1.1"
e2e_type r; e2e_wait_for "MEDICAL HISTORY REPORTS MENU"
e2e_type a; e2e_wait_for "Enter█search█dates█for█report"
e2e_keys F10; e2e_wait_for "Select Report Destination"
e2e_keys Tab; e2e_type "tall.txt"; e2e_keys Enter F10
e2e_wait_for "This is a large file and may take a while" 180
e2e_keys Enter
e2e_wait_for "Viewing: tall.txt" 180
deadline=$((SECONDS + E2E_TIMEOUT))
until e2e_screen; [[ "$(e2e_text 50 3 12)" == "F-1 for Help" ]]; do
  ((SECONDS < deadline)) || e2e_fail "the viewer did not take 50 rows"
  sleep 0.1
done
e2e_expect_text 47 24 "Session 6"   # the list reaches row 47
e2e_expect_text 50 3 "F-1 for Help"
e2e_expect_text 48 1 "Viewing: tall.txt"
e2e_expect_text 1 24 "VITALOGUE HEALTH FILES ***"
e2e_keys M-c
deadline=$((SECONDS + E2E_TIMEOUT))
until e2e_screen; [[ "$(e2e_text 50 3 12)" != "F-1 for Help" && "${E2E_TEXT[*]}" == *"F-1 for Help"* ]]; do
  ((SECONDS < deadline)) || e2e_fail "Change Video Mode kept 50 rows"
  sleep 0.1
done
# Esc restores the display size the viewer found.
e2e_keys Escape
e2e_wait_for "MEDICAL HISTORY REPORTS MENU"
[[ "$(e2e_text 50 3 12)" != "F-1 for Help" ]] || e2e_fail "the display kept 50 rows"
e2e_keys Escape Escape
e2e_expect_exit 0
e2e_pass
