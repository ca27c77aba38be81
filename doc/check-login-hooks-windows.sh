#!/bin/sh
# The README's Windows batch hooks run under wine, as Windows runs them at
# logon: cmd /c on the batch file, runlatch.exe found on the path, in a
# wine prefix of this check's own (started and ended by the tests' wine
# harness, which bounds every run in time). The Startup folder's batch
# runs the command once, with its quoted path whole; the logon script,
# which holds the same command, then runs nothing that day. A stand-in
# notepad.bat, first on the path, writes down what it was given.
#
#   check-login-hooks-windows.sh SOURCE_DIR RUNLATCH_EXE WINE_SH SCRATCH
set -u
source_dir=$1
program=$2
wine_sh=$3
scratch=$4
readme=$source_dir/README.md

failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

rm -rf "$scratch"
mkdir -p "$scratch/bin" "$scratch/hooks"
cp "$program" "$scratch/bin/runlatch.exe"
printf '@echo off\r\necho %%*> "%%USERPROFILE%%\\notepad-args.txt"\r\n' >"$scratch/bin/notepad.bat"
for name in today-notes.bat logon.cmd; do
  # Windows batch files end their lines with CR LF.
  sh "$source_dir/doc/login-hook.sh" "$readme" "$name" | sed 's/$/\r/' >"$scratch/hooks/$name"
  [ -s "$scratch/hooks/$name" ] || fail "the README has no login hook $name"
done
windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }
prefix=$scratch/prefix
export WINEPATH
WINEPATH=$(windows_path "$scratch/bin")
sh "$wine_sh" "$prefix" start || { echo "FAIL: the wine prefix does not start"; exit 1; }
trap 'sh "$wine_sh" "$prefix" stop' EXIT
profile=$(ls -d "$prefix"/drive_c/users/*/ 2>/dev/null | grep -v '/Public/$' | head -n 1)
[ -d "$profile" ] || fail "no profile folder in the wine prefix"

sh "$wine_sh" "$prefix" 60 cmd /c "$(windows_path "$scratch/hooks/today-notes.bat")" >"$scratch/out" 2>&1 ||
  fail "today-notes.bat under wine: $(cat "$scratch/out")"
user=$(basename "$profile")
[ "$(tr -d '\r' <"$profile/notepad-args.txt" 2>&1)" = "\"C:\\users\\$user\\Notes\\today.txt\"" ] ||
  fail "the Startup folder's command got: $(cat "$profile/notepad-args.txt" 2>&1)"
day=$(date +%m-%d-%Y)
capital_user=$(printf '%s' "$user" | tr a-z A-Z)
printf '%s NOTEPAD "C:\\USERS\\%s\\NOTES\\TODAY.TXT"\r\n' "$day" "$capital_user" |
  cmp -s - "$profile/RUNLATCH.LOG" || fail "the run log holds: $(od -c "$profile/RUNLATCH.LOG" 2>&1 | head -n 4)"

rm -f "$profile/notepad-args.txt"
sh "$wine_sh" "$prefix" 60 cmd /c "$(windows_path "$scratch/hooks/logon.cmd")" >"$scratch/out" 2>&1 ||
  fail "logon.cmd under wine: $(cat "$scratch/out")"
[ ! -e "$profile/notepad-args.txt" ] || fail "the logon script ran the day's command a second time"
[ "$(wc -l <"$profile/RUNLATCH.LOG")" = 1 ] || fail "the logon script added to the run log"

sh "$wine_sh" "$prefix" stop
trap - EXIT
[ $failed -eq 0 ] && rm -rf "$scratch" "$prefix.lock" && echo "the Windows batch hooks of the README ran under wine"
exit $failed
