#!/bin/sh
# The harness itself: a machine gets its script's arguments, its date, its
# disk and its modules, and its script's exit status comes back; a machine
# that never ends is stopped at the limit.
#
#   harness_test.sh show|hang WORK KERNEL INITRAMFS RUN_COMMAND...
set -u
case=$1
work=$2
kernel=$3
initramfs=$4
shift 4
rm -rf "$work"
mkdir -p "$work"
. "$(dirname "$0")/verdict.sh"

case $case in
show)
  printf 'disk marker' >"$work/disk.img"
  truncate -s 1M "$work/disk.img"
  "$@" --kernel "$kernel" --initrd "$initramfs" --disk "$work/disk.img" --date 2031-07-09T08:30:00 \
    --limit 120 --console "$work/console" -- show alpha beta >/dev/null
  status=$?
  [ "$status" -eq 7 ] || fail "the run ended with status $status, not the script's 7"
  for line in "harness: arguments alpha beta" "harness: date 2031-07-09T08:30" "harness: disk disk marker" \
    "harness: modules 3"; do
    grep -q -x "$line" "$work/console" || fail "the console lacks the line: $line"
  done
  ;;
hang)
  "$@" --kernel "$kernel" --initrd "$initramfs" --limit 20 --console "$work/console" -- hang >/dev/null
  status=$?
  [ "$status" -eq 124 ] || fail "the run ended with status $status, not 124 for the limit"
  grep -q -x "harness: hanging" "$work/console" || fail "the machine's script never ran"
  ;;
esac
verdict "The harness's $case case"
