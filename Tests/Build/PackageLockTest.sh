#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# ensure-packages.sh's wait for the package manager's lock, on a lock file of the test's own held
# as apt-get holds its own (an fcntl lock): a lock held past the wait fails in one line naming the
# process that holds it, one released within the wait is waited for, and a free one is not.
#   PackageLockTest.sh SOURCE_DIR
set -euo pipefail
# shellcheck source=../../Tools/package-lock.sh
source "$1/Tools/package-lock.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

# hold FILE SECONDS: holds FILE's lock for SECONDS in a process of its own, once it is held.
hold() {
  python3 -c '
import fcntl, sys, time
lock = open(sys.argv[1], "w")
fcntl.lockf(lock, fcntl.LOCK_EX)
print(flush=True)
time.sleep(float(sys.argv[2]))' "$1" "$2" >"$work/held" &
  holder=$!
  until [ -s "$work/held" ]; do sleep 0.05; done
}

# name|held for (s, none: not held)|wait (s)|status|stderr's last line (an extended expression)
cases=("free|none|5|0|^$"
       "released within the wait|1|5|0|^Waiting up to 5 s for the package manager's lock, held by [0-9]+ \(python3\)\.\.\.$"
       "held past the wait|30|1|1|^ensure-packages: the package manager's lock is still held after 1 s, by [0-9]+ \(python3\): let it finish, then run make again$")
for entry in "${cases[@]}"; do
  IFS='|' read -r name held seconds expected said <<<"$entry"
  lock=$work/lock
  rm -f "$lock" "$work/held"
  : >"$lock"
  holder=""
  [ "$held" = none ] || hold "$lock" "$held"
  got=0
  jorv_wait_for_package_locks "$seconds" /nonexistent/lock "$lock" 2>"$work/err" || got=$?
  [ -z "$holder" ] || { kill "$holder" 2>/dev/null || true; wait "$holder" 2>/dev/null || true; }
  last=$(tail -n 1 "$work/err")
  if [ "$got" = "$expected" ] && grep -qE -e "$said" <<<"$last" && { [ -z "$holder" ] || grep -q "by $holder " <<<"$last"; }; then
    echo "PASS $name: status $got, \"$last\""
  else
    echo "FAIL $name: status $got (expected $expected), stderr: $(cat "$work/err")"
    status=1
  fi
done
exit $status
