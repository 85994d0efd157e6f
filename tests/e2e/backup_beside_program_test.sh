#!/usr/bin/env bash
# A backup while the program has the files open for writing: refused with
# the reason, or, with --wait, made as soon as the program ends; a restore
# into the folder the program writes is refused and changes nothing.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

e2e_start VTL_TODAY=1994-05-01
e2e_wait_for "VITALOGUE HEALTH FILES Version 1.1"
e2e_type c
e2e_wait_for "Add a new record"
e2e_type "dental"
e2e_keys F10
e2e_wait_for " Dental"

set +e
"$VTL_PROGRAM" db backup "$E2E_DIR" "$E2E_ROOT/b.tgz" 2>"$E2E_ROOT/err"
rc=$?
set -e
[[ $rc == 2 ]] || e2e_fail "backup beside the program: exit code $rc"
grep -q "open for writing in another program" "$E2E_ROOT/err" || e2e_fail "backup: $(cat "$E2E_ROOT/err")"
[[ ! -e "$E2E_ROOT/b.tgz" ]] || e2e_fail "an archive was written"

# --wait: made once the program has ended.
"$VTL_PROGRAM" db backup "$E2E_DIR" "$E2E_ROOT/b.tgz" --wait >"$E2E_ROOT/out" 2>"$E2E_ROOT/err" &
waiter=$(e2e_job)
deadline=$((SECONDS + E2E_TIMEOUT))
until grep -q "waiting for the program" "$E2E_ROOT/err"; do
  e2e_running "$waiter" || e2e_fail "--wait did not wait: $(cat "$E2E_ROOT/err")"
  ((SECONDS < deadline)) || e2e_fail "--wait did not say that it waits: $(cat "$E2E_ROOT/err")"
  sleep 0.1
done
e2e_running "$waiter" || e2e_fail "--wait did not wait: $(cat "$E2E_ROOT/err")"
[[ ! -e "$E2E_ROOT/b.tgz" ]] || e2e_fail "an archive was written while the program ran"
e2e_keys Escape
e2e_wait_gone "Medical History Categories"
e2e_keys Escape
e2e_expect_exit 0
wait "$waiter" || e2e_fail "backup --wait failed: $(cat "$E2E_ROOT/err")"
grep -q "backed up" "$E2E_ROOT/out" || e2e_fail "backup --wait: $(cat "$E2E_ROOT/out")"

# A restore into the folder while the program writes it: refused.
e2e_start VTL_TODAY=1994-05-01
e2e_wait_for "VITALOGUE HEALTH FILES Version 1.1"
e2e_type c
e2e_wait_for " Dental"
before="$(cksum "$E2E_DIR"/*)"
set +e
"$VTL_PROGRAM" db restore "$E2E_ROOT/b.tgz" "$E2E_DIR" 2>"$E2E_ROOT/err"
rc=$?
set -e
[[ $rc == 2 ]] || e2e_fail "restore beside the program: exit code $rc"
grep -q "open in another program" "$E2E_ROOT/err" || e2e_fail "restore: $(cat "$E2E_ROOT/err")"
[[ "$(cksum "$E2E_DIR"/*)" == "$before" ]] || e2e_fail "the refused restore changed the folder"
e2e_keys Escape
e2e_wait_gone "Medical History Categories"
e2e_keys Escape
e2e_expect_exit 0
e2e_pass
