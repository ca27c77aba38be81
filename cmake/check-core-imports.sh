#!/bin/sh
# Compiles every .cpp of the core (launcher/, runtime/) as the DOS host does,
# freestanding for a 16-bit 386, and compares what the objects need from
# outside the core (nm -u, less what the core defines itself) with the
# written list in runtime/core-imports.txt. Fails naming each symbol the
# list does not allow.
#
#   check-core-imports.sh SOURCE_DIR WORK_DIR CLANGXX NM
#
# Exit 77 (skipped) when there is no clang++ to compile with.
set -u

source_dir=$1
work_dir=$2
clangxx=$3
nm=$4
# The version the build hands the core, from project() where it is written.
version=$(sed -n 's/^project(runlatch VERSION \([0-9.]*\) .*/\1/p' "$source_dir/CMakeLists.txt")
[ -n "$version" ] || { echo "FAILED: no version in project() of $source_dir/CMakeLists.txt"; exit 1; }
list=$source_dir/runtime/core-imports.txt

case $clangxx in
  "" | *NOTFOUND) clangxx= ;;
esac
if [ -z "$clangxx" ] || ! command -v "$clangxx" >/dev/null 2>&1; then
  echo "no clang++ found: the freestanding compile of the core is skipped"
  exit 77
fi

flags="-std=c++17 -m16 -march=i386 -ffreestanding -fno-exceptions -fno-rtti -fno-pic
  -fno-threadsafe-statics -Wall -Wextra -Werror"
# What is inlined, and so what is asked for, depends on the optimization: a
# host may build with any of these.
levels="-Os -Oz -O2"

rm -rf "$work_dir"
mkdir -p "$work_dir" || exit 1
# The compiles of one level run side by side; each leaves its object only
# on success. What one level's objects leave undefined, less what they
# define themselves, is what that build of the core needs from a host.
: >"$work_dir/imports_all"
for level in $levels; do
  level_objects=
  for source in "$source_dir"/launcher/*.cpp "$source_dir"/runtime/*.cpp; do
    name=$(basename "$(dirname "$source")")_$(basename "$source" .cpp)$level
    object=$work_dir/$name.o
    # shellcheck disable=SC2086  # the flags are words
    "$clangxx" $flags $level -DRUNLATCH_VERSION="\"$version\"" -I"$source_dir" -c "$source" -o "$object" ||
      echo "FAILED: $source does not compile freestanding ($level)" &
    level_objects="$level_objects $object"
  done
  wait
  for object in $level_objects; do
    [ -f "$object" ] || exit 1
  done
  # shellcheck disable=SC2086
  "$nm" -u $level_objects | awk 'NF == 2 && $1 == "U" { print $2 }' | sort -u \
    >"$work_dir/undefined$level" || exit 1
  # shellcheck disable=SC2086
  "$nm" --defined-only $level_objects | awk 'NF == 3 { print $3 }' | sort -u \
    >"$work_dir/defined$level" || exit 1
  comm -23 "$work_dir/undefined$level" "$work_dir/defined$level" >>"$work_dir/imports_all"
done
sort -u "$work_dir/imports_all" >"$work_dir/imports"
# What runtime/ alone needs: its own texts (a report, a fatal message, the
# return prompt) are built in place, since a report of "Out of memory" must
# not need memory.
for level in $levels; do
  for object in "$work_dir"/runtime_*"$level".o; do
    "$nm" -u "$object" | awk 'NF == 2 && $1 == "U" { print $2 }' | sort -u |
      comm -23 - "$work_dir/defined$level"
  done
done | sort -u >"$work_dir/runtime_imports"
[ -s "$work_dir/imports" ] || { echo "FAILED: no core objects, or no imports seen"; exit 1; }

# The list: one symbol or shell pattern a line; '#' starts a comment. No
# file name expansion from here on: the patterns are matched, not globbed.
set -f
patterns=$(sed -e 's/#.*//' -e 's/[[:space:]]*$//' -e '/^[[:space:]]*$/d' "$list") || exit 1
[ -n "$patterns" ] || { echo "FAILED: $list holds no symbols"; exit 1; }

allowed() {
  for pattern in $patterns; do
    # shellcheck disable=SC2254  # the list's entries are patterns
    case $1 in $pattern) return 0 ;; esac
  done
  return 1
}

echo "the core needs from its host:"
new=0
while read -r symbol; do
  shown=$(echo "$symbol" | c++filt 2>/dev/null || echo "$symbol")
  if allowed "$symbol"; then
    echo "  $symbol  ($shown)"
  else
    echo "NEW: $symbol  ($shown) is not in $list"
    new=1
  fi
done <"$work_dir/imports"

# Entries nothing needs any more are named, so that the list stays short.
for pattern in $patterns; do
  used=0
  while read -r symbol; do
    # shellcheck disable=SC2254
    case $symbol in $pattern) used=1; break ;; esac
  done <"$work_dir/imports"
  [ "$used" -eq 1 ] || echo "note: nothing in the core needs '$pattern' any more"
done

allocates=0
while read -r symbol; do
  case $symbol in
    _Znw* | _Zna* | _Zdl* | _Zda* | *basic_string*)
      echo "NEW: runtime/ allocates: $symbol ($(echo "$symbol" | c++filt 2>/dev/null))"
      allocates=1
      ;;
  esac
done <"$work_dir/runtime_imports"

if [ "$allocates" -ne 0 ]; then
  echo "FAILED: runtime/ must build its texts without memory"
  exit 1
fi
if [ "$new" -ne 0 ]; then
  echo "FAILED: the core needs symbols its hosts do not promise to give;"
  echo "remove the dependency, or add the symbol to $list with what it is for"
  exit 1
fi
echo "every symbol is in $list"
