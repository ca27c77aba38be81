#!/bin/sh
# The configure on a machine with only cmake, a build tool and a C++
# compiler: every other program and package is hidden from CMake's search.
# A plain configure must succeed and name the tests it leaves out, with
# their Debian packages, in one line; with RUNLATCH_ALL_TESTS the same
# configure must stop, naming the packages.
#
#   configure_test.sh SOURCE_DIR WORK_DIR GENERATOR MAKE_PROGRAM CXX_COMPILER [CMAKE [CTEST]]
set -u

source_dir=$1
work=$2
generator=$3
make_program=$4
compiler=$5
cmake=${6:-cmake}
ctest=${7:-ctest}

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# configure NAME [OPTION...]: configures into WORK/NAME; the output in
# WORK/NAME.out, the exit status in $status.
configure() {
  name=$1
  shift
  rm -rf "${work:?}/$name"
  mkdir -p "$work"
  "$cmake" -S "$source_dir" -B "$work/$name" -G "$generator" -DCMAKE_MAKE_PROGRAM="$make_program" \
    -DCMAKE_CXX_COMPILER="$compiler" \
    "-DCMAKE_IGNORE_PATH=/usr/bin;/bin;/usr/local/bin;/usr/sbin;/sbin" \
    "-DCMAKE_IGNORE_PREFIX_PATH=/usr;/usr/local;/" \
    -DRUNLATCH_GOOGLETEST_SOURCE="$work/no-googletest" "$@" >"$work/$name.out" 2>&1
  status=$?
}

# What a machine without the tools lacks, as the packages to install.
packages="libgtest-dev googletest g++-mingw-w64-x86-64-posix wine dosbox nasm clang groff-base"

configure plain
if [ "$status" -ne 0 ]; then
  fail "the plain configure stopped (exit $status):"
  cat "$work/plain.out"
else
  lines=$(grep -c 'Tests left out' "$work/plain.out")
  [ "$lines" -eq 1 ] || fail "the plain configure named the left-out tests in $lines lines, not 1"
  line=$(grep 'Tests left out' "$work/plain.out")
  for package in $packages; do
    case " $line " in
      *" $package "* | *" $package)"*) ;;
      *) fail "the left-out line does not name $package: $line" ;;
    esac
  done
  # The program is in the build; no test that needs a missing tool is.
  grep -q 'runlatch' "$work/plain/CMakeFiles/TargetDirectories.txt" ||
    fail "the plain configure has no runlatch target"
  for target in core_tests end_to_end_tests runlatch_dos_build runlatch_windows_build; do
    ! grep -q "/$target.dir\$" "$work/plain/CMakeFiles/TargetDirectories.txt" ||
      fail "the plain configure builds $target, whose tools are missing"
  done
  for test in $(cd "$work/plain" && "$ctest" -N | sed -n 's/^ *Test *#[0-9]*: //p'); do
    case $test in
      core_imports | manual_page | *_NOT_BUILT | dos.* | windows.*)
        fail "the plain configure lists $test, whose tools are missing"
        ;;
    esac
  done
fi

configure strict -DRUNLATCH_ALL_TESTS=ON
if [ "$status" -eq 0 ]; then
  fail "the configure with RUNLATCH_ALL_TESTS=ON succeeded without the tools"
else
  # The message is wrapped by CMake: read it as one line.
  message=$(tr '\n' ' ' <"$work/strict.out" | tr -s ' ')
  for package in $packages; do
    case $message in
      *"apt-get install "*"$package"*) ;;
      *) fail "the stopped configure does not name $package" ;;
    esac
  done
fi

rm -rf "${work:?}"
if [ "$failures" -ne 0 ]; then
  echo "FAILED: $failures checks"
  exit 1
fi
echo "the plain configure leaves out what lacks its tools, in one line; the strict one stops"
