#!/usr/bin/env bash
# What the panel keeps, in Debian's jalv.gtk3 with the editor under Xvfb, driven as a producer
# would through the panel itself (a script added to the page of a copy of the bundle runs the
# test's work there): a melody is set and harmonised, the project saved in the panel's folder, a
# setting changed and the tour turned off, then the host's state is saved through jalv's own
# File > Save, with an edit made just before it. A new jalv.gtk3 loads that state: its panel
# shows the same melody, that edit included, and harmony at once (no tour, no autosave offer),
# keeps the setting, and lists the saved project under Open Project and Open Recent. A third, new instance shares the settings but not the project. A
# state whose harmony track's name was written as a number (42) and whose style as a number comes
# back with that track whole, named "42", and a notice that says so and names the style used. The web
# view leaves no storage behind, and the first opening removes what earlier versions left.
# Screenshots of the first two openings go to SHOTS-*.png.
# Usage: xvfb-run -a -s "-screen 0 1920x1080x24" jalv_gtk_session.sh LV2_FOLDER URI SHOTS
. "$(dirname "$0")/support.sh"
uri="$2"
shots="$3"

start_jack

start_page_driver "$1"

state_js='return JSON.stringify({ melody: window.__CW_GET_TEST_STATE__().melodyNotes.map((n) => [n.pitch, n.start, n.duration]),
  harmony: window.__CW_GET_TEST_STATE__().harmonyNotes.map((n) => [n.pitch, n.start, n.duration]) })'
ready_js='return !!window.__CW_GET_TEST_STATE__ && !!document.querySelector("[data-testid=generate]")'
# Clicks the panel's element $1 once it is there (a menu's item comes with the menu).
click_js() {
  echo "for (let i = 0; i < 300 && !document.querySelector('[data-testid=$1]'); i++) await new Promise((r) => setTimeout(r, 100));
    document.querySelector('[data-testid=$1]').click();"
}
status_js='return document.querySelector("[data-testid=status]")?.textContent ?? ""'
storage_left() { find "$HOME" -path "$HOME/Documents" -prune -o -iname '*panel-view*' -print | wc -l; }

open_host() {  # open_host NAME [STATE]: starts jalv.gtk3, waits for the panel's page
  local name="$1" state="${2:-}"
  (cd "$work" && exec jalv.gtk3 --jack-name "lvx-$name" -x ${state:+-l "$state"} "$uri" >"$work/jalv-$name.log" 2>&1) &
  host_pid=$!
  started+=("$host_pid")
  expect "$name: the panel's page starts in jalv.gtk3" page_until 120 "$ready_js"
}

close_host() {
  kill -TERM "$host_pid" 2>/dev/null || true
  wait "$host_pid" 2>/dev/null || true
}

# What the web views of earlier versions kept, one storage for each opening (WebKit's own
# folders under the view program's name); a folder of another name beside them stays.
for port in 40123 40567; do
  mkdir -p "$HOME/.local/share/lumivox-panel-view/localstorage" "$HOME/.cache/lumivox-panel-view/WebKitCache"
  echo x >"$HOME/.local/share/lumivox-panel-view/localstorage/http_127.0.0.1_$port.localstorage"
done
mkdir -p "$HOME/.local/share/lumivox-notes" && echo x >"$HOME/.local/share/lumivox-notes/keep"

# 1. A new session: the tour is offered to a new user; it is turned off for good.
open_host first
expect "first: the storage earlier versions left is gone ($(storage_left) folders)" [ "$(storage_left)" = 0 ]
expect "first: and nothing else" test -f "$HOME/.local/share/lumivox-notes/keep"
expect "first: the tour is offered on an empty project" page_until 60 'return !!document.querySelector("[data-testid=welcome-gate]")'
# The box is ticked, and the tour put off once the page has drawn the tick.
page 'document.querySelector("[data-testid=welcome-gate] input[type=checkbox]").click();
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  document.querySelector("[data-testid=welcome-skip]").click();' >/dev/null
page 'window.dispatchEvent(new KeyboardEvent("keydown", { key: ".", code: "Period", ctrlKey: true, altKey: true, bubbles: true }))' >/dev/null
expect "first: the light theme is chosen" page_until 60 'return document.documentElement.classList.contains("light-mode") || document.documentElement.dataset.theme === "light"'
page 'window.__CW_SET_MELODY__([60, 62, 64, 65, 67, 65, 64, 62, 60, 64, 67, 72].map((pitch, i) => ({ pitch, start: i, duration: 1, velocity: 0.8 })))' >/dev/null
page "$(click_js generate)" >/dev/null
expect "first: Generate makes a harmony" page_until 120 'return window.__CW_GET_TEST_STATE__().harmonyNotes.length > 0'
made="$(page "$state_js")"
page "$(click_js file-menu-button) $(click_js menu-save)" >/dev/null
expect "first: the project is saved in the panel's folder" page_until 60 'return /Project saved/.test(document.querySelector("[data-testid=status]")?.textContent ?? "")'
saved_name="$(cd "$HOME/Documents/Lumivox" && ls -- *.lvx 2>/dev/null | head -n 1)"
expect "first: the project folder holds the project ($saved_name)" [ -n "$saved_name" ]
import -window root "$shots-first.png"

# jalv's File > Save, into $work/session, with an edit just before the dialog saves, well within
# the time the panel lets changes settle before it hands them over: jalv's save asks the open
# panel for it.
last_edit() {
  page 'window.__CW_SET_MELODY__([60, 62, 64, 65, 67, 65, 64, 62, 60, 64, 67, 74].map((pitch, i) => ({ pitch, start: i, duration: 1, velocity: 0.8 })))' >/dev/null
}
expect "first: jalv saves the host's state" save_jalv_gtk_state session last_edit
made="$(page "$state_js")"
expect "first: the last edit is the one on screen" [ "$(page 'return window.__CW_GET_TEST_STATE__().melodyNotes[11].pitch')" = 74 ]
close_host

# The same state through Ardour 7's headless sessions (ardour7-lua), where Debian packages them: as
# a preset of a new session's Lumivox track, saved, closed and loaded again. Ardour keeps a new
# state folder only when the plug-in's state changed, so one folder holding jalv's state text
# means the reopened session gave the plug-in back exactly the panel's project.
state_string() { grep -ho 'StateString> "[^"]*"' "$@" | sort -u; }
if command -v ardour7-lua >/dev/null; then
  preset="$(preset_of_state "$work/session" panel "Panel project")"
  { ardour_session_lua "None (Dummy)" "$work/ardour" panel Lumivox "$uri" "$preset"
    cat <<LUA
s:save_state("", false, false, false, false, false)
close_session()
LUA
  } >"$work/make.lua"
  cat >"$work/reopen.lua" <<LUA
AudioEngine:set_backend("None (Dummy)", "", "")
local s = load_session("$work/ardour", "panel")
assert(s, "the session does not load")
s:save_state("reopened", false, false, false, false, false)
close_session()
LUA
  LV2_PATH="$LV2_PATH:$work/presets" ardour7-lua "$work/make.lua" >"$work/ardour-make.log" 2>&1 || true
  LV2_PATH="$LV2_PATH:$work/presets" ardour7-lua "$work/reopen.lua" >"$work/ardour-reopen.log" 2>&1 || true
  expect "Ardour: the session is saved again once reopened" test -s "$work/ardour/reopened.ardour"
  expect "Ardour: the reopened session holds the panel's project as jalv saved it" \
    [ "$(state_string "$work"/ardour/plugins/*/state*/state.ttl)" = "$(state_string "$work/session/state.ttl")" ]
  expect "Ardour: and it is the project, not an empty panel ($(state_string "$work/session/state.ttl" | cut -c1-40)...)" \
    [ "$(state_string "$work/session/state.ttl" | sed 's/StateString> "\([0-9]*\)\..*/\1/')" -gt 1000 ]
else
  echo "skipped Ardour: ardour7-lua is not installed"
fi

# 2. The session opened again in a new jalv.gtk3: the same project at once.
open_host second "$work/session"
restored="$(page "$state_js")"
expect "second: the panel shows the same melody and harmony" [ "$restored" = "$made" ]
expect "second: the melody is there (${restored:0:60}...)" [ "$(page 'return window.__CW_GET_TEST_STATE__().melodyNotes.length')" = 12 ]
page 'await window.__lvx.pastTimers()' >/dev/null  # past the moment the tour would be offered
expect "second: no tour and no autosave offer over it" [ "$(page 'return !document.querySelector("[data-testid=welcome-gate], .driver-popover, [data-testid=recovery-toast]")')" = true ]
expect "second: the light theme stays" [ "$(page 'return document.documentElement.classList.contains("light-mode") || document.documentElement.dataset.theme === "light"')" = true ]
import -window root "$shots-second.png"
page "$(click_js file-menu-button) $(click_js menu-open)" >/dev/null
expect "second: Open Project lists the project saved in the first opening" \
  page_until 60 "return (document.querySelector('[data-testid=page-dialog-projects]')?.textContent ?? '').includes('${saved_name%.lvx}')"
import -window root "$shots-open.png"
page "$(click_js page-dialog-cancel) $(click_js file-menu-button)" >/dev/null
page "$(click_js menu-open-recent)" >/dev/null
expect "second: Open Recent lists it too" \
  page_until 60 "return (document.querySelector('[data-testid=recent-menu]')?.textContent ?? '').includes('${saved_name%.lvx}')"
close_host

# 3. Another instance of its own: the settings are shared, the project is not.
open_host third
page 'await window.__lvx.pastTimers()' >/dev/null  # past the moment the tour would be offered
expect "third: a new instance starts with an empty project" [ "$(page 'return window.__CW_GET_TEST_STATE__().melodyNotes.length')" = 0 ]
expect "third: and without the tour that was turned off" [ "$(page 'return !document.querySelector("[data-testid=welcome-gate]")')" = true ]
expect "third: with the light theme" [ "$(page 'return document.documentElement.classList.contains("light-mode") || document.documentElement.dataset.theme === "light"')" = true ]
close_host
# 4. A state a host handed back damaged: the panel is given it as the plug-in keeps it, jalv saves
# it, and a new jalv.gtk3 restores it. Only the fields of the wrong kind are mended.
open_host damaged
page 'await window.__lvx.pastTimers()' >/dev/null  # the panel's start is over
page 'const notes = (n, pitch) => Array.from({ length: n }, (_, i) => ({ pitch: pitch + (i % 5), start: i * 0.5, duration: 0.5, velocity: 0.7 }));
  const track = (id, type, name, n) => ({ id, type, name, notes: n, muted: false, solo: false, visible: true, instrument: "piano" });
  const text = JSON.stringify({ version: "1.0.0", fileType: "lumivox-project", name: "Damaged", createdAt: "2025-01-01T00:00:00.000Z", savedAt: "2025-01-01T00:00:00.000Z",
    project: { tempo: 96, timeSignature: [3, 4], key: null, scale: null, tracks: [track("melody", "melody", "Melody", notes(12, 67)), track("harmony-1", "harmony", 42, notes(122, 55))] },
    harmonySettings: { preset: 5, resultHandling: "replace", voices: 1, placement: "below" }, generationConfig: {}, appState: {},
    pluginPanel: { projectPath: null, saved: false } });
  await window.__lvx.native("cwSetState", text);' >/dev/null
expect "damaged: jalv saves the state the panel was given" save_jalv_gtk_state damaged-state
close_host
open_host restored "$work/damaged-state"
counts_js='return [window.__CW_GET_TEST_STATE__().melodyNotes.length, window.__CW_GET_TEST_STATE__().harmonyNotes.length]'
expect "restored: the track whose name was a number keeps its 122 notes ($(page "$counts_js"))" [ "$(page "$counts_js")" = "[12, 122]" ]
expect "restored: and shows the name as text" \
  [ "$(page 'return document.querySelector("[data-testid=track-chip-harmony-1]")?.textContent.includes("42") ?? false')" = true ]
notice_js='return document.querySelector("[data-testid=import-report]")?.textContent ?? ""'
page_until 60 'return !!document.querySelector("[data-testid=import-report]")' >/dev/null
expect "restored: the notice names the track as it is shown and the style it fell back to ($(page "$notice_js" | cut -c1-400))" \
  [ "$(page 'return (document.querySelector("[data-testid=import-report]")?.textContent ?? "").includes("the name of the track \u201c42\u201d was written as a number and is read as text; the style could not be read and fell back to \u201cClassic Harmony (Thirds)\u201d")')" = true ]
import -window root "$shots-damaged.png"
close_host

expect "the settings are kept in one file" test -s "$HOME/.config/Lumivox/panel-settings.json"
expect "three openings leave no web view storage behind ($(storage_left) folders)" [ "$(storage_left)" = 0 ]

echo "$failures failed"
[ "$failures" = 0 ]
