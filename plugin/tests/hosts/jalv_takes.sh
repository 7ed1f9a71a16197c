#!/usr/bin/env bash
# Takes that try the plug-in's capture hardest, in Debian's jalv.gtk3 with the editor under Xvfb,
# played by the test's timebase master (meter_master) into the plug-in at the transport's frames:
# a key held while the master gives up the timebase, a master that comes and goes twice while keys
# are held, a relocation while rolling under a master that fills in the position JACK hands it
# carelessly (the panel must hear of no position that cannot be right), a take of 30 notes a block
# that must land when the host stops, notes let go at the frame they are struck, notes removed from
# the melody while Record is armed, which must stay removed when the take lands, and the melody
# played in with its own output, after which no key may be held that was not played. The panel after each take is kept in the build folder.
# Usage: xvfb-run -a -s "-screen 0 1920x1080x24" jalv_takes.sh LV2_FOLDER URI METER_MASTER SHOTS
. "$(dirname "$0")/support.sh"
uri="$2"
master="$3"
shots="$4"

start_jack
start_page_driver "$1"
# The timebase master at 120 beats a minute in 4/4: 24,000 frames a beat.
start_meter_master "$master"

(cd "$work" && exec jalv.gtk3 --jack-name lvx-takes -x "$uri") >"$work/jalv-takes.log" 2>&1 &
started+=($!)
expect "the panel's page starts in jalv.gtk3" \
  page_until 120 'return !!window.__CW_GET_TEST_STATE__ && !!document.querySelector("[data-testid=transport-record]")'
skip_tour || true
wait_for 300 port_exists lvx-takes:in || true
connect_ports lvx-master:out lvx-takes:in || true
# Every position the panel hears of, from here on.
page 'window.__heard = []; window.__JUCE__.backend.addEventListener("cwHostTransport", (v) => window.__heard.push(v))' >/dev/null

record_button() { page 'return document.querySelector("[data-testid=transport-record]").getAttribute("aria-label")'; }

# One take, named $1: the melody is first $3 (a marker at bar 1 the take replaces, when not
# given), the transport stands at frame 0 while Record is clicked, then command $4 (run in this
# shell, once capture is armed) when given; then the host rolls through the master's commands $2
# (one a line) and stops. The take has landed when Record reads Record again and the melody holds
# a played note (F#1 and above; the markers lie below).
marker='[{ pitch: 24, start: 0, duration: 1, velocity: 0.8 }]'
take() {
  local name="$1" commands="$2" melody="${3:-$marker}" armed="${4:-}" missed_before
  missed_before="$(missed_cycles)"
  page "window.__CW_SET_MELODY__($melody)" >/dev/null
  echo "locate 0" >&7
  # The plug-in takes the panel's calls in turn: once one made after the click's has completed,
  # capture is armed.
  page 'document.querySelector("[data-testid=transport-record]").click(); await window.__lvx.native("cwLiveHeld");' >/dev/null
  [ -z "$armed" ] || $armed
  echo "mark start $name" >&7
  echo "play" >&7
  printf '%s\n' "$commands" >&7
  echo "stop" >&7
  master_mark "end $name"
  sed -n "/^mark start $name\$/,/^mark end $name\$/p" "$work/master.out" |
    awk 'NF == 4 && $1 != "tempo" && $1 != "mark"' >"$work/$name.played"
  if page_until 60 'return document.querySelector("[data-testid=transport-record]").getAttribute("aria-label") === "Record" &&
      window.__CW_GET_TEST_STATE__().melodyNotes.some((n) => n.pitch >= 30)'; then
    landed=yes
  else
    landed="no: Record reads \"$(record_button)\" 30 s after the host stopped"
  fi
  page 'return window.__CW_GET_TEST_STATE__().melodyNotes.map((n) => [n.pitch, n.start, n.duration])' >"$work/$name.take"
  import -window root "$shots-$name.png" 2>/dev/null || true
  echo "note: $(($(missed_cycles) - missed_before)) cycles missed during take $name"
}

# Checks take $1 against what the master played (its recorded frames, 24,000 a beat): the same
# notes in the same order, each start and length within $2 of a beat; the melody's markers (below
# F#1) left are those of $3, [pitch, start] each (none). With $4 "starts", only the starts are
# compared: notes played shorter than the shortest a take keeps are lengthened. Prints the take's
# first notes.
take_is_as_played() {
  python3 - "$work/$1.played" "$work/$1.take" "$2" "${3:-[]}" "${4:-}" <<'PY'
import json, sys
melody = json.load(open(sys.argv[2]))
take = sorted((n for n in melody if n[0] >= 30), key=lambda n: n[1])
markers = sorted([p, s] for p, s, _ in melody if p < 30)
near = float(sys.argv[3])
want, open_at = [], {}
for line in open(sys.argv[1]):
    frame, status, note, velocity = line.split()
    s, p, b = int(status, 16), int(note, 16), int(frame) / 24000
    if s & 0xF0 == 0x90 and int(velocity, 16) > 0:
        open_at[p] = b
    elif s & 0xE0 == 0x80 and p in open_at:
        start = open_at.pop(p)
        want.append([p, start, b - start])
    elif s & 0xE0 == 0x80 and not any(n[0] == p for n in want):
        want.append([p, 0, b])  # held as the host started rolling: from beat 0
# A key still held as the host stops ends there, where the last was let go.
end = max((n[1] + n[2] for n in want), default=0)
want += [[p, start, max(0, end - start)] for p, start in open_at.items()]
want.sort(key=lambda n: n[1])
problems = []
if markers != sorted(json.loads(sys.argv[4])):
    problems.append(f"the markers left are {markers}")
if len(take) != len(want):
    problems.append(f"{len(take)} notes where {len(want)} were played")
for (p, s, d), (q, t, e) in zip(take, want):
    if p != q or abs(s - t) > near or (sys.argv[5] != "starts" and abs(d - e) > near):
        problems.append(f"{p} at {round(s, 4)} for {round(d, 4)} where {q} was played at {round(t, 4)} for {round(e, 4)}")
print(f"{len(take)} notes, first {[(p, round(s, 4), round(d, 4)) for p, s, d in take[:3]]}; {problems[:3] or 'each as played'}")
sys.exit(0 if take and not problems else 1)
PY
}

# 1. G4 struck at beat 1 and held 1.6 s (3.2 beats); the master gives up the timebase at beat 2.5,
# while G4 is held, and C5 is played after. JACK's transport stands for a cycle and goes on two
# cycles back as its master leaves: the take's beats follow its frames, so each note lies where
# the frames put it, within a few blocks, and G4 is one note.
take leaves "at 24000 90 43 64
until 60000
timebase off
at 100800 80 43 00
at 120000 90 48 64
at 129000 80 48 00
until 144000"
echo "timebase on" >&7
out="$(take_is_as_played leaves 0.05)" && ok=0 || ok=1
expect "a key held as the timebase master leaves is one note ($out; landed: $landed)" [ "$ok" = 0 ]

# 2. Thirty notes, one every 12,000 frames held 9,000; the master leaves at 3,000 frames into
# the fifth note, comes back into the twelfth, leaves in the nineteenth and comes back in the
# twenty-sixth, each time while a key is held: thirty notes come back.
twice="$(python3 - <<'PY'
toggles = {4: "timebase off", 11: "timebase on", 18: "timebase off", 25: "timebase on"}
for k in range(30):
    f, p = 24000 + k * 12000, 60 + k % 7
    print(f"at {f} 90 {p:x} 64")
    print(f"at {f + 9000} 80 {p:x} 00")
    if k in toggles:
        print(f"until {f + 3000}")
        print(toggles[k])
print(f"until {24000 + 30 * 12000 + 12000}")
PY
)"
take twice "$twice"
echo "timebase on" >&7
out="$(take_is_as_played twice 0.1)" && ok=0 || ok=1
expect "a master that comes and goes twice while keys are held: every note is kept whole ($out; landed: $landed)" [ "$ok" = 0 ]

# 3. Located to 0 while standing and relocated back while rolling, under a master that reads the
# frame rate from the position JACK hands it (a relocation's has none, so its bars and beats are
# not numbers: for a cycle while rolling, until it rolls while standing): no position that cannot
# be right reaches the panel, which keeps the last it heard while it hears no beats (at most beat
# 16.5, where the take before stopped), and the take is what was played.
echo "careless on" >&7
page 'window.__heard = []' >/dev/null
take relocated "at 12000 90 3c 64
at 21000 80 3c 00
until 96000
relocate 24000
at 36000 90 3e 64
at 45000 80 3e 00
until 72000"
echo "careless off" >&7
heard="$(page 'return window.__heard')"
out="$(python3 - "$heard" <<'PY'
import json, sys
heard = json.loads(sys.argv[1])
wrong = [h for h in heard if not 0 <= h["beats"] <= 16.5 + 1e-6]
print(f"{len(heard)} positions heard, from {min((h['beats'] for h in heard), default=None)} to "
      f"{max((h['beats'] for h in heard), default=None)}; {wrong[:3] or 'each one the transport passed'}")
sys.exit(0 if heard and not wrong else 1)
PY
)" && ok=0 || ok=1
expect "relocated while rolling under a careless master: the panel hears only positions the transport passed ($out)" [ "$ok" = 0 ]
out="$(python3 - "$work/relocated.take" <<'PY'
import json, sys
take = sorted((p, round(s, 2)) for p, s, _ in json.load(open(sys.argv[1])) if p >= 30)
print(f"the take holds {take}")
sys.exit(0 if take == [(60, 0.5), (62, 1.5)] else 1)
PY
)" && ok=0 || ok=1
expect "relocated while rolling under a careless master: the take is what was played ($out; landed: $landed)" [ "$ok" = 0 ]

# 4. Thirty notes a block (one every 17 frames, each held 12, over 92 keys, so that no key comes
# again within the echo filter's 30 ms) for 2.5 s, about 7,000 notes: the take lands when the host
# stops, every note at its beat.
dense="$(awk 'BEGIN { for (k = 0; k < 7000; k++) { f = 24000 + k * 17; p = 30 + k % 92
  printf "at %d 90 %x 64\nat %d 80 %x 00\n", f, p, f + 12, p }
  print "until " (24000 + 7000 * 17 + 12000) }')"
take dense "$dense"
out="$(take_is_as_played dense 0.002 "[]" starts)" && ok=0 || ok=1
[ "$landed" = yes ] || ok=1
expect "a take of 30 notes a block lands when the host stops, every note at its beat ($out; landed: $landed)" [ "$ok" = 0 ]

# 4b. Sixteen notes going down, a half beat apart, each let go at the frame it is struck, as a
# sequencer's or a pad's notes come: each is a note of its own where it was struck.
struck="$(awk 'BEGIN { for (k = 0; k < 16; k++) { f = 24000 + k * 12000; p = 84 - k
  printf "at %d 90 %x 64\nat %d 80 %x 00\n", f, p, f, p }
  print "until " (24000 + 16 * 12000 + 12000) }')"
take struck "$struck"
out="$(take_is_as_played struck 0.002 "[]" starts)" && ok=0 || ok=1
expect "notes let go as they are struck are each a note where it was struck ($out; landed: $landed)" [ "$ok" = 0 ]

# 5. Markers at bars 1, 2 and 3 (beats 0, 4 and 8); once Record is armed, the one at bar 2 is
# removed and one at beat 10 added, as an edit leaves the melody; the take, played over beats 1 to
# 3, replaces the marker at bar 1 and leaves the melody as it was edited.
edit_while_armed() {
  page 'window.__CW_SET_MELODY__([{ pitch: 24, start: 0, duration: 1, velocity: 0.8 }, { pitch: 26, start: 8, duration: 1, velocity: 0.8 },
    { pitch: 27, start: 10, duration: 1, velocity: 0.8 }])' >/dev/null
}
take edited "at 24000 90 3c 64
at 33000 80 3c 00
at 48000 90 3e 64
at 57000 80 3e 00
until 72000" '[{ pitch: 24, start: 0, duration: 1, velocity: 0.8 }, { pitch: 25, start: 4, duration: 1, velocity: 0.8 },
  { pitch: 26, start: 8, duration: 1, velocity: 0.8 }]' edit_while_armed
out="$(take_is_as_played edited 0.01 "[[26, 8], [27, 10]]")" && ok=0 || ok=1
expect "notes removed from the melody and added to it while Record is armed stay so when the take lands ($out; landed: $landed)" [ "$ok" = 0 ]

# 6. The melody plays out with its harmony while the same notes come in at its velocity, as a
# region replaying the melody does: the first C5 behind the output's (its note-on an echo, its
# note-off not: the output's comes later), the second ahead of it (its note-on passes, the output's
# note-off comes before its own), E5 with it. The master hears the output up to a cycle late (its
# cycle may come before the plug-in's), so each is set at least a cycle from the output's, within
# the echo filter's 30 ms. No key is held that was not played, in that take or the next, in which
# only D4 is played.
page 'window.__CW_SET_MELODY__([{ pitch: 72, start: 1, duration: 0.5, velocity: 0.8 }, { pitch: 72, start: 2, duration: 0.5, velocity: 0.8 },
  { pitch: 76, start: 3, duration: 0.5, velocity: 0.8 }, { pitch: 74, start: 4, duration: 0.5, velocity: 0.8 }])' >/dev/null
page "document.querySelector('[data-testid=generate]').click()" >/dev/null
expect "unison: Generate makes a harmony" page_until 120 'return window.__CW_GET_TEST_STATE__().harmonyNotes.length > 0'
expect "unison: the plug-in holds the arrangement the panel shows" live_installed
# What the output plays, heard by the master over one roll.
connect_ports lvx-takes:out lvx-master:in || true
echo "locate 0" >&7
echo "mark start heard" >&7
echo "play" >&7
echo "until 132000" >&7
echo "stop" >&7
master_mark "end heard"
jack_tool jack_disconnect lvx-takes:out lvx-master:in || true
sed -n '/^mark start heard$/,/^mark end heard$/p' "$work/master.out" | awk 'NF == 4 && $1 != "tempo" && $1 != "mark"' >"$work/heard"
unison="$(python3 - "$work/heard" <<'PY'
import sys
events = [(int(f), int(s, 16), int(n, 16), int(v, 16)) for f, s, n, v in (l.split() for l in open(sys.argv[1]))]
def near(frame, pitch, on):
    return min((e for e in events if e[2] == pitch and (e[1] & 0xF0 == 0x90 and e[3] > 0) == on), key=lambda e: abs(e[0] - frame))
on1, off1, on2, off2 = near(24000, 72, True), near(36000, 72, False), near(48000, 72, True), near(60000, 72, False)
on3, off3 = near(72000, 76, True), near(84000, 76, False)
v = on1[3]
for frame, status, pitch, velocity in [(on1[0] + 512, 0x90, 72, v), (off1[0] - 1024, 0x80, 72, 0), (on2[0] - 1024, 0x90, 72, v),
                                       (off2[0] + 512, 0x80, 72, 0), (on3[0], 0x90, 76, on3[3]), (off3[0], 0x80, 76, 0)]:
    print(f"at {frame} {status:x} {pitch:x} {velocity:x}")
print("until 108000")
PY
)"
dropped_before="$(page 'return await window.__lvx.native("cwEchoesDropped")')"
take unison "$unison" '[{ pitch: 72, start: 1, duration: 0.5, velocity: 0.8 }, { pitch: 72, start: 2, duration: 0.5, velocity: 0.8 },
  { pitch: 76, start: 3, duration: 0.5, velocity: 0.8 }, { pitch: 74, start: 4, duration: 0.5, velocity: 0.8 }]'
dropped="$(page 'return await window.__lvx.native("cwEchoesDropped")')"
out="$(python3 - "$work/unison.played" "$work/unison.take" "$((dropped - dropped_before))" <<'PY'
import json, sys
played = [(int(f) / 24000, int(s, 16), int(n, 16)) for f, s, n, _ in (l.split() for l in open(sys.argv[1]))]
take = sorted(json.load(open(sys.argv[2])), key=lambda n: n[1])
melody = [[72, 1, 0.5], [72, 2, 0.5], [76, 3, 0.5], [74, 4, 0.5]]
problems = []
# Each note is one of the melody's where the take played nothing, or one played, ending by where
# it was let go (a key dropped as an echo with its note-off is not in the take).
for p, s, d in take:
    if [p, s, d] in melody:
        continue
    ons = [b for b, st, q in played if q == p and st & 0xF0 == 0x90 and abs(b - s) < 0.002]
    offs = [b for b, st, q in played if q == p and st & 0xF0 == 0x80 and b > s]
    if not ons:
        problems.append(f"{p} at {round(s, 3)} was not played there")
    elif not offs or s + d > min(offs) + 0.002:
        problems.append(f"{p} at {round(s, 3)} is held for {round(d, 3)}, past where it was let go")
print(f"{int(sys.argv[3])} echoes dropped; the take {[(p, round(s, 3), round(d, 3)) for p, s, d in take]}; {problems[:3] or 'no key held that was not played'}")
sys.exit(0 if int(sys.argv[3]) > 0 and not problems else 1)
PY
)" && ok=0 || ok=1
expect "the melody played in with its output: no key held that was not played ($out; landed: $landed)" [ "$ok" = 0 ]
take next "at 12000 90 3e 64
at 21000 80 3e 00
until 48000"
out="$(take_is_as_played next 0.01)" && ok=0 || ok=1
expect "and in the next take only what was played ($out; landed: $landed)" [ "$ok" = 0 ]

expect "no X error in jalv.gtk3" no_x_error "$work/jalv-takes.log"
echo "$failures failed"
[ "$failures" = 0 ]
