# SPDX-License-Identifier: MIT
# The package manager's locks: another install (an unattended upgrade, a second `make`) holds them
# for a while, and apt-get fails at once where it meets one. Sourced by ensure-packages.sh.

# The locks apt-get and dpkg take, in the order they take them.
JORV_PACKAGE_LOCKS=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock /var/cache/apt/archives/lock)

# jorv_lock_holders LOCK...: "PID (command)" of each process that holds a lock on a LOCK file, as
# /proc/locks lists them (by device and inode; a waiter's line, marked "->", holds nothing).
jorv_lock_holders() {
  local lock dev inode key
  for lock in "$@"; do
    [ -e "$lock" ] || continue
    read -r dev inode < <(stat -L -c '%d %i' "$lock")
    key=$(printf '%02x:%02x:%d' $(((dev >> 8) & 0xfff)) $(((dev & 0xff) | ((dev >> 12) & 0xfff00))) "$inode")
    awk -v key="$key" '$2 != "->" && $6 == key { print $5 }' /proc/locks
  done | sort -un | while read -r pid; do
    printf '%s (%s)\n' "$pid" "$(cat "/proc/$pid/comm" 2>/dev/null || echo "an ended process")"
  done | paste -sd, - | sed 's/,/, /g'
}

# jorv_wait_for_package_locks SECONDS LOCK...: returns once no process holds a LOCK, waiting
# SECONDS at most; then says who holds one, and fails.
jorv_wait_for_package_locks() {
  local seconds=$1 waited=0 holders
  shift
  while holders=$(jorv_lock_holders "$@"); [ -n "$holders" ]; do
    if [ "$waited" -ge "$seconds" ]; then
      echo "ensure-packages: the package manager's lock is still held after $seconds s, by $holders: let it finish, then run make again" >&2
      return 1
    fi
    [ "$waited" -gt 0 ] || echo "Waiting up to $seconds s for the package manager's lock, held by $holders..." >&2
    sleep 1
    waited=$((waited + 1))
  done
}
