#!/usr/bin/env bash
# Printing through a real print service: a report sent to LPT1, the viewer's
# print to LPT1, both received byte for byte (form feeds included) by the
# printer behind a raw queue; a stopped queue gives the off-line messages.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

if [[ ! -x /usr/sbin/cupsd || ! -x "${VTL_PRINT_HELPER:-}" ]]; then
  [[ -n "${CI:-}" ]] && e2e_fail "the print scheduler (Debian package cups) is not installed"
  echo "SKIP [$E2E_NAME]: the print scheduler is not installed"
  exit 77
fi
GOLDEN="$(cd "$(dirname "${BASH_SOURCE[0]}")/../reports/golden" && pwd)"
TMP="$E2E_ROOT/tmp"
mkdir -p "$TMP"
"$VTL_PROGRAM" db load "$E2E_DIR" MEDHISTORY <"$GOLDEN/history.jsonl" >/dev/null
for i in $(seq 1 80); do
  printf '{"MHF:PERSONID":"00001","MHF:MEDCATEGORY":"Dental","MHF:DATE":"1996-%02d-%02d","MHF:WHAT":"Visit %d","MHF:COST":"%d.25"}\n' \
    $(((i - 1) / 28 + 1)) $(((i - 1) % 28 + 1)) "$i" "$i"
done | "$VTL_PROGRAM" db load "$E2E_DIR" MEDHISTORY >/dev/null

coproc PRINTER { "$VTL_PRINT_HELPER"; }
read -r -t 120 ready <&"${PRINTER[0]}" || e2e_fail "the print service did not start"
[[ "$ready" == CUPS_SERVER=* ]] || e2e_fail "the print service did not start: $ready"
printer() {  # COMMAND...: one command to the printer, waits for its answer
  echo "$*" >&"${PRINTER[1]}"
  local answer
  read -r -t 180 answer <&"${PRINTER[0]}" || e2e_fail "the printer did not answer $*"
}
received() {  # WANT-FILE: the printer got exactly these bytes
  printer wait "$(stat -c %s "$1")" "$E2E_ROOT/received"
  cmp -s "$E2E_ROOT/received" "$1" || { diff <(cat -A "$E2E_ROOT/received") <(cat -A "$1") | head >&2; e2e_fail "the printer received other bytes"; }
  printer clear
}
run_all_records() {  # the All Records report of 1 May 1994, to the choice typed
  e2e_type a; e2e_wait_for "Enter█search█dates█for█report"
  e2e_type "5/1/94"; e2e_keys Tab; e2e_type "5/1/94"; e2e_keys Tab F10
  e2e_wait_for "Select Report Destination"
  e2e_type "$1"; e2e_keys Enter F10
}

e2e_start "$ready" VTL_TODAY=1997-01-02 VTLTMP="$TMP"
e2e_wait_for "VITALOGUE HEALTH FILES Version 1.1"
e2e_type r; e2e_wait_for "MEDICAL HISTORY REPORTS MENU"

# A report to LPT1: no viewer, the printer gets the report file's page,
# then the printer's form feed.
e2e_printed_form "$GOLDEN/all_one.txt" >"$E2E_ROOT/want_print"
run_all_records L
e2e_wait_for "MEDICAL HISTORY REPORTS MENU"
received "$E2E_ROOT/want_print"
# Printed again from the viewer: the same bytes.
run_all_records S
e2e_wait_for "Viewing: $TMP"
e2e_keys M-p; e2e_wait_for "Print to ( ) LPT1"
e2e_type L; e2e_keys Enter
e2e_wait_for "Viewing: $TMP"
received "$E2E_ROOT/want_print"
e2e_keys Escape
e2e_wait_for "MEDICAL HISTORY REPORTS MENU"

# A report of 5 pages (80 entries of 1996, 17 a page): 5 pages of 59 lines,
# each begun by the report's header and followed by one form feed, from the
# menu and from the viewer alike.
VTL_TODAY=1997-01-02 "$VTL_PROGRAM" --data "$E2E_DIR" report all --from 1996-01-01 --to 1996-12-31 --encoding cp437 \
  >"$E2E_ROOT/five.txt"
e2e_printed_form "$E2E_ROOT/five.txt" >"$E2E_ROOT/want_five"
five_pages() {  # FILE: what the printer got holds the 5 pages as made
  [[ "$(tr -dc '\f' <"$1" | wc -c)" == 5 ]] || e2e_fail "not 5 form feeds: $(tr -dc '\f' <"$1" | wc -c)"
  awk 'BEGIN { RS = "\f" } NR <= 5 {
         n = gsub(/\r\n/, "&"); if (n != 59) { print "page " NR " has " n " lines"; exit 1 }
         if (index($0, "VITALOGUE HEALTH FILES ***") != 24) { print "page " NR " does not begin with the header"; exit 1 } }
       END { if (NR != 5) { print NR " pages"; exit 1 } }' "$1" || e2e_fail "the pages printed are not the report's"
}
five_pages "$E2E_ROOT/want_five"
run_range() {  # DESTINATION: All Records of 1996
  e2e_type a; e2e_wait_for "Enter█search█dates█for█report"
  e2e_type "1/1/96"; e2e_keys Tab; e2e_type "12/31/96"; e2e_keys Tab F10
  e2e_wait_for "Select Report Destination"
  e2e_type "$1"; e2e_keys Enter F10
}
run_range L
e2e_wait_for "MEDICAL HISTORY REPORTS MENU"
received "$E2E_ROOT/want_five"
run_range S
e2e_wait_for "Viewing: $TMP"
e2e_keys M-p; e2e_wait_for "Print to ( ) LPT1"
e2e_type L; e2e_keys Enter
e2e_wait_for "Viewing: $TMP"
received "$E2E_ROOT/want_five"
e2e_keys Escape
e2e_wait_for "MEDICAL HISTORY REPORTS MENU"

# A stopped queue: the report is abandoned with the off-line message.
printer disable
run_all_records L
e2e_wait_for "The Printer is Off-Line!"
e2e_expect_shown "Please correct this situation" "the second line of the off-line message is missing"
e2e_keys Enter
e2e_wait_for "MEDICAL HISTORY REPORTS MENU"
# And the viewer tells that LPT1 is not ready.
run_all_records S
e2e_wait_for "Viewing: $TMP"
e2e_keys M-p; e2e_wait_for "Print to ( ) LPT1"
e2e_type L; e2e_keys Enter
e2e_wait_for "LPT1 is not ready."
e2e_keys Enter
e2e_wait_gone "LPT1 is not ready."
e2e_keys Escape
e2e_wait_for "MEDICAL HISTORY REPORTS MENU"
printer enable
e2e_keys Escape Escape
e2e_expect_exit 0
printer save "$E2E_ROOT/received"
[[ ! -s "$E2E_ROOT/received" ]] || e2e_fail "the stopped queue printed something"
echo quit >&"${PRINTER[1]}"
e2e_pass
