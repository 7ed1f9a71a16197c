#!/usr/bin/env bash
# Real tunes with the host, in Debian's jalv.gtk3 with the editor under Xvfb, as a producer meets
# them: a MIDI file of a 3/4 tune with a pickup and a note tied over the bar line, and one of a 6/8
# tune with a pickup, a tie and rests, each imported through the panel's own file input and
# harmonised. A timebase master of the test's own (meter_master) rolls the host from 0 in the
# tune's meter at 96 quarter notes a minute (in 6/8 its beats are eighths, 192 a minute, as JACK
# and LV2 count them) and changes the tempo while rolling; it records jalv's MIDI output at the
# transport's frames. Every note the panel shows must start and end at its beat there, bar 1 at
# the host's frame 0, the tie one note, the rests silent. A 6/8 phrase played into jalv while
# Record is armed becomes the melody with its rhythm; the 6/8 session jalv.gtk3 saved plays in
# Ardour 7 as it did in jalv.
# Usage: xvfb-run -a -s "-screen 0 1920x1080x24" jalv_real_tunes.sh LV2_FOLDER URI METER_MASTER SHOTS
. "$(dirname "$0")/support.sh"
uri="$2"
master="$3"
shots="$4"
rate=48000

start_jack

start_page_driver "$1"

# The timebase master and recorder, its commands on descriptor 7, what it records in master.out.
start_meter_master "$master"

# The tunes as MIDI files (480 ticks a beat, tempo and meter marked, one track); each note
# [pitch, start, duration] in quarter-note beats from bar 1, which holds the pickup at its end.
python3 - "$work" <<'PY'
import json, struct, sys
work = sys.argv[1]
tunes = {
    # "Amazing Grace", 3/4 in G: a one-beat pickup, D5 held over two bar lines.
    "grace": {"meter": [3, 4], "tempo": 72, "notes": [
        [62, 2, 1], [67, 3, 2], [71, 5, 0.5], [67, 5.5, 0.5], [71, 6, 2], [69, 8, 1], [67, 9, 2], [64, 11, 1],
        [62, 12, 2], [62, 14, 1], [67, 15, 2], [71, 17, 0.5], [67, 17.5, 0.5], [71, 18, 2], [69, 20, 1], [74, 21, 5]]},
    # "Here We Go Round the Mulberry Bush", 6/8 in G: an eighth's pickup, F#4 tied over the bar
    # line into a dotted quarter, an eighth rest after it and a dotted-quarter rest at the end.
    "mulberry": {"meter": [6, 8], "tempo": 104, "notes": [
        [62, 2.5, 0.5], [67, 3, 1], [67, 4, 0.5], [67, 4.5, 1], [71, 5.5, 0.5], [74, 6, 1], [74, 7, 0.5],
        [71, 7.5, 1], [67, 8.5, 0.5], [69, 9, 1], [69, 10, 0.5], [69, 10.5, 1], [66, 11.5, 2], [62, 14, 0.5],
        [64, 14.5, 0.5], [67, 15, 1], [67, 16, 0.5], [71, 16.5, 1], [74, 17.5, 0.5], [72, 18, 1.5], [67, 19.5, 1.5]]},
}
def var(n):
    out = [n & 0x7F]
    while n > 127:
        n >>= 7
        out.insert(0, (n & 0x7F) | 0x80)
    return bytes(out)
for name, t in tunes.items():
    events = []
    for p, s, d in t["notes"]:
        events.append((round(s * 480), 1, bytes([0x90, p, 90])))
        events.append((round((s + d) * 480), 0, bytes([0x80, p, 0])))
    events.sort()
    us = round(60_000_000 / t["tempo"])
    num, den = t["meter"]
    track = b"\x00\xff\x51\x03" + us.to_bytes(3, "big") + b"\x00\xff\x58\x04" + bytes([num, den.bit_length() - 1, 24, 8])
    now = 0
    for at, _, data in events:
        track += var(at - now) + data
        now = at
    track += b"\x00\xff\x2f\x00"
    with open(f"{work}/{name}.mid", "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, 480) + b"MTrk" + struct.pack(">I", len(track)) + track)
    json.dump(t, open(f"{work}/{name}.json", "w"))
PY

notes_js='const p = window.__CW_GET_TEST_STATE__();
  return { meter: p.timeSignature, tempo: p.tempo,
    melody: p.melodyNotes.map((n) => [n.pitch, n.start, n.duration]),
    harmony: p.harmonyNotes.map((n) => [n.pitch, n.start, n.duration]) };'
ready_js='return !!window.__CW_GET_TEST_STATE__ && !!document.querySelector("[data-testid=generate]")'

# Imports $work/$1.mid through the panel's file input, answering a question about replacing
# the project with yes: it is waited for until the melody has the tune's notes or the question
# is there.
import_tune() {
  local notes
  notes="$(python3 -c 'import json, sys; print(len(json.load(open(sys.argv[1]))["notes"]))' "$work/$1.json")"
  page "const bytes = Uint8Array.from(atob('$(base64 -w0 "$work/$1.mid")'), (c) => c.charCodeAt(0));
    const input = document.querySelector('[data-testid=import-input]');
    const files = new DataTransfer();
    files.items.add(new File([bytes], '$1.mid', { type: 'audio/midi' }));
    input.files = files.files;
    input.dispatchEvent(new Event('change', { bubbles: true }));" >/dev/null
  page_until 120 "const yes = [...document.querySelectorAll('[role=dialog] button, [role=alertdialog] button')]
      .find((b) => /^(Replace|Import|Yes|Continue|OK)/i.test(b.textContent.trim()));
    if (yes) yes.click();
    return !!yes || window.__CW_GET_TEST_STATE__().melodyNotes.length === $notes"
}

# The panel's melody is the file's tune: the pickup where the file put it, the tie one note.
melody_is_tune() {
  python3 - "$work/$1.json" "$work/$1-panel.json" <<'PY'
import json, sys
tune, panel = json.load(open(sys.argv[1])), json.load(open(sys.argv[2]))
want = sorted(tuple(n) for n in tune["notes"])
got = sorted((p, round(s, 6), round(d, 6)) for p, s, d in panel["melody"])
print(f"meter {panel['meter']}, tempo {panel['tempo']}; {len(got)} notes, first {got[:2]}")
sys.exit(0 if got == want and panel["meter"] == tune["meter"] else 1)
PY
}

# Rolls the host from 0 for $2 seconds of frames in meter $3 ("6 8") at $4 beats (of the meter's
# unit) a minute; with $5 and $6, the tempo becomes $6 after $5 seconds. What the master recorded
# goes to $work/$1.roll; missed_in_roll counts the cycles JACK saw missed meanwhile. The master
# takes each command once the transport's cycles show the last one done, and waits for frames.
rolls=0
roll() {
  local name="$1" seconds="$2" meter="$3" bpm="$4" change_after="${5:-}" bpm2="${6:-}" missed_before tag
  missed_before="$(missed_cycles)"
  rolls=$((rolls + 1))
  tag="$name.$rolls"  # the marks of this roll alone, when a roll is tried again
  echo "meter $meter" >&7
  echo "tempo $bpm" >&7
  echo "locate 0" >&7
  echo "mark start-$tag" >&7
  echo "play" >&7
  if [ -n "$change_after" ]; then
    echo "until $(awk -v s="$change_after" -v r="$rate" 'BEGIN { print s * r }')" >&7
    echo "tempo $bpm2" >&7
  fi
  echo "until $(awk -v s="$seconds" -v r="$rate" 'BEGIN { print s * r }')" >&7
  echo "mark rolled-$tag" >&7
  wait_for 600 grep -q -x "mark rolled-$tag" "$work/master.out" || true
  [ "$name" != grace-96 ] || import -window root "$shots-grace-rolling.png"
  [ "$name" != mulberry-6-8 ] || import -window root "$shots-mulberry-rolling.png"
  echo "stop" >&7
  echo "mark end-$tag" >&7
  wait_for 600 grep -q -x "mark end-$tag" "$work/master.out" || true
  sed -n "/^mark start-$tag\$/,/^mark end-$tag\$/p" "$work/master.out" >"$work/$name.roll"
  missed_in_roll=$(($(missed_cycles) - missed_before))
}

# Every melody and harmony note of the panel ($work/$1-panel.json) that starts before quarter
# beat $3 must come out in roll $2 with its note-on at its start and its note-off at its end,
# both within 2 frames, with the meter's beat unit $4 (4: quarters, 8: eighths): the master's
# tempo counts beats of that unit, and its tempo changes are in the roll. Nothing else sounds.
notes_at_frames() {
  python3 - "$work/$1-panel.json" "$work/$2.roll" "$3" "$4" "$rate" <<'PY'
import json, sys
panel, roll, until, unit, rate = json.load(open(sys.argv[1])), sys.argv[2], float(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
tempos, ons, offs = [], [], []
for line in open(roll):
    w = line.split()
    if w[0] == "tempo":
        tempos.append((int(w[1]), float(w[2])))
    elif w[0] != "mark":
        frame, status, pitch, velocity = int(w[0]), int(w[1], 16), int(w[2], 16), int(w[3], 16)
        if status >> 4 == 9 and velocity > 0:
            ons.append((frame, pitch))
        elif status >> 4 in (8, 9):
            offs.append((frame, pitch))
first_bpm = float(open(roll.replace(".roll", ".bpm")).read())
# The frame of quarter beat b: quarter notes a minute are the master's beats a minute x 4 / unit.
def frame(b):
    at_frame, at_beat, bpm = 0, 0.0, first_bpm
    for f, t in tempos:
        beat_there = at_beat + (f - at_frame) / rate * bpm * 4 / unit / 60
        if b < beat_there:
            break
        at_frame, at_beat, bpm = f, beat_there, t
    return at_frame + (b - at_beat) * 60 * rate * unit / 4 / bpm
notes = [n for n in panel["melody"] + panel["harmony"] if n[1] < until]
late, missing = [], []
for p, s, d in sorted(notes, key=lambda n: n[1]):
    for kind, want, pool in (("on", frame(s), ons), ("off", frame(s + d), offs)):
        if kind == "off" and s + d >= until:
            continue
        hit = min((x for x in pool if x[1] == p), key=lambda x: abs(x[0] - want), default=None)
        if hit is None or abs(hit[0] - want) > 2:
            missing.append((kind, p, s, d, round(want), hit and hit[0]))
        else:
            pool.remove(hit)
            late.append(hit[0] - round(want))
extra = [(f, p) for f, p in ons if f < frame(until) - 2]
print(f"{len(notes)} notes to beat {until}; frames off {sorted(set(late))}; missing {len(missing)} {missing[:3]}; "
      f"others {extra[:3]}; tempo changes {tempos}")
sys.exit(0 if not missing and not extra else 1)
PY
}

# Rolls as roll does until notes_at_frames holds, three times at most, and only while a roll
# that missed it had missed cycles.
roll_until_right() {
  local tune="$1" name="$2" until="$3" unit="$4"
  shift 4
  for _ in 1 2 3; do
    echo "$3" >"$work/$name.bpm"
    roll "$name" "$@"
    if notes_at_frames "$tune" "$name" "$until" "$unit"; then return 0; fi
    echo "($missed_in_roll missed cycles)"
    [ "$missed_in_roll" -gt 0 ] || return 1
  done
  return 1
}

start_jalv_gtk lvx-tunes jalv-tunes.log
host_pid=$jalv_pid
expect "the panel's page starts in jalv.gtk3" page_until 120 "$ready_js"
# The tour a new user is offered is put off, as a producer with a file to hand would.
skip_tour || true
wait_for 300 port_exists lvx-tunes:out && connect_ports lvx-tunes:out lvx-master:in || true

# 1. The 3/4 tune: imported, harmonised, rolled at 96 in 3/4, then with a tempo change.
import_tune grace
expect "grace: the panel takes the file's meter" page_until 60 'return String(window.__CW_GET_TEST_STATE__().timeSignature) === "3,4"'
page "$notes_js" >"$work/grace-panel.json"
expect "grace: the panel's melody is the file's, the pickup on beat 3 of bar 1 ($(melody_is_tune grace | tr '\n' ' '))" melody_is_tune grace
import -window root "$shots-grace-imported.png"
page "document.querySelector('[data-testid=generate]').click()" >/dev/null
expect "grace: Generate makes a harmony" page_until 120 'return window.__CW_GET_TEST_STATE__().harmonyNotes.length > 0'
expect "grace: the plug-in holds the arrangement the panel shows" live_installed
page "$notes_js" >"$work/grace-panel.json"
out="$(roll_until_right grace grace-96 12 4 8 "3 4" 96)" && ok=0 || ok=1
expect "grace: rolled in 3/4 at 96, every note at its frames ($(echo "$out" | tr '\n' ' '))" [ "$ok" = 0 ]
out="$(roll_until_right grace grace-tempo 15 4 8 "3 4" 96 3 132)" && ok=0 || ok=1
expect "grace: the tempo changed from 96 to 132 while rolling, every note at its frames ($(echo "$out" | tr '\n' ' '))" [ "$ok" = 0 ]

# 2. The 6/8 tune: the host counts eighths, 192 a minute (96 quarters), and changes to 264.
import_tune mulberry
expect "mulberry: the panel takes the file's meter" page_until 60 'return String(window.__CW_GET_TEST_STATE__().timeSignature) === "6,8"'
page "$notes_js" >"$work/mulberry-panel.json"
expect "mulberry: the panel's melody is the file's: pickup, tie and rests ($(melody_is_tune mulberry | tr '\n' ' '))" melody_is_tune mulberry
import -window root "$shots-mulberry-imported.png"
page "document.querySelector('[data-testid=generate]').click()" >/dev/null
expect "mulberry: Generate makes a harmony" page_until 120 'return window.__CW_GET_TEST_STATE__().harmonyNotes.length > 0'
expect "mulberry: the plug-in holds the arrangement the panel shows" live_installed
page "$notes_js" >"$work/mulberry-panel.json"
out="$(roll_until_right mulberry mulberry-6-8 12 8 8 "6 8" 192)" && ok=0 || ok=1
expect "mulberry: rolled in 6/8 at 192 eighths a minute, every note at its frames ($(echo "$out" | tr '\n' ' '))" [ "$ok" = 0 ]
out="$(roll_until_right mulberry mulberry-tempo 13 8 7 "6 8" 192 3 264)" && ok=0 || ok=1
expect "mulberry: the tempo changed while rolling in 6/8, every note at its frames ($(echo "$out" | tr '\n' ' '))" [ "$ok" = 0 ]
# The 6/8 session as jalv.gtk3 saves it, for Ardour below.
expect "mulberry: jalv.gtk3 saves the session" save_jalv_gtk_state mulberry-session

# The score follows the host: shown in the panel while the host rolls the 6/8 tune from 0 at 192
# eighths a minute, its playhead moves on over the paper with the host's position (bar 2 after two
# seconds, bar 3 after four and a half), and its chord readout names the chord being played.
score_js='const line = document.querySelector("[data-testid=notation-playhead]");
  return { x: line ? Math.round(parseFloat(line.style.left)) : null, y: line ? Math.round(parseFloat(line.style.top)) : null,
    chord: document.querySelector("[data-testid=chord-readout]")?.textContent ?? null,
    position: document.querySelector("[data-testid=transport-position] .ts-value")?.textContent ?? null };'
page 'document.querySelector("[data-testid=view-toggle]").click()' >/dev/null
expect "mulberry: the panel shows the score" page_until 60 'return !!document.querySelector("[data-testid=notation-score] [data-lv-ref]") && !document.querySelector("[data-testid=notation-working]")'
# The score as the page shows it once its position readout has reached bar $1 (it follows the
# host's position a moment later, more on a busy machine), 12 s at most.
score_in_bar_js() {
  echo "for (let i = 0; i < 600 && !(document.querySelector('[data-testid=transport-position] .ts-value')?.textContent ?? '').startsWith('$1.'); i++)
    await new Promise((r) => setTimeout(r, 20));
  $score_js"
}
# The score is looked at when the transport has passed 2 s and 4.5 s of frames (in bars 2 and 3).
rolled_to() {
  echo "until $1" >&7
  echo "mark score at $1" >&7
  wait_for 600 grep -q -x "mark score at $1" "$work/master.out" || true
}
echo "meter 6 8" >&7
echo "tempo 192" >&7
echo "locate 0" >&7
echo "mark score at the start" >&7
wait_for 600 grep -q -x "mark score at the start" "$work/master.out" || true
page "$(score_in_bar_js 1)" >"$work/score-0.json"
echo "play" >&7
rolled_to 96000
page "$(score_in_bar_js 2)" >"$work/score-1.json"
rolled_to 216000
page "$(score_in_bar_js 3)" >"$work/score-2.json"
import -window root "$shots-mulberry-score-rolling.png"
echo "stop" >&7
follows="$(python3 - "$work" <<'PY'
import json, sys
at = [json.load(open(f"{sys.argv[1]}/score-{i}.json")) for i in range(3)]
print("; ".join(f"{a['position']} line ({a['x']}, {a['y']}) chord {a['chord']}" for a in at))
bars = [int(a["position"].split(".")[0]) if a["position"] else 0 for a in at]
moved = all(a["x"] is not None for a in at) and all((b["y"], b["x"]) > (a["y"], a["x"]) for a, b in zip(at, at[1:]))
named = any(a["chord"] not in (None, "", "-", "\u2013") for a in at[1:])
sys.exit(0 if bars == [1, 2, 3] and moved and named else 1)
PY
)" && ok=0 || ok=1
expect "mulberry: while the host rolls, the score's playhead moves on with the position and the chord readout names the chord ($follows)" [ "$ok" = 0 ]
page 'document.querySelector("[data-testid=view-toggle]").click()' >/dev/null

# 3. Record in 6/8: a bar of three eighths and a dotted quarter, played over and over into jalv
# while the host rolls at 192 eighths a minute (an eighth is 15,000 frames), becomes the melody
# in quarter notes: the eighths half a beat apart, the bar three beats long.
# One take: Record clicked, the host rolled from 0 with the phrase coming in, the host stopped;
# the take's check in $take, its result in $ok.
takes=0
record_take() {
  local missed_before
  missed_before="$(missed_cycles)"
  # A take again after missed cycles: a melody without the phrase's notes, so that its take shows.
  [ "${1:-}" != again ] || page 'window.__CW_SET_MELODY__([{ pitch: 60, start: 0, duration: 1, velocity: 0.8 }])' >/dev/null
  # The plug-in takes the panel's calls in turn: once one made after the click's has completed,
  # capture is armed.
  page 'document.querySelector("[data-testid=transport-record]").click(); await window.__lvx.native("cwLiveHeld");' >/dev/null
  echo "meter 6 8" >&7
  echo "tempo 192" >&7
  echo "locate 0" >&7
  echo "play" >&7
  start_jack_client lvx-phrase:out /dev/null jack_midiseq lvx-phrase 90000 0 67 12000 15000 69 12000 30000 71 12000 45000 72 40000 &&
    connect_ports lvx-phrase:out lvx-tunes:in || true
  phrase_pid=$client_pid
  # Six seconds of the transport's frames.
  echo "until 288000" >&7
  takes=$((takes + 1))
  echo "mark take $takes rolled" >&7
  wait_for 600 grep -q -x "mark take $takes rolled" "$work/master.out" || true
  kill "$phrase_pid" 2>/dev/null || true
  wait "$phrase_pid" 2>/dev/null || true
  # The last of the phrase has reached the plug-in two cycles after it ended.
  echo "mark take $takes phrase ended" >&7
  wait_for 600 grep -q -x "mark take $takes phrase ended" "$work/master.out" || true
  echo "stop" >&7
  took=0
  # The take is in once the melody holds a note of the phrase's: 0.4 beat long, as no note of the
  # tune is (the panel takes it in a moment after the host stops).
  page_until 120 'return window.__CW_GET_TEST_STATE__().melodyNotes.some((n) => Math.abs(n.duration - 0.4) < 0.02)' || took=1
  page "$notes_js" >"$work/take.json"
  import -window root "$shots-take.png"
  take="$(python3 - "$work/take.json" <<'PY'
import json, sys
melody = sorted(json.load(open(sys.argv[1]))["melody"], key=lambda n: n[1])
# The take replaced the tune up to its end; the tune's later notes stay after it. The phrase's
# notes last 0.4 beats (1.333 the dotted quarter); the tune's none of these.
follows = {67: 69, 69: 71, 71: 72, 72: 67}
played = lambda n: min(abs(n[2] - 0.4), abs(n[2] - 4 / 3)) < 0.02
take = melody[:1]
for n in melody[1:]:
    if follows.get(take[-1][0]) != n[0] or not played(n):
        break
    take.append(n)
print(f"{len(take)} of {len(melody)} notes the take's;", end=" ")
melody = take
steps = [round(b[1] - a[1], 3) for a, b in zip(melody, melody[1:])]
lengths = [round(n[2], 3) for n in melody]
wrong = [(a[0], a[1], round(b[1] - a[1], 3)) for a, b in zip(melody, melody[1:])
         if abs(b[1] - a[1] - (1.5 if a[0] == 72 else 0.5)) >= 0.02]
print(f"{len(melody)} notes, {[n[0] for n in melody][:8]}, steps {steps[:8]}, lengths {lengths[:8]}; wrong steps {wrong}")
ok = len(melody) >= 8 and not wrong
sys.exit(0 if ok else 1)
PY
)" && ok=0 || ok=1
  missed_in_take=$(($(missed_cycles) - missed_before))
  take="$take ($missed_in_take missed cycles)"
}
record_take
for _ in 1 2; do
  [ "$ok" = 1 ] && [ "$missed_in_take" -gt 0 ] || break
  record_take again
done
expect "record: the host's stop ends the take" [ "$took" = 0 ]
expect "record: the 6/8 phrase is the melody in quarter notes ($take)" [ "$ok" = 0 ]

expect "no X error in jalv.gtk3" no_x_error "$work/jalv-tunes.log"
stop_started

# 4. The 6/8 session in Ardour 7 (ardour7-lua on the same JACK server), whose tempo map says 96
# quarter notes a minute in 6/8, its pulse the quarter note, and then 192 eighths a minute, its
# pulse the eighth: Ardour counts the beat in the bar in eighths but its fractions in quarter
# notes, and its tempo in the pulse, which it does not name. Every note must come out at its place
# counted from the first (30,000 frames a quarter note), within a few of Ardour's ticks of 1/1,920
# of a quarter note (the plug-in learns an eighth-note pulse from the pace of the first blocks).
# Plays the session in Ardour with tempo "$1" (Temporal.Tempo's arguments) as roll $2; prints how
# its notes came out, and fails where one is off its place.
ardour_roll() {
  local tempo="$1" name="$2" ardour_pid
  rm -f "$work/ardour.go"
  { ardour_session_lua JACK "$work/ardour-$name" tunes Tune "$uri" "$preset"
    cat <<LUA
local map = Temporal.TempoMap.fetch_writable()
map:set_tempo(Temporal.Tempo($tempo), Temporal.timepos_t(0))
map:set_meter(Temporal.Meter(6, 8), Temporal.timepos_t(0))
Temporal.TempoMap.update(map)
s:request_locate(0, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
io.open("$work/ardour.ready", "w"):close()
for _ = 1, 600 do
  if io.open("$work/ardour.go") then break end
  ARDOUR.LuaAPI.usleep(100000)
end
-- Eight seconds of the session's samples (the notes are looked at to 7.5 s), however late a busy
-- machine runs its cycles; then the stop, once the transport stands. A minute at most each.
s:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
for _ = 1, 6000 do
  if s:transport_sample() >= 8 * 48000 then break end
  ARDOUR.LuaAPI.usleep(10000)
end
s:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
for _ = 1, 6000 do
  if not s:transport_rolling() then break end
  ARDOUR.LuaAPI.usleep(10000)
end
close_session()
LUA
  } >"$work/ardour-$name.lua"
  # What each wait got and when (seconds from the roll's start), told when the roll fails.
  local waited="" began=$SECONDS status=0 dump_pid ready=0
  if start_jack_client "lvx-dump-$name:input" "$work/ardour-$name.dump" jack_midi_dump -a "lvx-dump-$name"; then
    waited="dump port at $((SECONDS - began)) s"
  else
    waited="no dump port at $((SECONDS - began)) s"
  fi
  dump_pid=$client_pid
  # Ardour opens its JACK client as it starts, which a loaded server can refuse (refused_by_jack):
  # it then ends before it is ready, and is started again, three times at most. Its own waits (for
  # the go, the roll, the stop) are a minute each at most, which its time limit leaves it.
  for _ in 1 2 3; do
    rm -rf "$work/ardour-$name" "$work/ardour.ready"
    LV2_PATH="$LV2_PATH:$work/presets" timeout -k 5 300 ardour7-lua "$work/ardour-$name.lua" >"$work/ardour-$name.log" 2>&1 &
    ardour_pid=$!
    wait_for 1200 ready_or_ended "$ardour_pid" || true
    if [ -f "$work/ardour.ready" ]; then ready=1; break; fi
    kill -0 "$ardour_pid" 2>/dev/null && break
    wait "$ardour_pid" || status=$?
    waited="$waited; Ardour ended before it was ready at $((SECONDS - began)) s with status $status"
    refused_by_jack "$work/ardour-$name.log" || break
  done
  # Not ready in two minutes while it runs: it hangs, and is ended (its log says where it got to).
  if [ "$ready" = 0 ]; then
    waited="$waited; Ardour not ready at $((SECONDS - began)) s"
    kill "$ardour_pid" 2>/dev/null || true
  elif connect_ports ":Tune/midi_out 1" "lvx-dump-$name:input"; then
    waited="$waited; Ardour ready and connected at $((SECONDS - began)) s"
  else
    waited="$waited; Ardour ready but not connected at $((SECONDS - began)) s"
  fi
  touch "$work/ardour.go"
  status=0
  wait "$ardour_pid" || status=$?
  waited="$waited; Ardour ended at $((SECONDS - began)) s with status $status"
  kill "$dump_pid" 2>/dev/null || true
  wait "$dump_pid" 2>/dev/null || true
  python3 - "$work/mulberry-panel.json" "$work/ardour-$name.dump" <<'PY' && return 0
import json, sys
panel = json.load(open(sys.argv[1]))
per_quarter, until = 30000, 12
want = sorted((n[1], n[0]) for n in panel["melody"] + panel["harmony"] if n[1] < until)
ons = []
for line in open(sys.argv[2]):
    head, _, data = line.partition(":")
    words = data.split()[:3]
    if head.strip().isdigit() and len(words) == 3 and words[0][0] == "9" and words[2] != "00":
        ons.append((int(head), int(words[1], 16)))
if not ons or not want:
    print(f"no note-ons came out, {len(want)} were wanted")
    sys.exit(1)
first = ons[0][0] - round(want[0][0] * per_quarter)
off, missing = [], []
for b, p in want:
    hit = min((x for x in ons if x[1] == p), key=lambda x: abs(x[0] - first - b * per_quarter), default=None)
    if hit is None or abs(hit[0] - first - b * per_quarter) > 20:
        missing.append((b, p, hit and round((hit[0] - first) / per_quarter, 3)))
    else:
        ons.remove(hit)
        off.append(round(hit[0] - first - b * per_quarter))
extra = [(round((t - first) / per_quarter, 3), p) for t, p in ons if t - first < until * per_quarter - 20]
print(f"{len(want) - len(missing)} of {len(want)} notes at their places, frames off {min(off, default=0)} to "
      f"{max(off, default=0)}; missing {missing[:3]}; others {extra[:3]}")
sys.exit(0 if not missing and not extra else 1)
PY
  echo "($waited; $(wc -l <"$work/ardour-$name.dump") lines dumped; Ardour's log ends:"
  tail -n 15 "$work/ardour-$name.log"
  echo ")"
  return 1
}
ready_or_ended() { [ -f "$work/ardour.ready" ] || ! kill -0 "$1" 2>/dev/null; }
# Plays as ardour_roll does until its notes are at their places, three times at most, and only
# while a roll that missed it had missed cycles (a missed cycle shifts the later notes by a block
# against JACK's frames), as the rolls in jalv are tried again, or the JACK server misread a
# request meanwhile (server_misreads).
ardour_roll_until_right() {
  local missed_before misread_before missed misread
  for _ in 1 2 3; do
    missed_before="$(missed_cycles)"
    misread_before="$(server_misreads)"
    if ardour_roll "$@"; then return 0; fi
    missed=$(($(missed_cycles) - missed_before))
    misread=$(($(server_misreads) - misread_before))
    echo "($missed missed cycles, $misread requests misread by JACK)"
    [ "$missed" -gt 0 ] || [ "$misread" -gt 0 ] || return 1
  done
  return 1
}
if command -v ardour7-lua >/dev/null && [ -f "$work/mulberry-session/state.ttl" ]; then
  preset="$(preset_of_state "$work/mulberry-session" mulberry Mulberry)"
  out="$(ardour_roll_until_right "96, 96, 4" quarters)" && ok=0 || ok=1
  expect "Ardour: the 6/8 session at 96 quarter notes a minute plays every note at its place ($out)" [ "$ok" = 0 ]
  out="$(ardour_roll_until_right "192, 192, 8" eighths)" && ok=0 || ok=1
  expect "Ardour: and at 192 eighths a minute ($out)" [ "$ok" = 0 ]
else
  echo "skipped Ardour: ardour7-lua is not installed, or the session was not saved"
fi
echo "$failures failed"
[ "$failures" = 0 ]
