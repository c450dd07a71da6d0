#!/usr/bin/env bash
# Sets everything up, builds, and runs the benchmark; arguments go to lumenrun.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh release >&2
exec build/release/lumenrun "$@"
