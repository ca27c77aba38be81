# One machine in qemu that is an NFS server and several client machines:
# the server in the first network namespace, over a tmpfs export, each
# client machine a process with network, UTS and mount namespaces of its
# own (its own host name, NFS client, rpcbind, rpc.statd, mounts), joined to
# the server by a veth pair. Each client mounts the export at /mnt/home,
# the home folder of the calls of runlatch there. The cases of one group run
# one after the other; every check prints "nfs: ok ..." or "nfs: FAIL ...",
# and the script's status is the number of checks that failed.
#
#   nfs_guest.sh GROUP
#
#   v4      NFSv4.2: the machines are separate clients, the basics, login
#           storms on a fresh log and on a long one, the holder's mark
#   v3      the same over NFSv3 with lockd
#   outage  the server silent for a while during a call, hard and soft
#           mounts
#   nolock  mounts whose locks stay on each machine (nolock), and mounts
#           that keep only flock() locks at the server (local_lock=posix)
group=$1
export PATH=/bin
# iproute2's ip takes what follows "ip" in its name for a command, and
# busybox's sh prefers its own applet of that name: called by its path.
mkdir -p /results/iproute2
ln -s /bin/iproute /results/iproute2/ip
ip=/results/iproute2/ip
failures=0
machines=3
copies=10
today=01-02-2027
long_records=200000

say() { echo "nfs: $*"; }
ok() { say "ok $*"; }
fail() {
  say "FAIL $*"
  failures=$((failures + 1))
}
# check NAME EXPECTED ACTUAL
check() {
  if [ "$2" = "$3" ]; then ok "$1: $3"; else fail "$1: expected $2, got $3"; fi
}

# until_true SECONDS CONDITION...: waits, in steps of 20 ms, until the condition
# holds; false when it still does not after that long.
until_true() {
  limit=$(($1 * 50))
  shift
  while ! "$@"; do
    limit=$((limit - 1))
    [ "$limit" -gt 0 ] || return 1
    usleep 20000
  done
}

# --- The server -----------------------------------------------------------

mkdir -p /run /var/lib/nfs/sm /var/lib/nfs/v4recovery /export /results /proc/fs/nfsd
ln -s /run /var/run
$ip link set lo up
mount -t nfsd nfsd /proc/fs/nfsd
# The export: a tmpfs, which needs an fsid. Squashed root writes as nobody,
# so that a file's modes hold for the calls as they would for a user.
mount -t tmpfs -o size=64m,mode=0777 export /export
printf 10 >/sys/module/lockd/parameters/nlm_grace_period || fail "lockd's grace period stays"
echo 10 >/proc/fs/nfsd/nfsv4leasetime || fail "NFSv4's lease time stays"
rpcbind -w
rpc.statd --no-notify
echo "/export 10.0.0.0/8(rw,root_squash,fsid=1,insecure,no_subtree_check,sync)" >/etc/exports
exportfs -ra
rpc.mountd
rpc.nfsd 8
echo Y >/proc/fs/nfsd/v4_end_grace
server_started=$(cut -d ' ' -f 1 /proc/uptime)

# --- The client machines --------------------------------------------------

# start_machine N: starts client machine N (1, 2, ...) with its own namespaces,
# its link to the server at 10.0.N.1 and its own rpcbind and rpc.statd.
start_machine() {
  n=$1
  rm -f /results/machine$n.pid
  unshare -n -u -m sh -c "echo \$\$ >/results/machine$n.pid; exec sleep 100000" &
  until_true 10 test -s /results/machine$n.pid || fail "machine $n does not start"
  pid=$(cat /results/machine$n.pid)
  $ip link add server$n type veth peer name eth0 netns "$pid"
  $ip addr add 10.0.$n.1/24 dev server$n
  $ip link set server$n up
  on "$n" "
    ip=$ip
    hostname machine$n
    \$ip link set lo up
    \$ip addr add 10.0.$n.2/24 dev eth0
    \$ip link set eth0 up
    mount -t tmpfs run /run
    mount -t tmpfs nfs /var/lib/nfs
    mkdir -p /var/lib/nfs/sm /mnt/home
    rpcbind -w
    rpc.statd --no-notify
  "
}

# on N SCRIPT: runs the script on client machine N.
on() {
  nsenter -t "$(cat "/results/machine$1.pid")" -n -u -m -- sh -c "$2"
}

# mount_home N OPTIONS: mounts the export at /mnt/home on machine N.
mount_home() {
  on "$1" "mount.nfs 10.0.$1.1:/export /mnt/home -o $2" || fail "machine $1 cannot mount with $2"
}
unmount_home() { on "$1" "umount /mnt/home" || fail "machine $1 cannot unmount"; }

for n in $(seq "$machines"); do start_machine "$n"; done

# --- What the cases share -------------------------------------------------

log=/export/RUNLATCH.LOG
# The command that counts its launches in /results/launches.TAG.
command_of() { echo "00-00-0000 echo x >> /results/launches.$1"; }
record_of() { printf '%s ECHO X >> /RESULTS/LAUNCHES.%s\r\n' "$today" "$(echo "$1" | tr a-z A-Z)"; }
launches() { if [ -e "/results/launches.$1" ]; then wc -l <"/results/launches.$1" | tr -d ' '; else echo 0; fi; }
records() { if [ -e "$log" ]; then grep -c -F "$(record_of "$1")" "$log"; else echo 0; fi; }
# The reports the copies wrote, one line each, counted by their text.
reports() {
  cat /results/out.* 2>/dev/null | tr -d '\r' | grep . | sort | uniq -c | sed 's/^ *//' |
    tr '\n' ';'
}

# A run log of old records of another day.
printf '01-01-2000 OLD\r\n' >/results/one.log
old_log=/results/old.log
i=0
while [ $i -lt 10 ]; do cat /results/one.log; i=$((i + 1)); done >/results/ten.log
i=0
while [ $i -lt 100 ]; do cat /results/ten.log; i=$((i + 1)); done >/results/thousand.log
i=0
while [ $i -lt $((long_records / 1000)) ]; do cat /results/thousand.log; i=$((i + 1)); done >"$old_log"

# The old records as the log, the user's (squashed root writes as nobody).
put_old_log() {
  cp "$old_log" "$log"
  chown 65534:65534 "$log"
}

ready() { [ "$(ls /results | grep -c '^ready\.')" -ge "$1" ]; }

# storm TAG MACHINES COPIES [STAGGER_MS]: COPIES copies of one command on
# each of the machines, all released at one moment (or each machine STAGGER
# ms after the one before); their outputs in /results/out.MACHINE.COPY.
# With DISTINCT=yes each copy has a command of its own, TAG.MACHINE.COPY.
storm() {
  tag=$1
  rm -f /results/out.* /results/ready.* /results/gate.* /results/time.*
  started=
  for n in $2; do
    mkfifo /results/gate.$n
    on "$n" "
      cd /mnt/home
      i=0
      while [ \$i -lt $3 ]; do
        if [ '${DISTINCT:-no}' = yes ]; then t=$tag.$n.\$i; else t=$tag; fi
        ( : >/results/ready.$n.\$i; : </results/gate.$n
          s=\$(cut -d ' ' -f 1 /proc/uptime)
          HOME=/mnt/home runlatch \"00-00-0000 ${STORM_COMMAND:-echo x} >> /results/launches.\$t\" \
            >/results/out.$n.\$i 2>&1
          echo \$s \$(cut -d ' ' -f 1 /proc/uptime) >/results/time.$n.\$i ) &
        i=\$((i + 1))
      done
      wait
    " &
    started="$started $!"
  done
  want=$(($(echo $2 | wc -w) * $3))
  until_true 60 ready "$want" || fail "$tag: the copies are not all ready"
  usleep 300000
  # Held open for a moment, so that a copy a little late passes too.
  for n in $2; do
    (exec 3>/results/gate.$n; usleep 500000) &
    started="$started $!"
    [ -n "${4:-}" ] && usleep "$(($4 * 1000))"
  done
  for pid in $started; do wait "$pid"; done
}

# --- The cases ------------------------------------------------------------

# hold_on_1 CASE SECONDS: machine 1 takes a lock on a fresh /export/probe
# and holds it for that long, in the background ($holder); returns once it
# holds it, or with a failure when it has not within 20 seconds.
hold_on_1() {
  : >/export/probe
  chmod 666 /export/probe
  rm -f /results/held
  on 1 "flock -x /mnt/home/probe -c ': >/results/held; sleep $2'" &
  holder=$!
  until_true 20 test -e /results/held || fail "$1: machine 1 does not take the lock"
}

# The machines are separate NFS clients whose locks meet at the server: a
# lock held on machine 1 is seen by the server and keeps machine 2 out; once
# it is given back, machine 2 takes it.
case_separate_clients() {
  if [ -d /proc/fs/nfsd/clients ] && [ "$1" = v4 ]; then
    check "separate clients: NFSv4 clients the server lists" "$machines" \
      "$(cat /proc/fs/nfsd/clients/*/info 2>/dev/null | grep -c '^name:')"
  fi
  hold_on_1 "separate clients" 4
  # /proc/locks names the file by its device, in hexadecimal, and inode.
  file=$(stat -c '%d %i' /export/probe | awk '{ printf "%02x:%02x:%d", int($1 / 256), $1 % 256, $2 }')
  held=$(grep -c " $file " /proc/locks)
  if [ "$held" -ge 1 ]; then ok "separate clients: the server holds the lock of machine 1"; else
    fail "separate clients: the server holds no lock of machine 1"; cat /proc/locks; fi
  if on 2 "flock -n -x /mnt/home/probe -c true"; then
    fail "separate clients: machine 2 took the lock that machine 1 holds"
  else ok "separate clients: machine 2 is kept out while machine 1 holds the lock"; fi
  wait $holder
  if on 2 "flock -n -x /mnt/home/probe -c true"; then
    ok "separate clients: machine 2 takes the lock once machine 1 gave it back"
  else fail "separate clients: machine 2 cannot take the free lock"; fi
}

# A call on one machine records; the next call of the command on another
# machine that day does nothing.
case_basics() {
  rm -f "$log" /results/launches.basics
  for n in 1 2 3; do
    on $n "HOME=/mnt/home runlatch '$(command_of basics)'" >/results/out.basics.$n 2>&1
  done
  check "basics: launches of three calls on three machines" 1 "$(launches basics)"
  check "basics: the log" "$(record_of basics | od -c | tr -s ' ')" "$(od -c <"$log" | tr -s ' ')"
  check "basics: what the calls wrote" "" "$(cat /results/out.basics.*)"
  # A log its user may only read: refused as on a local disk.
  chmod 444 "$log"
  on 1 "HOME=/mnt/home runlatch '$(command_of readonly)'" >/results/out.readonly 2>&1
  check "basics: a log that may only be read" \
    "Path/File access error in module RUNLATCH at address 0000:0101" \
    "$(tr -d '\r' </results/out.readonly | grep .)"
  check "basics: launches from a log that may only be read" 0 "$(launches readonly)"
  chmod 644 "$log"
}

# storm_rounds NAME TAG ROUNDS OLD: ROUNDS login storms, each on a log
# that is empty or holds the old records.
storm_rounds() {
  round=1
  bad=0
  while [ $round -le "$3" ]; do
    tag=$2$round
    if [ "$4" = old ]; then put_old_log; else rm -f "$log"; fi
    storm "$tag" "$(seq -s ' ' "$machines")" "$copies"
    l=$(launches "$tag")
    r=$(records "$tag")
    p=$(reports)
    say "$1 round $round: $l launches, $r records, reports: ${p:-none}"
    if [ "$l" != 1 ] || [ "$r" != 1 ] || [ -n "$p" ]; then bad=$((bad + 1)); fi
    round=$((round + 1))
  done
  check "$1: rounds of $machines x $copies copies without one launch, one record and no report" 0 "$bad"
}

# Copies on two machines, each with a command of its own, over a long log
# and slow links, so that the turns together last far longer than a wait
# for one holder: the waiters tell the holders apart, and none is refused.
case_marks() {
  for n in $(seq "$machines"); do tc_rate "$n" 40mbit; done
  round=1
  bad=0
  while [ $round -le "$3" ]; do
    tag=$2$round
    put_old_log
    start=$(cut -d ' ' -f 1 /proc/uptime)
    DISTINCT=yes storm "$tag" "$(seq -s ' ' "$machines")" 5 100
    end=$(cut -d ' ' -f 1 /proc/uptime)
    l=0
    for n in $(seq "$machines"); do
      i=0
      while [ $i -lt 5 ]; do
        [ "$(launches "$tag.$n.$i")" = 1 ] && [ "$(records "$tag.$n.$i")" = 1 ] && l=$((l + 1))
        i=$((i + 1))
      done
    done
    p=$(reports)
    seconds=$(echo "$start $end" | awk '{ printf "%.1f", $2 - $1 }')
    say "$1 round $round: $l of $((machines * 5)) commands launched and recorded once, in $seconds s; reports: ${p:-none}"
    if [ "$l" != $((machines * 5)) ] || [ -n "$p" ]; then
      bad=$((bad + 1))
      # Each copy: its machine and number, from when to when, what it wrote.
      for f in /results/time.*; do
        c=${f#/results/time.}
        say "  copy $c: $(cat "$f"): $(tr -d '\r' <"/results/out.$c" | grep .)"
      done
    fi
    round=$((round + 1))
  done
  check "$1: rounds with a command refused or not launched once" 0 "$bad"
  for n in $(seq "$machines"); do tc_rate "$n" ""; done
}

# tc_rate N RATE: shapes both ends of machine N's link to RATE; none
# without.
tc_rate() {
  if [ -n "$2" ]; then
    tcr qdisc replace dev server$1 root tbf rate "$2" burst 32kbit latency 400ms
    on "$1" "tcr qdisc replace dev eth0 root tbf rate $2 burst 32kbit latency 400ms"
  else
    tcr qdisc del dev server$1 root 2>/dev/null
    on "$1" "tcr qdisc del dev eth0 root 2>/dev/null"
  fi
}

# NFSv3's locks: lockd grants none during its grace period after the
# server starts.
wait_for_lockd_grace() {
  now=$(cut -d ' ' -f 1 /proc/uptime)
  left=$(echo "$server_started $now" | awk '{ s = 11 - ($2 - $1); print s > 0 ? int(s) + 1 : 0 }')
  [ "$left" -gt 0 ] && sleep "$left"
}


# A call while lockd's grace period still runs after the server started:
# the lock waits for its end, and the call goes on.
case_grace() {
  rm -f "$log"
  start=$(cut -d ' ' -f 1 /proc/uptime)
  on 1 "HOME=/mnt/home runlatch '$(command_of grace)'" >/results/out.grace 2>&1
  end=$(cut -d ' ' -f 1 /proc/uptime)
  say "grace: the call started $(echo "$server_started $start" | awk '{ printf "%.1f", $2 - $1 }') s after the server and took $(echo "$start $end" | awk '{ printf "%.1f", $2 - $1 }') s"
  check "grace: launches of a call during the grace period" 1 "$(launches grace)"
  check "grace: what it wrote" "" "$(cat /results/out.grace)"
}

# mount_all OPTIONS: the export mounted with the options on every machine.
mount_all() { for n in $(seq "$machines"); do mount_home "$n" "$1"; done; }
unmount_all() { for n in $(seq "$machines"); do unmount_home "$n"; done; }

# The server silent for 5 s while a copy on machine 1 holds the lock over a
# long log on a slow link, and a copy on machine 2 waits for it; then a call
# on each machine. Whatever the copies during the silence said, the command
# runs once that day and is recorded once, after the old records.
case_outage() {
  tag=$1
  mount_home 1 "$2"
  mount_home 2 "$2"
  tc_rate 1 8mbit
  put_old_log
  rm -f /results/out.*
  on 1 "HOME=/mnt/home runlatch '$(command_of "$tag")' >/results/out.holder 2>&1" &
  holder=$!
  usleep 500000
  on 2 "HOME=/mnt/home runlatch '$(command_of "$tag")' >/results/out.waiter 2>&1" &
  waiter=$!
  usleep 500000
  for n in 1 2; do $ip link set server$n down; done
  sleep 5
  for n in 1 2; do $ip link set server$n up; done
  wait "$holder"
  wait "$waiter"
  tc_rate 1 ""
  say "$tag: the holder wrote: $(tr -d '\r' </results/out.holder | grep . || echo nothing)"
  say "$tag: the waiter wrote: $(tr -d '\r' </results/out.waiter | grep . || echo nothing)"
  say "$tag: launches during the silence: $(launches "$tag")"
  [ -n "${3:-}" ] && check "$tag: what the holder wrote" "$3" "$(tr -d '\r' </results/out.holder | grep .)"
  for n in 1 2; do on "$n" "HOME=/mnt/home runlatch '$(command_of "$tag")'" >/results/out.after.$n 2>&1; done
  check "$tag: launches that day" 1 "$(launches "$tag")"
  check "$tag: records that day" 1 "$(records "$tag")"
  check "$tag: the old records kept" "$(cat "$old_log" | md5sum)" "$(head -c "$(wc -c <"$old_log")" "$log" | md5sum)"
  check "$tag: what the later calls wrote" "" "$(cat /results/out.after.*)"
  unmount_home 1
  unmount_home 2
}

# local_lock_storm NAME OPTIONS MOST: a login storm on every machine over
# mounts with the options; each launch writes its machine's name. At most
# MOST launches, none on a machine more than once, and no report.
local_lock_storm() {
  mount_all "$2"
  say "$1: $(on 1 "grep ' /mnt/home ' /proc/self/mounts" | tr ',' '\n' | grep local_lock)"
  rm -f "$log"
  STORM_COMMAND=hostname storm "$1" "$(seq -s ' ' "$machines")" "$copies"
  names=$(sort "/results/launches.$1" 2>/dev/null | uniq -c | sed 's/^ *//' | tr '\n' ' ')
  say "$1: launches by machine: ${names:-none}; records: $(grep -c . "$log" 2>/dev/null || true)"
  l=$(launches "$1")
  if [ "$l" -ge 1 ] && [ "$l" -le "$3" ]; then ok "$1: $l launches, at most $3"; else
    fail "$1: $l launches, not 1 to $3"; fi
  check "$1: machines that launched more than once" "" \
    "$(sort "/results/launches.$1" 2>/dev/null | uniq -d)"
  check "$1: reports" "" "$(reports)"
  unmount_all
}

# A lock taken on machine 1 over a nolock mount is not seen on machine 2:
# the namespaces' locks meet only at the server.
case_nolock_locks() {
  mount_all vers=3,nolock
  hold_on_1 nolock 3
  if on 2 "flock -n -x /mnt/home/probe -c true"; then
    ok "nolock: machine 2 takes the lock that machine 1 holds (kept on each machine)"
  else fail "nolock: machine 2 is kept out"; fi
  wait "$holder"
  # Calls one after the other still see each other's records.
  rm -f "$log" /results/launches.nolockseq
  for n in $(seq "$machines"); do
    on "$n" "HOME=/mnt/home runlatch '$(command_of nolockseq)'" >/results/out.seq.$n 2>&1
  done
  check "nolock: launches of calls one after the other on three machines" 1 "$(launches nolockseq)"
  check "nolock: what they wrote" "" "$(cat /results/out.seq.*)"
  # Copies on one machine take turns on its own locks.
  rm -f "$log"
  storm nolockone 1 "$copies"
  check "nolock: launches of $copies copies on one machine" 1 "$(launches nolockone)"
  check "nolock: records of $copies copies on one machine" 1 "$(records nolockone)"
  check "nolock: reports" "" "$(reports)"
  unmount_all
}

case $group in
v4 | v3)
  if [ "$group" = v4 ]; then options=vers=4.2; else options=vers=3; fi
  for n in $(seq "$machines"); do mount_home "$n" "$options"; done
  [ "$group" = v3 ] && case_grace
  on 1 "grep ' /mnt/home ' /proc/self/mounts"
  case_separate_clients "$group"
  case_basics
  storm_rounds "$group storm, fresh log" "${group}f" 4 none
  storm_rounds "$group storm, long log" "${group}l" 2 old
  case_marks "$group marks" "${group}m" 3
  ;;
outage)
  case_outage v4hard vers=4.2,hard
  case_outage v4soft vers=4.2,soft,timeo=10,retrans=1
  wait_for_lockd_grace
  case_outage v3hard vers=3,hard
  case_outage v3soft vers=3,soft,timeo=10,retrans=1
  ;;
nolock)
  wait_for_lockd_grace
  case_nolock_locks
  local_lock_storm nolockall vers=3,nolock "$machines"
  local_lock_storm nolockposix vers=3,local_lock=posix 1
  local_lock_storm nolockflock vers=3,local_lock=flock 1
  local_lock_storm nolocknone vers=4.2 1
  ;;
*)
  fail "no group $group"
  ;;
esac

say "failures: $failures"
exit "$failures"
