#!/usr/bin/env bash
# Builds the window with AddressSanitizer and UBSan into build-asan and runs
# the random driver under Xvfb for a bounded time.
#   tests/gui/driver/run.sh [SECONDS] [SEED] [DISPLAY] [FOLDER...]
# Defaults: 600 seconds, seed 1, display :95, the folder tests/data and its
# hostile/ records. The log (every step) goes to build-asan/driver-SEED.log;
# the exit status is the driver's (non-zero on a sanitizer finding).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../../.." && pwd)
secs=${1:-600}
seed=${2:-1}
display=${3:-:95}
shift $(( $# < 3 ? $# : 3 ))
folders=("$@")
[[ ${#folders[@]} -gt 0 ]] || folders=("$root/tests/data" "$root/tests/data/hostile")
build="$root/build-asan"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DZORV_BENCH=OFF \
  "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined -fno-omit-frame-pointer -O1" \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined >/dev/null
cmake --build "$build" --target random_driver -j4

started=""
if ! xdpyinfo -display "$display" >/dev/null 2>&1; then
  Xvfb "$display" -screen 0 1600x1200x24 >/dev/null 2>&1 &
  started=$!
  trap '[[ -n "$started" ]] && kill "$started"' EXIT
  sleep 1
fi
DISPLAY="$display" ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$build/tests/gui/driver/random_driver" "$secs" "$seed" "${folders[@]}" 2>"$build/driver-$seed.log"
