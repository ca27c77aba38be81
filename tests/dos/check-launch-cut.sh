#!/bin/sh
# RUNLATCH.EXE lends the memory above its launch cut to the command, code
# included (platform/dos/runlatch.ld), so nothing that runs after the command
# may call into it. Every direct call or jump from the code below the cut to
# the code above it is held against the few that are made before the launch;
# any other fails, naming both ends. Calls through a table are not followed:
# the link sees the whole program and makes the platform's calls direct, all
# but the one to exit_process, which stays below the cut.
#
#   check-launch-cut.sh RUNLATCH.ELF OBJDUMP
set -eu
elf=$1
objdump=$2

address() {
  "$objdump" -t "$elf" | awk -v name="$1" '$NF == name { print $1; exit }'
}
cut=$(address __launch_cut)
start=$(address __before_launch_start)
end=$(address __before_launch_end)
if [ -z "$cut" ] || [ -z "$start" ] || [ -z "$end" ]; then
  echo "no launch cut in $elf" >&2
  exit 1
fi

# Caller and callee, by the start of their names: the start-up and the main
# program's entry, the search of the environment and the copy of the
# interpreter's path, the launch's preparation before the memory goes, and
# the end's closing of files, which are open only before the launch.
allowed='runlatch_dos_main _ZN8runlatch3dos11DosPlatformC2
runlatch_dos_main _ZN8runlatch7RunTime14start_run_time
_ZN8runlatch11run_program _ZN8runlatch7RunTime14start_run_time
_ZN8runlatch16run_main_program _ZN8runlatch12_GLOBAL__N_120run_up_to_the_launch
_ZN8runlatch14launch_command _ZN8runlatch3dos11DosPlatform17environment_entry
_ZN8runlatch14launch_command _ZNSt7__cxx1112basic_string
_ZN8runlatch14launch_command _ZSteqIcSt11char_traitsIcEEbSt17basic_string_view
_ZN8runlatch3dos11DosPlatform15run_interpreter _ZN8runlatch3dos11DosPlatform15prepare_command
_ZN8runlatch13OpenFileTable15close_all_files _ZN8runlatch8TextFile'

calls=$("$objdump" -d -M i8086 --start-address=0x100 --stop-address="0x$cut" "$elf" | awk \
    -v start="$start" -v end="$end" '
  function value(digits,   i, v) {
    v = 0
    digits = tolower(digits)
    for (i = 1; i <= length(digits); i++) v = v * 16 + index("0123456789abcdef", substr(digits, i, 1)) - 1
    return v
  }
  BEGIN { low = value(start); high = value(end) }
  /^[0-9a-f]+ <.*>:$/ { function_name = $2; gsub(/[<>:]/, "", function_name); next }
  match($0, /(call|jmp|j[a-z]+)[lw]? +[0-9a-f]+ </) {
    split(substr($0, RSTART, RLENGTH), parts, " ")
    target = value(parts[2])
    if (target >= low && target < high) {
      callee = $0
      sub(/.*</, "", callee)
      sub(/>.*/, "", callee)
      print function_name, callee
    }
  }' | sort -u)

status=0
checked=0
while read -r caller callee; do
  [ -n "$caller" ] || continue
  checked=$((checked + 1))
  ok=no
  while read -r allowed_caller allowed_callee; do
    case $caller in "$allowed_caller"*) ;; *) continue ;; esac
    case $callee in "$allowed_callee"*) ok=yes ;; esac
  done <<EOF
$allowed
EOF
  if [ "$ok" = no ]; then
    echo "below the cut, $caller calls $callee above it" >&2
    status=1
  fi
done <<EOF
$calls
EOF
if [ "$checked" -eq 0 ]; then
  echo "no call across the cut found: the check reads nothing" >&2
  exit 1
fi
echo "$checked calls across the launch cut, all made before the launch"
exit $status
