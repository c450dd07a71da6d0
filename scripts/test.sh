#!/usr/bin/env bash
# Sets everything up and runs every test twice: a normal build, and a build with
# AddressSanitizer and UndefinedBehaviorSanitizer that halts on the first report; then the
# tests of the work on several threads under ThreadSanitizer, where a data race fails; then
# each fuzz target for a bounded time (LUMEN_FUZZ_SECONDS, default 60).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh release sanitize tsan
export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# A report ends the instrumented program (also the one the end-to-end tests start) with 66;
# scripts/tsan.supp says what of libtbb's own is not checked, and why.
export TSAN_OPTIONS="halt_on_error=1:exitcode=66:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp"
# Under ThreadSanitizer: the workers, the refinement and the end-to-end runs on several threads.
threaded='^(WorkerPool|TileWorkers|TilePass|RenderThreads|TileGrid|TileRect|BlendTile|AdvanceTile|RefineNextTile|UpdateScore|Restart|Threads)\.'
status=0
passed=0
failed=0
for b in release sanitize tsan; do
  echo "== tests: $b build"
  only=()
  [[ $b == tsan ]] && only=(-R "$threaded")
  ctest --test-dir "build/$b" --output-on-failure -j "$(nproc)" "${only[@]}" | tee "build/$b/ctest.log" || status=1
  line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "build/$b/ctest.log" | tail -n 1 || true)
  if [[ $line =~ ([0-9]+)\ tests?\ failed\ out\ of\ ([0-9]+) ]]; then
    failed=$((failed + BASH_REMATCH[1]))
    passed=$((passed + BASH_REMATCH[2] - BASH_REMATCH[1]))
  else
    status=1
  fi
done
echo "== fuzzing (${LUMEN_FUZZ_SECONDS:-60} s per target)"
if scripts/fuzz.sh "${LUMEN_FUZZ_SECONDS:-60}"; then
  passed=$((passed + 1))
else
  failed=$((failed + 1)); status=1
fi
echo "tests: $passed passed, $failed failed"
exit $status
