#!/usr/bin/env bash
# Windows build and test run: cross-builds TELMA32.DLL, TELMAE1.DLL and the tests with
# mingw-w64, then runs the tests under Wine against the emulator on loopback.
#
#   scripts/test_windows.sh            install what is missing, build, run every test
#   TELMA_WIN_BUILD=dir                build folder (default build-win)
#   TELMA_WIN_CTEST_ARGS="-R Socket"   extra ctest arguments
#   TELMA_STRICT_EXPORTS=OFF           accept a TELMAE1.DLL that exports only part of its 333 names
#
# The tests run one at a time: under Windows the log file (common application-data folder)
# and the registry values are the machine's own, shared by every test process.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${TELMA_WIN_BUILD:-$ROOT/build-win}
JOBS=${JOBS:-$(nproc)}
TOOLCHAIN=$ROOT/cmake/mingw-w64.cmake

say() { printf '== %s\n' "$*"; }

# ---- packages -------------------------------------------------------------------------------
packages=(g++-mingw-w64-x86-64-posix wine wine64 googletest cmake)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  say "installing ${missing[*]}"
  . "$ROOT/scripts/sudo.sh"
  apt_install "${missing[@]}"
fi
command -v x86_64-w64-mingw32-g++-posix >/dev/null || { echo "x86_64-w64-mingw32-g++-posix not found" >&2; exit 1; }
WINE=$(command -v wine || command -v wine64) || { echo "wine not found" >&2; exit 1; }

# ---- GoogleTest for the target, from Debian's sources -----------------------------------
GTEST_PREFIX=$BUILD/_gtest
if [ ! -f "$GTEST_PREFIX/lib/cmake/GTest/GTestConfig.cmake" ]; then
  say "building GoogleTest for x86_64-w64-mingw32"
  cmake -S /usr/src/googletest -B "$BUILD/_gtest-build" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON -DCMAKE_INSTALL_PREFIX="$GTEST_PREFIX" >/dev/null
  cmake --build "$BUILD/_gtest-build" -j "$JOBS" >/dev/null
  cmake --install "$BUILD/_gtest-build" >/dev/null
fi

# ---- cross-build ----------------------------------------------------------------------------
say "configuring $BUILD"
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DGTest_DIR="$GTEST_PREFIX/lib/cmake/GTest" -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST \
  -DTELMA_STRICT_EXPORTS="${TELMA_STRICT_EXPORTS:-ON}" >/dev/null
say "building"
cmake --build "$BUILD" -j "$JOBS"

# ---- Wine -----------------------------------------------------------------------------------
export WINEPREFIX=${TELMA_WINEPREFIX:-$BUILD/wineprefix}
# Wine keeps its server's folder in TMPDIR and leaves it there: a folder of the build's own.
export TMPDIR=$BUILD/tmp
mkdir -p "$TMPDIR"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="   # no prompts for the .NET and HTML runtimes
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  say "creating the Wine prefix $WINEPREFIX"
  "$WINE" wineboot -i >/dev/null 2>&1 || true
fi
# One server for the whole run keeps each test's start short; it ends with the run.
wineserver -p >/dev/null 2>&1 || true
stop_server() { wineserver -k >/dev/null 2>&1 || true; }
trap stop_server EXIT
# Wine's own services start with the first program and live as long as the server: start them
# here, away from ctest's pipes, or the first test program's output never ends for ctest.
"$WINE" cmd /c exit </dev/null >/dev/null 2>&1 || true

BIN=$BUILD/bin
COMMON="$WINEPREFIX/drive_c/ProgramData"
LOG="$COMMON/KORVA/Qzlib/QZLIBETH.LOG"
reg() { "$WINE" reg "$@" >/dev/null 2>&1; }

# ---- the test suite -------------------------------------------------------------------------
say "running the tests under Wine"
# Every test runs once. The programs start through scripts/wine_run.sh (the toolchain's
# emulator), which starts again only a program that Wine failed to start, and says so.
export TELMA_WINE_RETRY_LOG=$BUILD/wine-retries.log
rm -f "$TELMA_WINE_RETRY_LOG"
# shellcheck disable=SC2086
ctest --test-dir "$BUILD" -j 1 --output-on-failure --timeout 180 ${TELMA_WIN_CTEST_ARGS:-}
if [ -s "$TELMA_WINE_RETRY_LOG" ]; then
  say "Wine start-ups that were tried again: $(wc -l <"$TELMA_WINE_RETRY_LOG")"
  cat "$TELMA_WINE_RETRY_LOG"
fi

# ---- the log through the front, as an application sees it ------------------------------
say "checking the log file and LogLevel through TELMA32.DLL"
fail=0
run_front() {
  rm -f "$LOG"
  "$WINE" "$BIN/emu_run.exe" "$BIN/front_e2e.exe" >/dev/null 2>&1
}
# At level 2 the handle lines are written; at level 1 they are not; the file exists anyway.
reg add 'HKCU\Software\KORVA\QzlibEth' /v LogLevel /t REG_DWORD /d 2 /f
reg delete 'HKLM\Software\KORVA\Qzlog' /f || true
run_front || { echo "front_e2e failed at LogLevel 2" >&2; fail=1; }
if [ ! -f "$LOG" ] || [ "$(stat -c %s "$LOG")" -ne 512256 ]; then
  echo "no log file of 512256 bytes at $LOG" >&2; fail=1
elif ! grep -aEq '[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3} 0x[0-9A-F]+ The handle\([0-9]+\) is created:' "$LOG"; then
  echo "LogLevel 2: no record of the handle's creation in $LOG" >&2; fail=1
fi
reg add 'HKCU\Software\KORVA\QzlibEth' /v LogLevel /t REG_DWORD /d 1 /f
run_front || { echo "front_e2e failed at LogLevel 1" >&2; fail=1; }
if [ ! -f "$LOG" ]; then
  echo "LogLevel 1: the log file was not created" >&2; fail=1
elif grep -aq 'The handle(' "$LOG"; then
  echo "LogLevel 1: level-2 records were written" >&2; fail=1
fi
reg delete 'HKCU\Software\KORVA\QzlibEth' /f || true
[ "$fail" -eq 0 ] || exit 1
say "Windows tests passed"
