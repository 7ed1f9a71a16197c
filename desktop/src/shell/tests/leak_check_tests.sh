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

# One case; its output is kept only when it fails.
xargs -P 4 -L 1 sh -c '
    log="$LEAK_LOGS/$(printf %s "$1" | tr / _).log"
    cd "$(dirname "$0")" || exit 0
    if LD_PRELOAD="$LEAK_RUNTIME" "$0" --gtest_filter="$1" > "$log" 2>&1; then rm -f "$log"; fi
' < "$LEAK_LOGS/cases"

status=0
for log in "$LEAK_LOGS"/*.log; do
    [ -e "$log" ] || continue
    status=1
    echo "FAIL $(basename "$log" .log)"
    grep -E "Failure|FAILED|LeakSanitizer|leak of|    #[0-9]+ .* in " "$log" | head -40
done
[ "$status" -eq 0 ] && echo "every desktop test case passed under LeakSanitizer"
exit $status
