#!/usr/bin/env bash
# Installs the Debian packages lumenrun needs (when missing) and builds it.
#   scripts/setup.sh [release|sanitize]...   (default: release)
# Builds go to build/<name>. As root the packages are installed with apt-get; otherwise the one
# apt-get line to run is printed and the script stops.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(build-essential cmake git pkg-config clang
  libglm-dev libsdl2-dev libcli11-dev libstb-dev nlohmann-json3-dev libhwy-dev
  libgtest-dev libgmock-dev libbenchmark-dev libembree-dev
  libx11-dev xvfb xauth xdotool tmux valgrind)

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
builds=("$@")
((${#builds[@]})) || builds=(release)
for b in "${builds[@]}"; do
  case "$b" in
    release) flags=(-DCMAKE_BUILD_TYPE=Release) ;;
    sanitize) flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMEN_SANITIZE=ON -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g") ;;
    *) echo "setup: unknown build '$b' (release or sanitize)" >&2; exit 2 ;;
  esac
  cmake -S . -B "build/$b" "${flags[@]}" >/dev/null
  cmake --build "build/$b" -j "$jobs"
done
