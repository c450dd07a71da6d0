#!/usr/bin/env bash
# Installs what the program needs, builds only the program, and runs the benchmark; arguments
# go to lumenrun. (scripts/test.sh installs and builds the rest.)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh program >&2
exec build/release/lumenrun "$@"
