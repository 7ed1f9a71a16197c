#!/usr/bin/env bash
# Installs what is missing, builds everything and starts Lumivox.
#   ./run.sh [FILE.lvx ...]            the desktop application (needs a display)
#   ./run.sh --browser [--port N]      the browser bridge on 127.0.0.1; prints the address to open
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
scripts/build.sh
bin="${LUMIVOX_BUILD_DIR:-build}/bin"
if [ "${1:-}" = "--browser" ]; then
  shift
  exec "$bin/lumivox-browser-bridge" "$@"
fi
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display to open the window on; use ./run.sh --browser to run Lumivox in a browser" >&2
  exit 1
fi
exec "$bin/lumivox" "$@"
