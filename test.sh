#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
scripts/build.sh
cd "${LUMIVOX_BUILD_DIR:-build}"
# The two-minute fuzz run (label "fuzz") only when asked for; its corpus runs every time.
if [ "${LUMIVOX_FUZZ:-0}" = 1 ]; then
  ctest --output-on-failure -j"$(nproc)" --timeout 900
else
  ctest --output-on-failure -j"$(nproc)" --timeout 900 -LE fuzz
fi
