#!/usr/bin/env bash
# Builds the benchmarks (-DTELMA_BENCH=ON) and runs each of them once, very briefly: a smoke
# pass that they build, start the emulator and finish without error, not a measurement.
#   bash scripts/bench.sh              smoke pass (CI)
#   BENCH_MIN_TIME=1 bash scripts/bench.sh    a real run; extra arguments go to every benchmark
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
dir=${BENCH_BUILD_DIR:-build/bench}
min_time=${BENCH_MIN_TIME:-0.01}

cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTELMA_TESTS=OFF -DTELMA_BENCH=ON >/dev/null
cmake --build "$dir" -j "$(nproc)" >/dev/null

shopt -s nullglob
ran=0
for exe in "$dir"/bench/*_bench; do
  [ -x "$exe" ] || continue
  echo "== $(basename "$exe")"
  "$exe" --benchmark_min_time="$min_time" "$@"
  ran=$((ran + 1))
done
if [ "$ran" -eq 0 ]; then
  echo "no benchmark was built" >&2
  exit 1
fi
