#!/usr/bin/env bash
# Sets everything up and runs every test twice: a normal build, and a build with
# AddressSanitizer and UndefinedBehaviorSanitizer that halts on the first report; then each
# fuzz target for a bounded time (LUMEN_FUZZ_SECONDS, default 60).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh release sanitize
export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
status=0
for b in release sanitize; do
  echo "== tests: $b build"
  ctest --test-dir "build/$b" --output-on-failure -j "$(nproc)" || status=1
done
echo "== fuzzing (${LUMEN_FUZZ_SECONDS:-60} s per target)"
scripts/fuzz.sh "${LUMEN_FUZZ_SECONDS:-60}" || status=1
exit $status
