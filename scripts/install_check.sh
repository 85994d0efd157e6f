#!/usr/bin/env bash
# Builds the Debian package and has lintian check it (an error fails), then
# installs it on this machine (as root), checks the installed
# program in an empty folder — its version, its manual page, a report and an
# emergency card from the installed files, its help file found on F1 — and
# removes the package again.
set -euo pipefail
src="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [[ $(id -u) -ne 0 ]]; then
  echo "install check: needs root (it installs and removes the package); skipped" >&2
  exit 0
fi
if dpkg-query -W -f='${Status}' vitalogue 2>/dev/null | grep -q "install ok installed"; then
  echo "install check: a vitalogue package is installed already; not touching it" >&2
  exit 1
fi
deb="$(bash "$src/scripts/package.sh")"
# The package as Debian's checker sees it: any error fails the check
# (warnings are shown).
lintian --fail-on error --tag-display-limit 0 "$deb" >&2 || { echo "install check FAILED: lintian finds errors in $deb" >&2; exit 1; }
work="$(mktemp -d)"
cleanup() {
  tmux -L vtl-install-check kill-server >/dev/null 2>&1 || true
  dpkg -r vitalogue >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "install check FAILED: $*" >&2; exit 1; }

export DEBIAN_FRONTEND=noninteractive
# dpkg alone needs no package lists; apt mends missing dependencies.
dpkg -i "$deb" >/dev/null 2>&1 || apt-get install -y -qq --no-install-recommends -f >/dev/null
cd "$work"
# The installed program, not a build of it (dpkg needs the sbin folders).
PATH=/usr/bin:/bin:/usr/sbin:/sbin
[[ "$(command -v vitalogue)" == /usr/bin/vitalogue ]] || fail "vitalogue is not in /usr/bin"
[[ "$(vitalogue --version)" == "vitalogue 1.1.0" ]] || fail "version: $(vitalogue --version)"
[[ "$(man -w vitalogue)" == /usr/share/man/man1/vitalogue.1* ]] || fail "man -w: $(man -w vitalogue 2>&1)"

# A report and a card from the installed program, in an empty folder.
vitalogue db load . MEDHISTORY <"$src/tests/reports/golden/history.jsonl" >/dev/null
echo '{"MPF:LASTNAME":"Smith","MPF:FIRSTNAME":"Anna","MPF:PERSONID":"00001","MPF:BLOODTYPE":"A+"}' |
  vitalogue db load . MEDPERSON >/dev/null
VTL_TODAY=1997-01-02 vitalogue report all --from 1994-05-01 --to 1994-05-01 --encoding cp437 >report.txt
cmp -s report.txt "$src/tests/reports/golden/all_one.txt" || fail "the report differs from the screen report's file"
vitalogue report all --format pdf -o report.pdf  # two report pages and the summary
pdfinfo report.pdf | grep -q "^Pages: *3" || fail "the pdf report: $(pdfinfo report.pdf 2>&1)"
vitalogue card 00001 >card.txt
grep -q "Anna Smith" card.txt && grep -q "A+" card.txt || fail "the card: $(cat card.txt)"

# The help file and the printer controls come from /usr/share/vitalogue.
tmux -L vtl-install-check new-session -d -s check -x 80 -y 25 -c "$work" \
  "env TERM=tmux-256color LANG=C.UTF-8 vitalogue; sleep 30"
for _ in $(seq 100); do
  tmux -L vtl-install-check capture-pane -p -t check | grep -q "VITALOGUE HEALTH FILES" && break
  sleep 0.1
done
tmux -L vtl-install-check send-keys -t check F1
for _ in $(seq 100); do
  tmux -L vtl-install-check capture-pane -p -t check | grep -q "The main menu leads to every part" && break
  sleep 0.1
done
tmux -L vtl-install-check capture-pane -p -t check | grep -q "The main menu leads to every part" ||
  fail "the installed program shows no help: $(tmux -L vtl-install-check capture-pane -p -t check)"

cd /
dpkg -r vitalogue >/dev/null
[[ ! -e /usr/bin/vitalogue && ! -e /usr/share/vitalogue/VTL.HLP ]] || fail "the package left files behind"
echo "install check passed"
