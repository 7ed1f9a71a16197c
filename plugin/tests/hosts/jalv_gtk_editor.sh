#!/usr/bin/env bash
# The plug-in's editor in Debian's jalv.gtk3 on a display without a GPU (run it under xvfb-run),
# as a user opens and closes it: ten times jalv.gtk3 starts with the editor, the screenshot must
# show the panel (far more colours than the empty editor area and the host's menu give), and jalv
# must leave cleanly when it is told to quit, without the X errors that once ended it. The first
# time, jalv's window must hold its menu bar above the editor at the editor's first size. Once the
# host is gone, every process of the panel's web view must end with it within a few seconds, also
# when the host is killed outright.
# Usage: xvfb-run -a -s "-screen 0 1920x1080x24" jalv_gtk_editor.sh LV2_FOLDER URI [SCREENSHOT]
. "$(dirname "$0")/support.sh"
export LV2_PATH="$1"
uri="$2"
keep="${3:-}"
rounds=10

start_jack

# The geometry ("WIDTHxHEIGHT+X+Y", on the screen) of the window named $1 whose class is $2, the
# largest when there are several (a web view also keeps a small window of its own).
window_geometry() {
  xwininfo -root -tree | awk -v name="\"$1\":" -v class="(\"$2\"" '
    $2 == name && $3 == class {
      split($(NF-1), size, /[x+]/); split($NF, at, /[+]/)
      if (size[1] * size[2] > best) { best = size[1] * size[2]; found = size[1] "x" size[2] "+" at[2] "+" at[3] }
    }
    END { print found }'
}

# jalv's window is the editor's first size (1240 x 740) with jalv's menu bar above it.
menu_bar_above_editor() {
  local host="$1" view="$2" hw hh hx hy vw vh vx vy
  IFS='x+' read -r hw hh hx hy <<<"$host"
  IFS='x+' read -r vw vh vx vy <<<"$view"
  [ "$vw" = 1240 ] && [ "$vh" = 740 ] && [ "$hw" = "$vw" ] && [ "$vx" = "$hx" ] &&
    [ "$hh" -gt "$vh" ] && [ "$((vy - hy))" = "$((hh - vh))" ]
}

# Starts jalv.gtk3, waits for the panel, then ends jalv with signal $2; round $1. jalv.gtk3's
# short -n means --no-menu as well as --jack-name, so the name is given in full.
open_and_close() {
  local round="$1" signal="$2"
  jalv.gtk3 --jack-name "lvx-gtk-$round" -x "$uri" >"$work/jalv-$round.log" 2>&1 &
  local jalv_pid=$! colours
  colours="$(wait_for_panel "$jalv_pid")"
  expect "round $round: jalv.gtk3 shows the panel ($colours colours)" [ "$colours" -ge "$panel_colours" ]
  if [ "$round" = 1 ]; then
    local host view
    host="$(window_geometry Lumivox jalv.gtk3)"
    view="$(window_geometry lumivox-panel-view lumivox-panel-view)"
    expect "round $round: jalv's window ($host) holds its menu bar above the editor ($view)" \
      menu_bar_above_editor "$host" "$view"
  fi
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
  local left=0
  if [ -n "$group" ]; then left="$(left_in_group_after "$group" 5)"; fi
  expect "round $round: no web view process runs once the host has ended by SIG$signal ($left left)" [ "$left" = 0 ]
}

for round in $(seq 1 "$rounds"); do open_and_close "$round" TERM; done
open_and_close "$((rounds + 1))" KILL

echo "$failures failed"
[ "$failures" = 0 ]
