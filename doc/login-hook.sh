#!/bin/sh
# One login hook of the README: the fenced block after its
# "<!-- login-hook: NAME -->" line, without the fences.
#
#   login-hook.sh README NAME
awk -v marker="<!-- login-hook: $2 -->" '
  $0 == marker { found = 1; next }
  found == 1 && /^```/ { found = 2; next }
  found == 2 && /^```/ { exit }
  found == 2 { print }' "$1"
