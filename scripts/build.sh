#!/usr/bin/env bash
# Configures and builds everything into build/ (ccache keeps its cache outside the clone).
# LUMIVOX_JOBS limits the parallel jobs (default: every core).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/lumivox-ccache}"
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=true
build_dir="${LUMIVOX_BUILD_DIR:-$root/build}"
cmake -S . -B "$build_dir" -G Ninja \
  -DCMAKE_BUILD_TYPE="${LUMIVOX_BUILD_TYPE:-RelWithDebInfo}" \
  -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache "$@" >/dev/null
cmake --build "$build_dir" -j"${LUMIVOX_JOBS:-$(nproc)}"
