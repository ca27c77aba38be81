#!/bin/sh
# The README's AUTOEXEC.BAT run in DOSBox, as DOS runs it at start-up: a
# drive C: with RUNLATCH.EXE in C:\UTIL (on the hook's PATH) and the notes
# it types, on 24 December 2026 (faketime's library preloaded into
# DOSBox), so that both of its lines run; a second start that day runs
# neither again. Each DOSBox run is bounded in time, its process group
# killed at the limit.
#
#   check-login-hooks-dos.sh SOURCE_DIR RUNLATCH_EXE LIBFAKETIME SCRATCH
set -u
source_dir=$1
program=$2
libfaketime=$3
scratch=$4

failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

rm -rf "$scratch"
drive=$scratch/c
mkdir -p "$drive/UTIL" "$drive/NOTES"
cp "$program" "$drive/UTIL/RUNLATCH.EXE"
printf 'Call the plumber.\r\n' >"$drive/NOTES/TODO.TXT"
printf 'Wrap the presents.\r\n' >"$drive/NOTES/XMAS.TXT"
# DOS batch files end their lines with CR LF.
sh "$source_dir/doc/login-hook.sh" "$source_dir/README.md" AUTOEXEC.BAT | sed 's/$/\r/' >"$drive/AUTOEXEC.BAT"
[ -s "$drive/AUTOEXEC.BAT" ] || fail "the README has no login hook AUTOEXEC.BAT"
printf '[sdl]\nnosound=true\n[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n[autoexec]\n@echo off\nmount c "%s"\nc:\nCALL AUTOEXEC.BAT\nexit\n' \
  "$drive" >"$scratch/dosbox.conf"

start_dos() {
  env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOME="$scratch" LD_PRELOAD="$libfaketime" \
    FAKETIME="@2026-12-24 08:00:00" timeout -k 5 60 dosbox -conf "$scratch/dosbox.conf" -noconsole -exit \
    </dev/null >"$scratch/dosbox.out" 2>&1 || fail "DOSBox ended with $?: $(tail -n 3 "$scratch/dosbox.out")"
}

expected=$(printf '12-24-2026 TYPE C:\\NOTES\\TODO.TXT\r\n12-24-2026 TYPE C:\\NOTES\\XMAS.TXT\r\n_')
start_dos
[ "$(cat "$drive/RUNLATCH.LOG" 2>&1; printf _)" = "$expected" ] ||
  fail "after the first start the run log holds: $(od -c "$drive/RUNLATCH.LOG" 2>&1 | head -n 6)"
start_dos
[ "$(cat "$drive/RUNLATCH.LOG" 2>&1; printf _)" = "$expected" ] ||
  fail "after the second start the run log holds: $(od -c "$drive/RUNLATCH.LOG" 2>&1 | head -n 6)"

[ $failed -eq 0 ] && rm -rf "$scratch" && echo "the README's AUTOEXEC.BAT ran in DOSBox"
exit $failed
