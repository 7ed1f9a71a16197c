#!/usr/bin/env bash
# Damaged VST3 states handed to the plug-in by the project's loader (JUCE's hosting classes), as a
# host hands back a project it saved: the host lives on, the plug-in keeps the sound part of each
# (or the state it had) and the panel is told. The loader opens the editor after each restore, so
# this runs under xvfb-run, with a bundle whose panel is a page that hands the notice back.
# Usage: xvfb-run -a -s "-screen 0 1920x1080x24" vst3_damaged_states.sh LOADER VST3_BUNDLE NOTICE_PAGE
. "$(dirname "$0")/support.sh"
loader="$1"
bundle="$2"
page="$3"

cp -r "$bundle" "$work/Lumivox.vst3"
rm -rf "$work/Lumivox.vst3/Contents/Resources/ui"
cp -r "$page" "$work/Lumivox.vst3/Contents/Resources/ui"
"$loader" damaged-states vst3 "$work/Lumivox.vst3"
