#!/usr/bin/env bash
# A take outlives the panel, in Debian's jalv.gtk3 with the editor under Xvfb, played by the test's
# timebase master. Record is clicked, then the panel goes away (its page leaves for a page of the
# test's own that holds nothing of the panel, as a closed panel leaves the plug-in to itself;
# jalv.gtk3 cannot close its editor and keep the plug-in) and the host rolls while keys are played:
# 1. the panel comes back once the host has stopped: the take lands over the melody as it stood
#    and Record reads Record;
# 2. the panel comes back while the host rolls: Record reads Stop recording, and at the host's stop
#    the take lands with what was played while it was away and after;
# 3. jalv saves its state while a take is pending, and again once it has landed: the first opened
#    again shows the melody as it was saved, with Record off and no take landing; the second holds
#    the take once.
# The panel after each take is kept in the build folder.
# Usage: xvfb-run -a -s "-screen 0 1920x1080x24" jalv_panel_away.sh LV2_FOLDER URI METER_MASTER SHOTS
. "$(dirname "$0")/support.sh"
uri="$2"
master="$3"
shots="$4"

start_jack
start_page_driver "$1"
# The page the panel leaves for: the test's driver and nothing else.
printf '<!doctype html>\n<html><head><script src="./page-driver.js"></script></head><body>away</body></html>\n' \
  >"$work/lv2/Lumivox.lv2/Resources/ui/away.html"
# The timebase master at 120 beats a minute in 4/4: 24,000 frames a beat.
start_meter_master "$master"

record_button() { page 'return document.querySelector("[data-testid=transport-record]").getAttribute("aria-label")'; }
record_reads() { [ "$(record_button)" = "\"$1\"" ]; }

open_host() {  # open_host NAME [STATE]: starts jalv.gtk3, waits for the panel, connects the master
  local name="$1" state="${2:-}"
  start_jalv_gtk "lvx-$name" "jalv-$name.log" ${state:+-l "$state"}
  expect "$name: the panel's page starts in jalv.gtk3" page_until 120 "$record_ready_js"
  skip_tour || true
  wait_for 300 port_exists "lvx-$name:in" || true
  connect_ports lvx-master:out "lvx-$name:in" || true
}

close_host() {
  kill -TERM "$jalv_pid" 2>/dev/null || true
  wait "$jalv_pid" 2>/dev/null || true
}

# The panel's page leaves, and comes back as a panel that opens does.
away() {
  page 'setTimeout(() => location.replace("./away.html"), 50)' >/dev/null
  page_until 60 'return location.pathname.endsWith("/away.html")'
}
back() {
  page 'setTimeout(() => location.replace("./"), 50)' >/dev/null
  page_until 120 "$record_ready_js"
}

# A marker at bar 1, which a take played from there replaces, and one at beat 400, which it leaves.
markers='[{ pitch: 24, start: 0, duration: 1, velocity: 0.8 }, { pitch: 26, start: 400, duration: 1, velocity: 0.8 }]'
# Sets the melody, lets the panel hand it over, stands the transport at frame 0 and clicks
# Record; once a call made after the click's has completed, capture is armed. Then the page goes.
arm_and_go() {
  page "window.__CW_SET_MELODY__($markers)" >/dev/null
  panel_settled
  echo "locate 0" >&7
  page 'document.querySelector("[data-testid=transport-record]").click(); await window.__lvx.native("cwLiveHeld");' >/dev/null
  away
}
# Keys the master plays at frames of the rolling transport while the page is away.
played_away="at 24000 90 3c 64
at 33000 80 3c 00
at 48000 90 3e 64
at 57000 80 3e 00"
# Take $1: armed, the page away, the host rolls from 0 while the keys are played, and stops.
roll_away() {
  arm_and_go
  echo "mark start $1" >&7
  echo "play" >&7
  printf '%s\n' "$played_away" "until 72000" "stop" >&7
  master_mark "end $1"
}

# What the master played between its marks "start $1" and "end $1" into $work/$1.played; the
# melody the panel shows into $work/$1.take.
keep_take() {
  sed -n "/^mark start $1\$/,/^mark end $1\$/p" "$work/master.out" |
    awk 'NF == 4 && $1 != "tempo" && $1 != "mark"' >"$work/$1.played"
  page 'return window.__CW_GET_TEST_STATE__().melodyNotes.map((n) => [n.pitch, n.start, n.duration])' >"$work/$1.take"
  import -window root "$shots-$1.png" 2>/dev/null || true
}
landed() {
  page_until 60 'return document.querySelector("[data-testid=transport-record]").getAttribute("aria-label") === "Record" &&
    window.__CW_GET_TEST_STATE__().melodyNotes.some((n) => n.pitch >= 30)'
}

# The take $1 in the melody is what the master played (frames at 24,000 a beat), each note's start
# and length within 0.05 beats, with the marker at beat 400 and nothing else left beside it.
take_is_as_played() {
  python3 - "$work/$1.played" "$work/$1.take" <<'PY'
import json, sys
melody = json.load(open(sys.argv[2]))
take = sorted((n for n in melody if n[0] >= 30), key=lambda n: n[1])
markers = sorted([p, s] for p, s, _ in melody if p < 30)
want, open_at = [], {}
for line in open(sys.argv[1]):
    frame, status, note, _ = line.split()
    s, p, b = int(status, 16), int(note, 16), int(frame) / 24000
    if s & 0xF0 == 0x90:
        open_at[p] = b
    elif s & 0xF0 == 0x80 and p in open_at:
        start = open_at.pop(p)
        want.append([p, start, b - start])
want.sort(key=lambda n: n[1])
problems = []
if markers != [[26, 400]]:
    problems.append(f"the markers left are {markers}")
if len(take) != len(want):
    problems.append(f"{len(take)} notes where {len(want)} were played")
for (p, s, d), (q, t, e) in zip(take, want):
    if p != q or abs(s - t) > 0.05 or abs(d - e) > 0.05:
        problems.append(f"{p} at {round(s, 3)} for {round(d, 3)} where {q} was played at {round(t, 3)} for {round(e, 3)}")
print(f"{[(p, round(s, 3), round(d, 3)) for p, s, d in take]}; {problems[:3] or 'each as played'}")
sys.exit(0 if want and not problems else 1)
PY
}

open_host one

# 1. Away while the host rolls and stops; back after.
roll_away after
expect "after: the panel comes back" back
expect "after: the take lands, and Record reads Record" landed
keep_take after
out="$(take_is_as_played after)" && ok=0 || ok=1
expect "after: the take played while the panel was away is in the melody as it stood ($out)" [ "$ok" = 0 ]

# 2. Away while the host rolls; back while it still rolls, then a key more and the host's stop.
arm_and_go
echo "mark start rolling" >&7
echo "play" >&7
printf '%s\n' "$played_away" "until 60000" >&7
master_mark "half rolling"
expect "rolling: the panel comes back" back
expect "rolling: Record reads Stop recording as the panel is back, the host rolling" page_until 20 \
  'return document.querySelector("[data-testid=transport-record]").getAttribute("aria-label") === "Stop recording"'
printf '%s\n' "send 90 40 64" "cycles 20" "send 80 40 00" "cycles 20" "stop" >&7
master_mark "end rolling"
expect "rolling: the take lands at the host's stop, and Record reads Record" landed
keep_take rolling
out="$(take_is_as_played rolling)" && ok=0 || ok=1
expect "rolling: the take holds what was played while the panel was away and after ($out)" [ "$ok" = 0 ]

# 3. A state saved while a take is pending, and one saved once it has landed.
roll_away saved
expect "saved: jalv saves its state with the take pending" save_jalv_gtk_state pending
expect "saved: the panel comes back" back
expect "saved: the take lands once the panel is back" landed
keep_take saved
landed_melody="$(cat "$work/saved.take")"
panel_settled
expect "saved: jalv saves its state with the take landed" save_jalv_gtk_state landed
close_host

# Settled, the panel has asked the plug-in what it holds, and the timers it set since (the wait
# for the host's stop that a take held would end with) have fired.
open_host pending "$work/pending"
panel_settled
shown="$(page 'return window.__CW_GET_TEST_STATE__().melodyNotes.map((n) => [n.pitch, n.start])')"
expect "pending: the state opened again shows the melody as saved, no take landing ($shown)" \
  [ "$shown" = "[[24, 0], [26, 400]]" ]
expect "pending: Record reads Record" record_reads Record
import -window root "$shots-pending.png" 2>/dev/null || true
close_host

open_host landed "$work/landed"
panel_settled
shown="$(page 'return window.__CW_GET_TEST_STATE__().melodyNotes.map((n) => [n.pitch, n.start, n.duration])')"
expect "landed: the state opened again holds the take once ($shown)" [ "$shown" = "$landed_melody" ]
expect "landed: Record reads Record" record_reads Record
close_host

expect "no X error in jalv.gtk3" no_x_error "$work/jalv-one.log"
echo "$failures failed"
[ "$failures" = 0 ]
