#!/usr/bin/env bash
# Builds the fuzz targets with clang (AddressSanitizer, UndefinedBehaviorSanitizer, libFuzzer),
# builds the seed corpus from the emulator's traffic, replays the seeds and every kept crash
# reproducer, then fuzzes each target for a bounded time.
#   FUZZ_SECONDS   seconds of fuzzing per target (default 15; 0 = replay only)
#   FUZZ_WORKERS   fuzzing processes per target (default 1; more runs libFuzzer's fork mode)
#   FUZZ_TARGETS   extended regular expression: only the targets whose names match
#   FUZZ_BUILD     build folder (default build/fuzz)
#   FUZZ_CORPUS    folder of the corpus that grows from run to run (default $FUZZ_BUILD/corpus)
# A long run, keeping what it finds for the next one:
#   FUZZ_SECONDS=600 FUZZ_WORKERS=8 bash scripts/fuzz.sh
# A crash fails the script and leaves its reproducer in tests/fuzz/found/<target>/; once the
# library is fixed it moves to tests/fuzz/regressions/<target>/, replayed on every run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${FUZZ_SECONDS:-15}
workers=${FUZZ_WORKERS:-1}
build=${FUZZ_BUILD:-build/fuzz}
corpora=${FUZZ_CORPUS:-$build/corpus}
only=${FUZZ_TARGETS:-}
jobs=$(nproc)
. scripts/sudo.sh

# clang 14 with its runtime libraries (the fuzzer runtime is in libclang-rt-14-dev).
need=()
command -v clang-14 >/dev/null || need+=(clang-14)
ls /usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 || need+=(libclang-rt-14-dev)
if ((${#need[@]})); then
  echo "== fuzz: installing ${need[*]}"
  apt_install "${need[@]}" >/dev/null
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
  if [ -n "$only" ] && ! [[ $t =~ $only ]]; then continue; fi
  bin="$build/fuzz_$t"
  corpus="$corpora/$t"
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
    # New inputs go to the first folder, the corpus, and stay there for the next run.
    more=()
    ((workers > 1)) && more=(-fork="$workers")
    if ! "$bin" "${opts[@]}" "${more[@]}" -max_total_time="$seconds" "${dirs[@]}" >"$log" 2>&1; then ok=0; fi
    if ((workers > 1)); then
      runs=$(grep -o '^#[0-9]*' "$log" | tail -n 1 | tr -d '#' || true)
    else
      runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | grep -o '[0-9]*$' || true)
    fi
    runs=${runs:-0}
  fi
  if ((ok)); then
    passed=$((passed + 1))
    summary+=("$t: replayed $replayed, $runs executions in ${seconds}s, corpus $(find "$corpus" -type f | wc -l) inputs")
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
