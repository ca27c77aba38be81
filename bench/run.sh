#!/usr/bin/env bash
# Measures runlatch against the least each of its jobs can cost (the
# floors: /bin/true, one pass over the log's bytes, a durable launch) and
# against the programs a user would otherwise reach for (the peers), side
# by side in one run, with warm caches. Every figure is a median of paired
# runs; every ratio the median of the pairs' ratios. Draws bench/scaling.png.
# Benchmarks, not tests: no time fails anything.
#
#   bash bench/run.sh                    # everything, about three minutes
#   PAIRED_RUNS=51 bash bench/run.sh     # fewer pairs per case
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
pairs=${PAIRED_RUNS:-201}

# Debian's packages for every tool used here.
packages=()
command -v gnuplot >/dev/null || packages+=(gnuplot-nox)
[ -x /usr/sbin/anacron ] || command -v anacron >/dev/null || packages+=(anacron)
[ -x /usr/bin/time ] || packages+=(time)
[ -e /usr/include/benchmark/benchmark.h ] || packages+=(libbenchmark-dev)
command -v cmake >/dev/null || packages+=(cmake)
command -v ninja >/dev/null || packages+=(ninja-build)
command -v g++ >/dev/null || packages+=(g++)
command -v awk >/dev/null || packages+=(gawk)
if [ ${#packages[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    apt-get update -qq &&
      DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${packages[@]}" >/dev/null
  else
    echo "missing: ${packages[*]}; install them with: sudo apt-get install ${packages[*]}" >&2
    exit 1
  fi
fi
anacron=$(command -v anacron || echo /usr/sbin/anacron)

# The launch puts the record on the disk, so the folder must be on one: the
# first of these that is not held in memory.
base=
for folder in "${TMPDIR:-/tmp}" /var/tmp "$top"; do
  case $(stat -f -c %T "$folder" 2>/dev/null) in
    tmpfs | ramfs | "") ;;
    *) base=$folder && break ;;
  esac
done
[ -n "$base" ] || { echo "no disk-backed folder for the run" >&2; exit 1; }
work=$(mktemp -d "$base/runlatch-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "== folder $work: $(stat -f -c %T "$work"), on $(df --output=source "$work" | tail -1)"
load_before=$(uptime)
echo "== load: $load_before"

echo "== build (Release) in $work/build"
cmake -S "$top" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DRUNLATCH_TESTS=OFF -DRUNLATCH_BENCH=ON >/dev/null
cmake --build "$work/build" >/dev/null
runlatch="$work/build/runlatch"
# RUNLATCH_PROGRAM=path measures another build of the program (an earlier
# commit's, say) with this script's cases.
[ -n "${RUNLATCH_PROGRAM:-}" ] && runlatch=$RUNLATCH_PROGRAM
paired="$work/build/bench/paired_runs"
scan_floor="$work/build/bench/scan_floor"
launch_floor="$work/build/bench/launch_floor"

today=$(date +%m-%d-%Y)
# A run log of n records, 46 bytes each: past days' records of other
# commands, and (unless "launch") today's record of TRUE last.
make_log() {
  mkdir -p "$2"
  awk -v n="$1" -v today="$today" -v last="${3:-}" 'BEGIN {
    for (i = 0; i < n - 1; i++)
      printf "01-%02d-2020 RUN NIGHTLY BACKUP JOB NO %07d\r\n", i % 28 + 1, i % 10000000
    if (last == "launch") printf "01-01-2020 RUN NIGHTLY BACKUP JOB NO %07d\r\n", n - 1
    else printf "%s TRUE\r\n", today
  }' >"$2/RUNLATCH.LOG"
}

echo "== fixtures"
mkdir -p "$work/none" "$work/fresh" "$work/floor-fresh"
for n in 1000 10000 100000 1000000 10000000; do make_log $n "$work/n$n"; done
# 1,000,000 records of a command that begins and ends as TRUE does: every
# line is one the search must test.
mkdir -p "$work/alike"
awk -v n=1000000 -v today="$today" 'BEGIN {
  for (i = 0; i < n - 1; i++)
    printf "01-%02d-2020 TYPE NIGHTLY BACKUP JOB NO %06d\r\n", i % 28 + 1, i % 1000000
  printf "%s TRUE\r\n", today
}' >"$work/alike/RUNLATCH.LOG"
# Logs of 1,000 records without today's: each launch appends today's, and
# each log is cut back to its first size before the next.
make_log 1000 "$work/launch" launch
make_log 1000 "$work/floor-launch" launch
# One line of 32767 characters: today's record of TRUE, padded.
mkdir -p "$work/long"
awk -v today="$today" 'BEGIN {
  line = today " TRUE "
  while (length(line) < 32767) line = line "X"
  printf "%s\r\n", line
}' >"$work/long/RUNLATCH.LOG"
# The shell idiom's stamp file and anacron's table and spool, stamped today.
mkdir -p "$work/stamp" "$work/spool"
date +%Y-%m-%d >"$work/stamp/daily-true"
stamp_idiom="d=\$(date +%Y-%m-%d); grep -qx \"\$d\" $work/stamp/daily-true || { true; echo \"\$d\" >>$work/stamp/daily-true; }"
printf '1 0 daily-true true\n' >"$work/anacrontab"
"$anacron" -t "$work/anacrontab" -S "$work/spool" -n -d 2>/dev/null || true
# warm every cache
cat "$work"/*/RUNLATCH.LOG >/dev/null
sync

# pair HOME [--fresh|--trim A B] FIRST... -- SECOND...: "first's median,
# second's median, median of the ratios" (ms) of PAIRED_RUNS pairs.
pair() {
  local home=$1
  shift
  HOME="$home" "$paired" "$pairs" 10 "$@"
}
results="$work/results.md"
: >"$results"
# row NAME AIM FLOOR_NAME "FLOOR FIGURES" ["PEER_NAME FIGURES"]...
row() {
  local name=$1 aim=$2 floor_name=$3 floor=$4
  shift 4
  local peers="" entry
  for entry in "$@"; do
    peers+="${peers:+, }${entry%%|*} $(echo "${entry##*|}" | awk '{ printf "%.2f", $3 }')"
  done
  echo "$floor" | awk -v name="$name" -v aim="$aim" -v floor_name="$floor_name" -v peers="$peers" \
    '{ printf "| %s | %.3f ms | %s, %.3f ms | **%.3f** | %s | %s |\n", name, $1, floor_name, $2, $3, aim, peers }' |
    tee -a "$results"
}

echo "== 1 not today"
f=$(pair "$work/none" "$runlatch" 01-01-2001 true -- /bin/true)
row "1 not today" 1.2 '`/bin/true`' "$f"

echo "== 2 already run, 1,000 records"
f=$(pair "$work/n1000" "$runlatch" 00-00-0000 true -- /bin/true)
p1=$(pair "$work/n1000" "$runlatch" 00-00-0000 true -- /bin/sh -c "$stamp_idiom")
p2=$(pair "$work/n1000" "$runlatch" 00-00-0000 true -- "$anacron" -t "$work/anacrontab" -S "$work/spool" -n -d)
row "2 already run, 1,000 records" 1.2 '`/bin/true`' "$f" "shell stamp file|$p1" "anacron|$p2"

echo "== 3 already run, 1,000,000 records (46 MB)"
log1m="$work/n1000000/RUNLATCH.LOG"
f=$(pair "$work/n1000000" "$runlatch" 00-00-0000 true -- "$scan_floor" "$log1m")
p1=$(pair "$work/n1000000" "$runlatch" 00-00-0000 true -- "$(command -v dd)" "if=$log1m" of=/dev/null bs=64k)
p2=$(pair "$work/n1000000" "$runlatch" 00-00-0000 true -- "$(command -v grep)" -c -F absent-text "$log1m")
row "3 already run, 1,000,000 records" 1.3 "one pass" "$f" '`dd bs=64k`'"|$p1" '`grep -c -F`'"|$p2"

echo "== 3b already run, 1,000,000 records whose command begins and ends as TRUE"
f=$(pair "$work/alike" "$runlatch" 00-00-0000 true -- "$scan_floor" "$work/alike/RUNLATCH.LOG")
row "3b the same, every record of TYPE" reported "one pass" "$f"

echo "== 4 launch, log of 1,000 records (durable)"
record="$today TRUE"
trim=(--trim "$work/launch/RUNLATCH.LOG" "$work/floor-launch/RUNLATCH.LOG")
f=$(pair "$work/launch" "${trim[@]}" "$runlatch" 00-00-0000 true -- \
  "$launch_floor" "$work/floor-launch/RUNLATCH.LOG" "$record" true)
p1=$(pair "$work/launch" --trim "$work/launch/RUNLATCH.LOG" - "$runlatch" 00-00-0000 true -- /bin/sh -c true)
p2=$(pair "$work/launch" --trim "$work/launch/RUNLATCH.LOG" - "$runlatch" 00-00-0000 true -- /bin/sh -c 'sh -c true')
row "4 launch, log of 1,000 records" 1.1 "durable launch" "$f" '`sh -c true`'"|$p1" "\`sh -c 'sh -c true'\`|$p2"

echo "== 4b launch, new log (durable)"
fresh=(--fresh "$work/fresh/RUNLATCH.LOG" "$work/floor-fresh/RUNLATCH.LOG")
f=$(pair "$work/fresh" "${fresh[@]}" "$runlatch" 00-00-0000 true -- \
  "$launch_floor" --new "$work/floor-fresh/RUNLATCH.LOG" "$record" true)
row "4b launch, new log" 1.1 "durable launch, new file" "$f"

echo "== 6 peak memory (maximum resident set, KiB, the largest of 20 runs)"
peak() {
  local most=0 kib
  for _ in $(seq 20); do
    kib=$(HOME="$1" /usr/bin/time -f %M "${@:2}" 2>&1 >/dev/null | tail -1)
    [ "$kib" -gt "$most" ] && most=$kib
  done
  echo "$most"
}
true_kib=$(peak "$work/none" /bin/true)
large_kib=$(peak "$work/n1000000" "$runlatch" 00-00-0000 true)
long_kib=$(peak "$work/long" "$runlatch" 00-00-0000 true)
floor_kib=$(peak "$work/none" "$scan_floor" "$log1m")
for entry in "case 3, 1,000,000 records|$large_kib" "one 32767-character line|$long_kib"; do
  awk -v name="${entry%%|*}" -v x="${entry##*|}" -v y="$true_kib" -v f="$floor_kib" \
    'BEGIN { printf "| 6 peak memory, %s | %d KiB | `/bin/true`, %d KiB | %.2f | as before | one pass %d KiB |\n", name, x, y, x / y, f }' |
    tee -a "$results"
done

echo "== 7 scaling: runlatch and the one-pass floor, already run, today's record last"
scaling="$work/scaling.dat"
: >"$scaling"
for n in 1000 10000 100000 1000000 10000000; do
  count=$pairs
  [ $n -ge 1000000 ] && count=$(((pairs + 1) / 4 * 2 + 1))
  HOME="$work/n$n" "$paired" "$count" 3 "$runlatch" 00-00-0000 true -- \
    "$scan_floor" "$work/n$n/RUNLATCH.LOG" | awk -v n=$n '{ print n, $1, $2, $3 }' | tee -a "$scaling"
done
awk '{ r = r sprintf("%s10^%d: %.2f", NR > 1 ? ", " : "", log($1) / log(10) + 0.5, $4) }
  END { printf "| 7 scaling, ratio to one pass | | | | | %s |\n", r }' "$scaling" >>"$results"
gnuplot <<EOF
set terminal pngcairo size 800,520 noenhanced
set output "$here/scaling.png"
set title "already run, today's record last: runlatch and one pass over the log's bytes"
set xlabel "records in the run log (46 bytes each)"
set ylabel "time, ms (median of paired runs, warm cache)"
set logscale xy
set xrange [500:20000000]
set xtics ("10^3" 1000, "10^4" 10000, "10^5" 100000, "10^6" 1000000, "10^7" 10000000)
set grid
set key top left Left reverse
plot "$scaling" using 1:2 with linespoints pt 7 title "runlatch", \
     "$scaling" using 1:3 with linespoints pt 5 dt 2 title "one pass: 64 KiB reads, every byte compared with CR (floor)"
EOF

echo "== scan microbenchmark (Google Benchmark)"
"$work/build/bench/scan_bench" --benchmark_min_time=0.5 2>/dev/null | grep BM_ | tee "$work/scan.txt"

load_after=$(uptime)
echo
echo "load before: $load_before"
echo "load after:  $load_after"
echo "processor:   $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2-) ($(nproc) cores)"
echo "folder:      $(stat -f -c %T "$work") on $(df --output=source "$work" | tail -1)"
echo
echo "| case | runlatch | floor | ratio to the floor | aim | ratio to the peers |"
echo "|---|---|---|---|---|---|"
sed "s|$work|\$TMP|g" "$results"
echo
echo "plot written to $here/scaling.png"
