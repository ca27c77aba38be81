# What the scripts that check a test machine's run share, sourced once they
# have set work (the case's folder, the machine's console in work/console):
# the failures counted as they are found, and the end of the case.

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# verdict WHAT: after a failure, shows the machine's console and exits 1;
# otherwise says that WHAT held.
verdict() {
  if [ "$failures" -ne 0 ]; then
    echo "The machine's console:"
    cat "$work/console" 2>/dev/null
    exit 1
  fi
  echo "$1 held."
}
