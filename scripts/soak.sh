#!/usr/bin/env bash
# The long soak run, by hand: the benchmark in 640x480x32 in its window on a virtual X display of
# its own (Xvfb; headless when that cannot start) for a long time with navigation keys, mouse
# drags and view resets every fraction of a second, checking that resident memory stays within
# 1 MB of its level after the first minute, that every pass after a reset shows a score, that the
# scores stay within half and one and a half times their median, and that the window's scan-out
# (--scanout-stats) lost no display interval and never failed to show a picture.
#   scripts/soak.sh [SECONDS]     (default 1800; the test suite runs a 40-second form)
# Prints the resident memory every minute and at 1, 10 and 30 minutes, the scores' spread and the
# scan-out counts. On a busy machine, give it cores of its own: taskset -c 12-14 scripts/soak.sh
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-1800}
scripts/setup.sh release >/dev/null
LUMEN_SOAK_SECONDS="$seconds" build/release/tests/e2e_tests --gtest_filter='Soak.*'
