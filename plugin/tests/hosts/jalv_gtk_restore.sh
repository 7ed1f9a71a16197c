#!/usr/bin/env bash
# What the plug-in plays is what its panel shows, in Debian's jalv.gtk3 with the editor under Xvfb
# and the test's timebase master rolling at 120 beats a minute. A saved state whose panel text was cut in half
# and whose live arrangement is whole: the console jalv plays the arrangement (nothing shows it
# there); jalv.gtk3's panel says the project could not be read and that the harmony kept with it
# no longer plays, and rolling the host plays nothing, also after a new melody without harmony and
# after Clear All. Then the page hands the plug-in arrangements as the panel does (cwLiveStart):
# two sound notes, the first with a voice beyond 64 bits, both play; a burst of 20,000 notes at
# one beat sends each note-on with its note-off without the host missing a cycle, and the note two
# beats later plays. The panel as it opened is kept as SHOT.
# Usage: xvfb-run -a -s "-screen 0 1920x1080x24" jalv_gtk_restore.sh LOADER LV2_FOLDER URI SHOT
. "$(dirname "$0")/support.sh"
loader="$1"
uri="$3"
shot="$4"

start_jack
start_transport_master
start_page_driver "$2"

# A project of a melody and a harmony, every beat for eight beats, as the panel keeps it with the
# host (its text cut in half), and the live arrangement the panel had installed for it (whole).
python3 - "$work/half-project.json" "$work/live.json" <<'PY'
import json, sys
melody = [{"pitch": p, "start": i, "duration": 1, "velocity": 0.8} for i, p in enumerate([60, 64, 67, 65, 64, 62, 59, 60])]
harmony = [{"pitch": p, "start": i, "duration": 1, "velocity": 0.7} for i, p in enumerate([48, 52, 55, 53, 52, 50, 47, 48])]
panel = {"version": "1.0.0", "fileType": "lumivox-project", "name": "Cut", "createdAt": "2026-01-01T00:00:00.000Z",
         "savedAt": "2026-01-01T00:00:00.000Z",
         "project": {"tempo": 120, "timeSignature": [4, 4], "key": "C", "scale": "major",
                     "tracks": [{"id": "melody", "type": "melody", "name": "Melody", "notes": melody},
                                {"id": "h1", "type": "harmony", "name": "Harmony", "notes": harmony}]},
         "harmonySettings": {}, "generationConfig": {}, "appState": {}, "pluginPanel": {"projectPath": None, "saved": False}}
text = json.dumps(panel)
open(sys.argv[1], "w").write(text[: len(text) // 2])
notes = [{"startBeats": n["start"], "durationBeats": 0.5, "pitch": n["pitch"], "velocity": n["velocity"], "voice": v}
         for v, track in enumerate([melody, harmony]) for n in track]
open(sys.argv[2], "w").write(json.dumps({"perPartChannels": False, "notes": notes}))
PY
"$loader" lv2-state "$work/cut" "$uri" "" "$work/half-project.json" <"$work/live.json"

# "ONS OFFS KEYS...": the note-ons and note-offs (a note-on of velocity 0 among them) of dump $1,
# and the note-ons' keys in order.
counted() {
  python3 - "$work/$1.dump" <<'PY'
import sys
ons, offs, keys = 0, 0, []
for line in open(sys.argv[1]):
    words = line.partition(":")[2].split()[:3]
    if len(words) < 3 or words[0][0] not in "89":
        continue
    if words[0][0] == "9" and words[2] != "00":
        ons += 1
        keys.append(str(int(words[1], 16)))
    else:
        offs += 1
print(ons, offs, " ".join(keys))
PY
}
ons_of() { counted "$1" | cut -d' ' -f1; }

# The console jalv plays the whole arrangement the state holds: there is no panel to show it.
mkfifo "$work/console.in"
jalv -n lvx-console -x -l "$work/cut" "$uri" <"$work/console.in" >"$work/jalv.log" 2>&1 &
console_pid=$!
exec 8>"$work/console.in"
wait_for 100 port_exists lvx-console:out || true
roll_and_dump lvx-console 4.2 console
exec 8>&-
wait "$console_pid" || true
expect "the console jalv plays the arrangement the cut state holds ($(counted console))" [ "$(ons_of console)" = 16 ]

ready_js='return !!window.__CW_GET_TEST_STATE__ && !!document.querySelector("[data-testid=generate]")'
notice_js='return document.querySelector("[data-testid=import-report]")?.textContent ?? ""'
start_jalv_gtk lvx-restore jalv-gtk.log -l "$work/cut"
expect "jalv.gtk3 opens the cut state and its panel starts" page_until 120 "$ready_js"
expect "the panel takes away the arrangement it does not show" panel_settled
notice="$(page "$notice_js")"
expect "the panel says the project could not be read ($notice)" \
  grep -q "could not be read, so the panel starts with a new project" <<<"$notice"
expect "and that the harmony kept with it no longer plays" grep -q "no longer plays" <<<"$notice"
expect "the panel shows no notes" \
  [ "$(page 'return window.__CW_GET_TEST_STATE__().melodyNotes.length + window.__CW_GET_TEST_STATE__().harmonyNotes.length')" = 0 ]
# A new user is offered the tour over the panel; it is put off so that the screenshot shows the notice.
skip_tour || true
import -window root "$shot"
roll_and_dump lvx-restore 4.2 opened
expect "rolling the host plays nothing the panel does not show ($(counted opened))" [ "$(ons_of opened)" = 0 ]

page 'window.__CW_SET_MELODY__([72, 74, 76, 77].map((pitch, i) => ({ pitch, start: i, duration: 1, velocity: 0.8 })))' >/dev/null
panel_settled || true
roll_and_dump lvx-restore 4.2 melody
expect "after a new melody without harmony it still plays nothing ($(counted melody))" [ "$(ons_of melody)" = 0 ]
page 'document.querySelector("[data-testid=clear-all]").click()' >/dev/null
expect "Clear All empties the panel" page_until 60 'return window.__CW_GET_TEST_STATE__().melodyNotes.length === 0'
panel_settled || true
roll_and_dump lvx-restore 4.2 cleared
expect "after Clear All it plays nothing ($(counted cleared))" [ "$(ons_of cleared)" = 0 ]

# Arrangements handed over as the panel hands them, each rolled until one roll in which JACK saw
# no cycle missed, three at most. The plug-in has taken one once its call has completed.
install_js() { echo "await window.__lvx.native('cwLiveStart', $1);"; }
roll_clean() {
  for _ in 1 2 3; do
    roll_and_dump lvx-restore "$1" "$2"
    rolls_seen+="$(counted "$2" | cut -d' ' -f1,2 | tr ' ' /) (missed cycles $missed_in_roll); "
    [ "$missed_in_roll" = 0 ] && return 0
  done
  return 1
}
long_voices='{"notes":[{"startBeats":0,"durationBeats":0.5,"pitch":60,"velocity":0.8,"voice":9223372036854775808},{"startBeats":1,"durationBeats":0.5,"pitch":64,"velocity":0.8,"voice":-9223372036854775808}]}'
page "$(install_js "'$long_voices'")" >/dev/null
rolls_seen=""
roll_clean 2.2 voices || true
expect "both notes beside 19-digit voices play ($(counted voices))" [ "$(counted voices | cut -d' ' -f3-)" = "60 64" ]
burst_js='JSON.stringify({ notes: [...Array.from({ length: 20000 }, (_, i) => ({ startBeats: 0, durationBeats: 0.5, pitch: 41 + (i % 80), velocity: 0.8 })),
  { startBeats: 2, durationBeats: 0.5, pitch: 30, velocity: 0.8 }] })'
page "$(install_js "$burst_js")" >/dev/null
rolls_seen=""
clean=0
roll_clean 2.2 burst || clean=1
balanced() { python3 -c 'import re,sys; sys.exit(0 if all(a == b for a, b in re.findall(r"(\d+)/(\d+)", sys.argv[1])) else 1)' "$rolls_seen"; }
expect "a burst of 20,000 notes sends each note-on with its note-off in every roll ($rolls_seen)" balanced
expect "and the host misses no cycle in one roll of three at most" [ "$clean" = 0 ]
expect "the note two beats later plays ($(counted burst | awk '{print $NF}') last)" grep -q -w 30 <<<"$(counted burst | cut -d' ' -f3-)"
expect "no X error in jalv.gtk3" no_x_error "$work/jalv-gtk.log"
stop_started

echo "$failures failed"
[ "$failures" = 0 ]
