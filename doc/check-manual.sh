#!/bin/sh
# Checks the manual page: groff (and mandoc, when installed) must render it
# without a single warning, and its DIAGNOSTICS must list exactly the
# program's run-time errors, its return prompt and its version. Checks the
# Windows manual (doc/runlatch-windows.txt) too: its errors are the
# program's, and it says what the README's Windows section says.
# Usage: check-manual.sh PAGE SOURCE_DIR VERSION
# Exit 77 (skipped) when groff is not installed.
set -u
page=$1
source_dir=$2
version=$3
failed=0

fail() {
  echo "FAIL: $*"
  failed=1
}

if ! command -v groff >/dev/null 2>&1; then
  echo "groff is not installed (Debian: groff-base): cannot check $page"
  exit 77
fi

output=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
status=$?
if [ $status -ne 0 ] || [ -n "$output" ]; then
  fail "groff -man -Tutf8 -ww -z (exit $status):"
  printf '%s\n' "$output"
fi

if command -v mandoc >/dev/null 2>&1; then
  output=$(mandoc -T lint "$page" 2>&1)
  status=$?
  if [ $status -ne 0 ] || [ -n "$output" ]; then
    fail "mandoc -T lint (exit $status):"
    printf '%s\n' "$output"
  fi
else
  echo "mandoc is not installed: only groff checked the page"
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The program's table rows read {RunTimeError::name, "message"}, and the
# names are numbered in messages.h; the page lists each as a tag
# .B "number message".
sed -n 's/^ *\([a-z_]*\) = \([0-9][0-9]*\),$/\1 \2/p' "$source_dir/runtime/messages.h" \
  | sort >"$scratch/numbers"
sed -n 's/^ *{RunTimeError::\([a-z_]*\), "\(.*\)"},$/\1 \2/p' "$source_dir/runtime/messages.cpp" \
  | sort >"$scratch/texts"
join "$scratch/numbers" "$scratch/texts" | cut -d' ' -f2- | sort >"$scratch/program"
sed -n 's/^\.B "\([0-9][0-9]* .*\)"$/\1/p' "$page" | sed 's/\\-/-/g' | sort >"$scratch/page"
if [ ! -s "$scratch/program" ]; then
  fail "no run-time error messages found in runtime/messages.cpp"
elif ! diff "$scratch/program" "$scratch/page" >"$scratch/diff"; then
  fail "run-time errors: program (<) and manual page (>) differ:"
  cat "$scratch/diff"
fi

# Texts the program writes that the page quotes: each must appear in both.
groff -man -Tutf8 -P-cbou -rLL=200n -rHY=0 "$page" 2>/dev/null >"$scratch/rendered"
for text in "Unprintable error" "Hit any key to return to system" "RUNLATCH.LOG"; do
  grep -rqF --include='*.cpp' --include='*.h' "\"$text\"" "$source_dir/runtime" "$source_dir/launcher" "$source_dir/platform" \
    || fail "the program no longer writes \"$text\""
  grep -qF "$text" "$scratch/rendered" || fail "the manual page does not show \"$text\""
done

# The Windows manual (RUNLATCH.TXT in the ZIP package): its error table
# lists the program's own numbers and messages, and it says what the
# README's Windows section says where both speak of the same thing.
windows_manual=$source_dir/doc/runlatch-windows.txt
sed -n 's/^    \([0-9][0-9]*\)  *\([A-Z][A-Za-z/ -]*[a-z]\)   .*$/\1 \2/p' "$windows_manual" \
  | sort >"$scratch/windows_errors"
if [ ! -s "$scratch/windows_errors" ]; then
  fail "no error table found in $windows_manual"
elif ! comm -23 "$scratch/windows_errors" "$scratch/program" >"$scratch/diff" || [ -s "$scratch/diff" ]; then
  fail "the Windows manual lists errors the program does not have:"
  cat "$scratch/diff"
fi
# Each text with its lines joined by single blanks.
joined() { tr -s ' \r\n' '   ' | tr -s ' '; }
sed -n '/^| | on Windows |$/,/^## /p' "$source_dir/README.md" | joined >"$scratch/readme_windows"
joined <"$windows_manual" >"$scratch/windows_manual"
[ -s "$scratch/readme_windows" ] || fail "no Windows section found in README.md"
# Said in both: the command's limit counts characters as typed, not bytes;
# a console nobody can see has no return prompt; a power cut while the
# command runs leaves the record; the lock's wait; the redirected usage text.
for text in "characters as typed" "A console nobody can see has no prompt" "power cut" \
  "3 seconds" "338 bytes"; do
  grep -qF "$text" "$scratch/readme_windows" || fail "the README's Windows section no longer says \"$text\""
  grep -qF "$text" "$scratch/windows_manual" || fail "the Windows manual does not say \"$text\""
done
# Said in neither: the limit counted in bytes.
for text in "UTF-8 bytes"; do
  ! grep -qF "$text" "$scratch/windows_manual" || fail "the Windows manual says \"$text\""
done

grep -q "^\.TH RUNLATCH 1 .* \"RUNLATCH $version\"" "$page" \
  || fail "the page's title line does not name version $version"

[ $failed -eq 0 ] && echo "manual page OK: $page"
exit $failed
