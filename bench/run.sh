#!/usr/bin/env bash
# Measures runlatch against the programs a user would otherwise reach for,
# side by side in one run, with warm caches. Prints every figure as a ratio
# and draws bench/scaling.png. Benchmarks, not tests: no time fails anything.
#
#   bash bench/run.sh            # everything, about five minutes
#   RUNS=50 bash bench/run.sh    # fewer timed runs per case
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
runs=${RUNS:-200}

# Debian's packages for every tool used here.
packages=()
command -v hyperfine >/dev/null || packages+=(hyperfine)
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
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${packages[@]}" >/dev/null
  else
    echo "missing: ${packages[*]}; install them with: sudo apt-get install ${packages[*]}" >&2
    exit 1
  fi
fi
anacron=$(command -v anacron || echo /usr/sbin/anacron)

work=$(mktemp -d /tmp/runlatch-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

echo "== build (Release) in $work/build"
cmake -S "$top" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DRUNLATCH_TESTS=OFF -DRUNLATCH_BENCH=ON >/dev/null
cmake --build "$work/build" >/dev/null
runlatch="$work/build/runlatch"
# RUNLATCH_PROGRAM=path measures another build of the program (an earlier
# commit's, say) with this script's cases.
[ -n "${RUNLATCH_PROGRAM:-}" ] && runlatch=$RUNLATCH_PROGRAM
paired="$work/build/bench/paired_runs"

today=$(date +%m-%d-%Y)
# A run log of n records, 46 bytes each: past days' records of other
# commands, today's record of TRUE last.
make_log() {
  mkdir -p "$2"
  awk -v n="$1" -v today="$today" 'BEGIN {
    for (i = 0; i < n - 1; i++)
      printf "01-%02d-2020 RUN NIGHTLY BACKUP JOB NO %07d\r\n", i % 28 + 1, i % 10000000
    printf "%s TRUE\r\n", today
  }' >"$2/RUNLATCH.LOG"
}

echo "== fixtures"
mkdir -p "$work/none" "$work/fresh"
make_log 1000 "$work/typical"
for n in 1000 10000 100000 1000000 10000000; do make_log $n "$work/n$n"; done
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
stamp_idiom="sh -c 'd=\$(date +%Y-%m-%d); grep -qx \"\$d\" $work/stamp/daily-true || { true; echo \"\$d\" >>$work/stamp/daily-true; }'"
printf '1 0 daily-true true\n' >"$work/anacrontab"
"$anacron" -t "$work/anacrontab" -S "$work/spool" -n -d 2>/dev/null || true
# warm every cache
cat "$work"/*/RUNLATCH.LOG >/dev/null

results="$work/results.md"
: >"$results"
# compare NAME HOME PREPARE COMMAND BASELINE: hyperfine, no shell in between;
# the ratio is the mean time of the first command over the second's.
compare() {
  local name=$1 home=$2 prepare=$3 first=$4 second=$5 csv="$work/$1.csv"
  local args=(-N -i -w 20 -r "$runs" --export-csv "$csv")
  [ -n "$prepare" ] && args+=(--prepare "$prepare")
  echo "== $name"
  HOME="$home" hyperfine "${args[@]}" "$first" "$second" | grep -E "Benchmark|Time"
  awk -F, -v name="$name" -v a="$first" -v b="$second" 'NR == 2 { x = $2 } NR == 3 { y = $2 }
    END { printf "| %s | `%s` | `%s` | %.2f ms | %.2f ms | %.2f |\n", name, a, b, x * 1000, y * 1000, x / y }' \
    "$csv" >>"$results"
}

compare "1 not today" "$work/none" "" "$runlatch 01-01-2001 true" "/bin/true"
compare "2 already run, 1,000 records" "$work/typical" "" "$runlatch 00-00-0000 true" "/bin/true"
# paired NAME HOME FIRST -- SECOND: the two in alternating pairs (which goes
# first alternates), PAIRED_RUNS pairs after 10 warm-up pairs; the ratio is
# the median of the pairs' ratios, so that a slow stretch of the machine
# weighs on both sides of a pair alike.
paired() {
  local name=$1 home=$2
  shift 2
  echo "== $name"
  local out
  out=$(HOME="$home" "$paired" "${PAIRED_RUNS:-201}" 10 "$@")
  local all="$*"
  local first="${all%% -- *}" second="${all##* -- }"
  echo "$out" | awk '{ printf "  medians %.2f ms and %.2f ms, median ratio %.2f\n", $1, $2, $3 }'
  echo "$out" | awk -v name="$name" -v a="$first" -v b="$second" \
    '{ printf "| %s | `%s` | `%s` | %.2f ms | %.2f ms | %.2f (median of pairs) |\n", name, a, b, $1, $2, $3 }' \
    >>"$results"
}

log1m="$work/n1000000/RUNLATCH.LOG"
paired "3 already run, 1,000,000 records, vs reading the file" "$work/n1000000" \
  "$runlatch" 00-00-0000 true -- "$(command -v dd)" "if=$log1m" of=/dev/null bs=64k
paired "3b already run, 1,000,000 records, vs grep" "$work/n1000000" \
  "$runlatch" 00-00-0000 true -- "$(command -v grep)" -c -F absent-text "$log1m"
compare "4 launch, fresh log" "$work/fresh" "rm -f $work/fresh/RUNLATCH.LOG" \
  "$runlatch 00-00-0000 true" "sh -c true"
# What bounds case 4: any launcher is a process that starts another one.
compare "4b launch, fresh log, vs a shell starting the shell" "$work/fresh" \
  "rm -f $work/fresh/RUNLATCH.LOG" "$runlatch 00-00-0000 true" "sh -c 'sh -c true'"
compare "5a daily job already run vs shell stamp file" "$work/typical" "" \
  "$runlatch 00-00-0000 true" "$stamp_idiom"
compare "5b daily job already run vs anacron" "$work/typical" "" \
  "$runlatch 00-00-0000 true" "$anacron -t $work/anacrontab -S $work/spool -n -d"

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
for row in "case 3, 1,000,000 records:$large_kib" "one 32767-character line:$long_kib"; do
  awk -v name="${row%%:*}" -v x="${row##*:}" -v y="$true_kib" \
    'BEGIN { printf "| 6 peak memory, %s | runlatch | /bin/true | %d KiB | %d KiB | %.2f |\n", name, x, y, x / y }' \
    >>"$results"
done
tail -2 "$results"

echo "== 7 scaling"
scaling="$work/scaling.dat"
: >"$scaling"
for n in 1000 10000 100000 1000000 10000000; do
  HOME="$work/n$n" hyperfine -N -w 3 -r 10 --export-csv "$work/s$n.csv" "$runlatch 00-00-0000 true" \
    >/dev/null 2>&1
  awk -F, -v n=$n 'NR == 2 { printf "%d %.6f %.6f\n", n, $2 * 1000, $3 * 1000 }' "$work/s$n.csv" |
    tee -a "$scaling"
done
awk 'NR == 1 { n0 = $1; t0 = $2 } END { printf "| 7 scaling, 10^7 over 10^3 records | | | | | %.0f (records x %.0f) |\n", $2 / t0, $1 / n0 }' \
  "$scaling" >>"$results"
gnuplot <<EOF
set terminal pngcairo size 800,520 noenhanced
set output "$here/scaling.png"
set title "runlatch: already-run scan time against run log size (today's record last)"
set xlabel "records in the run log (46 bytes each)"
set ylabel "time, ms (mean of 10 runs, warm cache)"
set logscale xy
set grid
set key top left
set fit quiet
set fit logfile "/dev/null"
f(x) = a * x + b
a = 1e-5; b = 1
# Errors in proportion to the time, so that every size counts alike.
fit f(x) "$scaling" using 1:2:2 yerror via a, b
plot "$scaling" using 1:2:3 with yerrorlines title "measured", \
     f(x) title sprintf("linear fit: %.1f ns/record + %.2f ms", a * 1e6, b)
EOF

echo "== scan microbenchmark (Google Benchmark)"
"$work/build/bench/scan_bench" --benchmark_min_time=0.5 2>/dev/null | grep BM_ | tee "$work/scan.txt"

echo
echo "| case | runlatch | against | runlatch mean | other mean | ratio |"
echo "|---|---|---|---|---|---|"
sed "s|$work|\$TMP|g" "$results"
echo
echo "plot written to $here/scaling.png"
