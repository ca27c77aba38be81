#!/bin/sh
# Holds every #include of the core and of the hosts to the direction of the
# folders: a host (platform/posix, platform/windows, platform/dos) includes
# the core (launcher/, runtime/), its own folder and what the hosts share
# (the files directly in platform/); launcher/ includes runtime/, never the
# other way round; the core includes nothing of a host or of the tests, and
# no header of an operating system or the parts of the C++ library it goes
# without. tests/, fuzz/ and bench/ may include anything and are not read.
# Fails naming each include that runs the wrong way, and each folder of the
# core and the hosts whose README.md does not open with the folder's rule.
#
#   check-include-direction.sh SOURCE_DIR
set -u

root=$1
[ -d "$root/launcher" ] && [ -d "$root/runtime" ] && [ -d "$root/platform" ] || {
  echo "FAILED: $root holds no launcher/, runtime/ and platform/"
  exit 1
}

# The folder a file of the tree belongs to, for the rules below: launcher,
# runtime, shared (directly in platform/), host:NAME, or other.
folder_of() {
  case $1 in
    launcher/*) echo launcher ;;
    runtime/*) echo runtime ;;
    platform/*/*) name=${1#platform/}; echo "host:${name%%/*}" ;;
    platform/*) echo shared ;;
    *) echo other ;;
  esac
}

# Headers the core must not see: the operating systems' interfaces, and the
# parts of the library a freestanding 16-bit build goes without.
forbidden_in_core() {
  case $1 in
    unistd.h | fcntl.h | termios.h | poll.h | pwd.h | spawn.h | signal.h | csignal | \
      pthread.h | dlfcn.h | sys/* | windows.h | winbase.h | io.h | dos.h | conio.h | \
      iostream | istream | ostream | fstream | sstream | locale | clocale | filesystem | \
      thread | mutex)
      return 0 ;;
  esac
  return 1
}

checked=0
faults=0
fault() {
  echo "WRONG WAY: $1"
  faults=$((faults + 1))
}
no_rule() {
  echo "NO RULE: $1"
  faults=$((faults + 1))
}

# Every source file of the core and the hosts, as a path from the top.
files=$(cd "$root" && find launcher runtime platform -type f \
  \( -name '*.cpp' -o -name '*.h' -o -name '*.inc' -o -name '*.asm' \) | sort)
for file in $files; do
  from=$(folder_of "$file")
  dir=$(dirname "$file")
  # "#include" of C++ and "%include" of nasm, with the quoted or bracketed name.
  includes=$(sed -n -e 's/^[[:space:]]*[#%][[:space:]]*include[[:space:]]*["<]\([^">]*\)[">].*/\1/p' \
    "$root/$file") || exit 1
  for name in $includes; do
    checked=$((checked + 1))
    # A name is looked for beside the including file first, then from the
    # top, as the compilers do with the top on the include path; a name
    # found in neither is the compiler's or the system's.
    if [ -f "$root/$dir/$name" ]; then
      target=$dir/$name
    elif [ -f "$root/$name" ]; then
      target=$name
    else
      target=
    fi
    if [ -z "$target" ]; then
      case $from in
        launcher | runtime)
          forbidden_in_core "$name" && fault "$file includes <$name>, a header the core goes without"
          ;;
      esac
      continue
    fi
    # Spelled with "..", a name may climb out of its folder: take the path
    # as it lands.
    target=$(cd "$root/$(dirname "$target")" && pwd -P)/$(basename "$target")
    top=$(cd "$root" && pwd -P)
    target=${target#"$top"/}
    to=$(folder_of "$target")
    case $from:$to in
      launcher:launcher | launcher:runtime | runtime:runtime) ;;
      runtime:launcher) fault "$file includes $target: runtime/ is under launcher/, not over it" ;;
      launcher:* | runtime:*) fault "$file includes $target: the core includes nothing of a host or a test" ;;
      shared:launcher | shared:runtime | shared:shared) ;;
      shared:*) fault "$file includes $target: what the hosts share includes no single host" ;;
      host:*:launcher | host:*:runtime | host:*:shared) ;;
      host:*:host:*)
        [ "$from" = "$to" ] || fault "$file includes $target: a host includes no other host"
        ;;
      host:*) fault "$file includes $target: a host includes the core and itself only" ;;
    esac
  done
done

# Each folder of the core and of the hosts opens with its rule: the first
# line of its README.md.
for folder in launcher runtime platform "$root"/platform/*/; do
  folder=${folder#"$root"/}
  folder=${folder%/}
  first=$(head -n 1 "$root/$folder/README.md" 2>/dev/null)
  case $first in
    *[![:space:]]*) ;;
    *) no_rule "$folder/ does not open with its rule (the first line of $folder/README.md)" ;;
  esac
done

if [ "$checked" -eq 0 ]; then
  echo "FAILED: no includes found under $root"
  exit 1
fi
if [ "$faults" -ne 0 ]; then
  echo "FAILED: $faults faults ($checked includes read)"
  exit 1
fi
echo "all $checked includes of launcher/, runtime/ and platform/ run the right way"
