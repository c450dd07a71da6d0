#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time, all at once.
#   scripts/fuzz.sh [SECONDS]     (default 60; for a long session by hand: scripts/fuzz.sh 3600)
# Each target starts from its committed corpus in tests/fuzz/corpus/<name>/ (seeds and every
# input that ever crashed it) and writes what it finds to build/fuzz/found/<name>/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
CC=clang CXX=clang++ cmake -S . -B build/fuzz -DLUMEN_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/fuzz -j "$(nproc)" --target fuzzers >/dev/null
status=0
pids=()
names=()
for bin in build/fuzz/tests/fuzz/fuzz_*; do
  [[ -x $bin ]] || continue
  name=$(basename "$bin"); name=${name#fuzz_}
  mkdir -p "build/fuzz/found/$name" "tests/fuzz/corpus/$name"
  "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="build/fuzz/found/$name/" "build/fuzz/found/$name" "tests/fuzz/corpus/$name" \
    >"build/fuzz/$name.log" 2>&1 &
  pids+=($!); names+=("$name")
done
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "build/fuzz/${names[$i]}.log" | grep -o '[0-9]*$' || true)
    echo "fuzz ${names[$i]}: ok, ${runs:-?} executions in ${seconds} s"
  else
    echo "fuzz ${names[$i]}: FAILED (see build/fuzz/${names[$i]}.log)"; tail -n 30 "build/fuzz/${names[$i]}.log"
    status=1
  fi
done
exit $status
