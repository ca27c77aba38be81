#!/bin/sh
# Boots one NFS machine per group of cases (nfs_guest.sh), all side by side,
# each within its wall-clock limit, and keeps what each console printed and
# how each run ended in WORK/GROUP.console and WORK/GROUP.status, which the
# groups' tests read (nfs_group.sh).
#
#   nfs_machines.sh WORK KERNEL INITRAMFS "GROUP..." RUN_COMMAND...
set -u
work=$1
kernel=$2
initramfs=$3
groups=$4
shift 4
rm -rf "$work"
mkdir -p "$work"
for group in $groups; do
  (
    # The date the records are checked against (nfs_guest.sh: today).
    "$@" --kernel "$kernel" --initrd "$initramfs" --memory 512 --limit 300 \
      --date 2027-01-02T12:00:00 --cpus 2 --console "$work/$group.console" \
      -- "$group" >/dev/null 2>"$work/$group.errors"
    echo $? >"$work/$group.status"
  ) &
done
wait
for group in $groups; do
  echo "$group: the machine's status $(cat "$work/$group.status"), $(grep -c '^nfs: ok' "$work/$group.console" 2>/dev/null) checks held, $(grep -c '^nfs: FAIL' "$work/$group.console" 2>/dev/null) failed"
done
# Every machine ran to its end: the groups' tests say what it found.
for group in $groups; do
  status=$(cat "$work/$group.status")
  case $status in
  124 | 125 | 126) echo "$group: the machine did not run to its end"; cat "$work/$group.errors"; exit 1 ;;
  esac
done
