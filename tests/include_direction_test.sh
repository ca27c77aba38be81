#!/bin/sh
# The include check against a small tree of its own: each case adds one file
# with one include to the tree and says whether the check must pass or fail.
#
#   include_direction_test.sh CHECK_SCRIPT WORK_DIR
set -u

check=$1
work=$2

make_tree() {
  rm -rf "$work/tree"
  for file in launcher/fields.h runtime/platform.h platform/code_page_437.h \
    platform/posix/posix_platform.h platform/windows/windows_platform.h \
    platform/dos/dos_platform.h tests/core/fake_platform.h; do
    mkdir -p "$work/tree/$(dirname "$file")" || exit 1
    echo "#include <cstdint>" >"$work/tree/$file"
  done
  for folder in launcher runtime platform platform/posix platform/windows platform/dos; do
    echo "What belongs in $folder." >"$work/tree/$folder/README.md"
  done
}

failures=0
# expect FILE INCLUDE-LINE pass|fail
expect() {
  make_tree
  printf '%s\n' "$2" >"$work/tree/$1"
  output=$(sh "$check" "$work/tree" 2>&1)
  status=$?
  case $3:$status in
    pass:0) ;;
    fail:0)
      echo "MISSED: $1 with '$2' passed"
      failures=$((failures + 1))
      ;;
    pass:*)
      echo "WRONGLY REFUSED: $1 with '$2':"
      printf '%s\n' "$output"
      failures=$((failures + 1))
      ;;
    fail:*)
      # The refusal must name the file that holds the include.
      case $output in
        *"WRONG WAY: $1 "*) ;;
        *)
          echo "REFUSED WITHOUT NAMING $1 for '$2':"
          printf '%s\n' "$output"
          failures=$((failures + 1))
          ;;
      esac
      ;;
  esac
}

expect launcher/main.cpp '#include "runtime/platform.h"' pass
expect launcher/main.cpp '#include "launcher/fields.h"' pass
expect launcher/main.cpp '#include "fields.h"' pass
expect runtime/run.cpp '#include "launcher/fields.h"' fail
expect runtime/run.cpp '#include "../launcher/fields.h"' fail
expect launcher/main.cpp '#include "platform/posix/posix_platform.h"' fail
expect launcher/main.cpp '  #  include "platform/code_page_437.h"' fail
expect runtime/run.cpp '#include "tests/core/fake_platform.h"' fail
expect launcher/main.cpp '#include <unistd.h>' fail
expect runtime/run.cpp '#include <sys/stat.h>' fail
expect launcher/main.cpp '#include <windows.h>' fail
expect launcher/main.cpp '#include <iostream>' fail
expect launcher/main.cpp '#include <string>' pass
expect platform/posix/main.cpp '#include "launcher/fields.h"' pass
expect platform/posix/main.cpp '#include "runtime/platform.h"' pass
expect platform/posix/main.cpp '#include "platform/code_page_437.h"' pass
expect platform/posix/main.cpp '#include "posix_platform.h"' pass
expect platform/posix/main.cpp '#include <unistd.h>' pass
expect platform/posix/main.cpp '#include "platform/windows/windows_platform.h"' fail
expect platform/windows/main.cpp '#include "../dos/dos_platform.h"' fail
expect platform/dos/start.asm '%include "../posix/posix_platform.h"' fail
expect platform/posix/main.cpp '#include "tests/core/fake_platform.h"' fail
expect platform/code_page_437.h '#include "runtime/platform.h"' pass
expect platform/code_page_437.h '#include "platform/dos/dos_platform.h"' fail

# A host folder without its rule, or with an empty first line.
for readme in absent blank; do
  make_tree
  mkdir -p "$work/tree/platform/amiga"
  echo "#include <cstdint>" >"$work/tree/platform/amiga/amiga_platform.h"
  [ "$readme" = blank ] && printf '\nThe Amiga host.\n' >"$work/tree/platform/amiga/README.md"
  output=$(sh "$check" "$work/tree" 2>&1) && {
    echo "MISSED: platform/amiga/ with its README.md $readme passed"
    failures=$((failures + 1))
  }
  case $output in
    *"NO RULE: platform/amiga/ does not open with its rule"*) ;;
    *)
      echo "REFUSED WITHOUT NAMING platform/amiga/ ($readme README.md):"
      printf '%s\n' "$output"
      failures=$((failures + 1))
      ;;
  esac
done

rm -rf "$work/tree"
if [ "$failures" -ne 0 ]; then
  echo "FAILED: $failures cases"
  exit 1
fi
echo "every case as expected"
