#!/usr/bin/env bash
# Installs the Debian packages lumenrun needs (when missing) and builds it.
#   scripts/setup.sh [program|release|sanitize|tsan]...   (default: release)
# program: only what the program needs, and only the lumenrun binary (in build/release);
# release and sanitize: everything, with the tests, benchmarks and tools (in build/<name>);
# tsan: only what the ThreadSanitizer run needs (the app tests, the benchmarks' worker pool test,
# the end-to-end tests and the program they run).
# As root the packages are installed with apt-get; otherwise the one apt-get line to run is
# printed and the script stops.
set -euo pipefail
cd "$(dirname "$0")/.."

# What building and running the program takes.
program_packages=(build-essential cmake git pkg-config
  libglm-dev libsdl2-dev libcli11-dev libstb-dev nlohmann-json3-dev libhwy-dev nettle-dev libtbb-dev
  libsqlite3-dev)
# What the tests, the benchmarks and the fuzz targets take besides.
test_packages=(clang libgtest-dev libgmock-dev libbenchmark-dev libembree-dev
  libx11-dev xvfb xauth xdotool tmux python3-jsonschema valgrind
  chromium lintian)

builds=("$@")
((${#builds[@]})) || builds=(release)
packages=("${program_packages[@]}")
for b in "${builds[@]}"; do
  [[ $b == program ]] || { packages+=("${test_packages[@]}"); break; }
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  if [[ $(id -u) -eq 0 ]]; then
    echo "setup: installing ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  else
    echo "setup: missing packages; run:  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
fi

jobs=$(nproc)
everything=(-DLUMEN_TESTS=ON -DLUMEN_BENCH=ON -DLUMEN_TOOLS=ON)
for b in "${builds[@]}"; do
  target=()
  case "$b" in
    program) dir=release; flags=(-DCMAKE_BUILD_TYPE=Release -DLUMEN_TESTS=OFF -DLUMEN_BENCH=OFF -DLUMEN_TOOLS=OFF)
             target=(--target lumenrun) ;;
    release) dir=release; flags=(-DCMAKE_BUILD_TYPE=Release "${everything[@]}") ;;
    sanitize) dir=sanitize; flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMEN_SANITIZE=ON -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g"
                                   "${everything[@]}") ;;
    tsan) dir=tsan; flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMEN_TSAN=ON -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" -DLUMEN_TESTS=ON)
          target=(--target app_tests bench_tests e2e_tests lumenrun) ;;
    *) echo "setup: unknown build '$b' (program, release, sanitize or tsan)" >&2; exit 2 ;;
  esac
  cmake -S . -B "build/$dir" "${flags[@]}" >/dev/null
  cmake --build "build/$dir" -j "$jobs" "${target[@]}"
done
