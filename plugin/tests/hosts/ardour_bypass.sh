#!/usr/bin/env bash
# The plug-in switched off and on in Ardour 7's headless sessions (ardour7-lua, the "None (Dummy)"
# backend) while a saved live arrangement plays, one note a beat on three channels: Ardour's
# on/off switch sets the LV2's lv2:enabled port (the VST3's bypass parameter), and the plug-in,
# switched off while the host rolls and on again while it stands, must strike nothing while it
# stands and leave nothing sounding; likewise across a relocation while it is off, after which it
# plays from where the host stands, and across a deactivation. A tap of the test's own
# (ardour_midi_tap.lua) after the plug-in records what it sends, with the cycle it came in. The
# LV2 gets the arrangement as a preset; the VST3, where Ardour's VST3 scanner is installed, in a
# session saved with it and edited.
# Usage: ardour_bypass.sh LOADER LV2_FOLDER URI VST3_BUNDLE
. "$(dirname "$0")/support.sh"
loader="$1"
uri="$3"
vst3="$4"

mkdir -p "$work/lv2" "$HOME/.config/ardour7/scripts"
cp -r "$2/Lumivox.lv2" "$work/lv2/"
cp "$(dirname "$0")/ardour_midi_tap.lua" "$HOME/.config/ardour7/scripts/"
# Ardour notes a VST3 it has not seen as it starts, and takes it once its scanner has indexed it:
# the VST3 is in place for the LV2's session, and indexed after it.
scanner=/usr/lib/ardour7/ardour-vst3-scanner
if [ -x "$scanner" ]; then
  mkdir -p "$HOME/.vst3"
  cp -r "$vst3" "$HOME/.vst3/"
fi

# A note a beat from beat 0 to 127, its pitch the beat, two and a half beats long, on channels
# 1 to 3 in turn: three sound at any time, and no all-notes-off ends them.
live="$(python3 -c 'import json
notes = [{"startBeats": b, "durationBeats": 2.5, "pitch": b, "velocity": 0.8, "voice": b % 3} for b in range(128)]
print(json.dumps({"perPartChannels": True, "notes": notes}))')"
echo "$live" | "$loader" lv2-state "$work/state" "$uri"
preset="$(preset_of_state "$work/state" bypass "Bypass")"

# The steps, given the session `s`, its track and the plug-in `p`, each marked with the tap's
# cycle count as it starts; every wait is for what the host or the tap reports, a minute at most.
cat >"$work/steps.lua" <<'LUA'
local tap = ARDOUR.LuaAPI.new_luaproc(s, "Lumivox test MIDI tap")
assert(not tap:isnil(), "the MIDI tap is not found")
assert(track:add_processor_by_index(tap, 1, nil, true) == 0, "the MIDI tap is not added")
local shm = tap:to_insert():plugin(0):to_luaproc():shmem()
local insert = p:to_insert()
local ui = ARDOUR.TransportRequestSource.TRS_UI
local function kept() return shm:atomic_get_int(0) end
local function cycles() return shm:atomic_get_int(1) end
local function samples() return shm:atomic_get_int(2) end
local function wait_until(what, test)
  for _ = 1, 6000 do
    if test() then return end
    ARDOUR.LuaAPI.usleep(10000)
  end
  error("timed out waiting for " .. what)
end
local function note_ons()
  local store, n = shm:to_int(3):array(), 0
  for i = 0, kept() - 1 do
    if store[i * 4 + 2] & 0xF0 == 0x90 and store[i * 4 + 4] > 0 then n = n + 1 end
  end
  return n
end
local function mark(name) print(string.format("mark %s %d", name, cycles())) end
local function struck(n)
  local wanted = note_ons() + n
  wait_until(n .. " note-ons", function() return note_ons() >= wanted end)
end
local function pass_cycles(n)
  local until_cycle = cycles() + n
  wait_until(n .. " cycles", function() return cycles() >= until_cycle end)
end
local function pass_seconds(seconds)
  local until_sample = samples() + seconds * 48000
  wait_until(seconds .. " s of samples", function() return samples() >= until_sample end)
end
local function roll()
  s:request_roll(ui)
  wait_until("the transport to roll", function() return s:transport_rolling() end)
end
local function stop()
  s:request_stop(false, false, ui)
  wait_until("the transport to stop", function() return not s:transport_rolling() end)
  pass_cycles(4)
end
local function state(name)
  print(string.format("state %s enabled=%s active=%s", name, tostring(insert:enabled()), tostring(p:active())))
end

-- Switched off while rolling, stopped, switched on while standing.
mark("roll-1") roll() struck(3)
mark("off-1") insert:enable(false) pass_cycles(8) state("off-1")
mark("stop-1") stop()
mark("on-1") insert:enable(true) pass_seconds(2)
mark("end-1")
-- Switched off while rolling, relocated to beat 100 and stopped, switched on while standing, rolled.
mark("roll-2") roll() struck(2)
mark("off-2") insert:enable(false) pass_cycles(8) state("off-2")
mark("locate-2")
s:request_locate(100 * 24000, false, ARDOUR.LocateTransportDisposition.MustRoll, ui)
wait_until("the relocation", function() return s:transport_rolling() and s:transport_sample() >= 100 * 24000 end)
pass_cycles(8)
mark("stop-2") stop()
mark("on-2") insert:enable(true) pass_seconds(2)
mark("roll-3") roll() struck(1)
mark("stop-3") stop() pass_cycles(8)
mark("end-2")
-- Deactivated while rolling, stopped, activated.
s:request_locate(0, false, ARDOUR.LocateTransportDisposition.MustStop, ui)
wait_until("the relocation to the start", function() return s:transport_sample() == 0 end)
mark("roll-4") roll() struck(2)
mark("deactivate-4") p:deactivate() pass_cycles(8) state("deactivated-4")
mark("stop-4") stop()
mark("activate-4") p:activate() pass_seconds(2)
mark("end-4")

local store = shm:to_int(3):array()
for i = 0, kept() - 1 do
  print(string.format("event %d %d %d %d", store[i * 4 + 1], store[i * 4 + 2], store[i * 4 + 3], store[i * 4 + 4]))
end
print("done")
close_session()
LUA

# What the plug-in sent in each span; its own note-offs carry velocity 0 (Ardour's, which end
# the notes a plug-in left sounding at a stop, carry 64).
check() {
  python3 - "$log" "$1" <<'PY'
import sys
marks, events = {}, []
for line in open(sys.argv[1]):
    w = line.split()
    if w[:1] == ["mark"]: marks[w[1]] = int(w[2])
    if w[:1] == ["event"]: events.append(tuple(int(x) for x in w[1:]))
def ons(start, end):
    return [(c, s, d1) for c, s, d1, d2 in events if marks[start] <= c < marks[end] and s & 0xF0 == 0x90 and d2 > 0]
def sounding(end):  # (channel, key): the notes the plug-in struck and did not end before mark `end`
    held = {}
    for c, s, d1, d2 in events:
        if c >= marks[end] or s & 0xE0 != 0x80: continue
        key, on = ((s & 15) + 1, d1), s & 0xF0 == 0x90 and d2 > 0
        if on:
            held[key] = held.get(key, 0) + 1
        elif d2 == 0 and held.get(key, 0) > 0:  # a note-off of a note it did not strike ends nothing
            held[key] -= 1
    return {k: v for k, v in held.items() if v}
what = sys.argv[2]
if what.startswith("played "):
    a, b = what.split()[1:]
    n = len(ons(a, b)); print(n); sys.exit(0 if n > 0 else 1)
if what.startswith("silent "):
    a, b = what.split()[1:]
    s = ons(a, b); print(len(s), s[:4]); sys.exit(0 if not s else 1)
if what.startswith("ended "):
    s = sounding(what.split()[1]); print(s); sys.exit(0 if not s else 1)
if what == "from beat 100":
    s = ons("roll-3", "stop-3"); print(s[:1]); sys.exit(0 if s and 100 <= s[0][2] <= 104 else 1)
if what == "ardour ended":
    print(sum(1 for c, s, d1, d2 in events if s & 0xF0 == 0x80 and d2 == 64))
PY
}
holds() { check "$1" >/dev/null; }

# Checks what Ardour's log $1 of the steps shows, for the plug-in format $2.
check_steps() {
  log="$1"
  local f="$2"
  expect "$f: Ardour ran every step ($(grep -m 1 -o 'timed out waiting for .*\|error.*' "$log" || echo done))" \
    grep -qx done "$log"
  expect "$f: Ardour's switch sets the plug-in off, and it stays active" \
    [ "$(grep -c -x 'state off-[12] enabled=false active=true' "$log")" = 2 ]
  if ! grep -qx done "$log"; then
    tail -n 20 "$log"
    return 0
  fi
  expect "$f: rolling, it plays ($(check 'played roll-1 off-1') note-ons)" holds 'played roll-1 off-1'
  expect "$f: off, stopped and on: nothing is struck while the host stands ($(check 'silent on-1 end-1'))" \
    holds 'silent on-1 end-1'
  expect "$f: and nothing is left sounding ($(check 'ended end-1'))" holds 'ended end-1'
  expect "$f: off, relocated and stopped, on: nothing is struck while the host stands ($(check 'silent on-2 roll-3'))" \
    holds 'silent on-2 roll-3'
  expect "$f: rolled again, it plays from where the host stands ($(check 'from beat 100'))" holds 'from beat 100'
  expect "$f: and nothing is left sounding ($(check 'ended end-2'))" holds 'ended end-2'
  expect "$f: deactivated, stopped, activated: nothing is struck while the host stands ($(check 'silent activate-4 end-4'))" \
    holds 'silent activate-4 end-4'
  expect "$f: and nothing is left sounding ($(check 'ended end-4'))" holds 'ended end-4'
  echo "note: with the $f, Ardour ended $(check 'ardour ended') notes itself"
}

# The LV2, with the arrangement as a preset.
{ ardour_session_lua "None (Dummy)" "$work/ardour-lv2" bypass Lumivox "$uri" "$preset"
  cat "$work/steps.lua"
} >"$work/lv2.lua"
LV2_PATH="$work/lv2:$work/presets" timeout -k 5 200 ardour7-lua "$work/lv2.lua" >"$work/ardour-lv2.log" 2>&1 || true
check_steps "$work/ardour-lv2.log" LV2

# The VST3, which Ardour finds through the cache its scanner writes. A session is saved with it,
# its state (a VST3 preset: a header, the component state, a list of the chunks) given the
# arrangement in place of a new instance's empty one, and the session loaded again.
if [ -x "$scanner" ]; then
  LD_LIBRARY_PATH=/usr/lib/ardour7 timeout -k 5 60 "$scanner" -q "$HOME/.vst3/$(basename "$vst3")" >"$work/scan.log" 2>&1 || true
  { ardour_session_lua "None (Dummy)" "$work/ardour-vst3" bypass Lumivox Lumivox "" VST3
    echo 's:save_state("", false, false, false, false, false)'
    echo 'close_session()'
  } >"$work/vst3-make.lua"
  timeout -k 5 120 ardour7-lua "$work/vst3-make.lua" >"$work/ardour-vst3-make.log" 2>&1 || true
  given=0
  python3 - "$work/ardour-vst3/bypass.ardour" "$live" <<'PY' || given=1
import base64, re, struct, sys
path, live = sys.argv[1], sys.argv[2]
text = open(path).read()
found = re.search(r"<chunk>([^<]*)</chunk>", text)
preset = base64.b64decode(found.group(1))
size_bytes = bytes([0xD8, 4, 0, 0, 0xE4, 2, 0, 0])  # 1240 x 740
fresh = b"{}\0" + size_bytes + b"\0"  # a new instance's record: no live arrangement
lists = struct.unpack_from("<q", preset, 40)[0]
count = struct.unpack_from("<i", preset, lists + 4)[0]
chunks = [struct.unpack_from("<4sqq", preset, lists + 8 + 20 * i) for i in range(count)]
start, size = next((at, n) for kind, at, n in chunks if kind == b"Comp")
component = preset[start:start + size]
assert count == 1 and start == 48 and component.startswith(fresh), "another layout"
component = b"{}\0" + size_bytes + live.encode() + b"\0" + component[len(fresh):]
out = bytearray(preset[:48] + component)
struct.pack_into("<q", out, 40, len(out))
out += b"List" + struct.pack("<i", 1) + struct.pack("<4sqq", b"Comp", 48, len(component))
open(path, "w").write(text[:found.start(1)] + base64.b64encode(bytes(out)).decode() + text[found.end(1):])
PY
  expect "VST3: the saved session is given the arrangement" [ "$given" = 0 ]
  { cat <<LUA
AudioEngine:set_backend("None (Dummy)", "", "")
local s = load_session("$work/ardour-vst3", "bypass")
assert(s, "the session does not load")
local track = s:route_by_name("Lumivox")
local p = track:nth_plugin(0)
assert(not p:isnil(), "the VST3 is not in the session")
LUA
    cat "$work/steps.lua"
  } >"$work/vst3.lua"
  timeout -k 5 200 ardour7-lua "$work/vst3.lua" >"$work/ardour-vst3.log" 2>&1 || true
  check_steps "$work/ardour-vst3.log" VST3
else
  echo "skipped the VST3: Ardour's VST3 scanner is not installed"
fi

echo "$failures failed"
[ "$failures" = 0 ]
