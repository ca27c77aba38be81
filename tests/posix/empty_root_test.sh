#!/bin/sh
# The statically linked program in a root that holds nothing of this
# machine: busybox as /bin/sh, an /etc/passwd and /etc/nsswitch.conf, the
# program; entered with chroot, each run within a wall-clock limit. The
# launch, the run log, the once-a-day gate, the home folder from /etc/passwd
# when HOME is unset or empty, and the report of a home folder that is not
# there.
#
#   empty_root_test.sh PROGRAM BUSYBOX ROOT
#
#   ROOT  a scratch folder, emptied and made into the root
set -u
program=$1
busybox=$2
root=$3

if [ "$(id -u)" != 0 ]; then
  echo "SKIP: chroot and other users need root"
  exit 77
fi
chroot=$(command -v chroot) || { echo "FAIL: no chroot (coreutils)"; exit 1; }
timeout=$(command -v timeout) || { echo "FAIL: no timeout (coreutils)"; exit 1; }
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

rm -rf "$root"
mkdir -p "$root/bin" "$root/etc" "$root/root" "$root/home/user" "$root/tmp"
cp "$busybox" "$root/bin/sh"
cp "$program" "$root/runlatch"
chmod 0755 "$root/runlatch" "$root/bin/sh"
cat >"$root/etc/passwd" <<'PASSWD'
root:x:0:0:root:/root:/bin/sh
user:x:1000:1000:A user:/home/user:/bin/sh
gone:x:1001:1001:No home:/home/gone:/bin/sh
PASSWD
# As openSUSE has it: compat is no module a static C library holds, and it
# cannot load one, so a lookup through the name service would find no user.
printf 'passwd: compat\ngroup: compat\n' >"$root/etc/nsswitch.conf"
chown 1000:1000 "$root/home/user"
chmod 1777 "$root/tmp"
# Nothing but these files: no loader, no library, no name service.
found=$(cd "$root" && find . -type f | LC_ALL=C sort | tr '\n' ' ')
[ "$found" = "./bin/sh ./etc/nsswitch.conf ./etc/passwd ./runlatch " ] || fail "the root holds $found"

# run USER ENVIRONMENT... -- ARGUMENT...: the program in the root as the
# user, with only the environment given; its output in $out.
run() {
  who=$1
  shift
  environment=
  while [ "$1" != -- ]; do
    environment="$environment $1"
    shift
  done
  shift
  # shellcheck disable=SC2086
  out=$(env -i $environment "$timeout" -k 5 30 "$chroot" --userspec="$who" "$root" /runlatch "$@" </dev/null 2>&1)
  status=$?
  [ $status -eq 0 ] || fail "runlatch $* as $who ended with $status: $out"
}

# A record line as the log holds it, for today (either side of midnight).
record_is() {
  file=$1 command=$2 before=$3
  after=$(date +%m-%d-%Y)
  printf '%s %s\r\n' "$before" "$command" | cmp -s - "$file" ||
    printf '%s %s\r\n' "$after" "$command" | cmp -s - "$file"
}
report=$(printf '\r\nPath not found in module RUNLATCH at address 0000:0101\r')

# The launch and the log, HOME given.
today=$(date +%m-%d-%Y)
run 1000:1000 HOME=/home/user PATH=/bin -- 00-00-0000 echo ran
[ "$out" = ran ] || fail "the command's output is '$out'"
record_is "$root/home/user/RUNLATCH.LOG" "ECHO RAN" "$today" ||
  fail "the log holds: $(od -c "$root/home/user/RUNLATCH.LOG" 2>&1 | head -n 3)"
[ "$(stat -c '%a %u' "$root/home/user/RUNLATCH.LOG")" = "600 1000" ] ||
  fail "the log is $(stat -c '%a %u' "$root/home/user/RUNLATCH.LOG")"
# Once a day: the second call runs nothing and says nothing.
run 1000:1000 HOME=/home/user PATH=/bin -- 00-00-0000 echo ran
[ -z "$out" ] || fail "the second call of the day wrote '$out'"

# HOME unset, then empty: the home folder of /etc/passwd.
for home in "" HOME=; do
  rm -f "$root/home/user/RUNLATCH.LOG" "$root/root/RUNLATCH.LOG"
  today=$(date +%m-%d-%Y)
  run 1000:1000 $home PATH=/bin -- 00-00-0000 echo from passwd
  [ "$out" = "from passwd" ] || fail "without HOME ('$home') the command's output is '$out'"
  record_is "$root/home/user/RUNLATCH.LOG" "ECHO FROM PASSWD" "$today" ||
    fail "without HOME ('$home') the user's log is not in /home/user"
  run 0:0 $home PATH=/bin -- 00-00-0000 echo as root
  [ "$out" = "as root" ] || fail "as root without HOME ('$home') the output is '$out'"
  record_is "$root/root/RUNLATCH.LOG" "ECHO AS ROOT" "$today" ||
    fail "as root without HOME ('$home') the log is not in /root"
done

# A home folder that is not there, and a user /etc/passwd does not know:
# the report, and nothing run or written.
for user in 1001:1001 1002:1002; do
  run $user PATH=/bin -- 00-00-0000 "echo ran > /tmp/ran"
  [ "$out" = "$report" ] || fail "as $user without a home the output is: $(printf '%s' "$out" | od -c | head -n 3)"
  [ ! -e "$root/tmp/ran" ] || fail "as $user without a home the command ran"
  [ ! -e "$root/home/gone" ] || fail "as $user the missing home was made"
done

rm -rf "$root"
[ $failed -eq 0 ] && echo "the static program ran in the empty root"
exit $failed
