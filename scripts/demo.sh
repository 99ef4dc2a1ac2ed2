#!/usr/bin/env bash
# Builds the libraries and runs the example program against the controller emulator.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/demo -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# The demo target depends on every library the program loads at run time.
cmake --build build/demo -j "$(nproc)" --target emu_run demo >/dev/null
./build/demo/tests/emu_run ./build/demo/examples/demo
