#!/usr/bin/env bash
# Builds a fuzz target with clang++ into build-fuzz and runs it for a bounded time.
#   fuzz/run.sh [SECONDS] [TARGET]      default 60 seconds, target qload (the loader)
#   fuzz/run.sh 60 fits                 every fit on generated records
#   fuzz/run.sh 60 records              the record readers (CSV, RDB, WATSTORE) and the CSV writer
# Seeds: real station files and hand-written edge cases (qload), the corpus of
# fuzz/corpus/fits (fits), record files (records), copied to a temporary corpus.
# Exits non-zero on a finding; the failing input is left in build-fuzz/findings/.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
secs=${1:-60}
target=${2:-qload}
build="$root/build-fuzz"
data="$root/tests/data"

CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ \
  -DZORV_FUZZ=ON -DZORV_GUI=OFF -DZORV_TESTS=OFF -DZORV_BENCH=OFF >/dev/null
cmake --build "$build" --target "fuzz_$target" -j4

corpus=$(mktemp -d)
maxlen=4096
extra=()
trap 'rm -rf "$corpus"' EXIT
case "$target" in
  qload)
    for f in uk_27001_nidd.dat france_ardeche.dat us_wi_fox_river.dat us_tx_hill_country.dat \
             canada_05DF001_north_saskatchewan.dat; do
      if [[ -f "$data/$f" ]]; then cp "$data/$f" "$corpus/"; fi
    done
    printf 'Example region\n2\n1001 3 120 98 143\n1002 2 55 61\n' >"$corpus/example.dat"
    printf 'Example region\r\n2\r\n1001 3 120 98.5 1.2e3\r\n1002 2 0 61\r\n' >"$corpus/crlf.dat"
    printf 'R 7\n3 1 1 5\n2 2 1e-3 +4\n3 4 .5 5. 6 7 trailing words\n' >"$corpus/mixed.dat"
    printf 'R\n2\n1 3 1 2\n' >"$corpus/short.dat"
    # Inputs are at most 4 KiB, so a large allocation means a size taken from an
    # announced count rather than from the data.
    mlimit=64
    ;;
  fits)
    # The seeds of fuzz/corpus/fits (written by fuzz/corpus/fits.py): the
    # hostile records and small made-up ones under every distribution and
    # method. Inputs of at most 1 KiB (the longest seed, 60 raw doubles, is 545 bytes).
    # Slow inputs (the profile-likelihood search of ML) are mutated less often.
    cp "$here/corpus/fits/"* "$corpus/"
    mlimit=256
    maxlen=1024
    extra=(-entropic_scale_per_exec_time=1)
    ;;
  records)
    # The first byte picks the reader: 0 CSV, 1 RDB, 2 WATSTORE, 3 by content.
    rec="$data/records"
    { printf '\x00'; head -c 3000 "$rec/b17c_ex4_arkansas.csv"; printf '\n%%%%\n'; cat "$rec/b17c_ex4_arkansas_thresholds.csv"; } >"$corpus/csv"
    { printf '\x00'; head -c 2000 "$rec/usgs_rdb_03335500.csv"; } >"$corpus/csv_dates"
    { printf '\x00'; head -c 2000 "$rec/salt_river_09498500.csv"; } >"$corpus/csv_covariates"
    { printf '\x01'; head -c 4000 "$rec/usgs_rdb/peak_03335500.rdb"; } >"$corpus/rdb"
    { printf '\x02'; head -c 3000 "$rec/usgs_watstore/pk04131500.txt"; } >"$corpus/watstore"
    { printf '\x03'; head -c 3000 "$rec/usgs_watstore/pk04154500.txt"; } >"$corpus/content"
    printf '\x00station,year,flow,code,flow_low,flow_high,date,name,T\na,1,"2",7;B,1,inf,1900-02,"x, y",3\n' >"$corpus/corners"
    mlimit=128
    ;;
  *) echo "unknown fuzz target $target (qload, fits or records)" >&2; exit 2 ;;
esac

mkdir -p "$build/findings"
"$build/fuzz/fuzz_$target" "$corpus" \
  -max_total_time="$secs" -max_len="$maxlen" -timeout=20 -malloc_limit_mb="$mlimit" \
  -artifact_prefix="$build/findings/" -print_final_stats=1 "${extra[@]}"
