#!/usr/bin/env bash
# A saved session whose live arrangement came back other than the one its panel shows, in Debian's
# jalv.gtk3 with the editor under Xvfb and the test's timebase master rolling at 120 beats a minute. A session
# of the panel's own (a melody generated in the panel, saved through jalv.gtk3's menu) is opened
# again with its panel text whole and its live arrangement damaged: cut short in its second half,
# and read whole with every note an octave up. The console jalv plays what the state kept (nothing
# shows it otherwise); jalv.gtk3's panel installs what it shows, says so, and the output plays the
# panel's notes at their beats. The panel text cut in half with no arrangement kept says only that
# the project could not be read. The panel as each state opened is kept as SHOTS-NAME.png.
# Usage: xvfb-run -a -s "-screen 0 1920x1080x24" jalv_gtk_restore_live.sh LOADER LV2_FOLDER URI SHOTS
. "$(dirname "$0")/support.sh"
loader="$1"
uri="$3"
shots="$4"

start_jack
start_transport_master
start_page_driver "$2"

ready_js='return !!window.__CW_GET_TEST_STATE__ && !!document.querySelector("[data-testid=generate]")'
notice_js='return document.querySelector("[data-testid=import-report]")?.textContent ?? ""'
state_js='return { state: window.__CW_GET_TEST_STATE__() }'

# Opens jalv.gtk3 as JACK client $1 on state folder $2 (none: a new instance) and waits for its panel.
open_gtk() {
  (cd "$work" && exec jalv.gtk3 --jack-name "$1" -x ${2:+-l "$2"} "$uri") >"$work/$1.log" 2>&1 &
  started+=($!)
  page_until 120 "$ready_js"
}

# The note-ons of dump $1.
ons_of() {
  python3 - "$work/$1.dump" <<'PY'
import sys
print(sum(1 for line in open(sys.argv[1])
          if len(w := line.partition(":")[2].split()[:3]) == 3 and w[0][0] == "9" and w[2] != "00"))
PY
}

# The session: a melody generated in the panel and saved through jalv.gtk3's menu.
expect "jalv.gtk3 opens a new instance and its panel starts" open_gtk lvx-make
page 'window.__CW_SET_MELODY__([60, 64, 67, 65, 64, 62, 59, 60].map((pitch, i) => ({ pitch, start: i, duration: 1, velocity: 0.8 })))' >/dev/null
page_until 60 'return !document.querySelector("[data-testid=generate]")?.disabled' &&
  page 'document.querySelector("[data-testid=generate]").click()' >/dev/null
expect "the panel generates a harmony" page_until 120 'return window.__CW_GET_TEST_STATE__().harmonyNotes.length > 0'
expect "the plug-in holds the arrangement the panel shows" live_installed
page "$state_js" >"$work/shown.json"
expect "jalv.gtk3 saves its state through its menu" save_jalv_gtk_state session
stop_started
[ -f "$work/session/state.ttl" ] || { echo "$failures failed (no saved session)"; exit 1; }

# The saved record's panel text and live arrangement (the state string JUCE's LV2 wrapper keeps:
# "LENGTH.DATA", DATA six bits a character from the lowest), and the states made of them.
python3 - "$work" <<'PY'
import json, re, sys
work = sys.argv[1]
text = re.search(r'StateString> "(\d+)\.([^"]*)"', open(f"{work}/session/state.ttl").read())
table = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
bits = sum(table.index(c) << (6 * i) for i, c in enumerate(text.group(2)))
record = bits.to_bytes((6 * len(text.group(2)) + 7) // 8, "little")[: int(text.group(1))]
panel, rest = record.split(b"\0", 1)
live = rest[8:].split(b"\0", 1)[0].decode()
assert json.loads(live)["notes"], "the session holds no live arrangement"
open(f"{work}/panel.json", "wb").write(panel)
open(f"{work}/half-panel.json", "wb").write(panel[: len(panel) // 2])
open(f"{work}/cut.live", "w").write(live[: len(live) // 2])
up = json.loads(live)
for n in up["notes"]:
    n["pitch"] += 12
open(f"{work}/octave.live", "w").write(json.dumps(up))
# What the octave-up arrangement plays, as a report of the panel's notes would list it.
shown = json.load(open(f"{work}/shown.json"))["state"]
kept = {k: [dict(n, pitch=n["pitch"] + 12) for n in shown[k]] for k in ("melodyNotes", "harmonyNotes")}
json.dump({"state": kept}, open(f"{work}/octave-kept.json", "w"))
PY
"$loader" lv2-state "$work/cut" "$uri" "" "$work/panel.json" <"$work/cut.live"
"$loader" lv2-state "$work/octave" "$uri" "" "$work/panel.json" <"$work/octave.live"
"$loader" lv2-state "$work/half-none" "$uri" "" "$work/half-panel.json" </dev/null

# The console jalv plays what state $1 kept; rolls until the notes of report $2 hold, or counts none.
console_roll() {
  mkfifo "$work/console-$1.in"
  jalv -n "lvx-console-$1" -x -l "$work/$1" "$uri" <"$work/console-$1.in" >"$work/jalv-$1.log" 2>&1 &
  local pid=$!
  exec 8>"$work/console-$1.in"
  wait_for 100 port_exists "lvx-console-$1:out" || true
  if [ -n "${2:-}" ]; then
    roll_until_right "lvx-console-$1" 4.5 "console-$1" "$2" 8
  else
    roll_and_dump "lvx-console-$1" 4.5 "console-$1"
    echo "$(ons_of "console-$1") note-ons"
  fi
  exec 8>&-
  wait "$pid" || true
}

rolled="$(console_roll octave "$work/octave-kept.json")" && ok=0 || ok=1
expect "the console jalv plays the arrangement an octave up that the state kept ($rolled)" [ "$ok" = 0 ]
rolled="$(console_roll cut)"
expect "the console jalv plays nothing of the arrangement cut short ($rolled)" [ "$rolled" = "0 note-ons" ]

# jalv.gtk3 on state $1: its notice holds sentence $2 (and $3, when given), and rolling the host
# plays the panel's notes at their beats.
restored_plays_panel() {
  local name="$1" said="$2" also="${3:-}" notice rolled ok
  expect "jalv.gtk3 opens the state $name and its panel starts" open_gtk "lvx-$name" "$work/$name"
  expect "$name: the panel installs the arrangement it shows" panel_settled
  notice="$(page "$notice_js")"
  expect "$name: the panel says so ($notice)" grep -qF "$said" <<<"$notice"
  [ -z "$also" ] || expect "$name: and $also" grep -qF "$also" <<<"$notice"
  import -window root "$shots-$name.png"
  rolled="$(roll_until_right "lvx-$name" 4.5 "gtk-$name" "$work/shown.json" 8)" && ok=0 || ok=1
  expect "$name: the output plays the panel's notes at their beats ($rolled)" [ "$ok" = 0 ]
  expect "$name: no X error in jalv.gtk3" no_x_error "$work/lvx-$name.log"
  stop_started
}
restored_plays_panel octave \
  "The live arrangement saved with the host's session differed from the panel's; the host now plays what the panel shows."
restored_plays_panel cut "The saved live arrangement could not be read, so none was restored." \
  "The host now plays the harmony the panel shows."

# The panel text cut in half with no arrangement kept: no harmony is said to stop playing.
expect "jalv.gtk3 opens the state with half a panel text and its panel starts" open_gtk lvx-half-none "$work/half-none"
panel_settled || true
notice="$(page "$notice_js")"
expect "half a panel text: the panel says the project could not be read ($notice)" \
  grep -qF "could not be read, so the panel starts with a new project." <<<"$notice"
expect "and says nothing of a harmony that no longer plays" bash -c '! grep -q "no longer plays" <<<"$1"' _ "$notice"
skip_tour || true
import -window root "$shots-half-none.png"
stop_started

echo "$failures failed"
[ "$failures" = 0 ]
