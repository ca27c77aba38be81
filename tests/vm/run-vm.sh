#!/bin/sh
# Boots a test machine in qemu within a wall-clock limit and shows what its
# console printed.
#
#   run-vm.sh --kernel VMLINUZ --initrd INITRAMFS [--disk IMAGE]...
#             [--date YYYY-MM-DDTHH:MM:SS] [--limit SECONDS] [--memory MIB]
#             [--cpus N] [--console FILE] [--append KERNEL_ARGS] [--qemu ARG]...
#             [-- SCRIPT_ARG...]
#
#   --disk IMAGE     a raw image on a virtio disk: /dev/vda, /dev/vdb, ...
#   --date           the machine's clock at boot (its RTC, read as UTC);
#                    default: this machine's
#   --limit SECONDS  the wall-clock limit of the whole run (default 60);
#                    past it qemu and everything it started are killed
#   --cpus N         processors of the machine (default 1)
#   --console FILE   keep the console's text there as well
#   --qemu ARG       one more argument for qemu, as given
#   SCRIPT_ARG       arguments of the machine's script (make-initramfs.sh
#                    --run), through the kernel command line: words without
#                    blanks
#
# The machine is emulated (TCG): /dev/kvm may be a paravirtual KVM on which
# a stock kernel hangs. No network, one processor unless asked, no display; the console
# is the first serial port. qemu runs with -no-reboot, so a reset, a power
# cut by `echo b > /proc/sysrq-trigger`, a panic and the end of the script
# all end the run. The console is printed (carriage returns taken out) when
# the run ends.
#
# Exit status: the script's own status when it ended (its line "vm: exit N"
# on the console), 124 when the limit was reached, 125 when the machine
# ended otherwise (the script cut the power, the kernel panicked), 126 for
# a qemu that did not start.
set -u
usage() {
  echo "usage: run-vm.sh --kernel VMLINUZ --initrd INITRAMFS [--disk IMAGE]... [--date DATE]" \
    "[--limit SECONDS] [--memory MIB] [--cpus N] [--console FILE] [--append ARGS] [--qemu ARG]... [-- ARG...]" >&2
  exit 2
}
kernel=
initrd=
limit=60
memory=256
cpus=1
console=
append=
date_option=
qemu=${RUNLATCH_VM_QEMU:-qemu-system-x86_64}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
: >"$work/arguments"
add() {
  for argument in "$@"; do printf '%s\n' "$argument" >>"$work/arguments"; done
}
while [ $# -gt 0 ]; do
  case $1 in
  --kernel) [ $# -ge 2 ] || usage; kernel=$2; shift 2 ;;
  --initrd) [ $# -ge 2 ] || usage; initrd=$2; shift 2 ;;
  --disk) [ $# -ge 2 ] || usage; add -drive "file=$(printf '%s' "$2" | sed 's/,/,,/g'),format=raw,if=virtio"; shift 2 ;;
  --date) [ $# -ge 2 ] || usage; date_option="base=$2,clock=vm"; shift 2 ;;
  --limit) [ $# -ge 2 ] || usage; limit=$2; shift 2 ;;
  --memory) [ $# -ge 2 ] || usage; memory=$2; shift 2 ;;
  --cpus) [ $# -ge 2 ] || usage; cpus=$2; shift 2 ;;
  --console) [ $# -ge 2 ] || usage; console=$2; shift 2 ;;
  --append) [ $# -ge 2 ] || usage; append="$append $2"; shift 2 ;;
  --qemu) [ $# -ge 2 ] || usage; add "$2"; shift 2 ;;
  --) shift; break ;;
  *) usage ;;
  esac
done
[ -n "$kernel" ] && [ -n "$initrd" ] || usage
[ -n "$date_option" ] && add -rtc "$date_option"
command_line="console=ttyS0 panic=-1 loglevel=4$append"
[ $# -gt 0 ] && command_line="$command_line -- $*"

# timeout runs qemu in a process group of its own and, past the limit,
# signals the whole group; KILL follows 5 s later.
set --
while read -r argument; do set -- "$@" "$argument"; done <"$work/arguments"
timeout -k 5 "$limit" "$qemu" -accel tcg -m "$memory" -smp "$cpus" -nodefaults -no-reboot \
  -display none -monitor none -serial "file:$work/console" -nic none \
  -kernel "$kernel" -initrd "$initrd" -append "$command_line" "$@" </dev/null >"$work/qemu" 2>&1
status=$?
tr -d '\r' <"$work/console" 2>/dev/null >"$work/text"
cat "$work/text"
[ -n "$console" ] && cp "$work/text" "$console"
if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
  echo "run-vm.sh: the machine was stopped at the limit of $limit s" >&2
  exit 124
fi
if [ "$status" -ne 0 ]; then
  cat "$work/qemu" >&2
  echo "run-vm.sh: qemu ended with status $status" >&2
  exit 126
fi
end=$(sed -n 's/^vm: exit \([0-9][0-9]*\)$/\1/p' "$work/text" | tail -n 1)
[ -n "$end" ] && exit "$end"
exit 125
