#!/usr/bin/env bash
# The Standalone program on a display without a GPU (run it under xvfb-run): its window must show
# the panel, and once the program has ended every process of the panel's web view must end with it
# (within a few seconds, however loaded the machine).
# Usage: xvfb-run -a -s "-screen 0 1920x1080x24" standalone_editor.sh PROGRAM
. "$(dirname "$0")/support.sh"
program="$1"

"$program" >"$work/standalone.log" 2>&1 &
pid=$!
colours="$(wait_for_panel "$pid")"
expect "the Standalone shows the panel ($colours colours)" [ "$colours" -ge "$panel_colours" ]
group="$(view_group "$pid")"
expect "the Standalone runs its web view" [ -n "$group" ]
kill -TERM "$pid" 2>/dev/null || true  # JUCE's Standalone leaves on it at once, as if it had crashed
wait "$pid" || true
expect "no X error in the Standalone" no_x_error "$work/standalone.log"
left=0
if [ -n "$group" ]; then left="$(left_in_group_after "$group" 5)"; fi
expect "no web view process runs once the Standalone has ended ($left left)" [ "$left" = 0 ]

echo "$failures failed"
[ "$failures" = 0 ]
