#!/bin/sh
# The login hooks of the README, taken from it (each the fenced block after
# a "<!-- login-hook: NAME -->" line), each checked as its system reads it
# and run where that can be done here:
#   ~/.profile                 sh -n, then sourced by sh: the command runs once a day
#   an XDG autostart entry     desktop-file-validate, then started by gio launch
#   a systemd user unit        systemd-analyze verify, then its ExecStart run
#   a Task Scheduler task      xmllint: well-formed, a logon trigger, runlatch.exe
#   the Windows batch files    and AUTOEXEC.BAT: the lines RUNLATCH reads (they run
#                              under wine and in DOSBox: check-login-hooks-windows.sh,
#                              check-login-hooks-dos.sh)
# and every one of them, line for line, in the manual of its system
# (doc/runlatch.1 as groff lays it out, doc/runlatch-windows.txt,
# doc/runlatch-dos.txt), so that the manuals show what was checked.
#
#   check-login-hooks.sh SOURCE_DIR RUNLATCH MANUAL_PAGE SCRATCH
set -u
source_dir=$1
program=$2
manual_page=$3
scratch=$4
readme=$source_dir/README.md

failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}
for tool in desktop-file-validate gio systemd-analyze xmllint groff; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing"; exit 1; }
done

rm -rf "$scratch"
mkdir -p "$scratch/hooks" "$scratch/bin" "$scratch/home"
home=$scratch/home
cp "$program" "$scratch/bin/runlatch"

hook() { sh "$source_dir/doc/login-hook.sh" "$readme" "$1"; }
for name in profile runlatch-greeting.desktop runlatch-cleanup.service today-notes.bat logon.cmd \
    runlatch-notes.xml AUTOEXEC.BAT; do
  hook "$name" >"$scratch/hooks/$name"
  [ -s "$scratch/hooks/$name" ] || fail "the README has no login hook $name"
done

# A plain environment: the home folder, the program first on the path.
plain() {
  env -i HOME="$home" PATH="$scratch/bin:/usr/bin:/bin" "$@"
}
today() { date +%m-%d-%Y; }

# ~/.profile: sourced by a login shell; the second login of the day runs nothing.
profile=$scratch/hooks/profile
sh -n "$profile" || fail "the ~/.profile lines are no shell"
mkdir -p "$home/notes"
echo "buy bread" >"$home/notes/today.txt"
day=$(today)
out=$(plain timeout 30 sh -c ". '$profile'" 2>&1)
[ "$out" = "buy bread" ] || fail "~/.profile: the first login wrote '$out'"
capital_home=$(printf '%s' "$home" | tr a-z A-Z)
tr -d '\r' <"$home/RUNLATCH.LOG" | grep -qxF "$day CAT $capital_home/NOTES/TODAY.TXT" ||
  fail "~/.profile: the run log holds '$(cat "$home/RUNLATCH.LOG" 2>&1)'"
out=$(plain timeout 30 sh -c ". '$profile'" 2>&1)
[ -z "$out" ] || fail "~/.profile: the second login wrote '$out'"
rm -f "$home/RUNLATCH.LOG"

# The autostart entry: valid, and what a desktop's launcher starts from it
# (gio launch reads Exec as the desktops do) runs the command with its
# quoted words whole.
desktop=$scratch/hooks/runlatch-greeting.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate: runlatch-greeting.desktop"
cat >"$scratch/bin/notify-send" <<'FAKE'
#!/bin/sh
for word in "$@"; do printf '%s\n' "$word"; done >"$HOME/notified"
FAKE
chmod +x "$scratch/bin/notify-send"
plain timeout 30 gio launch "$desktop" || fail "gio launch runlatch-greeting.desktop failed"
tries=0
while [ ! -s "$home/notified" ] && [ $tries -lt 200 ]; do
  sleep 0.1
  tries=$((tries + 1))
done
[ "$(cat "$home/notified" 2>&1)" = "$(printf 'Good morning\nYour first login today')" ] ||
  fail "the autostart entry's command got: $(cat "$home/notified" 2>&1)"
rm -f "$home/RUNLATCH.LOG"

# The systemd unit, with the path of the program tried here in place of
# /usr/bin/runlatch: systemd-analyze checks its settings and that the
# program is there (the unit checked for the system manager: the user
# manager's own check needs a running one). Then its ExecStart, with %h
# the home folder, run as systemd splits it.
unit=$scratch/hooks/runlatch-cleanup.service
grep -q '^ExecStart=/usr/bin/runlatch ' "$unit" || fail "the unit does not start /usr/bin/runlatch"
sed "s|^ExecStart=/usr/bin/runlatch |ExecStart=$scratch/bin/runlatch |" "$unit" >"$scratch/runlatch-cleanup.service"
(cd "$scratch" && timeout 60 systemd-analyze verify --man=no ./runlatch-cleanup.service) ||
  fail "systemd-analyze verify: runlatch-cleanup.service"
mkdir -p "$home/.cache/thumbnails/normal"
touch -d '40 days ago' "$home/.cache/thumbnails/normal/old.png"
touch "$home/.cache/thumbnails/normal/new.png"
day=$(today)
command=$(sed -n "s|^ExecStart=/usr/bin/runlatch ||p" "$unit" | sed "s|%h|$home|g")
eval "set -- $command"
plain timeout 30 "$scratch/bin/runlatch" "$@" || fail "the unit's command failed"
[ ! -e "$home/.cache/thumbnails/normal/old.png" ] || fail "the unit's command left the old thumbnail"
[ -e "$home/.cache/thumbnails/normal/new.png" ] || fail "the unit's command took the new thumbnail"
tr -d '\r' <"$home/RUNLATCH.LOG" |
  grep -qxF "$day FIND $capital_home/.CACHE/THUMBNAILS -TYPE F -MTIME +30 -DELETE" ||
  fail "the unit's run log holds '$(cat "$home/RUNLATCH.LOG" 2>&1)'"

# The task: well-formed, a logon trigger, runlatch.exe with a daily command.
task=$scratch/hooks/runlatch-notes.xml
xmllint --noout "$task" || fail "runlatch-notes.xml is not well-formed XML"
xpath() { xmllint --xpath "$1" "$task" 2>/dev/null; }
[ "$(xpath 'count(/*[local-name()="Task"]/*[local-name()="Triggers"]/*[local-name()="LogonTrigger"])')" = 1 ] ||
  fail "the task has no logon trigger"
[ "$(xpath 'string(//*[local-name()="Exec"]/*[local-name()="Command"])')" = runlatch.exe ] ||
  fail "the task does not start runlatch.exe"
xpath 'string(//*[local-name()="Exec"]/*[local-name()="Arguments"])' | grep -q '^00-00-0000 .' ||
  fail "the task's arguments are not a daily command"
[ "$(xpath 'namespace-uri(/*)')" = "http://schemas.microsoft.com/windows/2004/02/mit/task" ] ||
  fail "the task is not in Task Scheduler's namespace"

# The batch files (run under wine by check-login-hooks-windows.sh): after
# @echo off, runlatch.exe by its full name.
for name in today-notes.bat logon.cmd; do
  [ "$(sed -n 1p "$scratch/hooks/$name")" = "@echo off" ] || fail "$name does not begin with @echo off"
  sed -n '2,$p' "$scratch/hooks/$name" | grep -q '^runlatch\.exe 00-00-0000 .' || fail "$name calls no daily command"
done
grep -q '^RUNLATCH 00-00-0000 .' "$scratch/hooks/AUTOEXEC.BAT" || fail "AUTOEXEC.BAT calls no daily command"

# Each hook in its manual, line for line and in order (blanks at the
# start of a line aside).
in_manual() {
  awk '
    FNR == 1 { file++ }
    { sub(/^[ \t]+/, ""); sub(/[ \t\r]+$/, "") }
    file == 1 { want[n++] = $0; next }
    i < n && $0 == want[i] { i++; next }
    i < n && i > 0 { i = ($0 == want[0]) ? 1 : 0 }
    END { exit i == n ? 0 : 1 }' "$1" "$2"
}
groff -man -Tascii -P-c -P-b -P-u "$manual_page" 2>/dev/null >"$scratch/runlatch.1.txt"
for name in profile runlatch-greeting.desktop runlatch-cleanup.service; do
  in_manual "$scratch/hooks/$name" "$scratch/runlatch.1.txt" || fail "doc/runlatch.1 does not show $name as the README does"
done
for name in today-notes.bat logon.cmd runlatch-notes.xml; do
  in_manual "$scratch/hooks/$name" "$source_dir/doc/runlatch-windows.txt" ||
    fail "doc/runlatch-windows.txt does not show $name as the README does"
done
in_manual "$scratch/hooks/AUTOEXEC.BAT" "$source_dir/doc/runlatch-dos.txt" ||
  fail "doc/runlatch-dos.txt does not show AUTOEXEC.BAT as the README does"

[ $failed -eq 0 ] && rm -rf "$scratch" && echo "every login hook of the README checked"
exit $failed
