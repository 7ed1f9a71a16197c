#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
scripts/build.sh
# JACK keeps a table of its servers in /dev/shm; servers that a killed test run left behind fill it
# ("Too many servers already active"). With no JACK server alive, that table is stale.
if ! ps -o stat= -C jackd 2>/dev/null | grep -qv '^Z'; then
  rm -rf /dev/shm/jack-shm-registry /dev/shm/jack-[0-9]* /dev/shm/jack_*
fi
# Every test gives its JACK servers' entries back, however it ends, through watchers outside it
# (scripts/jack_servers.py), which note in this run's ledger what they watched: at the end the table
# must hold no entry of a server this run started that it did not hold at the start.
jack_servers="$PWD/scripts/jack_servers.py"
export LUMIVOX_JACK_LEDGER="$(mktemp -d "${TMPDIR:-/tmp}/lumivox-jack-ledger-XXXXXX")"
python3 "$jack_servers" table >"$LUMIVOX_JACK_LEDGER/table-before"
cd "${LUMIVOX_BUILD_DIR:-build}"
# The two-minute fuzz run (label "fuzz") only when asked for; its corpus runs every time.
labels=(-LE fuzz)
[ "${LUMIVOX_FUZZ:-0}" = 1 ] && labels=()
status=0
ctest --output-on-failure -j"$(nproc)" --timeout 900 "${labels[@]}" || status=$?
if [ "$status" -ne 0 ]; then
  # A long flow's failing checks lie deep in its output; say them again where a reader of the end looks.
  echo "What the failed tests said of their failing checks:"
  grep -a -E '^([0-9]+: )?(FAIL|FAILED|not ok)\b|\[  FAILED  \]|Failure$' Testing/Temporary/LastTest.log | grep -v -E '^\[  FAILED  \] [0-9]+ tests?,' | head -60 || true
fi
python3 "$jack_servers" check "$LUMIVOX_JACK_LEDGER" "$LUMIVOX_JACK_LEDGER/table-before" || status=1
rm -rf "$LUMIVOX_JACK_LEDGER"
exit "$status"
