#!/usr/bin/env bash
# The plug-in's editor in Debian's jalv.gtk3 on a display without a GPU (run it under xvfb-run),
# as a user opens and closes it: ten times jalv.gtk3 starts with the editor, the screenshot must
# show the panel (far more colours than the empty editor area and the host's menu give), and jalv
# must leave cleanly when it is told to quit, without the X errors that once ended it. Once the
# host is gone, no process of the panel's web view may run a second later, also when the host is
# killed outright.
# Usage: xvfb-run -a -s "-screen 0 1920x1080x24" jalv_gtk_editor.sh LV2_FOLDER URI [SCREENSHOT]
. "$(dirname "$0")/support.sh"
export LV2_PATH="$1"
uri="$2"
keep="${3:-}"
rounds=10

start_jack

# Starts jalv.gtk3, waits for the panel, then ends jalv with signal $2; round $1.
open_and_close() {
  local round="$1" signal="$2"
  jalv.gtk3 -n "lvx-gtk-$round" -x "$uri" >"$work/jalv-$round.log" 2>&1 &
  local jalv_pid=$! colours
  colours="$(wait_for_panel "$jalv_pid")"
  expect "round $round: jalv.gtk3 shows the panel ($colours colours)" [ "$colours" -ge "$panel_colours" ]
  if [ -n "$keep" ] && [ "$round" = 1 ]; then
    sleep 2  # the panel settles
    colours="$(screen_colours)"
    expect "round $round: the panel stays ($colours colours)" [ "$colours" -ge "$panel_colours" ]
    cp "$work/screen.png" "$keep"
  fi
  local group
  group="$(view_group "$jalv_pid")"
  expect "round $round: the editor runs its web view" [ -n "$group" ]
  kill "-$signal" "$jalv_pid" 2>/dev/null || true
  local status=0
  wait "$jalv_pid" || status=$?
  if [ "$signal" = TERM ]; then
    expect "round $round: jalv.gtk3 closes the editor and leaves cleanly (exit $status)" [ "$status" = 0 ]
  fi
  expect "round $round: no X error in jalv.gtk3" no_x_error "$work/jalv-$round.log"
  sleep 1
  local left=0
  if [ -n "$group" ]; then left="$(running_in_group "$group")"; fi
  expect "round $round: no web view process runs a second after the host ended by SIG$signal ($left left)" [ "$left" = 0 ]
}

for round in $(seq 1 "$rounds"); do open_and_close "$round" TERM; done
open_and_close "$((rounds + 1))" KILL

echo "$failures failed"
[ "$failures" = 0 ]
