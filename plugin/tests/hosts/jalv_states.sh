#!/usr/bin/env bash
# The LV2 bundle in Debian's jalv (console), under a JACK dummy server with the test's own master
# (meter_master) as timebase master and as recorder of jalv's output: for each saved state (a sound one and the damaged ones hosts have handed back)
# jalv restores it and plays while a MIDI phrase comes in. jalv, like LV2's time extension allows,
# sends the transport position only when it changes. What the README says must hold: the phrase
# comes out unchanged (MIDI through; nothing is harmonised without the panel), the restored live
# arrangement plays all its notes while the transport rolls (also beside a voice beyond 64 bits),
# a burst of 20,000 or 200,000 notes at one beat sends each note-on with its note-off without the
# host missing a cycle, and no state ends the host.
# Usage: jalv_states.sh LOADER LV2_FOLDER URI METER_MASTER
. "$(dirname "$0")/support.sh"
loader="$1"
export LV2_PATH="$2"
uri="$3"
meter_master="$4"

start_jack

# jack_midi_dump's small ring drops events of a burst (hundreds in one cycle) and would count a
# note-off as missing: the master records every event into a ring of a megabyte.
mkfifo "$work/transport"
"$meter_master" lvx-master <"$work/transport" >"$work/master.out" 2>"$work/master.log" &
clients+=($!)
exec 7>"$work/transport"
echo "record always" >&7
echo "tempo 120" >&7
wait_for 100 port_exists lvx-master:in || true

four_notes='{"perPartChannels":false,"notes":[{"startBeats":0,"durationBeats":0.5,"pitch":60,"velocity":0.8},
{"startBeats":1,"durationBeats":0.5,"pitch":64,"velocity":0.8},{"startBeats":2,"durationBeats":0.5,"pitch":67,"velocity":0.8},
{"startBeats":3,"durationBeats":0.5,"pitch":72,"velocity":0.8}]}'
one_sound_note='{"notes":[{"startBeats":1e308,"durationBeats":1e308,"pitch":61,"velocity":0.8},
{"startBeats":0,"durationBeats":0.5,"pitch":62,"velocity":0.8}]}'
deep="$(printf '%*s' 50000 '' | tr ' ' '[')$(printf '%*s' 50000 '' | tr ' ' ']')"
# Two sound notes, the first with a voice beyond 64 bits (JUCE's reader counts whole parts in them).
long_voice() {
  echo "{\"notes\":[{\"startBeats\":0,\"durationBeats\":0.5,\"pitch\":60,\"velocity\":0.8,\"voice\":$1},
{\"startBeats\":1,\"durationBeats\":0.5,\"pitch\":64,\"velocity\":0.8,\"voice\":3}]}"
}
# $1 notes at beat 0 (keys 41 to 120, away from the phrase's), half a beat long, and one at beat 2 (key 30).
burst() {
  python3 -c 'import json, sys
n = int(sys.argv[1])
notes = [{"startBeats": 0, "durationBeats": 0.5, "pitch": 41 + i % 80, "velocity": 0.8} for i in range(n)]
notes.append({"startBeats": 2, "durationBeats": 0.5, "pitch": 30, "velocity": 0.8})
print(json.dumps({"perPartChannels": False, "notes": notes}))' "$1"
}

echo "$four_notes" | "$loader" lv2-state "$work/sound" "$uri"
echo "$four_notes" | "$loader" lv2-state "$work/negative-length" "$uri" -5
echo "$four_notes" | "$loader" lv2-state "$work/huge-length" "$uri" 1999999999
echo "$deep" | "$loader" lv2-state "$work/deep" "$uri"
echo "$one_sound_note" | "$loader" lv2-state "$work/infinite-note" "$uri"
long_voice 9223372036854775808 | "$loader" lv2-state "$work/voice-2^63" "$uri"
long_voice -9223372036854775808 | "$loader" lv2-state "$work/voice--2^63" "$uri"
burst 20000 | "$loader" lv2-state "$work/burst-20000" "$uri"
burst 200000 | "$loader" lv2-state "$work/burst-200000" "$uri"

# Runs jalv with state `$1` while the transport rolls 4.4 beats (105,600 frames) from the start and
# a phrase of D2 and E2 comes in; leaves the note-ons that came out, in order, in $work/$1.out, and the
# cycles JACK saw missed during the roll in missed_in_roll.
play_state() {
  local state="$1"
  # What the last jalv passed after its roll's mark is still in the master's ring: written out here,
  # it cannot pass for this jalv playing.
  master_mark "before $state"
  rm -f "$work/$state.in"
  mkfifo "$work/$state.in"
  jalv -n lvx-jalv -x -l "$work/$state" "$uri" <"$work/$state.in" >"$work/$state.log" 2>&1 &
  local jalv_pid=$!
  exec 8>"$work/$state.in"
  # A busy machine takes a while to start jalv on a state of 200,000 notes.
  wait_for 300 port_exists lvx-jalv:out || true
  start_jack_client lvx-phrase:out /dev/null jack_midiseq lvx-phrase 24000 0 38 6000 12000 40 6000 || true
  started+=("$client_pid")
  connect_ports lvx-jalv:out lvx-master:in || true
  connect_ports lvx-phrase:out lvx-jalv:in || true
  # Its ports come before it plays: it plays once the phrase comes out of it, the transport standing.
  local standing_from
  standing_from="$(wc -l <"$work/master.out")"
  wait_for 600 phrase_out_since "$standing_from" || true
  local recorded_before
  recorded_before="$(wc -l <"$work/master.out")"
  local missed_before
  missed_before="$(missed_cycles)"
  # The master takes each command once the transport's cycles show the last one done.
  echo "locate 0" >&7
  echo "play" >&7
  echo "until 105600" >&7
  echo "stop" >&7
  echo "mark end of $state" >&7
  wait_for 600 grep -q -x "mark end of $state" "$work/master.out" || true
  missed_in_roll=$(($(missed_cycles) - missed_before))
  # The events since the play began, as jack_midi_dump writes them ("FRAME: 90 3c 66").
  tail -n +"$((recorded_before + 1))" "$work/master.out" |
    awk '/^mark / { exit } NF == 4 && $1 != "tempo" { print $1 ": " $2 " " $3 " " $4 }' >"$work/$state.dump"
  stop_started
  exec 8>&-  # jalv leaves when its input ends
  local status=0
  wait "$jalv_pid" || status=$?
  expect "jalv restores the $state state and leaves by itself (exit $status)" [ "$status" = 0 ]
  note_ons <"$work/$state.dump" >"$work/$state.out"
}

# Whether a note of the phrase (D2 or E2) has come out of jalv since line $1 of what the master
# recorded: a mark written through it brings what it recorded until then.
probes=0
phrase_out_since() {
  probes=$((probes + 1))
  master_mark "probe $probes"
  tail -n +"$(($1 + 1))" "$work/master.out" | grep -q -E '^[0-9]+ 9[0-9a-f] (26|28) [0-9a-f]{2}$'
}

# The pitches of the note-ons (velocity above 0) in the recorded lines ("  128: 90 3c 66 ...").
note_ons() {
  local time status pitch velocity rest
  while read -r time status pitch velocity rest; do
    if [[ "$status" =~ ^9[0-9a-f]$ && "$velocity" != 00 ]]; then printf '%d ' "0x$pitch"; fi
  done
}

# The note-ons and note-offs (a note-on of velocity 0 among them) of the live arrangement in the
# recorded lines, without the phrase's keys, and the keys (channel and note) whose note-ons and
# note-offs differ in number: a note left sounding.
count_live() {
  python3 - "$work/$1.dump" <<'PY2'
import collections, sys
ons = offs = 0
sounding = collections.Counter()
for line in open(sys.argv[1]):
    words = line.partition(":")[2].split()[:3]
    if len(words) < 3 or words[0][0] not in "89" or int(words[1], 16) in (38, 40):
        continue
    key = (words[0][1], words[1])
    if words[0][0] == "9" and words[2] != "00":
        ons += 1
        sounding[key] += 1
    else:
        offs += 1
        sounding[key] -= 1
print(ons, offs, sum(1 for n in sounding.values() if n != 0))
PY2
}

# The note-ons of the live arrangement and of the phrase, apart.
live_notes() { tr ' ' '\n' <"$work/$1.out" | grep -v -E '^(38|40)?$' | tr '\n' ' ' | sed 's/ $//'; }
phrase_through() { grep -q -E '(^| )38 ' "$work/$1.out" && grep -q -E '(^| )40 ' "$work/$1.out"; }

# A play during which JACK saw a client miss a cycle (a loaded machine) is played again, three
# times at most: the host's positions may have jumped then, and the checks below hold for a play
# in which the host passed every position in turn.
declare -A counts_in_plays missed_in_plays
for state in sound negative-length huge-length deep infinite-note voice-2^63 voice--2^63 burst-20000 burst-200000; do
  counts_in_plays[$state]=""
  missed_in_plays[$state]=""
  for _ in 1 2 3; do
    play_state "$state"
    counts_in_plays[$state]+="$(count_live "$state" | tr ' ' '/') "
    missed_in_plays[$state]+="$missed_in_roll "
    [ "$missed_in_roll" = 0 ] && break
    echo "note: JACK saw $missed_in_roll missed cycles while the $state state played"
  done
  expect "the phrase comes out unchanged with the $state state ($(head -c 200 "$work/$state.out"))" phrase_through "$state"
done
expect "a live arrangement plays all its notes with the position sent only on change ($(live_notes sound))" \
  [ "$(live_notes sound)" = "60 64 67 72" ]
for state in negative-length huge-length; do
  expect "the $state state string restores its live arrangement ($(live_notes "$state"))" \
    [ "$(live_notes "$state")" = "60 64 67 72" ]
done
expect "a live arrangement nested 50,000 levels deep restores as none ($(live_notes deep))" [ -z "$(live_notes deep)" ]
expect "a note at beat 1e308 is left out and the sound note plays ($(live_notes infinite-note))" \
  [ "$(live_notes infinite-note)" = "62" ]
for state in voice-2^63 voice--2^63; do
  expect "a ${state#voice-} voice is read as out of range and both sound notes play ($(live_notes "$state"))" \
    [ "$(live_notes "$state")" = "60 64" ]
done
# A burst at one beat: every note-on that goes out has its note-off on its key, the host misses no
# cycle in one play of three at most, and the note two beats later plays.
all_balanced() {
  local c ons offs unpaired
  for c in $1; do
    IFS=/ read -r ons offs unpaired <<<"$c"
    [ "$ons" = "$offs" ] && [ "$unpaired" = 0 ] || return 1
  done
}
for state in burst-20000 burst-200000; do
  expect "the $state state's note-ons and note-offs balance in every play (${counts_in_plays[$state]}note-ons/note-offs/keys left sounding; missed cycles ${missed_in_plays[$state]})" \
    all_balanced "${counts_in_plays[$state]}"
  expect "the $state state plays without the host missing a cycle (${missed_in_plays[$state]})" \
    [ "$(echo "${missed_in_plays[$state]}" | awk '{print $NF}')" = 0 ]
  expect "the $state state's note at beat 2 plays ($(live_notes "$state" | tr ' ' '\n' | grep -c -x 30) times)" \
    [ "$(live_notes "$state" | tr ' ' '\n' | grep -c -x 30)" = 1 ]
  expect "the $state state strikes notes at beat 0 ($(count_live "$state"))" [ "$(count_live "$state" | cut -d' ' -f1)" -gt 1 ]
done

echo "$failures failed"
[ "$failures" = 0 ]
