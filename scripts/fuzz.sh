#!/usr/bin/env bash
# fuzz.sh [SECONDS]: builds the generation request fuzz target with Debian's clang under
# AddressSanitizer and UndefinedBehaviorSanitizer (into build-fuzz/) and runs libFuzzer for SECONDS
# (default 120), seeded with the request fixtures and the regressions. An input that crashes,
# reaches an engine invariant, hangs for 10 s or answers with impossible notes is written to
# build-fuzz/findings/ and fails the run; add it to cantor-core/tests/fuzz/regressions/ once mended.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
seconds="${1:-120}"
dir="${LUMIVOX_FUZZ_BUILD_DIR:-$root/build-fuzz}"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/lumivox-ccache}"
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=true
flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fsanitize=fuzzer-no-link"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
  -DLUMIVOX_FUZZ=ON -DLUMIVOX_BENCH=OFF >/dev/null
cmake --build "$dir" --target generate-request-fuzz -j"${LUMIVOX_JOBS:-$(nproc)}"

fixtures="$root/cantor-core/tests/fixtures"
seeds="$dir/fuzz-seeds"
corpus="$dir/fuzz-corpus"
mkdir -p "$seeds" "$corpus" "$dir/findings"
cp "$fixtures"/*request*.json "$fixtures"/generate_full_golden/*.request.json "$root/cantor-core/tests/fuzz/regressions"/*.json "$seeds/"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
"$dir/cantor-core/generate-request-fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -max_len=65536 -print_final_stats=1 -artifact_prefix="$dir/findings/" "$corpus" "$seeds"
