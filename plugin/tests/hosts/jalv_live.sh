#!/usr/bin/env bash
# The harmony and the host in Debian's jalv.gtk3 with the editor, on a display without a GPU (run
# it under xvfb-run), with the test's timebase master at 120 beats a minute. The panel is
# driven through its own page (panel_driver.js, put before the panel's scripts in a copy of the
# bundle): a melody is set and generated, and rolling the transport from 0 must put every note of
# the melody and the harmony on jalv's MIDI output at its beat, bar 1 at beat 0. jalv.gtk3's
# state is saved through its menu, Record is clicked and a phrase with a chord comes in while the
# transport rolls: when the transport stops, the phrase is the panel's melody, one line with the
# chord's top note. The saved state, reopened in the console jalv without the editor, plays the
# same notes at the same beats; reopened in jalv.gtk3 while the host rolls, its panel leaves the
# arrangement the plug-in restored playing.
# Usage: xvfb-run -a -s "-screen 0 1920x1080x24" jalv_live.sh LV2_FOLDER URI [SCREENSHOT]
. "$(dirname "$0")/support.sh"
uri="$2"
keep="${3:-}"

start_jack
start_transport_master

mkdir "$work/lv2"
cp -r "$1/Lumivox.lv2" "$work/lv2/"
export LV2_PATH="$work/lv2"
panel="$work/lv2/Lumivox.lv2/Resources/ui"
cp "$(dirname "$0")/panel_driver.js" "$panel/panel_driver.js"
sed -i '0,/<head>/s||<head><script src="./panel_driver.js"></script>|' "$panel/index.html"
add_page_tools "$panel"
report="$HOME/Documents/Lumivox/live-report.lvx"
scenario_id=0

# Hands the driver its next step.
scenario() {
  scenario_id=$((scenario_id + 1))
  printf '{"id":%d,%s}\n' "$scenario_id" "$1" >"$panel/live-scenario.json.tmp"
  mv "$panel/live-scenario.json.tmp" "$panel/live-scenario.json"
}
reported() { grep -q "\"step\":\"$1\"" "$report" 2>/dev/null; }

# The screen while the host rolls, kept from the first roll with the editor.
keep_screen() {
  screen_colours >/dev/null
  cp "$work/screen.png" "$keep"
}

# The panel's calls of function $1 listed in report $2.
calls_of() { python3 -c 'import json,sys; print(sum(c["name"] == sys.argv[1] for c in json.load(open(sys.argv[2]))["liveCalls"]))' "$1" "$2"; }

# The pitches of the melody in the report.
melody_pitches() { python3 -c 'import json,sys; print(" ".join(str(n["pitch"]) for n in json.load(open(sys.argv[1]))["state"]["melodyNotes"]))' "$report"; }

melody='[{"pitch":60,"start":0,"duration":1,"velocity":0.8},{"pitch":64,"start":1,"duration":1,"velocity":0.8},
{"pitch":67,"start":2,"duration":1,"velocity":0.8},{"pitch":65,"start":3,"duration":1,"velocity":0.8},
{"pitch":64,"start":4,"duration":1,"velocity":0.8},{"pitch":62,"start":5,"duration":1,"velocity":0.8},
{"pitch":59,"start":6,"duration":1,"velocity":0.8},{"pitch":60,"start":7,"duration":1,"velocity":0.8}]'

start_jalv_gtk lvx-live jalv-gtk.log
gtk_pid=$jalv_pid
expect "jalv.gtk3 shows the panel and its driver starts" wait_for 600 reported ready

scenario "\"step\":\"generate\",\"melody\":$(echo "$melody" | tr -d '\n')"
expect "the panel generates a harmony and the plug-in holds it" wait_for 1200 reported generated
cp "$report" "$work/generated.json"
rolls="$(roll_until_right lvx-live 5 editor "$work/generated.json" 9 "$([ -n "$keep" ] && echo keep_screen)")" && rolled=0 || rolled=1
expect "rolling from 0 plays the melody and the harmony at their beats ($(echo "$rolls" | tr '\n' ' '))" [ "$rolled" = 0 ]

scenario '"step":"report"'
wait_for 600 reported now
cp "$report" "$work/after-roll.json"
installs="$(calls_of cwLiveStart "$work/generated.json") $(calls_of cwLiveStart "$work/after-roll.json")"
expect "the panel installed its arrangement once after the Generate and not again while the host rolled ($installs)" \
  [ "$installs" = "1 1" ]
if ! save_jalv_gtk_state saved && [ -n "$keep" ]; then
  screen_colours >/dev/null
  cp "$work/screen.png" "${keep%.png}-save-failed.png"
fi
expect "jalv.gtk3 saves its state through its menu" test -f "$work/saved/state.ttl"

# Record: a chord of C4 and E4, then G4, every beat, into jalv while the transport rolls over
# the whole melody.
scenario '"step":"record"'
expect "Record arms the capture" wait_for 600 reported armed
echo "locate 0" >&7
echo "play" >&7
start_jack_client lvx-phrase:out /dev/null jack_midiseq lvx-phrase 24000 0 60 9000 0 64 9000 12000 67 9000 || true
phrase_pid=$client_pid
started+=("$phrase_pid")
connect_ports lvx-phrase:out lvx-live:in || true
# Five seconds of the transport's frames; the last of the phrase has reached the plug-in two
# cycles after it ended.
echo "until 240000" >&7
master_mark "take rolled"
kill "$phrase_pid" 2>/dev/null || true
wait "$phrase_pid" 2>/dev/null || true
master_mark "phrase ended"
echo "stop" >&7
expect "the host's stop ends the take and the phrase becomes the melody" wait_for 600 reported recorded
take="$(melody_pitches)"
expect "the take is one line with the chord's top note ($take)" python3 -c '
import sys
p = sys.argv[1].split()
sys.exit(0 if len(p) >= 12 and set(p) == {"64", "67"} else 1)' "$take"
expect "no X error in jalv.gtk3" no_x_error "$work/jalv-gtk.log"
# A dialog left open by a failed save holds jalv.gtk3 in it: it is ended outright after 30 s.
kill "$gtk_pid" 2>/dev/null || true
wait_for 300 bash -c '! kill -0 "$1" 2>/dev/null' _ "$gtk_pid" || kill -KILL "$gtk_pid" 2>/dev/null || true
stop_started

# The saved session, reopened without the editor.
[ -f "$work/saved/state.ttl" ] || { echo "$failures failed (no saved session to reopen)"; exit 1; }
mkfifo "$work/console.in"
jalv -n lvx-reopened -x -l "$work/saved" "$uri" <"$work/console.in" >"$work/jalv.log" 2>&1 &
console_pid=$!
exec 8>"$work/console.in"
wait_for 300 port_exists lvx-reopened:out || true
rolls="$(roll_until_right lvx-reopened 5 reopened "$work/generated.json" 9)" && rolled=0 || rolled=1
exec 8>&-
status=0
wait "$console_pid" || status=$?
expect "the reopened session plays the same notes at their beats without the editor ($(echo "$rolls" | tr '\n' ' '))" \
  [ "$rolled" = 0 ]
expect "jalv leaves by itself (exit $status)" [ "$status" = 0 ]

# The saved session opened again in jalv.gtk3 while the host rolls: the plug-in plays the
# arrangement it restored, and the panel, which shows the same project, does not install it
# again, which would cut the notes the plug-in holds (an All Notes Off in the middle of the roll).
rm -f "$report" "$panel/live-scenario.json"
echo "locate 0" >&7
master_mark "opening from"
echo "play" >&7
start_jalv_gtk lvx-opening jalv-opening.log -l "$work/saved"
wait_for 300 port_exists lvx-opening:out && connect_ports lvx-opening:out lvx-master:in || true
expect "the reopened session's panel starts while the host rolls" wait_for 1200 reported ready
# Past the moment the panel would install its arrangement: its own timers have fired.
scenario '"step":"settled"'
wait_for 600 reported settled || true
echo "stop" >&7
master_mark "opening to"
sed -n '/^mark opening from$/,/^mark opening to$/p' "$work/master.out" |
  awk 'NF == 4 && $1 != "tempo" && $1 != "mark" { print $1 ": " $2 " " $3 " " $4 }' >"$work/opening.dump"
stop_started
# All Notes Off (controller 123) on the output after the first note-on: the host's stop sends one.
cuts="$(python3 - "$work/opening.dump" <<'PY'
import sys
messages = [line.partition(":")[2].split()[:3] for line in open(sys.argv[1])]
messages = [m for m in messages if len(m) == 3]
first_on = next((i for i, m in enumerate(messages) if m[0][0] == "9" and m[2] != "00"), None)
print("no note" if first_on is None else sum(m[0][0] == "b" and m[1] == "7b" for m in messages[first_on:]))
PY
)"
expect "the reopened panel installs no arrangement ($(calls_of cwLiveStart "$report") installs)" \
  [ "$(calls_of cwLiveStart "$report")" = 0 ]
expect "the roll goes on with the restored arrangement, cut only by the host's stop ($cuts All Notes Off)" [ "$cuts" = 1 ]

echo "$failures failed"
[ "$failures" = 0 ]
