#!/usr/bin/env bash
# Record with the host, in Debian's jalv.gtk3 with the editor under Xvfb, as a producer does it:
# Record clicked while the transport stands, C4 and D4 played every half beat (jack_midiseq)
# before and after the transport rolls, first in the host as it comes up (it says nothing of its
# transport until it first moves); again with the host looping four beats, with the host
# relocated back and then forward while rolling, and located far forward over a melody, which
# must stay where nothing was played. The test's timebase master (meter_master)
# records, at the transport's frames, what reaches it while the transport rolls: the notes played
# at their beats. When the host stops, the take, now the panel's melody, must be one line (no two
# notes at one start, none overlapping), every note one played while the host rolled, at its beat
# (or a key held as the host started or jumped, from there), and hold every note played where no
# later lap or relocation played again. Before these, the master plays into the plug-in itself,
# a key held as the transport starts and notes after it, twice: once as a transport with no
# timebase master (no musical position: the take counts its own beats at the project's tempo)
# and once with its position; each take must hold the notes as played, the held key from beat 0.
# So must a take stopped in the panel while a key is held (the key ends where the take stopped),
# and one a master comes into mid-take with other beats (the take goes on from its own count).
# The panel after each take is kept in the build folder.
# Usage: xvfb-run -a -s "-screen 0 1920x1080x24" jalv_record.sh LV2_FOLDER URI METER_MASTER SHOTS
. "$(dirname "$0")/support.sh"
uri="$2"
master="$3"
shots="$4"

start_jack
start_page_driver "$1"

# The timebase master at 120 beats a minute in 4/4 (24,000 frames a beat).
start_meter_master "$master"

start_jalv_gtk lvx-record jalv-record.log
expect "the panel's page starts in jalv.gtk3" page_until 120 "$record_ready_js"
skip_tour || true

# The player: a beat of C4 and D4, each held three eighths of a half beat, over and over in the
# server's frames whatever the transport does, into the plug-in and the master.
start_jack_client lvx-phrase:out /dev/null jack_midiseq lvx-phrase 24000 0 60 9000 12000 62 9000 || true
clients+=("$client_pid")
connect_ports lvx-phrase:out lvx-record:in || true
connect_ports lvx-phrase:out lvx-master:in || true

# One take, named $1: the transport stands at frame $4 (0 when not given; "here": where it stands,
# not located) while Record is clicked
# and 1.5 s of the server's frames go by (140 cycles of 512) with the player playing, then the
# master's commands $3, when given; then the host rolls through the master's commands $2 (one a
# line) and stops. The melody is first $5 (a marker at bar 1 the take replaces, when not given),
# notes below the played ones; the take has come when the melody holds a played note.
marker='[{ pitch: 50, start: 0, duration: 1, velocity: 0.8 }]'
take() {
  local name="$1" commands="$2" standing="${3:-}" from="${4:-0}" melody="${5:-$marker}" missed_before
  missed_before="$(missed_cycles)"
  page "window.__CW_SET_MELODY__($melody)" >/dev/null
  echo "loop 0 0" >&7
  [ "$from" = here ] || echo "locate $from" >&7
  # The plug-in takes the panel's calls in turn: once one made after the click's has completed,
  # capture is armed.
  page 'document.querySelector("[data-testid=transport-record]").click(); await window.__lvx.native("cwLiveHeld");' >/dev/null
  echo "cycles 140" >&7
  [ -z "$standing" ] || printf '%s\n' "$standing" >&7
  echo "mark start $name" >&7
  echo "play" >&7
  printf '%s\n' "$commands" >&7
  echo "loop 0 0" >&7
  echo "stop" >&7
  master_mark "end $name"
  sed -n "/^mark start $name\$/,/^mark end $name\$/p" "$work/master.out" |
    awk 'NF == 4 && $1 != "tempo" && $1 != "mark"' >"$work/$name.played"
  page_until 120 'return window.__CW_GET_TEST_STATE__().melodyNotes.some((n) => n.pitch >= 55)' || true
  page 'return window.__CW_GET_TEST_STATE__().melodyNotes.map((n) => [n.pitch, n.start, n.duration])' >"$work/$name.take"
  import -window root "$shots-$name.png" 2>/dev/null || true
  echo "note: $(($(missed_cycles) - missed_before)) cycles missed during take $name"
}

# Checks take $1 against what the master recorded; $2 lists the beats where the host started
# rolling or jumped to (where a key held then starts its note). Prints the take's first notes.
take_is_right() {
  python3 - "$work/$1.played" "$work/$1.take" "$2" <<'PY'
import json, sys
per_beat, near = 24000, 0.002
played, take, jumps = sys.argv[1], json.load(open(sys.argv[2])), [float(b) for b in sys.argv[3].split()]
events = []
for line in open(played):
    frame, status, note, velocity = line.split()
    s = int(status, 16)
    if s & 0xE0 == 0x80:
        events.append((int(frame) / per_beat, s & 0xF0 == 0x90 and int(velocity, 16) > 0, int(note, 16)))
# The stretches the host rolled through without a jump: a step back, or one forward past the
# player's longest gap between events (half a beat).
stretches, last = [], None
for e in events:
    if last is None or e[0] < last - 1e-9 or e[0] > last + 0.75:
        stretches.append([])
    stretches[-1].append(e)
    last = e[0]
# A stretch that begins with a key let go began with that key held, at the beat it rolled from;
# one that ends with a key held went on while it was held (the player holds a key 0.375 beat).
def span(s):
    first, last = s[0][0], s[-1][0]
    if not s[0][1]:
        first = min(first, max((j for j in jumps if j <= first + near), default=first))
    return first, last + (0.375 if s[-1][1] else 0)
spans = [span(s) for s in stretches]
take = sorted((round(s, 6), p, d) for p, s, d in take if p >= 55)  # below C3: the melody's markers
problems = []
for (s1, p1, d1), (s2, p2, d2) in zip(take, take[1:]):
    if abs(s2 - s1) < 1e-6:
        problems.append(f"two notes at {s1}")
    elif s1 + d1 > s2 + 1e-6:
        problems.append(f"{p1} at {s1} overlaps {p2} at {s2}")
ons = [(b, p) for b, on, p in events if on]
off = 0
for s, p, d in take:
    if not any(abs(b - s) <= near and q == p for b, q in ons) and not any(abs(j - s) <= near for j in jumps):
        problems.append(f"{p} at {s} was not played there while the host rolled")
    else:
        off = max(off, min([abs(b - s) for b, q in ons if q == p] + [abs(j - s) for j in jumps]))
# Every note played where no later stretch played again is in the take (the last, cut by the
# stop, may be too short to keep).
end = max((b for b, _, _ in events), default=0)
for k, stretch in enumerate(stretches):
    for b, on, p in stretch:
        if not on or end - b < 0.1:
            continue
        if any(a - 0.05 <= b <= z + 0.05 for a, z in spans[k + 1:]):
            continue
        if not any(abs(b - s) <= near and q == p for s, q, _ in take):
            problems.append(f"{p} played at {round(b, 3)} is not in the take")
print(f"{len(take)} notes from {len(ons)} played in {len(stretches)} stretches, first "
      f"{[(s, p, round(d, 3)) for s, p, d in take[:5]]}, starts off by {round(off, 4)} beat at most; "
      f"{problems[:4] or 'one line, each at its beat'}")
sys.exit(0 if take and not problems else 1)
PY
}

# The host as it comes up, its transport never moved: jalv tells the plug-in nothing of it until
# it first changes, so the plug-in has no report while it stands. Stood for 1.5 s, then rolled 3 s
# with the master's beats: the take is what was played while it rolled, nothing played standing
# among it.
take fresh "until 144000" "" here
out="$(take_is_right fresh 0)" && ok=0 || ok=1
expect "the host as it comes up, stood for 1.5 s and rolled 3 s: the take is what was played while it rolled ($out)" [ "$ok" = 0 ]
# The playhead back at bar 1, where the takes below start without a musical position.
page 'document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "[", bubbles: true }))' >/dev/null

# The test's own playing, from the master's output (each message at the first frame of the cycle
# after its command), from the transport's frame $1 on: after C5, pressed while the transport
# stands (the take's third argument) and held past its start for 36,000 frames, twelve notes of
# 9,000 frames every 12,000 from frame 48,000 on. The transport stops 204,000 frames on.
master_plays() {
  local from="$1"
  echo "until $((from + 36000))"
  echo "send 80 48 00"
  for k in $(seq 0 11); do
    printf 'until %d\nsend 90 %x 64\nuntil %d\nsend 80 %x 00\n' $((from + 48000 + k * 12000)) $((60 + k % 5 * 2)) \
      $((from + 57000 + k * 12000)) $((60 + k % 5 * 2))
  done
  echo "until $((from + 204000))"
}
played_by_master="$(master_plays 0)"

# Checks take $1 against what the master played: the held key from where the take starts to where
# it was let go, then every note at the frame it was sent, in beats of $2 frames (24,000 when not
# given: 120 a minute) from beat $4 at frame $3 (0 and 0), within $5 of a beat (0.002); the
# melody's markers (below C3) left are those of $6, [pitch, start] each (none). With $7 "starts",
# only the starts are compared: notes played shorter than the shortest the take keeps are
# lengthened. Prints the take's first notes.
take_is_as_played() {
  python3 - "$work/$1.played" "$work/$1.take" "${2:-24000}" "${3:-0}" "${4:-0}" "${5:-0.002}" "${6:-[]}" "${7:-}" <<'PY'
import json, sys
melody = json.load(open(sys.argv[2]))
take = sorted((n for n in melody if n[0] >= 55), key=lambda n: n[1])
markers = sorted([p, s] for p, s, _ in melody if p < 55)
per_beat, frame0, beat0, near = float(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5]), float(sys.argv[6])
played = sys.argv[1]
want, open_at = [], {0x48: beat0}
for line in open(played):
    frame, status, note, velocity = line.split()
    s, p, b = int(status, 16), int(note, 16), beat0 + (int(frame) - frame0) / per_beat
    if s & 0xF0 == 0x90 and int(velocity, 16) > 0:
        open_at[p] = b
    elif p in open_at:
        start = open_at.pop(p)
        want.append([p, start, b - start])
want.sort(key=lambda n: n[1])
problems = []
if markers != sorted(json.loads(sys.argv[7])):
    problems.append(f"the markers left are {markers}")
if len(take) != len(want):
    problems.append(f"{len(take)} notes where {len(want)} were played")
for (p, s, d), (q, t, e) in zip(take, want):
    if p != q or abs(s - t) > near or (sys.argv[8] != "starts" and abs(d - e) > near):
        problems.append(f"{p} at {round(s, 4)} for {round(d, 4)} where {q} was played at {round(t, 4)} for {round(e, 4)}")
off = max((abs(s - t) for (_, s, _), (_, t, _) in zip(take, want)), default=0)
print(f"{len(take)} notes, first {[(p, round(s, 4), round(d, 4)) for p, s, d in take[:4]]}, starts off by {round(off, 4)} beat at most; "
      f"{problems[:3] or 'each as played'}")
sys.exit(0 if take and not problems else 1)
PY
}

# The player's notes reach the plug-in and the master no more; the master's own reach the plug-in.
jack_tool jack_disconnect lvx-phrase:out lvx-record:in || true
jack_tool jack_disconnect lvx-phrase:out lvx-master:in || true
connect_ports lvx-master:out lvx-record:in || true

# No timebase master (the transport rolled and stopped as jack_transport does it): the take
# counts its beats from the playhead, beat 0, at the project's tempo (120 a minute).
tempo="$(page 'return window.__CW_GET_TEST_STATE__().tempo ?? 120')"
echo "timebase off" >&7
take own "$played_by_master" "send 90 48 64"
echo "timebase on" >&7
out="$(take_is_as_played own)" && ok=0 || ok=1
expect "with no musical position from the host (project tempo $tempo): the take holds what was played while it rolled, the key held as it started from beat 0 ($out)" [ "$ok" = 0 ]

# The same played with the master's position: the key held as the host starts rolling sounds
# from its first beat.
take held "$played_by_master" "send 90 48 64"
out="$(take_is_as_played held)" && ok=0 || ok=1
expect "a key held as the host starts rolling is taken from beat 0 ($out)" [ "$ok" = 0 ]

# A timebase master that leaves mid-take (at beat 5): the take's beats go on from its last at its
# pace, every note within a quarter of a beat of where the transport's frame puts it (JACK's
# transport stands for a moment as its master leaves and goes on a few hundred frames back).
take leaves "$(master_plays 0 | sed '/^until 120000$/a timebase off')" "send 90 48 64"
echo "timebase on" >&7
out="$(take_is_as_played leaves 24000 0 0 0.25)" && ok=0 || ok=1
expect "the timebase master left mid-take: every note is kept where the transport's frames put it ($out)" [ "$ok" = 0 ]

# No master as the take starts, the playhead moved back to bar 1 in the panel ("[", where the
# host's last take left it); one comes at beat 2.5 and goes at beat 7: nothing played while it ran
# is lost, and nothing after it lands early.
page 'document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "[", bubbles: true }))' >/dev/null
echo "timebase off" >&7
take visit "$(master_plays 0 | sed -e '/^until 60000$/a timebase on' -e '/^until 168000$/a timebase off')" "send 90 48 64"
echo "timebase on" >&7
out="$(take_is_as_played visit 24000 0 0 0.25)" && ok=0 || ok=1
expect "a timebase master came and went mid-take: every note is kept where the transport's frames put it ($out)" [ "$ok" = 0 ]

# Record clicked again in the panel while the host rolls and G4 is held; G4 let go a second later.
# The master sends a controller message just before the click and one once the panel's calls after
# it are done: G4 must end between them (or within a block after), the notes before as played.
page "window.__CW_SET_MELODY__($marker)" >/dev/null
echo "locate 0" >&7
page 'document.querySelector("[data-testid=transport-record]").click(); await window.__lvx.native("cwLiveHeld");' >/dev/null
echo "mark start held-stop" >&7
echo "play" >&7
printf 'at %d 90 %x 64\nat %d 80 %x 00\n' 24000 60 30000 60 36000 62 42000 62 48000 64 54000 64 >&7
printf 'at %d 90 %x 64\n' 72000 67 >&7
echo "until 96000" >&7
echo "send b0 14 00" >&7
master_mark "stop clicked held-stop"
page 'document.querySelector("[data-testid=transport-record]").click(); await window.__lvx.native("cwLiveHeld");' >/dev/null
echo "send b0 15 00" >&7
echo "until 144000" >&7
echo "send 80 43 00" >&7
echo "until 168000" >&7
echo "stop" >&7
master_mark "end held-stop"
sed -n '/^mark start held-stop$/,/^mark end held-stop$/p' "$work/master.out" |
  awk 'NF == 4 && $1 != "tempo" && $1 != "mark"' >"$work/held-stop.played"
page_until 120 'return window.__CW_GET_TEST_STATE__().melodyNotes.some((n) => n.pitch >= 55)' || true
page 'return window.__CW_GET_TEST_STATE__().melodyNotes.map((n) => [n.pitch, n.start, n.duration])' >"$work/held-stop.take"
import -window root "$shots-held-stop.png" 2>/dev/null || true
out="$(python3 - "$work/held-stop.played" "$work/held-stop.take" <<'PY'
import json, sys
per_beat, block = 24000, 512 / 24000
events = [line.split() for line in open(sys.argv[1])]
frame = lambda status, note: next(int(f) for f, s, n, _ in events if s == status and n == note)
before, after = frame("b0", "14") / per_beat, frame("b0", "15") / per_beat
want = [[0x3C, 1, 0.25], [0x3E, 1.5, 0.25], [0x40, 2, 0.25]]
take = sorted((n for n in json.load(open(sys.argv[2])) if n[0] >= 55), key=lambda n: n[1])
problems = []
if [p for p, _, _ in take] != [0x3C, 0x3E, 0x40, 0x43]:
    problems.append(f"the take holds {[p for p, _, _ in take]}")
for (p, s, d), (q, t, e) in zip(take, want):
    if abs(s - t) > 0.002 or abs(d - e) > 0.002:
        problems.append(f"{p} at {round(s, 4)} for {round(d, 4)} where it was played at {t} for {e}")
if len(take) == 4:
    p, s, d = take[3]
    if abs(s - 3) > 0.002 or not before - block <= s + d <= after + block:
        problems.append(f"G4 at {round(s, 4)} ends at {round(s + d, 4)}, not between {round(before, 4)} and {round(after, 4)}")
off = max((abs(s - t) for (_, s, _), (_, t, _) in zip(take, want + [[0x43, 3, 0]])), default=0)
print(f"{len(take)} notes, starts off by {round(off, 4)} beat at most, G4 ending at "
      f"{round(take[-1][1] + take[-1][2], 4) if take else None} with Stop clicked between {round(before, 4)} and "
      f"{round(after, 4)}; {problems[:3] or 'each as played'}")
sys.exit(0 if not problems else 1)
PY
)" && ok=0 || ok=1
expect "a key still held as Record is clicked again in the panel ends where the take stopped ($out)" [ "$ok" = 0 ]

# No master, the panel's playhead at bar 3 and the transport at frame 0; a key held as it starts
# and let go 1.5 beats on, then a reel of 40 notes (one every sixteenth, each three quarters of it
# long) from beat 2 on. At 2.5 s a master takes over, its beat 5 where the take's own count stands
# at 13: the take goes on from its count, so every note lies where the frames put it counted from
# beat 8 (within a little more than a block), in the order played, and the held key sounds from
# beat 8.
page 'document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "[", bubbles: true }));
  for (let bar = 0; bar < 2; bar++) document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "]", bubbles: true }));
  await window.__lvx.pastTimers();
  return document.querySelector("[data-testid=transport-position]").textContent' >"$work/reel.readout"
reel="$(python3 - <<'PY'
tune = [62, 64, 66, 67, 69, 71, 69, 67]
events = []
for k in range(40):
    f, p = 48000 + k * 6000, tune[k % 8] + (12 if k % 16 >= 8 else 0)
    events += [(f, 0x90, p, 0x64), (f + 4500, 0x80, p, 0)]
for f, s, p, v in sorted(events):
    print(f"at {f} {s:x} {p:x} {v:x}")
print("until 36000")
print("send 80 48 00")
print("until 120000")
print("timebase on")
print("until 312000")
PY
)"
echo "timebase off" >&7
take reel "$reel" "send 90 48 64"
echo "timebase on" >&7
out="$(take_is_as_played reel 24000 0 8 0.03 "[[50, 0]]")" && ok=0 || ok=1
expect "with no master, from the playhead at $(cat "$work/reel.readout"), a master came at 2.5 s with its beat 5: every note follows the one before as played ($out)" [ "$ok" = 0 ]

# Quick figures while the host rolls (48 frames a millisecond): a flam, two 35 ms strokes of one key
# 45 ms apart; a 30 ms grace note into a held one; a trill of eight 55 ms notes 60 ms apart.
figures="$(python3 - <<'PY'
notes = [(24000, 62, 1680), (26160, 62, 1680), (48000, 64, 1440), (49440, 65, 19200)]
notes += [(72000 + i * 2880, 67 if i % 2 else 69, 2640) for i in range(8)]
events = sorted([(f, 0x90, p, 0x64) for f, p, _ in notes] + [(f + d, 0x80, p, 0) for f, p, d in notes], key=lambda e: (e[0], e[1]))
for f, s, p, v in events:
    print(f"at {f} {s:x} {p:x} {v:x}")
print("until 120000")
PY
)"
take figures "$figures"
out="$(take_is_as_played figures)" && ok=0 || ok=1
expect "a flam, a grace note and a trill played while the host rolled are kept note for note ($out)" [ "$ok" = 0 ]

# A take of 5,000 notes, one every 256 frames (187 a second), each held 192.
long="$(awk 'BEGIN { for (k = 0; k < 5000; k++) { f = 24000 + k * 256; p = 60 + k % 12
  printf "at %d 90 %x 64\nat %d 80 %x 00\n", f, p, f + 192, p }
  print "until " (24000 + 5000 * 256 + 24000) }')"
take long "$long"
out="$(take_is_as_played long 24000 0 0 0.002 "[]" starts)" && ok=0 || ok=1
expect "a take of 5,000 notes comes back whole, each at its beat ($out)" [ "$ok" = 0 ]

jack_tool jack_disconnect lvx-master:out lvx-record:in || true
connect_ports lvx-phrase:out lvx-record:in || true
connect_ports lvx-phrase:out lvx-master:in || true

take standing "until 72000"
out="$(take_is_right standing 0)" && ok=0 || ok=1
expect "stood for 1.5 s, then rolled 3 beats: the take is what was played while it rolled ($out)" [ "$ok" = 0 ]

# Four beats looped (the master moves to 0 at the first cycle that reaches frame 96000), two and a
# half laps.
take loop "loop 0 96000
wrapped 2
until 48000"
out="$(take_is_right loop 0)" && ok=0 || ok=1
expect "looped four beats twice and a half: the last lap holds what it played ($out)" [ "$ok" = 0 ]

# Rolled to beat 3, back to beat 1, on to beat 4, forward to beat 8, on to beat 10.
take relocated "until 72000
relocate 24000
until 96000
relocate 192000
until 240000"
out="$(take_is_right relocated "0 1 8")" && ok=0 || ok=1
expect "relocated back and forward while rolling: the later playing holds the beats played again ($out)" [ "$ok" = 0 ]

# Rolled to beat 6, then located forward to beat 60 and on to beat 64, over a melody with markers
# at beats 20, 40 and 70: the take replaces the melody only where it was played, so the markers
# at 20, 40 and 70 stay and the one at bar 1 gives way.
take located "until 144000
relocate 1440000
until 1536000" "" 0 \
  '[{ pitch: 50, start: 0, duration: 1, velocity: 0.8 }, { pitch: 52, start: 20, duration: 1, velocity: 0.8 },
    { pitch: 53, start: 40, duration: 1, velocity: 0.8 }, { pitch: 54, start: 70, duration: 1, velocity: 0.8 }]'
out="$(take_is_right located "0 60")" && ok=0 || ok=1
markers="$(python3 -c 'import json, sys; print(sorted([p, s] for p, s, _ in json.load(open(sys.argv[1])) if p < 55))' "$work/located.take")"
[ "$markers" = "[[52, 20], [53, 40], [54, 70]]" ] || ok=1
expect "located forward from beat 6 to 60 while rolling: the take is what was played ($out), the melody stays where nothing was (markers left: $markers)" [ "$ok" = 0 ]

# No timebase master, the project at 60 a minute in 3/4 (48,000 frames a beat) and the playhead at
# bar 4 (beat 9), set in the panel as a producer sets them, and the transport located at 10 s:
# the take counts from the playhead, and bar 1 and what lies past the take stay as they were.
jack_tool jack_disconnect lvx-phrase:out lvx-record:in || true
jack_tool jack_disconnect lvx-phrase:out lvx-master:in || true
connect_ports lvx-master:out lvx-record:in || true
# The transport first goes where the take will start, as a producer sets it before the panel: the
# playhead follows the host's last positions until then.
echo "timebase off" >&7
echo "locate 480000" >&7
page 'const field = async (find) => { for (let i = 0; i < 100; i++) { const el = find(); if (el) return el; await new Promise((r) => setTimeout(r, 50)); } throw new Error("not shown"); };
  const tempo = document.querySelector("[data-testid=transport-tempo]");
  tempo.focus();
  tempo.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
  const input = await field(() => document.querySelector("input[aria-label=\"Tempo in BPM\"]"));
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, "60");
  input.dispatchEvent(new Event("input", { bubbles: true }));
  input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
  document.querySelector(".ts-meter button").click();
  (await field(() => [...document.querySelectorAll("[role=option]")].find((o) => o.textContent === "3/4"))).click();
  document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "[", bubbles: true }));
  for (let bar = 0; bar < 3; bar++) document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "]", bubbles: true }));
  await window.__lvx.pastTimers();
  return document.querySelector("[data-testid=transport-position]").textContent' >"$work/playhead.readout"
take playhead "$(master_plays 480000)" "send 90 48 64" 480000 \
  '[{ pitch: 50, start: 0, duration: 1, velocity: 0.8 }, { pitch: 52, start: 40, duration: 1, velocity: 0.8 }]'
echo "timebase on" >&7
out="$(take_is_as_played playhead 48000 480000 9 0.002 "[[50, 0], [52, 40]]")" && ok=0 || ok=1
expect "with no musical position, at 60 in 3/4 with the playhead at $(cat "$work/playhead.readout") and the transport at 10 s: the take starts at the playhead and bar 1 stays ($out)" [ "$ok" = 0 ]

expect "no X error in jalv.gtk3" no_x_error "$work/jalv-record.log"
echo "$failures failed"
[ "$failures" = 0 ]
