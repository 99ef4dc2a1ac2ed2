#!/usr/bin/env bash
# Builds the fuzz targets with clang (AddressSanitizer, UndefinedBehaviorSanitizer, libFuzzer),
# builds the seed corpus from the emulator's traffic, replays the seeds and every kept crash
# reproducer, then fuzzes each target for a bounded time.
#   FUZZ_SECONDS   seconds of fuzzing per target (default 15; 0 = replay only)
#   FUZZ_BUILD     build folder (default build/fuzz)
# A crash fails the script and leaves its reproducer in tests/fuzz/found/<target>/; once the
# library is fixed it moves to tests/fuzz/regressions/<target>/, replayed on every run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${FUZZ_SECONDS:-15}
build=${FUZZ_BUILD:-build/fuzz}
jobs=$(nproc)

# clang 14 with its runtime libraries (the fuzzer runtime is in libclang-rt-14-dev).
need=()
command -v clang-14 >/dev/null || need+=(clang-14)
ls /usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 || need+=(libclang-rt-14-dev)
if ((${#need[@]})); then
  echo "== fuzz: installing ${need[*]}"
  apt-get update >/dev/null
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${need[@]}" >/dev/null
fi

echo "== fuzz: build"
CC=clang-14 CXX=clang++-14 cmake -S tests/fuzz -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null

echo "== fuzz: seeds"
rm -rf "$build/seeds"
"$build/seedgen" "$build/seeds"

passed=0
failed=0
summary=()
while read -r t; do
  [ -n "$t" ] || continue
  bin="$build/fuzz_$t"
  corpus="$build/corpus/$t"
  regress="tests/fuzz/regressions/$t"
  found="tests/fuzz/found/$t"
  artifacts="$build/artifacts/$t"
  mkdir -p "$corpus" "$regress" "$artifacts" "$build/seeds/$t"
  rm -f "$artifacts"/*
  dirs=("$corpus" "$build/seeds/$t" "$regress")
  [ -d "tests/fuzz/seeds/$t" ] && dirs+=("tests/fuzz/seeds/$t")
  opts=(-max_len=10000 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/")
  log="$build/$t.log"
  ok=1
  # Replay: every seed and every kept reproducer, once.
  if ! "$bin" "${opts[@]}" -runs=0 "${dirs[@]}" >"$log.replay" 2>&1; then ok=0; fi
  replayed=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log.replay" | grep -o '[0-9]*$' || echo 0)
  runs=0
  if ((ok && seconds > 0)); then
    if ! "$bin" "${opts[@]}" -max_total_time="$seconds" "${dirs[@]}" >"$log" 2>&1; then ok=0; fi
    runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | grep -o '[0-9]*$' || echo 0)
  fi
  if ((ok)); then
    passed=$((passed + 1))
    summary+=("$t: replayed $replayed, $runs executions in ${seconds}s")
  else
    failed=$((failed + 1))
    summary+=("$t: FAILED (log: $log)")
    for a in "$artifacts"/*; do
      [ -f "$a" ] || continue
      mkdir -p "$found"
      cp "$a" "$found/"
      echo "fuzz: $t: reproducer kept as $found/$(basename "$a")"
    done
    tail -n 40 "$log.replay" "$log" 2>/dev/null | grep -v '^#' || true
  fi
done <"$build/targets.txt"

for line in "${summary[@]}"; do echo "fuzz: $line"; done
echo "fuzz: $passed passed, $failed failed"
((failed == 0))
