#!/usr/bin/env bash
# Starts a Windows program under Wine for ctest (the cross-build's CMAKE_CROSSCOMPILING_EMULATOR):
#   wine_run.sh WINE PROGRAM [ARGUMENTS...]
# Wine sometimes fails to start a program: it ends at once, with an error code and without
# a single byte of output (every test program prints before its first test). Only then is
# the program started again, at most twice, and the retry is printed; any other outcome,
# a failing test included, is the program's own and passes through unchanged.
set -u
wine=$1
shift
out=$(mktemp "${TMPDIR:-/tmp}/telma-wine-XXXXXX")
trap 'rm -f "$out"' EXIT
trap 'kill -TERM "$child" 2>/dev/null; wait "$child"; exit 143' TERM INT
for attempt in 1 2 3; do
  "$wine" "$@" >"$out" 2>&1 &
  child=$!
  wait "$child"
  rc=$?
  if [ "$rc" -eq 0 ] || [ -s "$out" ] || [ "$attempt" -eq 3 ]; then
    cat "$out"
    exit "$rc"
  fi
  msg="wine_run: $(basename "$1") did not start (exit $rc, no output); starting it again"
  echo "$msg" >&2
  [ -n "${TELMA_WINE_RETRY_LOG:-}" ] && echo "$msg" >>"$TELMA_WINE_RETRY_LOG"
done
