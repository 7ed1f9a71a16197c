#!/bin/sh
# Runs every desktop test program under LeakSanitizer: its run-time preloaded, each test case in a
# process of its own (as ctest runs them), four at a time. LSAN_OPTIONS, with the suppressions,
# comes from the environment. Usage: leak_check_tests.sh DESKTOP_BUILD_DIR
set -u
root="$1"
LEAK_RUNTIME="$(${CC:-cc} -print-file-name=liblsan.so)"
[ -f "$LEAK_RUNTIME" ] || { echo "no LeakSanitizer run-time ($LEAK_RUNTIME)"; exit 1; }
LEAK_LOGS="$(mktemp -d)"
export LEAK_RUNTIME LEAK_LOGS
trap 'rm -rf "$LEAK_LOGS"' EXIT

for program in $(find "$root" -type f -perm -u+x -name 'lumivox-*-tests' | sort); do
    "$program" --gtest_list_tests | awk -v p="$program" '/^[^ ]/ { suite = $1; next } /^  / { print p, suite $1 }'
done > "$LEAK_LOGS/cases"
echo "$(wc -l < "$LEAK_LOGS/cases") test cases under LeakSanitizer"

# One case. The programs it starts inherit the run-time too; their reports go to files of their
# own and change no exit code, so only the test program's own leaks count.
run_case='
    dir="$LEAK_LOGS/$(printf %s "$1" | tr / _)"
    mkdir -p "$dir"
    cd "$(dirname "$0")" || exit 0
    LD_PRELOAD="$LEAK_RUNTIME" LSAN_OPTIONS="${LSAN_OPTIONS:-}:exitcode=0:log_path=$dir/leaks" \
        "$0" --gtest_filter="$1" > "$dir/output" 2>&1 &
    pid=$!
    if wait "$pid" && ! grep -qs "ERROR: LeakSanitizer" "$dir/leaks.$pid"; then
        rm -rf "$dir"
    else
        cat "$dir/leaks.$pid" >> "$dir/output" 2>/dev/null
    fi
'
# The cases that start JACK and PulseAudio servers (those of the sound programs, and the bridge's
# on JACK) run one at a time, as ctest runs them; the rest four at a time.
servers='lumivox-(audio-device|midi)-tests |lumivox-bridge-tests BridgeOnJack\.'
grep -E "$servers" "$LEAK_LOGS/cases" > "$LEAK_LOGS/serial" || true
grep -vE "$servers" "$LEAK_LOGS/cases" > "$LEAK_LOGS/parallel" || true
xargs -P 4 -L 1 sh -c "$run_case" < "$LEAK_LOGS/parallel"
xargs -P 1 -L 1 sh -c "$run_case" < "$LEAK_LOGS/serial"

status=0
for output in "$LEAK_LOGS"/*/output; do
    [ -e "$output" ] || continue
    status=1
    echo "FAIL $(basename "$(dirname "$output")")"
    grep -E "Failure|FAILED|LeakSanitizer|leak of|    #[0-9]+ .* in " "$output" | head -40
done
[ "$status" -eq 0 ] && echo "every desktop test case passed under LeakSanitizer"
exit $status
