#!/usr/bin/env bash
# fuzz.sh [SECONDS] [ENTRY]: builds the engine's fuzz target with Debian's clang under
# AddressSanitizer and UndefinedBehaviorSanitizer (into build-fuzz/) and runs libFuzzer for SECONDS
# (default 120) on one engine entry (default plan_generate_full; also plan_pipeline_full,
# plan_sonority_report, plan_skeleton, suggest_chord_alternatives), seeded with that entry's
# request fixtures and the regressions. An input that crashes, reaches an engine invariant, hangs
# for 10 s or answers with impossible notes is written to build-fuzz/findings/ and fails the run;
# once mended, add it to cantor-core/tests/fuzz/regressions/, its first line naming the entry
# unless it is plan_generate_full's.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
seconds="${1:-120}"
entry="${2:-plan_generate_full}"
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
seeds="$dir/fuzz-seeds/$entry"
corpus="$dir/fuzz-corpus/$entry"
rm -rf "$seeds"
mkdir -p "$seeds" "$corpus" "$dir/findings"
case "$entry" in
  plan_generate_full|plan_pipeline_full|plan_sonority_report)
    cp "$fixtures"/*request*.json "$fixtures"/generate_full_golden/*.request.json "$seeds/" ;;
  plan_skeleton) cp "$fixtures"/skeleton_cli/*.request.json "$seeds/" ;;
  suggest_chord_alternatives) cp "$fixtures"/skeleton_cli/*.input.json "$seeds/" ;;
  *) echo "fuzz.sh: unknown entry $entry" >&2; exit 2 ;;
esac
cp "$root/cantor-core/tests/fuzz/regressions"/*.json "$seeds/"
export LUMIVOX_FUZZ_ENTRY="$entry"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
"$dir/cantor-core/generate-request-fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -max_len=65536 -print_final_stats=1 -artifact_prefix="$dir/findings/" "$corpus" "$seeds"
