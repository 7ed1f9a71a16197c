#!/usr/bin/env bash
# The first click into the panel after a click elsewhere acts, in Debian's jalv.gtk3 with the
# editor under Xvfb: the pointer goes to another window and clicks there, which takes the focus
# from the panel, then comes back and clicks the panel's Clear All, held 120 ms as a hand holds
# it. The project must be empty after that one click, each of four times, and the page must see
# the click as one it lets act. The screen after the last is kept as SHOT.
# Usage: xvfb-run -a -s "-screen 0 1920x1080x24" jalv_gtk_focus_click.sh LV2_FOLDER URI SHOT
. "$(dirname "$0")/support.sh"
uri="$2"
shot="$3"

start_jack
start_page_driver "$1"
start_jalv_gtk lvx-focus jalv-gtk.log
expect "jalv.gtk3 shows the panel" \
  page_until 120 'return !!window.__CW_GET_TEST_STATE__ && !!document.querySelector("[data-testid=clear-all]")'
# A new user is offered the tour half a second after the panel starts; it is put off, so that
# nothing lies over the panel.
skip_tour || true
# The page's pointer events and focus changes, in order, whether the page let them act, and
# what the clicks hit.
page 'window.__seen = [];
  for (const t of ["focus", "blur", "pointerdown", "click"]) {
    window.addEventListener(t, (e) => {
      const on = e.target?.closest?.("[data-testid]")?.dataset.testid ?? String(e.target?.nodeName);
      window.__seen.push({ t, kept: !e.defaultPrevented, x: e.clientX, y: e.clientY, on });
    }, true);
  }' >/dev/null
# Another window, beside the editor.
xmessage -geometry +1400+700 "elsewhere" >/dev/null 2>&1 &
started+=($!)
wait_for 50 xdotool search --name '^xmessage$' || true

# A click as a hand makes it: the pointer comes to rest, the button is held 120 ms, and the hand
# moves on half a second later.
click_at() {
  xdotool mousemove "$1" "$2"
  sleep 0.2
  xdotool mousedown 1
  sleep 0.12
  xdotool mouseup 1
  sleep 0.5
}
# Where the page lies on the screen: a click on the editor, seen in the page's own coordinates.
window="$(xdotool search --name '^Lumivox$' | head -n 1)"
eval "$(xdotool getwindowgeometry --shell "$window")"
click_at "$((X + 600))" "$((Y + 400))"
offset="$(page 'const p = window.__seen.filter((e) => e.t === "pointerdown").pop(); return p ? `${p.x} ${p.y}` : ""' | tr -d '"')"
read -r page_x page_y <<<"${offset:-0 0}"
dx=$((X + 600 - page_x))
dy=$((Y + 400 - page_y))
read -r bx by <<<"$(page 'const r = document.querySelector("[data-testid=clear-all]").getBoundingClientRect();
  return `${Math.round(r.x + r.width / 2)} ${Math.round(r.y + r.height / 2)}`' | tr -d '"')"

melody_js='window.__CW_SET_MELODY__([60, 62, 64, 65].map((pitch, i) => ({ pitch, start: i, duration: 1, velocity: 0.8 })))'
acted=0
seen=""
for round in 1 2 3 4; do
  page "$melody_js" >/dev/null
  page_until 60 'return !document.querySelector("[data-testid=clear-all]").disabled' || true
  click_at 1450 720  # elsewhere
  page 'window.__seen.length = 0' >/dev/null
  click_at "$((bx + dx))" "$((by + dy))"
  # The melody is read once the page has seen the click, or the project has emptied.
  page_until 60 'return window.__seen.some((e) => e.t === "click") || window.__CW_GET_TEST_STATE__().melodyNotes.length === 0' || true
  left="$(page 'return window.__CW_GET_TEST_STATE__().melodyNotes.length')"
  seen+="$round: $(page 'return window.__seen.map((e) => e.t + (e.t === "click" ? " on " + e.on : "") + (e.kept ? "" : " (swallowed)")).join(", ")' | tr -d '"'); "
  [ "$left" = 0 ] && acted=$((acted + 1))
done
expect "the first click on Clear All after a click elsewhere empties the project, 4 times of 4 ($acted; $seen)" \
  [ "$acted" = 4 ]
import -window root "$shot"
expect "no X error in jalv.gtk3" no_x_error "$work/jalv-gtk.log"
stop_started

echo "$failures failed"
[ "$failures" = 0 ]
