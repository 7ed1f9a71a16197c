#!/usr/bin/env bash
# instructions.sh HARNESS [JOBS]: the instructions one generate_full call executes, per harness
# case, counted by callgrind inside generate_full only (start-up and request building excluded).
# Prints "style voices notes instructions" a line, in the harness's case order.
set -euo pipefail
harness="$1"
jobs="${2:-4}"
count() {
  local out
  out=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null --collect-atstart=no \
          --toggle-collect='cantor::engine::generate_full(*' "$1" --reps 1 --only "$2" "$3" "$4" 2>&1 >/dev/null)
  echo "$2 $3 $4 $(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' <<<"$out")"
}
export -f count
"$harness" --list | xargs -P "$jobs" -L 1 bash -c 'count "$0" "$1" "$2" "$3"' "$harness" > "${TMPDIR:-/tmp}/instructions.$$"
"$harness" --list | while read -r style voices notes; do
  grep -m1 "^$style $voices $notes " "${TMPDIR:-/tmp}/instructions.$$"
done
rm -f "${TMPDIR:-/tmp}/instructions.$$"
