# Sourced by the host tests: a scratch folder, a JACK server on the dummy driver (no sound card)
# under a name of its own, and the processes a test starts, all ended when the test ends; and the
# looks at the screen and at the web view's processes that the editor tests share.
set -euo pipefail

work="$(mktemp -d /tmp/lumivox-host-test-XXXXXX)"
started=()   # ended by stop_started, and at the end
clients=()   # ended at the end, before the JACK server
# What the plug-in and its panel keep (projects, the web view's storage) goes to the scratch home.
export HOME="$work/home"
mkdir -p "$HOME"

stop_started() {
  local pid
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${started[@]}"; do wait "$pid" 2>/dev/null || true; done
  started=()
}

finish() {
  stop_started
  local pid
  for pid in "${clients[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${clients[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [ -n "${jack_pid:-}" ]; then
    kill "$jack_pid" 2>/dev/null || true
    wait "$jack_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap finish EXIT
# ctest ends a test that overran its time by killing every process of it at once (SIGKILL), which
# no trap sees: a watcher outside the test's processes (their parent has ended) removes, once this
# shell is gone, the scratch folder, gives back the JACK server's entry in JACK's table of servers
# (scripts/jack_servers.py) and removes the files its clients left, and once xvfb-run (the parent)
# is gone too, its folder; it ends by itself a second after them.
jack_servers="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)/scripts/jack_servers.py"
xvfb_folder=""
if [[ "${XAUTHORITY:-}" =~ ^/tmp/xvfb-run\.[A-Za-z0-9]+/Xauthority$ ]]; then xvfb_folder="${XAUTHORITY%/Xauthority}"; fi
(setsid bash -c 'while kill -0 "$1" 2>/dev/null; do sleep 1; done
  rm -rf -- "$3"
  python3 "$5" give-back lumivox-host-"$1"
  rm -rf -- /dev/shm/jack*_lumivox-host-"$1"_*
  [ -n "$4" ] || exit 0
  while kill -0 "$2" 2>/dev/null; do sleep 1; done
  rm -rf -- "$4"' lumivox-host-test-watch "$$" "$PPID" "$work" "$xvfb_folder" "$jack_servers" </dev/null >/dev/null 2>&1 &)

failures=0
expect() {  # expect TEXT COMMAND...: the command must succeed
  local what="$1"
  shift
  if "$@"; then echo "ok $what"; else echo "FAILED $what"; failures=$((failures + 1)); fi
}

# Waits up to `tries` tenths of a second for a command to succeed.
wait_for() {
  local tries="$1"
  shift
  for _ in $(seq 1 "$tries"); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  return 1
}

# The server and its clients' process threads (the host's, the transport master's) run with
# real-time priority where the system allows it, as on a musician's machine: a busy machine then
# delays neither the host's blocks nor the positions it is sent. Where it does not, JACK says so
# and runs them as any other thread.
start_jack() {
  export JACK_DEFAULT_SERVER="lumivox-host-$$"
  export JACK_NO_START_SERVER=1
  jackd --realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 512 >"$work/jackd.log" 2>&1 &
  jack_pid=$!
  # Once this shell has ended, however it ended, a watcher of the servers stops this one should it
  # still run, and gives back its entry (see the watcher above).
  local list
  list="$(python3 "$jack_servers" watch "$$" </dev/null 2>/dev/null)" || list=""
  if [ -n "$list" ]; then echo "$JACK_DEFAULT_SERVER $jack_pid" >>"$list"; fi
  if ! wait_for 100 jack_tool jack_lsp -s "$JACK_DEFAULT_SERVER"; then
    cat "$work/jackd.log"
    echo "FAILED the JACK dummy server starts"
    exit 1
  fi
  if grep -q 'Cannot use real-time' "$work/jackd.log"; then
    echo "note: the system refuses real-time priority; JACK's threads run as any other"
  fi
}

# The cycles the JACK server has seen a client miss so far (it logs each, a client that was not
# finished in time): while none is missed, every client, the host and the timebase master among
# them, ran every cycle, so the host passed each position in turn; a missed one lets the host's
# positions lag and jump, which the plug-in follows.
missed_cycles() { grep -c -E 'JackEngine::XRun|Process error' "$work/jackd.log" || true; }

# The requests the JACK server has misread so far: a loaded server now and then reads a client's
# request short and takes the rest for requests of their own ("CheckSize error", "Unknown
# request"), and that client (Ardour) loses its connection or waits for good.
server_misreads() { grep -c -E 'CheckSize error|Unknown request' "$work/jackd.log" || true; }

# Rolls the transport from 0 for $2 seconds of its frames (start_transport_master) while the
# master records client $1's output into $work/$3.dump, as jack_midi_dump writes it ("FRAME: 90
# 3c 66"), with what the client sends as the transport stops; command $4, when given, runs once the
# transport has passed half of it. Leaves the cycles JACK saw missed during the roll in
# missed_in_roll. The master takes each command once the transport's cycles show the last one
# done, so the roll is as long in frames however late a busy machine runs them.
roll_and_dump() {
  local client="$1" seconds="$2" name="$3" midway="${4:-}" missed_before tag frames
  # The marks of this roll alone, when a roll is tried again (also from a subshell): numbered by
  # the rolls the master has recorded so far.
  tag="$name.$(grep -c '^mark start ' "$work/master.out" || true)"
  frames="$(awk -v s="$seconds" 'BEGIN { printf "%d", s * 48000 }')"
  connect_ports "$client:out" lvx-master:in || true
  missed_before="$(missed_cycles)"
  echo "locate 0" >&7
  echo "mark start $tag" >&7
  echo "play" >&7
  if [ -n "$midway" ]; then
    echo "until $((frames / 2))" >&7
    master_mark "half $tag"
    $midway
  fi
  echo "until $frames" >&7
  echo "stop" >&7
  master_mark "end $tag"
  sed -n "/^mark start $tag\$/,/^mark end $tag\$/p" "$work/master.out" |
    awk 'NF == 4 && $1 != "tempo" && $1 != "mark" { print $1 ": " $2 " " $3 " " $4 }' >"$work/$name.dump"
  missed_in_roll=$(($(missed_cycles) - missed_before))
}

# Writes mark $1 through the master and waits (a minute at most) for it in what it recorded: the
# commands before it are then done.
master_mark() {
  echo "mark $1" >&7
  wait_for 600 grep -q -x "mark $1" "$work/master.out" || true
}

# Compares the note-ons of dump $1 with the melody and harmony notes of report $2 (a panel
# driver's report, or {"state": the page's __CW_GET_TEST_STATE__()}) that start before beat $3,
# the transport rolling at 120 beats a minute (24,000 frames a beat): the same pitches at the
# same beats, counted from the first, and prints how many frames each came early or late. An
# idle machine plays them within a frame; on a busy one the host's clients run late (the
# timebase master's position lags behind its frames), so a quarter of a beat is allowed: enough
# to tell every beat, and bar 1 at the host's beat 0, apart. A late
# host also sends positions that jump, and the plug-in follows them: a jump forward passes over
# the notes that start in between, one back strikes notes again (and a note struck again where
# it ends, at one frame with its note-off, is counted apart). Such a host has clients that miss
# cycles, which JACK logs: a roll in which none was missed must put every note at its beat and
# nothing else, and one with missed cycles that does not is tried again, three rolls at most
# (roll_until_right).
notes_at_their_beats() {
  python3 - "$1" "$2" "$3" 24000 <<'PY'
import json, sys
dump, report, until, per_beat = sys.argv[1], sys.argv[2], float(sys.argv[3]), int(sys.argv[4])
state = json.load(open(report))["state"]
want = sorted((n["start"], n["pitch"]) for n in state["melodyNotes"] + state["harmonyNotes"] if n["start"] < until)
events = []
for line in open(dump):
    head, _, data = line.partition(":")
    words = data.split()[:3]  # the bytes; jack_midi_dump describes them after
    if len(words) == 3 and words[0][0] in "89":
        events.append((int(head), words[0][0] == "9" and words[2] != "00", int(words[1], 16)))
if not any(on for _, on, _ in events) or not want:
    print(f"no note-ons came out, {len(want)} were wanted")
    sys.exit(1)
first = min(t for t, on, _ in events if on)
beat = lambda t: (t - first) / per_beat + want[0][0]
tolerance = 1 / 4
ons = [(t, p) for t, on, p in events if on]
offs = {(t, p) for t, on, p in events if not on}
frames, missing = [], []
for b, p in want:
    match = next((x for x in ons if x[1] == p and abs(beat(x[0]) - b) <= tolerance), None)
    if match is None:
        missing.append((b, p))
        continue
    ons.remove(match)
    frames.append(round((beat(match[0]) - b) * per_beat))
again = [x for x in ons if x in offs]
extra = [(round(beat(t), 3), p) for t, p in ons if (t, p) not in offs]
print(f"{len(want) - len(missing)} of {len(want)} notes at their beats, frames off: {frames}; missing: {missing[:3]}; "
      f"struck again after a jump: {len(again)}; others: {extra[:3]}")
sys.exit(0 if not missing and not extra else 1)
PY
}

# Rolls as roll_and_dump does until notes_at_their_beats holds for the dump and report $4 up
# to beat $5, three times at most, and only while the rolls that missed it had missed cycles;
# prints what each roll gave. Command $6, when given, runs halfway through the first roll.
roll_until_right() {
  local client="$1" seconds="$2" name="$3" report="$4" until="$5" midway="${6:-}"
  for _ in 1 2 3; do
    roll_and_dump "$client" "$seconds" "$name" "$midway"
    if notes_at_their_beats "$work/$name.dump" "$report" "$until"; then return 0; fi
    echo "($missed_in_roll missed cycles)"
    [ "$missed_in_roll" -gt 0 ] || return 1
    midway=""
  done
  return 1
}

# JACK's command-line tools, given at most 5 s: under load jack_lsp has been seen to hang for good
# in its jack_client_close, after its work was done, which held the test until ctest ended it.
jack_tool() { timeout -k 1 5 "$@"; }

port_exists() { jack_tool jack_lsp | grep -qx "$1"; }

# Connects port $1 to port $2, trying again for up to 30 s: the port may not be there yet, and a
# loaded JACK server now and then refuses a tool's client. Also done when the tool had to be ended
# after making it. Says so when it could not.
connect_ports() {
  local until=$((SECONDS + 30))
  while :; do
    jack_tool jack_connect "$1" "$2" 2>/dev/null && return 0
    jack_tool jack_lsp -c "$1" 2>/dev/null | grep -qx "   $2" && return 0
    [ "$SECONDS" -lt "$until" ] || break
    sleep 0.1
  done
  echo "(could not connect $1 to $2 in 30 s)"
  return 1
}

# Waits up to 30 s for port $1 of the JACK client of process $2, which a loaded JACK server now
# and then refuses (refused_by_jack): the client then ends at once. Fails when it ended or its port did not come,
# the process ended then.
client_port_up() {
  wait_for 300 port_or_ended "$1" "$2" && kill -0 "$2" 2>/dev/null && return 0
  kill "$2" 2>/dev/null || true
  wait "$2" 2>/dev/null || true
  return 1
}
port_or_ended() { port_exists "$1" || ! kill -0 "$2" 2>/dev/null; }

# Starts the JACK tool of the command after $1 and $2, its output to file $2, until its port $1
# is up (client_port_up), three times at most. Its process is $client_pid. Says so when its port
# never came.
start_jack_client() {
  local port="$1" out="$2"
  shift 2
  for _ in 1 2 3; do
    "$@" >"$out" 2>&1 &
    client_pid=$!
    client_port_up "$port" "$client_pid" && return 0
  done
  echo "(no port $port: $(tail -n 1 "$out" 2>/dev/null))"
  return 1
}

# The test's timebase master at 120 beats a minute in 4/4 (LUMIVOX_METER_MASTER), so that a host
# has a musical position to send, and the recorder of what reaches its input lvx-master:in, also
# while the transport stands (what a host sends as it stops): the test writes its commands
# ("locate 0", "play", "until FRAME", "stop", "mark TEXT") to descriptor 7, what it records goes
# to $work/master.out.
start_transport_master() {
  start_meter_master "$LUMIVOX_METER_MASTER"
  echo "record always" >&7
  echo "tempo 120" >&7
}

# Starts the timebase master program $1 as lvx-master, recording only while the transport rolls:
# its commands go to descriptor 7, what it records to $work/master.out. It is started until its
# port is up (client_port_up), three times at most; each start opens the command pipe, which
# descriptor 7 holds open from the first on.
start_meter_master() {
  local try pid
  mkfifo "$work/master.in"
  for try in 1 2 3; do
    "$1" lvx-master <"$work/master.in" >"$work/master.out" 2>"$work/master.log" &
    pid=$!
    [ "$try" != 1 ] || exec 7>"$work/master.in"
    if client_port_up lvx-master:in "$pid"; then
      clients+=("$pid")
      return 0
    fi
  done
  cat "$work/master.log"
  echo "FAILED the timebase master starts"
  exit 1
}

# The distinct colours of the screen (ImageMagick's import and identify), or 0.
screen_colours() {
  import -window root "$work/screen.png" 2>/dev/null && identify -format %k "$work/screen.png" 2>/dev/null || echo 0
}

# The screen shows the panel with this many colours or more; the empty editor area and a host's
# menu give far fewer.
panel_colours=300

# Waits up to a minute (a busy machine starts the web view slowly) for the screen to show the panel
# while the host with process id $1 runs; prints the colours.
wait_for_panel() {
  local colours=0
  for _ in $(seq 1 120); do
    sleep 0.5
    colours="$(screen_colours)"
    [ "$colours" -ge "$panel_colours" ] && break
    kill -0 "$1" 2>/dev/null || break
  done
  echo "$colours"
}

# The web view's process group while the host with process id $1 runs: the web view program
# (its process name cut to 15 characters) leads it.
view_group() { pgrep -P "$1" -x lumivox-panel-v | head -n 1; }

# The processes of group $1 that still run (ended ones waiting for their reaper do not count).
running_in_group() { ps -eo pgid=,stat= | awk -v g="$1" '$1 == g && $2 !~ /^Z/' | wc -l; }

# The processes of group $1 still running once they have had up to $2 seconds to end (on an idle
# machine they end within about a quarter of a second; a loaded one schedules them later).
group_gone() { [ "$(running_in_group "$1")" = 0 ]; }
left_in_group_after() { wait_for $(($2 * 10)) group_gone "$1" || true; running_in_group "$1"; }

no_x_error() { ! grep -q -E 'xcb|Xlib|Assertion' "$1"; }

# jalv.gtk3's File > Save into folder $work/$1, through its menu (its Ctrl+S does not reach jalv
# while the editor holds the focus); the dialog opens on jalv's working folder, where the folder
# is named. A busy machine can be slow to open the menu or the dialog, so whatever opened is
# closed and it is tried again, three times at most. Command $2, when given, runs just before
# the dialog is told to save.
save_jalv_gtk_state() {
  local name="$1" just_before="${2:-}" window dialog
  window="$(xdotool search --name '^Lumivox$' | head -n 1)"
  [ -n "$window" ] || return 1
  eval "$(xdotool getwindowgeometry --shell "$window")"
  for _ in 1 2 3; do
    xdotool mousemove "$((X + 20))" "$((Y + 10))"  # File
    sleep 0.5
    xdotool click 1
    sleep 2
    xdotool key Down  # its first item, Save
    sleep 0.5
    xdotool key Return
    sleep 1
    if wait_for 100 xdotool search --name '^Save State$'; then
      sleep 1
      dialog="$(xdotool search --name '^Save State$' | head -n 1)"
      xdotool windowfocus --sync "$dialog"
      sleep 0.5
      xdotool type "$name"
      sleep 1
      [ -z "$just_before" ] || $just_before
      xdotool key Return
      wait_for 100 test -f "$work/$name/state.ttl" && return 0
    fi
    xdotool key Escape
    sleep 1
  done
  return 1
}

# A copy of the LV2 bundle in folder $1 whose panel page runs the driver's script
# (page_driver_client.js), reached through page and page_until; LV2_PATH names the copy.
start_page_driver() {
  local hosts
  hosts="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
  node "$hosts/page_driver.mjs" >"$work/driver.port" 2>"$work/driver.log" &
  clients+=($!)
  wait_for 50 test -s "$work/driver.port"
  driver_port="$(head -n 1 "$work/driver.port")"
  mkdir -p "$work/lv2"
  cp -r "$1/Lumivox.lv2" "$work/lv2/"
  local ui="$work/lv2/Lumivox.lv2/Resources/ui"
  sed "s/DRIVER_PORT/$driver_port/" "$hosts/page_driver_client.js" >"$ui/page-driver.js"
  sed -i 's|</head>|<script src="./page-driver.js"></script></head>|' "$ui/index.html"
  add_page_tools "$ui"
  export LV2_PATH="$work/lv2"
}

# Puts the test's tools (page_tools.js, window.__lvx) first in the page of the panel's copied
# files in folder $1.
add_page_tools() {
  cp "$(dirname "${BASH_SOURCE[0]}")/page_tools.js" "$1/page-tools.js"
  sed -i '0,/<head>/s||<head><script src="./page-tools.js"></script>|' "$1/index.html"
}

# Runs CODE (the body of an async function) in the panel; prints its value as JSON, or fails.
page() {
  local answer
  answer="$(curl -s --max-time 35 --data-binary "$1" "http://127.0.0.1:$driver_port/run")" || return 1
  # On standard input: a long answer (a take of thousands of notes) is more than one argument holds.
  printf '%s' "$answer" | python3 -c 'import json,sys
r = json.load(sys.stdin)
if not r.get("ok"): sys.exit("page: " + str(r.get("error")))
print(json.dumps(r.get("value")))'
}
# Waits up to `tries` half seconds for CODE to give true in the panel.
page_until() {
  local tries="$1" code="$2"
  for _ in $(seq 1 "$tries"); do
    [ "$(page "$code" 2>/dev/null)" = true ] && return 0
    sleep 0.5
  done
  return 1
}

# Waits up to a minute until the plug-in holds the live arrangement the panel shows: the sign
# that the panel's last change of it (a Generate, a restore, a Clear All) has been installed.
live_installed() { page_until 120 'return await window.__lvx.holdsShown()'; }

# Waits in the panel until the timers it has set have fired (the start's tour offer, the
# hand-overs after a change; see page_driver_client.js), then until the plug-in holds the live
# arrangement the panel shows: what the panel would send of its own accord has been sent by then.
panel_settled() { page 'await window.__lvx.pastTimers()' >/dev/null && live_installed; }

# Starts Debian's jalv.gtk3 with the plug-in's editor as JACK client $1, its output in
# $work/$2, with any further options before the plug-in's URI; its process is $jalv_pid. Waits
# until its client has ports or it ended: when it ended because the JACK server refused its
# client, it is started again, three times at most.
start_jalv_gtk() {
  local name="$1" log="$2"
  shift 2
  for _ in 1 2 3; do
    (cd "$work" && exec jalv.gtk3 --jack-name "$name" -x "$@" "$uri") >"$work/$log" 2>&1 &
    jalv_pid=$!
    wait_for 600 client_or_ended "$name" "$jalv_pid" || true
    kill -0 "$jalv_pid" 2>/dev/null && break
    wait "$jalv_pid" 2>/dev/null || true
    refused_by_jack "$work/$log" || break
  done
  started+=("$jalv_pid")
}
client_or_ended() { jack_tool jack_lsp | grep -q "^$1:" || ! kill -0 "$2" 2>/dev/null; }

# The program whose output is in file $1 ended because the JACK server refused its client, as
# libjack says; a loaded server now and then does.
refused_by_jack() { grep -q -E '^Cannot open .* client$' "$1"; }

# The panel's page is up with its transport's Record button.
record_ready_js='return !!window.__CW_GET_TEST_STATE__ && !!document.querySelector("[data-testid=transport-record]")'

# Puts off the tour the panel offers a new user, once its offer's moment has passed; waits for
# its card to be gone.
skip_tour() {
  page 'await window.__lvx.pastTimers(); document.querySelector("[data-testid=welcome-skip]")?.click()' >/dev/null
  page_until 60 'return !document.querySelector("[data-testid=welcome-gate]")'
}

# An LV2 preset of the state jalv saved in folder $1, named $2 and labelled $3, in
# $work/presets (for LV2_PATH): Ardour loads a host state that way. Prints the preset's state file.
preset_of_state() {
  local preset="$work/presets/$2.preset.lv2" f
  mkdir -p "$preset"
  for f in manifest.ttl state.ttl; do
    { echo '@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .'
      sed "s/a pset:Preset ;/a pset:Preset ;\n\trdfs:label \"$3\" ;/" "$1/$f"; } >"$preset/$f"
  done
  echo "$preset/state.ttl"
}

# The start of an ardour7-lua script: audio backend $1, a new session in folder $2 named $3 with
# one MIDI track named $4 holding the plug-in $5 (an LV2, or of Ardour's plug-in type $7) with
# preset state file $6 (none when empty); `s` is the session.
ardour_session_lua() {
  cat <<LUA
AudioEngine:set_backend("$1", "", "")
local s = create_session("$2", "$3", 48000)
local midi, audio = ARDOUR.DataType("midi"), ARDOUR.DataType("audio")
local track = s:new_midi_track(ARDOUR.ChanCount(midi, 1), ARDOUR.ChanCount(audio, 2), true, ARDOUR.PluginInfo(), nil, nil, 1,
  "$4", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false):front()
local p = ARDOUR.LuaAPI.new_plugin(s, "$5", ARDOUR.PluginType.${7:-LV2}, "")
assert(not p:isnil(), "the plug-in is not found")
assert(track:add_processor_by_index(p, 0, nil, true) == 0, "the plug-in is not added")
local plugin = p:to_insert():plugin(0)
LUA
  [ -z "$6" ] || echo "assert(plugin:load_preset(plugin:preset_by_uri(\"file://$6\")), \"the preset does not load\")"
}
