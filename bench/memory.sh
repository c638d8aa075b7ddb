#!/bin/sh
# Peak memory of one analysis of a long station: writes a station of N GEV
# values (u = 10000, alpha = 3000, k = -0.1, whole numbers, so that 1e7 of
# them stay below the loader's 64 MiB) and runs
#   zorv report FILE --dist all --method all --threads 1
# under /usr/bin/time -v. Usage: bench/memory.sh ZORV N [DIR]
set -eu
zorv=$1
n=$2
dir=${3:-${ZORV_BENCH_DIR:-/tmp/zorv-bench}}
mkdir -p "$dir"
file="$dir/station_$n.dat"
if [ ! -s "$file" ]; then
  awk -v n="$n" 'BEGIN {
    srand(24)
    printf "generated GEV station, %d values\n1\n1 %d", n, n
    for (i = 0; i < n; i++) {
      p = rand(); if (p == 0) p = 0.5
      printf " %d", 10000 + 3000 * (1 - exp(-0.1 * log(-log(p)))) / -0.1 + 0.5
    }
    printf "\n"
  }' > "$file.tmp"
  mv "$file.tmp" "$file"
fi
/usr/bin/time -v "$zorv" report "$file" --dist all --method all --threads 1 > "$dir/station_$n.txt" 2> "$dir/station_$n.time" || true
grep -E "Elapsed|Maximum resident" "$dir/station_$n.time"
