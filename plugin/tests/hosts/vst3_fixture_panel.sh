#!/usr/bin/env bash
# The project's loader (JUCE's hosting classes) with a VST3 bundle whose panel is a page of the
# test's in place of the panel, for the loader's checks that open the editor: "damaged-states"
# (damaged VST3 states handed back as a host hands back a project it saved: the host lives on,
# the plug-in keeps the sound part of each, or the state it had, and the panel is told; the page
# hands the notice back) and "flushes" (a save while the editor is open and closing the editor
# take what the panel had not handed over; the page answers the editor's flush) and "links" (the
# links the page asks for reach the user's opener, a stub here, as one argument each, and no
# shell runs the commands they carry). It runs under xvfb-run.
# Usage: xvfb-run -a -s "-screen 0 1920x1080x24" vst3_fixture_panel.sh LOADER MODE VST3_BUNDLE PAGE
. "$(dirname "$0")/support.sh"
loader="$1"
mode="$2"
bundle="$3"
page="$4"

cp -r "$bundle" "$work/Lumivox.vst3"
rm -rf "$work/Lumivox.vst3/Contents/Resources/ui"
cp -r "$page" "$work/Lumivox.vst3/Contents/Resources/ui"
cp "$(dirname "$page")/native_call.js" "$work/Lumivox.vst3/Contents/Resources/ui/"
if [ "$mode" != links ]; then
  "$loader" "$mode" vst3 "$work/Lumivox.vst3"
  exit
fi

# The stub opener writes its arguments, their number first, one a line, and fails as xdg-open
# does when nothing takes the address for mail and for a page named "fail-". The commands in the
# addresses would make files in the folder the host runs in.
mkdir -p "$work/bin" "$work/records" "$work/host"
cat >"$work/bin/xdg-open" <<'STUB'
#!/bin/sh
{ echo "$#"; for a in "$@"; do printf '%s\n' "$a"; done; } >"$LUMIVOX_OPEN_RECORDS/.part-$$"
mv "$LUMIVOX_OPEN_RECORDS/.part-$$" "$LUMIVOX_OPEN_RECORDS/record-$$"
case "$1" in mailto:* | */fail-*) exit 3 ;; esac
STUB
chmod +x "$work/bin/xdg-open"
wanted=(
  "https://lumivox.app/releases"
  "mailto:support@tervanelabs.com"
  'https://downloads.example.com/$(touch$IFS./ran-update)/Lumivox-setup.exe'
  'https://example.com/?q=$(touch$IFS./ran)'
  # What failed is said: the fixed link's answer is false, the page's link is told to the panel.
  "https://example.com/fail-page"
  "https://example.com/told-failed?https%3A%2F%2Fexample.com%2Ffail-page"
  "https://example.com/answers?releases=true&support=false&update=true"
)
(cd "$work/host" &&
  PATH="$work/bin:$PATH" LUMIVOX_OPEN_RECORDS="$work/records" LUMIVOX_EXPECTED_LINKS="${#wanted[@]}" \
    LUMIVOX_UPDATE_HOST='https://downloads.example.com/$(touch$IFS./ran-update)' \
    "$loader" links vst3 "$work/Lumivox.vst3") || failures=$((failures + 1))
got="$(cat "$work"/records/record-* 2>/dev/null | sort || true)"
want="$(for w in "${wanted[@]}"; do printf '1\n%s\n' "$w"; done | sort)"
expect "each link reached the opener as one argument, and only these" [ "$got" = "$want" ]
[ "$got" = "$want" ] || printf 'got:\n%s\nwanted:\n%s\n' "$got" "$want"
expect "no shell ran what an address carried ($(ls "$work/host"))" [ -z "$(ls -A "$work/host")" ]
echo "$failures failed"
[ "$failures" = 0 ]
