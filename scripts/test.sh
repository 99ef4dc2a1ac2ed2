#!/usr/bin/env bash
# Builds the libraries and runs the whole test suite: a plain build, a build under
# AddressSanitizer with UndefinedBehaviorSanitizer, and the whole suite again under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)

run() {   # name, cmake options..., then -- ctest options
  local name=$1; shift
  local copts=() topts=()
  while (($#)) && [ "$1" != "--" ]; do copts+=("$1"); shift; done
  (($#)) && shift
  topts=("$@")
  echo "== $name"
  cmake -S . -B "build/$name" "${copts[@]}" >/dev/null
  cmake --build "build/$name" -j "$jobs" >/dev/null
  # Every test runs once: a test that fails once fails the run.
  (cd "build/$name" && ctest --output-on-failure -j "$jobs" "${topts[@]}")
}

run release -DCMAKE_BUILD_TYPE=RelWithDebInfo --
run asan -DCMAKE_BUILD_TYPE=Debug -DTELMA_SANITIZE=address,undefined --
run tsan -DCMAKE_BUILD_TYPE=Debug -DTELMA_SANITIZE=thread --

# The Windows DLLs, cross-built, and the test suite under Wine.
bash scripts/test_windows.sh

# The benchmarks build and run (a smoke pass, not a measurement).
bash scripts/bench.sh

# The reply side under libFuzzer: seeds, kept reproducers, then a short bounded run per target.
FUZZ_SECONDS=${FUZZ_SECONDS:-12} bash scripts/fuzz.sh
