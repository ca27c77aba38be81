#!/bin/sh
# Builds one of the other hosts' build folders (the cross builds) with the
# job limit of the ninja that runs this step: ninja has no jobserver to hand
# on, and a nested ninja would start as many jobs as the machine has
# processors whatever -j the outer build was given. The limit is read from
# the command line of the nearest ninja among this step's parents; without
# one (no -j given, or no /proc) the nested build takes its own default, as
# the outer one did.
#
#   sub-build.sh BUILD_DIR [CMAKE]
set -u

dir=$1
cmake=${2:-cmake}

jobs=
pid=$PPID
while [ -n "$pid" ] && [ "$pid" -gt 1 ] && [ -r "/proc/$pid/cmdline" ]; do
  # The words of the command line, one a line.
  words=$(tr '\0' '\n' <"/proc/$pid/cmdline")
  program=$(printf '%s\n' "$words" | head -n 1)
  case ${program##*/} in
    ninja | ninja-build)
      jobs=$(printf '%s\n' "$words" | awk '
        want { print; exit }
        $0 == "-j" { want = 1; next }
        /^-j[0-9]+$/ { print substr($0, 3); exit }')
      break
      ;;
  esac
  # The parent's number: the field after the state, behind the name in
  # parentheses (which may hold blanks).
  pid=$(sed -e 's/.*) [^ ]* \([0-9]*\) .*/\1/' "/proc/$pid/stat" 2>/dev/null) || pid=
done

if [ -n "$jobs" ]; then
  echo "sub-build $dir: $jobs jobs, as the outer build"
  exec "$cmake" --build "$dir" -j "$jobs"
fi
exec "$cmake" --build "$dir"
