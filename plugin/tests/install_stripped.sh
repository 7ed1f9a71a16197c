#!/usr/bin/env bash
# What `cmake --install` puts in place: the VST3 and LV2 bundles with their module and web view
# program stripped and naming their debug information, which lies apart under lib/debug/.build-id
# where gdb finds it by the build ID.
# Usage: install_stripped.sh BUILD_FOLDER
set -euo pipefail
build="$1"
prefix="$(mktemp -d /tmp/lumivox-install-XXXXXX)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --component plugin --prefix "$prefix" >/dev/null
cmake --install "$build" --component plugin-debug --prefix "$prefix" >/dev/null

failures=0
for file in "$prefix/lib/vst3/Lumivox.vst3/Contents/x86_64-linux/Lumivox.so" \
            "$prefix/lib/vst3/Lumivox.vst3/Contents/Resources/lumivox-panel-view" \
            "$prefix/lib/lv2/Lumivox.lv2/libLumivox.so" \
            "$prefix/lib/lv2/Lumivox.lv2/Resources/lumivox-panel-view"; do
  name="${file#"$prefix"/}"
  sections="$(readelf -S -W "$file")"
  id="$(readelf -n "$file" | sed -n 's/.*Build ID: \([0-9a-f]*\).*/\1/p')"
  debug="$prefix/lib/debug/.build-id/${id:0:2}/${id:2}.debug"
  if grep -q '\.debug_info' <<<"$sections"; then echo "FAILED $name keeps its debug information"; failures=$((failures + 1));
  elif ! grep -q '\.gnu_debuglink' <<<"$sections"; then echo "FAILED $name names no debug file"; failures=$((failures + 1));
  elif [ -z "$id" ] || ! readelf -S -W "$debug" | grep -q '\.debug_info'; then
    echo "FAILED $name: no debug information at lib/debug/.build-id/${id:0:2}/${id:2}.debug"; failures=$((failures + 1))
  else
    echo "ok $name is stripped ($(stat -c %s "$file") bytes; $(stat -c %s "$debug") bytes of debug information apart)"
  fi
done
[ -f "$prefix/lib/lv2/Lumivox.lv2/manifest.ttl" ] && [ -f "$prefix/lib/vst3/Lumivox.vst3/Contents/Resources/ui/index.html" ]
echo "ok the bundles carry their descriptions and the panel"
echo "$failures failed"
[ "$failures" = 0 ]
