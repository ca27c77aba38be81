#!/bin/sh
# One power-cut case on a real Linux kernel: a fresh ext4 disk is the home
# folder of a machine in qemu, whose power is cut at once (a reset through
# sysrq, with qemu run with -no-reboot). Afterwards, on this machine, the
# journal is replayed as the next mount would replay it, and the disk is
# read.
#
#   power_cut_test.sh CASE WORK KERNEL INITRAMFS RUN_COMMAND...
#
#   new_log   runlatch creates the log, records the run and starts a
#             command that cuts the power: the record is on the disk
#   old_log   the same on a log of older records: the record follows them
#   synced    control: a file written and synced before the cut is kept
#   unsynced  control: a file written without a sync is lost
set -u
case=$1
work=$2
kernel=$3
initramfs=$4
shift 4
rm -rf "$work"
mkdir -p "$work/home"
image=$work/home.img
. "$(dirname "$0")/../../vm/verdict.sh"

# The machine's clock, from its RTC; the record's date is this day's.
date=2027-03-14T12:00:00
record=$(printf '03-14-2027 ECHO B > /PROC/SYSRQ-TRIGGER\r\n_')
record=${record%_}

# The older records: 3000 lines of earlier days, put on the disk before the
# machine starts.
: >"$work/older"
if [ "$case" = old_log ]; then
  day=1
  while [ "$day" -le 3000 ]; do
    printf '%02d-%02d-2026 COMMAND %d\r\n' $((day % 12 + 1)) $((day % 28 + 1)) "$day"
    day=$((day + 1))
  done >"$work/older"
  cp "$work/older" "$work/home/RUNLATCH.LOG"
fi

# 1 GiB, sparse: mkfs.ext4 picks 4 KiB blocks, as on a real disk.
truncate -s 1G "$image" && mkfs.ext4 -q -F -d "$work/home" "$image" || {
  echo "FAIL: the disk could not be made"
  exit 1
}

case $case in
new_log | old_log) guest_case=launch ;;
*) guest_case=$case ;;
esac
"$@" --kernel "$kernel" --initrd "$initramfs" --disk "$image" --date "$date" --limit 120 \
  --console "$work/console" -- "$guest_case" >/dev/null
status=$?
# 125: the machine ended without its script's end, as a power cut ends it.
[ "$status" -eq 125 ] || fail "the machine ended with status $status, not by the power cut"
grep -q 'sysrq: Resetting' "$work/console" || fail "the console does not show the power cut"
# The file system was mounted at the cut: its journal needs a replay.
dumpe2fs -h "$image" 2>/dev/null | grep -q '^Filesystem features:.*needs_recovery' ||
  fail "the disk was not cut while mounted (no journal to replay)"

# The journal replayed, and nothing else repaired.
e2fsck -y -E journal_only "$image" >"$work/e2fsck" 2>&1
e2fsck_status=$?
[ "$e2fsck_status" -le 1 ] || fail "e2fsck ended with status $e2fsck_status: $(cat "$work/e2fsck")"

# read_file NAME: the file in the home folder, into $work/NAME.read; false when
# the disk holds no such file.
read_file() {
  debugfs -R "cat /$1" "$image" >"$work/$1.read" 2>"$work/$1.errors"
  ! grep -q 'not found' "$work/$1.errors"
}

case $case in
new_log | old_log)
  cat "$work/older" >"$work/expected"
  printf '%s' "$record" >>"$work/expected"
  if ! read_file RUNLATCH.LOG; then
    fail "the disk holds no RUNLATCH.LOG"
  elif ! cmp -s "$work/expected" "$work/RUNLATCH.LOG.read"; then
    fail "RUNLATCH.LOG holds $(wc -c <"$work/RUNLATCH.LOG.read") bytes, ending in:"
    tail -c 200 "$work/RUNLATCH.LOG.read" | od -c | tail -n 6
    echo "not the $(wc -c <"$work/expected") bytes of $(wc -l <"$work/older") older lines and the record:"
    printf '%s' "$record" | od -c
  fi
  ;;
synced)
  if ! read_file CONTROL.TXT; then
    fail "the synced file is not on the disk"
  elif [ "$(cat "$work/CONTROL.TXT.read")" != kept ]; then
    fail "the synced file holds: $(cat "$work/CONTROL.TXT.read")"
  fi
  ;;
unsynced)
  # Its name may have reached the disk, never its text.
  if read_file CONTROL.TXT && [ -s "$work/CONTROL.TXT.read" ]; then
    fail "the file written without a sync reached the disk: the cut did not lose the cache"
  fi
  ;;
*)
  fail "no case $case"
  ;;
esac

verdict "The $case case"
