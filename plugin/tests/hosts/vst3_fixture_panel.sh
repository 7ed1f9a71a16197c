#!/usr/bin/env bash
# The project's loader (JUCE's hosting classes) with a VST3 bundle whose panel is a page of the
# test's in place of the panel, for the loader's checks that open the editor: "damaged-states"
# (damaged VST3 states handed back as a host hands back a project it saved: the host lives on,
# the plug-in keeps the sound part of each, or the state it had, and the panel is told; the page
# hands the notice back) and "flushes" (a save while the editor is open and closing the editor
# take what the panel had not handed over; the page answers the editor's flush). It runs under
# xvfb-run.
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
"$loader" "$mode" vst3 "$work/Lumivox.vst3"
