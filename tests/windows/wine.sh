#!/bin/sh
# Runs the Windows test programs under wine, in the build folder's own wine
# prefix, each within a wall-clock limit.
#
#   wine.sh PREFIX start              start the wine server and warm it
#   wine.sh PREFIX stop               end the server and every program in it
#   wine.sh PREFIX SECONDS PROGRAM [ARGUMENT...]
#
# Wine's service processes keep the standard handles of the wine process
# that started them, so a test runner reading that process's output would
# wait for them. The server and the services are therefore started here,
# detached, on /dev/null, before any program runs; the server stays while
# programs come (60 s after the last one) and `stop` ends it.
set -u
prefix=$1
shift
export WINEPREFIX="$prefix"
export WINEDEBUG=-all
# No Mono or Gecko installer asks anything while the prefix is made.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

start() {
  mkdir -p "$prefix" || return 1
  # One caller at a time: the first starts and warms, the others find the
  # server running.
  (
    flock 9
    # Neither keeps the lock's descriptor, or the lock would stay held.
    if setsid wineserver -p60 </dev/null >/dev/null 2>&1 9>&-; then
      setsid timeout -s KILL 120 wine cmd /c exit </dev/null >/dev/null 2>&1 9>&-
    fi
  ) 9>"$prefix.lock"
}

# A profile folder whose run log cannot be written, for the tests of a
# read-only log. Wine run by root writes to a file without write permission,
# so for root the log is made immutable as well, for the test run only.
read_only=$prefix.read-only
export RUNLATCH_READ_ONLY_PROFILE="$read_only"
release_read_only() {
  [ -e "$read_only/RUNLATCH.LOG" ] && chattr -i "$read_only/RUNLATCH.LOG" 2>/dev/null
  rm -rf "$read_only"
}
make_read_only() {
  release_read_only
  mkdir -p "$read_only" &&
    printf '%s ECHO OLD\r\n' "$(date +%m-%d-%Y)" >"$read_only/RUNLATCH.LOG" &&
    chmod 0444 "$read_only/RUNLATCH.LOG" || return 1
  if [ "$(id -u)" = 0 ]; then
    # Without the immutable flag (a file system or a container that has
    # none) the tests that need it say they were skipped.
    chattr +i "$read_only/RUNLATCH.LOG" 2>/dev/null || true
  fi
}

# A profile folder on a file system of 16 KiB of its own, for the test of a
# full disk; where mounting is not permitted, that test says it was skipped.
full_disk=$prefix.full-disk
export RUNLATCH_FULL_DISK_PROFILE="$full_disk"
release_full_disk() {
  if mountpoint -q "$full_disk" 2>/dev/null; then umount "$full_disk" 2>/dev/null; fi
  rm -rf "$full_disk"
}
make_full_disk() {
  release_full_disk
  mkdir -p "$full_disk" || return 1
  mount -t tmpfs -o size=16k tmpfs "$full_disk" 2>/dev/null || true
}

# Profile folders whose run log is a link to a device, for the tests of a
# log that is no file on a disk: null/ to /dev/null, zero/ to /dev/zero, and
# block/ to a loop device over block.img, 64 KiB of "untouched" lines with CR LF (where
# no loop device can be made, there is no block/ and that test says it was
# skipped).
devices=$prefix.devices
export RUNLATCH_DEVICE_PROFILES="$devices"
release_devices() {
  if [ -s "$devices/block.device" ]; then losetup -d "$(cat "$devices/block.device")" 2>/dev/null; fi
  rm -rf "$devices"
}
make_devices() {
  release_devices
  mkdir -p "$devices/null" "$devices/zero" &&
    ln -s /dev/null "$devices/null/RUNLATCH.LOG" &&
    ln -s /dev/zero "$devices/zero/RUNLATCH.LOG" || return 1
  i=0
  while [ $i -lt 5958 ]; do
    printf 'untouched\r\n'
    i=$((i + 1))
  done | head -c 65536 >"$devices/block.img"
  if device=$(losetup -f --show "$devices/block.img" 2>/dev/null); then
    echo "$device" >"$devices/block.device"
    mkdir -p "$devices/block" && ln -s "$device" "$devices/block/RUNLATCH.LOG"
  fi
  return 0
}

# The host's side of each flush (fsync, fdatasync), noted in $prefix.syncs
# by the library built beside the prefix (host_syncs.cpp), preloaded into
# the tests of the host's flushes (HostFlush.*) and every process they
# start. Only into those: now and then a wine process with a library
# preloaded does not start at all.
syncs=$prefix.syncs
host_syncs=$prefix.host-syncs.so
export RUNLATCH_SYNC_TRACE="$syncs"

case ${1:-} in
  start)
    # A server left from something else (a wine run by hand, say) may not
    # stay: this run's own takes its place.
    timeout -s KILL 30 wineserver -k </dev/null >/dev/null 2>&1
    start
    make_read_only
    make_full_disk
    make_devices
    # The trace only where the library is, so that the tests of the
    # flushes are left out without it (they skip where no trace is).
    rm -f "$syncs"
    [ -f "$host_syncs" ] && : >"$syncs"
    # The prefix works when a program runs in it.
    timeout -s KILL 60 wine cmd /c exit </dev/null >/dev/null 2>&1
    exit $?
    ;;
  stop)
    timeout -s KILL 30 wineserver -k </dev/null >/dev/null 2>&1
    release_read_only
    release_full_disk
    release_devices
    rm -f "$syncs"
    exit 0
    ;;
esac

limit=$1
shift
start
# timeout puts itself and the program in a group of their own and kills the
# whole group when the time is up.
case " $* " in
  *" --gtest_filter=HostFlush."*) [ -f "$host_syncs" ] && export LD_PRELOAD="$host_syncs" ;;
esac
exec timeout -s KILL "$limit" wine "$@"
