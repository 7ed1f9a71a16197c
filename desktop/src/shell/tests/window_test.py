#!/usr/bin/env python3
"""Window tests of the desktop program: starts a virtual display and a session bus itself
(xvfb-run -a dbus-run-session), then drives the real program through its test control. Each wait
is for what the program shows (a window property, a text in the page, a file); its limit only ends
a wait for what never comes, on a busy machine running the whole suite."""
import ctypes
import hashlib
import json
import os
import queue
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

FAILURES = []
PASSES = []
PR_SET_CHILD_SUBREAPER = 36


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    (PASSES if condition else FAILURES).append(what)


def child_processes(parent):
    """The processes whose parent is `parent`: (pid, name, state) each."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        if fields[1] == str(parent):
            found.append((int(entry), stat[stat.index("(") + 1:stat.rindex(")")], fields[0]))
    return found


def wait_until(done, timeout=30):
    """Polls `done` until it gives a true value or `timeout` seconds pass; gives its last value."""
    end = time.time() + timeout
    while True:
        value = done()
        if value or time.time() > end:
            return value
        time.sleep(0.1)


# JACK keeps a table of eight servers, and a server killed leaves its entry there. The flows note
# each server they start for the watcher the outer run started (scripts/jack_servers.py), which
# stops one still running and gives back their entries once the run has ended, however it ended;
# a flow that had to kill its server gives the entry back itself.
def jack_servers_script():
    return os.path.join(sys.argv[2], "scripts", "jack_servers.py")


def start_jackd(server, env):
    """A JACK server named `server` on the dummy driver, noted for the run's watcher."""
    jack = subprocess.Popen(["jackd", "--no-realtime", "-n", server, "-d", "dummy", "-r", "48000", "-p", "512"],
                            env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    listing = os.environ.get("LUMIVOX_JACK_WATCH_LIST")
    if listing:
        with open(listing, "a") as f:
            f.write("%s %d\n" % (server, jack.pid))
    return jack


def end_jackd(jack):
    """Ends a JACK server start_jackd started (SIGTERM, SIGKILL after 15 s); one that a signal
    ended, now or before, has its entry given back."""
    server = jack.args[jack.args.index("-n") + 1]
    if jack.poll() is None:
        jack.terminate()
        try:
            jack.wait(timeout=15)
        except subprocess.TimeoutExpired:
            jack.kill()
            jack.wait()
    if jack.returncode < 0:
        subprocess.run([sys.executable, jack_servers_script(), "give-back", server], stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)


class App:
    # The programs a flow started; stop_programs() ends those still running when the flow ends,
    # however it ends.
    started = []

    def __init__(self, binary, args, env, cwd):
        self.proc = subprocess.Popen([binary] + args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=sys.stderr, env=env, cwd=cwd, text=True, bufsize=1)
        App.started.append(self)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        self.next_id = 0

    @classmethod
    def opened_on(cls, binary, path, env, home):
        """The program started on the project at `path`, its frame shown and the tour put off (the
        file opened withdraws the tour's offer, unless it came in after the offer's moment)."""
        app = cls(binary, [path], env, home)
        app.wait_for("loaded", 60)
        app.until("return !!document.querySelector('[data-testid=app-shell]')", True)
        app.skip_tour()
        return app

    def stop(self):
        """Ends the program if it still runs: asked to quit, then SIGTERM, then SIGKILL."""
        if self.proc.poll() is None:
            try:
                self.send("quit")
            except OSError:
                pass
        for ask in (None, self.proc.terminate, self.proc.kill):
            if ask:
                ask()
            try:
                self.proc.wait(timeout=15)
                return
            except subprocess.TimeoutExpired:
                pass

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line.rstrip("\n"))

    def wait_for(self, prefix, timeout=30):
        end = time.time() + timeout
        while time.time() < end:
            try:
                line = self.lines.get(timeout=max(0.05, end - time.time()))
            except queue.Empty:
                break
            if line.startswith(prefix):
                return line[len(prefix):]
        raise TimeoutError("no line starting with %r" % prefix)

    def send(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def window(self):
        self.send("window")
        return json.loads(self.wait_for("window "))

    def eval(self, body, timeout=60):
        self.next_id += 1
        self.send("eval %d %s" % (self.next_id, body.replace("\n", " ")))
        result = self.wait_for("result %d " % self.next_id, timeout)
        try:
            return json.loads(result)
        except ValueError:
            raise RuntimeError("the page did not run %r: %s (%s)" % (body[:120], result, self.processes())) from None

    def processes(self):
        """The program and its child processes (the web view's), for a failure's message."""
        children = ", ".join("%d %s %s" % c for c in child_processes(self.proc.pid)) or "none"
        state = "runs" if self.proc.poll() is None else "ended with %s" % self.proc.returncode
        return "the program %s; its children: %s" % (state, children)

    def _answer(self, control, answer, none_open, timeout):
        """Sends the control's answer until a dialog of its kind is open; gives the control's reply
        (a file dialog's comes once its chooser shows the file, a minute at most)."""
        end = time.time() + timeout
        while True:
            self.send(control + " " + answer)
            reply = self.wait_for(control + " ", 90)
            if reply != none_open or time.time() > end:
                return reply
            time.sleep(0.2)

    def answer_dialog(self, answer, timeout=30):
        """Answers the native file dialog once it is open; gives the control's verdict."""
        return self._answer("dialog", answer, "failed: no file dialog is open", timeout)

    def answer_message(self, answer, timeout=30):
        """Answers the native message dialog once it is open ("ok" or "cancel"); gives its text."""
        return self._answer("message", answer, "failed: no message dialog is open", timeout)

    def click(self, test_id):
        """Clicks the page's element `test_id` once the page has the focus. The page swallows the
        first click after its window gets the focus back (from a dialog) for a moment: a click on
        the page's body takes that turn, or does nothing once the moment has passed."""
        self.until("return document.hasFocus()", True)
        self.eval("document.body.click(); return true")
        self.eval(CLICK % test_id)

    def menu(self, item):
        """Chooses an item of the in-window File menu."""
        self.click("file-menu-button")
        self.until("return !!document.querySelector('[data-testid=%s]')" % item, True)
        self.eval(CLICK % item)

    def title_until(self, want, timeout=30):
        """The window's title once it is `want`, or as it is when `timeout` seconds have passed."""
        return wait_until(lambda: self.window().get("title") == want and want, timeout) or self.window().get("title")

    def start_ran(self):
        """Waits until the page's start-up has run (its last step names the document in the title)."""
        return self.until("return / - Lumivox$/.test(document.title)", True)

    def skip_tour(self):
        """Puts off the tour a start offers a new user on an empty melody half a second after it:
        looked for once the start has run and a timer of the page's own, set after the offer's,
        has fired (so after it however late a busy machine runs them), with the frames after it.
        Gives whether the welcome was there to put off."""
        self.start_ran()
        return self.eval("await new Promise((r) => setTimeout(r, 600));"
                  " await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));"
                  " const b = document.querySelector('[data-testid=welcome-skip]'); if (b) b.click(); return !!b")

    def until(self, body, want, timeout=30):
        """Reads `body` in the page until it gives `want` or `timeout` seconds pass; gives the last
        reading. A reading the page did not give (WebKit has been seen to answer one "Unsupported
        result type" just as the score closes) is read again."""
        end = time.time() + timeout
        value = None
        while time.time() < end:
            try:
                value = self.eval(body)
            except RuntimeError as e:
                print("note %s; reading again" % e, flush=True)
                value = None
            if value == want:
                return value
            time.sleep(0.2)
        return value


CLICK = "document.querySelector('[data-testid=%s]').click(); return true"


def stop_programs(keep=()):
    """Ends the programs the flow started, then waits for the processes they leave: the web view's
    outlive the program a moment, writing into its folders, and come back to this process (their
    subreaper) when it ends. What remains after 15 s is killed. Processes in `keep` are left."""
    for app in App.started:
        app.stop()
    App.started.clear()

    def left():
        running = []
        for pid, _name, state in child_processes(os.getpid()):
            if pid in keep:
                continue
            if state == "Z":
                os.waitpid(pid, 0)
            else:
                running.append(pid)
        return running
    if wait_until(lambda: not left(), 15):
        return
    for pid in left():
        os.kill(pid, signal.SIGKILL)
    wait_until(lambda: not left(), 15)


def screenshot(path, timeout=30):
    """The screen into `path` once two looks at it agree: the frames come slowly on a display
    without a GPU."""
    last = None
    end = time.time() + timeout
    while True:
        shot = subprocess.run(["import", "-window", "root", "png:-"], capture_output=True).stdout
        if shot == last or time.time() > end:
            break
        last = shot
    with open(path, "wb") as f:
        f.write(shot)


def window_shot(app, name):
    """The window into the shots folder LUMIVOX_WINDOW_SHOTS names, when it names one, once the
    page has painted what it shows."""
    if os.environ.get("LUMIVOX_WINDOW_SHOTS"):
        app.eval("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true")
        screenshot(os.path.join(os.environ["LUMIVOX_WINDOW_SHOTS"], name))


def pointer_on(app, selector, click=False):
    """Moves the real pointer onto the centre of the page's element `selector`, and clicks there
    when `click`, as a hand on the mouse does (xdotool on the test's display; the web view fills
    the window). Gives whether xdotool could."""
    where = app.eval("const r = document.querySelector(%s).getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]"
                     % json.dumps(selector))
    return pointer_at(app, where, click)


def pointer_at(app, where, click=False):
    """The real pointer to the page's point `where` ([x, y] in the page), as pointer_on does."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(app.proc.pid)], capture_output=True, text=True).stdout.split()
    boxes = []
    for window in found:
        geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], capture_output=True, text=True).stdout
        g = dict(line.split("=", 1) for line in geometry.split())
        boxes.append((int(g["WIDTH"]) * int(g["HEIGHT"]), int(g["X"]), int(g["Y"])))
    if not boxes:
        return False
    _area, x, y = max(boxes)
    move = ["xdotool", "mousemove", str(round(x + where[0])), str(round(y + where[1]))]
    return subprocess.run(move + (["click", "1"] if click else [])).returncode == 0


def pointer_away():
    """The real pointer to the screen's corner, off anything of the page."""
    subprocess.run(["xdotool", "mousemove", "0", "0"])


def home_env(env, home):
    """The environment of a program whose home folder (and everything per user) is `home`."""
    runtime = os.path.join(home, "runtime")
    os.mkdir(runtime, 0o700)
    return dict(env, HOME=home, XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=os.path.join(home, "config"),
                XDG_CACHE_HOME=os.path.join(home, "cache"), XDG_DATA_HOME=os.path.join(home, "data"),
                LUMIVOX_WEBDATA_DIR=os.path.join(home, "web"))


def invoke_js(command, args):
    return ("try { return {ok: true, value: JSON.parse(await window.__LUMIVOX_SHELL__.invoke(%s, %s))}; }"
            " catch (e) { return {ok: false, error: String(e.message)}; }") % (json.dumps(command),
                                                                              json.dumps(json.dumps(args)))


def write_project(path, name, pitches, notes=None, meter=(4, 4), tempo=120, harmony=None):
    """A project file with a melody track: the pitches one beat each, or the given notes; its
    harmony settings those given, else one voice of Classic Harmony (Thirds) below."""
    if notes is None:
        notes = [{"pitch": p, "start": i, "duration": 1, "velocity": 0.8} for i, p in enumerate(pitches)]
    project = {
        "version": "1.0.0", "fileType": "lumivox-project", "name": name,
        "createdAt": "2025-01-01T00:00:00.000Z", "savedAt": "2025-01-01T00:00:00.000Z",
        "project": {"tempo": tempo, "timeSignature": list(meter), "key": None, "scale": None,
                    "tracks": [{"id": "melody", "type": "melody", "name": "Melody", "notes": notes, "muted": False,
                                "solo": False, "visible": True, "instrument": "piano"}]},
        "harmonySettings": harmony or {"preset": "simple-harmony-3rds", "resultHandling": "replace", "voices": 1, "placement": "below"},
        "generationConfig": {"style": "classical", "preset": "Close 3-Part Harmony", "follow": "medium", "density": "normal",
                             "noteLength": "match"},
        "appState": {},
    }
    with open(path, "w") as f:
        json.dump(project, f)


def midi_bytes(pitches):
    """A one-track Standard MIDI File at 480 ticks a beat: the pitches one beat each."""
    events = bytearray([0, 0xFF, 0x51, 3, 0x09, 0x27, 0xC0])  # 96 BPM
    for p in pitches:
        events += bytes([0, 0x90, p, 96, 0x83, 0x60, 0x80, p, 0])
    events += bytes([0, 0xFF, 0x2F, 0])
    return (b"MThd" + bytes([0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0]) + b"MTrk" + len(events).to_bytes(4, "big")
            + bytes(events))


def read_only_folder(path):
    """Makes `path` a folder no one can write into: a read-only file system mounted there when the
    test may mount (root), else a folder without write permission. Gives whether it mounted."""
    os.mkdir(path)
    if os.geteuid() == 0 and subprocess.run(["mount", "-t", "tmpfs", "-o", "ro,size=64k", "tmpfs", path],
                                            stderr=subprocess.DEVNULL).returncode == 0:
        return True
    os.chmod(path, 0o555)
    return False


def file_dialogs(binary, env):
    """The file flows through the native dialogs: a MIDI file picked outside the home folder
    imports, Save As writes where the dialog says (and a Save As that cannot write names the file
    chosen), Open reads it back."""
    home = tempfile.mkdtemp(prefix="lumivox-window-files-")
    stick = tempfile.mkdtemp(prefix="lumivox-usb-stick-")
    env = home_env(env, home)
    tune = os.path.join(stick, "carol.mid")
    with open(tune, "wb") as f:
        f.write(midi_bytes([64, 67, 69, 71, 72, 71, 69, 67]))
    status = "const e = document.querySelector('[data-testid=status]'); return e ? e.textContent : null"
    notes = "const e = document.querySelector('[data-testid=note-count]'); return e ? e.textContent : null"
    try:
        app = App(binary, [], env, home)
        app.wait_for("loaded", 60)
        app.until("return !!document.querySelector('[data-testid=app-shell]')", True)
        # A first start offers the tour; this flow has no use for it.
        app.skip_tour()
        app.eval(CLICK % "import-midi")
        verdict = app.answer_dialog(tune)
        check(verdict == "answered", "the native open dialog takes the file on the stick: %s" % verdict)
        got = app.until("const e = document.querySelector('[data-testid=status]'); return !!e && e.textContent.startsWith('Imported: carol (')", True)
        check(got is True, "a MIDI file picked outside the home folder imports: %s" % app.eval(status))
        check(app.until(notes, "8 notes") == "8 notes", "with its notes")
        unasked = app.eval(invoke_js("fs_read_file", {"path": os.path.join(stick, "other.mid")}))
        check(not unasked.get("ok") and "outside the allowed folders" in unasked.get("error", ""),
              "a path the page names by itself stays inside the home folder: %s" % unasked)

        saved = os.path.join(home, "carol.lvx")
        app.menu("menu-save-as")
        verdict = app.answer_dialog(saved)
        check(verdict == "answered", "the native save dialog takes the name: %s" % verdict)
        got = app.until(status, "Project saved as carol.lvx")
        check(got == "Project saved as carol.lvx" and os.path.exists(saved), "Save As writes the file the dialog named: %s" % got)

        # Save As into a folder that cannot be written: the error names the file chosen, not the
        # one the project came from, and the document keeps its file.
        read_only = os.path.join(home, "Read only")
        mounted = read_only_folder(read_only)
        try:
            app.menu("menu-save-as")
            verdict = app.answer_dialog(os.path.join(read_only, "Waltz RO.lvx"))
            named = app.until("const e = document.querySelector('[data-testid=error-notice]'); return !!e && e.textContent.length > 0", True)
            shown = app.eval("const e = document.querySelector('[data-testid=error-notice]'); return e ? e.textContent : ''")
            # A read-only file system says so and names the file; a folder without write permission
            # (no root here) is named by the permission's own sentence, without a file.
            wanted = ('Could not save "Waltz RO.lvx" — that folder is read-only.' if mounted
                      else "Lumivox does not have permission to save into that folder.")
            check(verdict == "answered" and named is True and wanted in shown and "carol" not in shown,
                  "a Save As into a folder that cannot be written names the file chosen: %s" % shown)
            check(os.listdir(read_only) == [], "and leaves nothing there: %s" % os.listdir(read_only))
            app.eval("document.querySelector('[aria-label=\"Dismiss error\"]').click(); return true")
            check(app.until("return document.title", "carol - Lumivox") == "carol - Lumivox",
                  "the project keeps the file it was saved to: %s" % app.eval("return document.title"))
        finally:
            if mounted:
                subprocess.run(["umount", read_only], check=False)

        app.menu("menu-start-fresh")
        app.until(notes, "0 notes")
        app.menu("menu-open")
        verdict = app.answer_dialog(saved)
        check(verdict == "answered", "the native open dialog takes the project: %s" % verdict)
        check(app.until(notes, "8 notes") == "8 notes", "Open reads the saved project back")
        app.menu("menu-open")
        check(app.answer_dialog("cancel") == "answered" and app.until(notes, "8 notes") == "8 notes",
              "a cancelled dialog changes nothing")

        # Copies of the saved project, damaged where notes are lost too: the open says first
        # what it left out, with the count, and the report under the header says all it mended.
        report = ("const r = document.querySelector('[data-testid=import-report]');"
                  " return r ? [r.querySelector('.nt-title').textContent, r.querySelector('.nt-body').textContent] : null")
        mended = "The file was damaged, and the rest of it was opened: %s."
        for name, change, told in [
            ("key and text starts", lambda f, m: (f["project"].update(key="H"), m.update(notes=[
                {"pitch": 60 + i % 7, "start": ("%d" % i) if i < 100 else i * 0.5, "duration": 0.5, "velocity": 0.8} for i in range(130)])),
             ["Skipped 100 notes with invalid pitch or timing.", mended % "the key could not be read and fell back to none"]),
            ("mute and a long melody", lambda f, m: m.update(muted="yes", notes=[
                {"pitch": 60 + i % 7, "start": i * 0.5, "duration": 0.5, "velocity": 0.8} for i in range(12000)]),
             ["A track keeps at most 10,000 notes: the last 2,000 notes of \u201cMelody\u201d were left out.",
              mended % "the mute of the track \u201cMelody\u201d could not be read and fell back to off"]),
            ("pitch, start and a fast tempo", lambda f, m: (f["project"].update(tempo="fast"), m["notes"].extend([
                {"pitch": 300, "start": 3, "duration": 1, "velocity": 0.8}, {"pitch": 62, "start": -2, "duration": 1, "velocity": 0.8}])),
             ["Skipped 2 notes with invalid pitch or timing.", mended % "the tempo could not be read and fell back to 120 BPM"]),
        ]:
            with open(saved) as f:
                damaged = json.load(f)
            damaged["name"] = name
            change(damaged, damaged["project"]["tracks"][0])
            path = os.path.join(stick, name + ".lvx")
            with open(path, "w") as f:
                json.dump(damaged, f)
            app.menu("menu-open")
            verdict = app.answer_dialog(path)
            shown = app.until(status, "Project loaded. " + told[0])
            card = app.until(report, ["Opened \u201c%s\u201d" % name, " ".join(told)])
            check(verdict == "answered" and shown == "Project loaded. " + told[0] and card == ["Opened \u201c%s\u201d" % name, " ".join(told)],
                  "the window opens \"%s\" saying first what it left out, and all it mended: %s | %s" % (name, shown, card))
            if os.environ.get("LUMIVOX_WINDOW_SHOTS"):
                screenshot(os.path.join(os.environ["LUMIVOX_WINDOW_SHOTS"], "opened-%s.png" % name.replace(" ", "-").replace(",", "")))
            app.eval("const b = document.querySelector('[aria-label=\"Dismiss import report\"]'); if (b) b.click(); return true")

        # A save onto a folder of the file's name (the project's file gave way to a folder): the
        # notice reads the name and the reason apart. Then the project of this flow again.
        dir_target = os.path.join(home, "Dir Target.lvx")
        shutil.copy(saved, dir_target)
        app.menu("menu-open")
        app.answer_dialog(dir_target)
        app.until("return document.title", "Dir Target - Lumivox")
        os.remove(dir_target)
        os.mkdir(dir_target)
        app.menu("menu-save")
        alert = "const e = document.querySelector('[data-testid=error-notice] [role=alert]'); return e ? e.textContent : null"
        wanted = 'Could not save "Dir Target.lvx": is a directory. Try File > Save As and pick another folder.'
        shown = app.until(alert, wanted)
        check(shown == wanted and os.listdir(dir_target) == [], "a save onto a folder names the file and the reason apart: %s" % shown)
        app.eval("const b = document.querySelector('[aria-label=\"Dismiss error\"]'); if (b) b.click(); return true")
        app.menu("menu-open")
        app.answer_dialog(saved)
        check(app.until("return document.title", "carol - Lumivox") == "carol - Lumivox", "and the saved project opens again")

        # The score exported under the export dialog's name: the MusicXML's work title is that
        # name, not the project's ("carol"), and a PDF title past Latin-1 prints as written.
        downloads = os.path.join(home, "Downloads")
        name_js = ("const i = document.querySelector('[data-testid=export-name]');"
                   " Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(i, %s);"
                   " i.dispatchEvent(new Event('input', {bubbles: true})); return true")
        # Names in other scripts keep their letters in the file's name, each its own file.
        for fmt, name, file_name in [("musicxml", "drawn score", "drawn-score.musicxml"),
                                     ("pdf", "\u041a\u0430\u043b\u0438\u043d\u043a\u0430 \u96ea", "\u041a\u0430\u043b\u0438\u043d\u043a\u0430-\u96ea.pdf"),
                                     ("pdf", "\u6c11\u8b21", "\u6c11\u8b21.pdf")]:
            app.click("export-midi")
            app.until("return !!document.querySelector('[data-testid=export-dialog]')", True)
            app.eval(CLICK % "export-kind-score")
            app.until("return !!document.querySelector('[data-testid=export-format-%s]')" % fmt, True)
            app.eval(CLICK % ("export-format-" + fmt))
            app.eval(name_js % json.dumps(name))
            app.until("return document.querySelector('[data-testid=export-name]').value", name)
            app.eval(CLICK % "export-submit")
            written = os.path.join(downloads, file_name)
            # The status may still tell of the last export: this one is done when its file is there
            # (written whole beside it and renamed) and the status tells of its kind.
            told = "Exported sheet music (%s)" % ("PDF" if fmt == "pdf" else "MusicXML")
            wait_until(lambda: os.path.exists(written) and (app.eval(status) or "").startswith(told), 60)
            if fmt == "musicxml":
                with open(written) as f:
                    title = (f.read().split("<work-title>", 1)[1:] or [""])[0].split("</work-title>")[0]
            else:
                title = subprocess.run(["pdftotext", written, "-"], capture_output=True, text=True).stdout.strip().split("\n")[0]
            check(title == name, "the window's %s export is titled by the export's name: %s" % (fmt, title))
        written = sorted(f for f in os.listdir(downloads) if not f.startswith("."))
        check(written == sorted(["drawn-score.musicxml", "\u041a\u0430\u043b\u0438\u043d\u043a\u0430-\u96ea.pdf", "\u6c11\u8b21.pdf"]),
              "the window's exports stand side by side under their names: %s" % written)

        # Changed and closed, the opened project comes back as itself and saves back to its file.
        app.eval("window.__CW_TEST__ = true; window.__CW_SET_MELODY__([64, 67, 69, 71, 72].map((p, i) => "
                 "({pitch: p, start: i, duration: 1, velocity: 0.8}))); return true")
        changed = app.until("return document.title", "carol* - Lumivox")
        check(changed == "carol* - Lumivox", "the change marks the opened project unsaved: %s" % changed)
        app.eval("setTimeout(() => window.__LUMIVOX_SHELL__.invoke('window_close', '{}').catch(() => {}), 0); return true")
        app.proc.wait(timeout=30)
        app = App(binary, [], env, home)
        app.wait_for("loaded", 60)
        back = app.until(notes, "5 notes")
        titled = app.until("return document.title", "carol* - Lumivox")
        check(back == "5 notes" and titled == "carol* - Lumivox", "the next start brings it back titled by its file: %s, %s" % (back, titled))
        # A copy a killed save left beside the file a while ago goes with the next save.
        leftover = saved + ".lv-save-1700000000000-0.tmp"
        with open(leftover, "w") as f:
            f.write("{}")
        os.utime(leftover, (time.time() - 60, time.time() - 60))
        app.menu("menu-save")
        got = app.until(status, "Project saved")
        check(not os.path.exists(leftover), "the save removes what a killed save left beside the file")
        with open(saved) as f:
            kept = [n["pitch"] for n in json.load(f)["project"]["tracks"][0]["notes"]]
        check(got == "Project saved" and kept == [64, 67, 69, 71, 72],
              "and Save writes the change into that file, without a dialog: %s, %s" % (got, kept))
        app.send("quit")
        app.proc.wait(timeout=30)
    finally:
        stop_programs()
        shutil.rmtree(home, ignore_errors=True)
        shutil.rmtree(stick, ignore_errors=True)


def home_folder_only(binary, env):
    """Saving and exporting keep to the home folder: the native dialogs warn before a choice outside
    it and open inside it again, and a write refused outside it says why."""
    home = tempfile.mkdtemp(prefix="lumivox-window-home-")
    stick = tempfile.mkdtemp(prefix="lumivox-usb-stick-")
    os.mkdir(os.path.join(home, "Music"))
    env = home_env(env, home)
    status = "const e = document.querySelector('[data-testid=status]'); return e ? e.textContent : null"
    melody = ("window.__CW_TEST__ = true; window.__CW_SET_MELODY__([64, 67, 69, 71].map((p, i) => "
              "({pitch: p, start: i, duration: 1, velocity: 0.8}))); return true")

    def start_page():
        app.until("return !!document.querySelector('[data-testid=app-shell]')", True)
        app.skip_tour()
        app.eval(melody)
    try:
        app = App(binary, [], env, home)
        app.wait_for("loaded", 60)
        start_page()
        app.menu("menu-save-as")
        verdict = app.answer_dialog(os.path.join(stick, "carol.lvx"))
        check(verdict == "answered", "the save dialog takes a name on the stick: %s" % verdict)
        warned = app.answer_message("ok")
        check(warned == ("Lumivox saves and exports files only inside your home folder (%s), and %s/carol.lvx lies outside it. "
                         "Choose a folder in your home folder." % (home, stick)),
              "a choice outside the home folder is warned about, with the reason: %s" % warned)
        saved = os.path.join(home, "Music", "carol.lvx")
        verdict = app.answer_dialog(saved)
        check(verdict == "answered", "Choose Again opens the save dialog again: %s" % verdict)
        got = app.until(status, "Project saved as carol.lvx")
        check(got == "Project saved as carol.lvx" and os.path.exists(saved) and os.listdir(stick) == [],
              "the project is saved in the home folder, nothing on the stick: %s" % got)

        # The export's folder: one on the stick is warned about, and Cancel keeps the folder shown.
        app.click("export-midi")
        app.until("return !!document.querySelector('[data-testid=export-dialog]')", True)
        app.eval(CLICK % "export-browse")
        verdict = app.answer_dialog(stick)
        check(verdict == "answered", "the folder dialog takes the stick: %s" % verdict)
        warned = app.answer_message("cancel")
        check(stick + " lies outside it" in warned, "a folder outside the home folder is warned about: %s" % warned)
        shown = app.until("return document.querySelector('.xd-folder').textContent", "Downloads folder")
        check(shown == "Downloads folder", "and is not taken: %s" % shown)
        app.click("export-cancel")

        # A folder in the home folder, picked with Browse..., takes the MIDI export in each layout.
        music = os.path.join(home, "Music")
        for mode, told, name in (("separate-tracks", "Exported separate tracks: Lumivox · 1 file · in Music", "Lumivox.mid"),
                                 ("combined", "Exported one track: Lumivox 2 · 1 file · in Music", "Lumivox 2.mid"),
                                 ("separate-files", "Exported separate files: Lumivox-Melody · 1 file · in Music", "Lumivox-Melody.mid")):
            app.click("export-midi")
            app.until("return !!document.querySelector('[data-testid=export-dialog]')", True)
            app.eval(CLICK % ("export-mode-" + mode))
            app.eval(CLICK % "export-browse")
            verdict = app.answer_dialog(music)
            shown = app.until("return document.querySelector('.xd-folder').textContent", music)
            lit = app.eval("return document.querySelector('[data-testid=export-location-icon]').classList.contains('xd-folder-icon--chosen')")
            if os.environ.get("LUMIVOX_WINDOW_SHOTS") and mode == "separate-tracks":
                app.eval("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true")
                screenshot(os.path.join(os.environ["LUMIVOX_WINDOW_SHOTS"], "export-dialog-folder.png"))
            # The window has the focus back from the folder dialog: the click waits for its turn.
            app.click("export-submit")
            got = app.until(status, told)
            written = os.path.join(music, name)
            head = open(written, "rb").read(4) if os.path.exists(written) else b""
            check(verdict == "answered" and shown == music and lit is True and got == told and head == b"MThd",
                  "the window's %s export goes into the folder picked with Browse...: %s (%s)" % (mode, got, shown))

        # An export folder outside the home folder kept from before: the export is refused, saying why.
        app.eval("localStorage.setItem('lumivox-settings', JSON.stringify({state: {defaultExportLocation: %s}, version: 1}));"
                 " setTimeout(() => location.reload(), 0); return true" % json.dumps(stick))
        app.wait_for("loaded", 60)
        start_page()
        app.click("export-midi")
        app.until("return !!document.querySelector('[data-testid=export-dialog]')", True)
        app.eval(CLICK % "export-submit")
        notice = "const e = document.querySelector('[data-testid=error-notice]'); return e ? e.textContent : null"
        refused = wait_until(lambda: app.eval(notice)) or None
        check(refused is not None and "Lumivox exports files only inside your home folder. Pick a folder there and export again." in refused
              and os.listdir(stick) == [], "a write outside the home folder is refused with its reason: %s" % refused)
        app.send("quit")
        app.proc.wait(timeout=30)
    finally:
        stop_programs()
        shutil.rmtree(home, ignore_errors=True)
        shutil.rmtree(stick, ignore_errors=True)


def score_follows(binary, env):
    """The score in the window reads the transport's one playhead: a click on the paper moves the
    position there, Play starts from it and the score's playhead moves on with it."""
    home = tempfile.mkdtemp(prefix="lumivox-window-score-")
    env = home_env(env, home)
    # Playback needs a sound output: a JACK server of the test's own, on the dummy driver.
    server = "lumivox-window-score-%d" % os.getpid()
    env = dict(env, JACK_DEFAULT_SERVER=server, JACK_NO_START_SERVER="1")
    jack = start_jackd(server, env)
    position = "const e = document.querySelector('[data-testid=transport-position] .ts-value'); return e ? e.textContent : null"
    line = ("const l = document.querySelector('[data-testid=notation-playhead]');"
            " return l ? [parseFloat(l.style.top), parseFloat(l.style.left)] : null")
    try:
        wait_until(lambda: subprocess.run(["jack_lsp", "-s", server], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                          timeout=10).returncode == 0)
        app = App(binary, [], env, home)
        app.wait_for("loaded", 60)
        app.until("return !!document.querySelector('[data-testid=app-shell]')", True)
        app.skip_tour()
        # Forty bars of a quarter and a half, every fourth half held over the bar line.
        app.eval("window.__CW_TEST__ = true; const notes = []; for (let b = 0; b < 40; b++) {"
                 " if (b % 4 !== 0 || b === 0) notes.push({pitch: 67 + (b % 5), start: b * 4, duration: 1, velocity: 0.8});"
                 " notes.push({pitch: 64 + (b % 3), start: b * 4 + 1, duration: b % 4 === 3 ? 4 : 2, velocity: 0.8}); }"
                 " window.__CW_SET_MELODY__(notes); return true")
        app.eval(CLICK % "view-toggle")
        drawn = app.until("return !!document.querySelector('[data-testid=notation-score] [data-lv-ref]')"
                          " && !document.querySelector('[data-testid=notation-working]')"
                          " && /^41 bars, /.test(document.querySelector('[data-testid=notation-summary]').textContent)", True)
        check(drawn is True, "the window shows the score")
        # Empty paper above the treble staff of bar 6, late in the bar (staves go bar by bar, treble then bass).
        click = ("const stave = document.querySelectorAll('[data-testid=notation-score] .vf-stave')[10].getBoundingClientRect();"
                 " const paper = document.querySelector('[data-testid=notation-paper]');"
                 " const at = {clientX: stave.left + stave.width * 0.85, clientY: stave.top - 12, bubbles: true, cancelable: true, view: window};"
                 " paper.dispatchEvent(new MouseEvent('click', at)); return [at.clientX, at.clientY]")
        app.eval(click)
        sought = wait_until(lambda: (app.eval(position) or "").startswith("6.") and app.eval(position)) or app.eval(position) or ""
        check(sought.startswith("6."), "a click on the paper in bar 6 moves the position readout there: %s" % sought)
        before = app.eval(line)
        check(before is not None, "the score's playhead stands at the clicked place: %s" % before)
        app.eval(CLICK % "transport-play")
        playing = app.until("return document.querySelector('[data-testid=transport-play]').getAttribute('aria-label')", "Pause")
        # The sounds load before the position runs; then the line moves on with the frames the
        # window paints, which come slowly on a display without a GPU.
        wait_until(lambda: (app.eval(position) or "") != sought)
        after = wait_until(lambda: (lambda now: now != before and now)(app.eval(line))) or app.eval(line)
        now = app.eval(position) or ""
        bar = int(now.split(".")[0]) if now[:1].isdigit() else 0
        if os.environ.get("LUMIVOX_WINDOW_SHOTS"):
            screenshot(os.path.join(os.environ["LUMIVOX_WINDOW_SHOTS"], "score-playing.png"))
        check(playing == "Pause" and 6 <= bar <= 8, "Play starts from the clicked bar: %s then %s" % (sought, now))
        check(before is not None and after is not None and after > before,
              "and the score's playhead moves on with it: %s to %s" % (before, after))
        app.eval(CLICK % "transport-stop")
        app.eval(CLICK % "color-voices")
        legend = app.until("return [...document.querySelectorAll('[data-testid=notation-legend] li')].map((li) => li.textContent).join()", "Melody")
        check(legend == "Melody" and app.eval("return document.querySelector('[data-testid=color-voices]').getAttribute('aria-pressed')") == "true",
              "the score's Color by voice, pressed, shows the key to the voices' colors: %s" % legend)
        app.send("quit")
        app.proc.wait(timeout=30)
    finally:
        stop_programs(keep=[jack.pid])
        end_jackd(jack)
        shutil.rmtree(home, ignore_errors=True)


# What the page notes of the score's drawing as the page changes (the window may paint few frames
# meanwhile): each new "Drawing the score" text or paper width, until the whole score is drawn
# after a drawing was under way.
SCORE_MARKS = ("const marks = (window.__scoreMarks = []); const t0 = performance.now();"
               " const look = () => {"
               " const working = document.querySelector('[data-testid=notation-working]');"
               " const paper = document.querySelector('[data-testid=notation-paper]');"
               " const summary = document.querySelector('[data-testid=notation-summary]');"
               " const drawn = !working && /^\\d+ bars/.test(summary ? summary.textContent : '');"
               " const text = working ? working.textContent : drawn ? 'drawn' : 'none';"
               " const last = marks[marks.length - 1];"
               " if (!last || last[1] !== text || last[2] !== (paper ? paper.clientWidth : 0))"
               " marks.push([Math.round(performance.now() - t0), text, paper ? paper.clientWidth : 0]);"
               " if (drawn && marks.some((m) => m[1].startsWith('Drawing'))) observer.disconnect(); };"
               " const observer = new MutationObserver(look);"
               " observer.observe(document.body, {subtree: true, childList: true, characterData: true});"
               " look(); return true")


def score_drawn_once(binary, source, env):
    """A score taller than its pane is drawn once at each width: the pane's scroll bar comes as
    the drawing grows, and the width it takes must not start the drawing again from the first bar.
    The tune is the 49-bar 9/8 slip jig with three Four-Part voices."""
    home = tempfile.mkdtemp(prefix="lumivox-window-slip-jig-")
    env = home_env(env, home)
    tune = json.loads(subprocess.run(
        ["node", "--input-type=module", "-e",
         "import { slipJig } from %s; console.log(JSON.stringify(slipJig))" % json.dumps(os.path.join(source, "ui", "tests", "support", "tunes.mjs"))],
        check=True, capture_output=True, text=True).stdout)
    path = os.path.join(home, "slip-jig.lvx")
    write_project(path, tune["title"], [], notes=tune["notes"], meter=tune["meter"], tempo=tune["tempo"],
                  harmony={"preset": "four-part-satb", "resultHandling": "replace", "voices": 3, "placement": "below"})
    try:
        app = App.opened_on(binary, path, env, home)
        app.eval("window.__CW_TEST__ = true; return true")
        opened = app.until("return window.__CW_GET_TEST_STATE__().melodyNotes.length", len(tune["notes"]))
        app.eval(CLICK % "generate")
        voices = app.until("const s = window.__CW_GET_TEST_STATE__(); return s.harmonyNotes.length > 0"
                           " && /^Generated/.test(document.querySelector('[data-testid=status]').textContent) ? s.preset + ' ' + s.voices : null",
                           "four-part-satb 3", 60)
        check(opened == len(tune["notes"]) and voices == "four-part-satb 3",
              "the slip jig opens and Generate writes three Four-Part voices to it: %s" % voices)
        widths = []
        for width, height in [(1024, 700), (1280, 800), (1920, 1080), (1024, 700)]:
            # At each width the score is opened anew; the last one is a real resize of the shown score.
            again = len(widths) == 3
            if not again and app.eval("return !!document.querySelector('[data-testid=score-panel]')"):
                app.eval(CLICK % "view-toggle")
                app.until("return !document.querySelector('[data-testid=score-panel]')", True)
            app.eval(SCORE_MARKS)
            app.send("size %d %d" % (width, height))
            app.wait_for("size ")
            sized = app.until("return window.innerWidth", width)
            if not again:
                app.eval(CLICK % "view-toggle")
            app.until("const m = window.__scoreMarks; return m.length > 0 && m[m.length - 1][1] === 'drawn'"
                      " && m.some((k) => k[1].startsWith('Drawing'))", True, 120)
            marks = app.eval("return window.__scoreMarks")
            summary = app.eval("return document.querySelector('[data-testid=notation-summary]').textContent")
            widths.append(app.eval("return Number(document.querySelector('[data-testid=notation-score] svg').getAttribute('width'))"))
            bars = [int(m[1].split("bar ")[1].split(" ")[0]) for m in marks if m[1].startswith("Drawing the score: bar ")]
            back = [b for a, b in zip(bars, bars[1:]) if b < a]
            what = "made %d wide again" % width if again else "opened at %d wide" % width
            print("note %s, the score was drawn after %d ms (paper %s px wide)"
                  % (what, marks[-1][0], " and ".join(str(w) for w in sorted({m[2] for m in marks if m[2]}))), flush=True)
            if os.environ.get("LUMIVOX_WINDOW_SHOTS"):
                screenshot(os.path.join(os.environ["LUMIVOX_WINDOW_SHOTS"], "slip-jig-%d%s.png" % (width, "-again" if again else "")))
            check(sized == width and marks[-1][1] == "drawn" and summary.startswith("49 bars, ") and " 9 8 time" in summary
                  and bars and not back, "%s, the slip jig is drawn once, from the top: %s; %s" % (what, bars, summary))
        check(widths[0] < widths[1] < widths[2] and widths[3] == widths[0],
              "a wider window gives a wider score, and made narrow again it is laid out anew: %s" % widths)
        app.send("quit")
        app.proc.wait(timeout=30)
    finally:
        stop_programs()
        shutil.rmtree(home, ignore_errors=True)


# Each transport control and Generate: "bar" when a click at its centre reaches it in the bar,
# "menu" when it is reached in the opened "…" menu, else what is wrong.
REACH = ("const sels = {Play: '[data-testid=transport-play]', Stop: '[data-testid=transport-stop]',"
         " Return: \"[aria-label='Return to Start']\", Record: '[data-testid=transport-record]',"
         " RecordOptions: \"[aria-label='Record options']\", Loop: '.ts-loop-btn', Position: '[data-testid=transport-position]',"
         " Tempo: '[data-testid=transport-tempo]', Tap: \"[aria-label='Tap tempo']\", Meter: '.ts-meter > button', Chord: '[data-testid=chord-readout]',"
         " Volume: \"input[aria-label='Master volume']\", Generate: '[data-testid=generate]', Dice: '.gp-dice',"
         " ClearHarmony: '[data-testid=clear-harmony]'};"
         " const reached = (el) => { const r = el.getBoundingClientRect();"
         " return r.width > 0 && r.right <= innerWidth && el.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2)); };"
         " const frames = () => new Promise((f) => requestAnimationFrame(() => requestAnimationFrame(f)));"
         " const out = {};"
         " for (const [k, sel] of Object.entries(sels)) { const el = [...document.querySelectorAll(sel)].find((e) => !e.closest('.ts-overflow-popover'));"
         " if (el) out[k] = reached(el) ? 'bar' : 'not reached in the bar'; }"
         " const more = document.querySelector(\"[aria-label='More controls']\");"
         " if (more && reached(more)) { more.click(); await frames(); await new Promise((f) => setTimeout(f, 250));"
         " const menu = document.querySelector('.ts-overflow-popover');"
         " for (const [k, sel] of Object.entries(sels)) { if (out[k] === 'bar') continue; const el = menu && menu.querySelector(sel);"
         " out[k] = el ? (reached(el) ? 'menu' : 'not reached in the menu') : (out[k] || 'nowhere'); }"
         " document.body.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true})); }"
         " return Object.entries(out).filter(([, v]) => v !== 'bar' && v !== 'menu').map(([k, v]) => k + ' ' + v).join('; ')"
         " + (Object.keys(out).length === Object.keys(sels).length ? '' : ' missing: ' + Object.keys(sels).filter((k) => !(k in out)).join(' '))")


# Where the header's own controls are, as one text.
HEADER_AT = ("window.__headerAt = () => [...document.querySelectorAll('header button')].filter((b) => !b.closest('[role=menu]'))"
             ".map((b) => { const r = b.getBoundingClientRect(); return [b.dataset.testid, Math.round(r.left), Math.round(r.top), Math.round(r.width)].join(); }).join(' '); ")


# The track strip once each of the %d tracks has a chip or a place in the overflow menu: "" when
# every harmony label stands whole in its chip and the chips and the overflow button lie inside the
# strip, else what does not.
TRACK_STRIP_FIT = ("const g = document.querySelector('.ts-tracks'); if (!g) return 'no track strip';"
                   " const chips = [...g.querySelectorAll('.ts-track-btn')]; const more = g.querySelector('.ts-track-overflow-btn');"
                   " const n = chips.length + (more ? Number(more.textContent.slice(1)) : 0); if (n !== %d) return n + ' tracks shown';"
                   " const right = g.getBoundingClientRect().right + 0.5; const bad = [];"
                   " for (const c of chips) { const name = c.querySelector('.ts-track-name'); const r = document.createRange();"
                   " r.selectNodeContents(name); if (name.hasAttribute('data-harmony-name') && r.getBoundingClientRect().width"
                   " > name.getBoundingClientRect().width + 0.5) bad.push(name.textContent + ' cut');"
                   " if (c.getBoundingClientRect().right > right) bad.push(name.textContent + ' outside'); }"
                   " if (more && more.getBoundingClientRect().right > right) bad.push('the overflow button outside');"
                   " return bad.join(', ')")
TRACK_STRIP_LABELS = ("return [...document.querySelectorAll('.ts-tracks .ts-track-btn .ts-track-name')].map((e) => e.textContent).join(', ')"
                      " + (document.querySelector('.ts-track-overflow-btn') ? ' and ' + document.querySelector('.ts-track-overflow-btn').textContent : '')")


def large_text(binary, env):
    """The window at 1024x768 with Settings > Appearance > Text and control size at 150%: its page
    is laid out 683 CSS px wide, the dialog's own choices are whole, and Generate and every
    transport control are reached by a click at their centre, in the bar or in its menu."""
    home = tempfile.mkdtemp(prefix="lumivox-window-large-text-")
    env = home_env(env, home)
    path = os.path.join(home, "tune.lvx")
    write_project(path, "Tune", [60, 62, 64, 65, 67, 65, 64, 62])
    try:
        app = App.opened_on(binary, path, env, home)
        app.send("size 1024 768")
        app.wait_for("size ")
        app.until("return window.innerWidth", 1024)
        app.eval(CLICK % "file-menu-button")
        app.until("const i = [...document.querySelectorAll('[role=menuitem]')].find((b) => b.textContent.startsWith('Settings'));"
                  " if (i) i.click(); return !!i", True)
        app.until("const t = [...document.querySelectorAll('[data-testid=settings-dialog] *')].find((e) => e.children.length === 0"
                  " && e.textContent === 'Appearance'); if (t) t.click(); return !!t", True)
        app.until("const b = [...document.querySelectorAll('[role=group][aria-label=\"Text and control size\"] button')]"
                  ".find((e) => e.textContent === '150%'); if (b) b.click(); return !!b", True)
        # 1024 / 1.5, as the web view rounds it.
        width = app.until("return Math.abs(window.innerWidth - 683) <= 1 ? 683 : window.innerWidth", 683)
        choices = app.until("const g = document.querySelector('[role=group][aria-label=\"Text and control size\"]');"
                            " const pane = g.closest('.sd-pane') || g.parentElement; const p = pane.getBoundingClientRect();"
                            " return [...g.querySelectorAll('button')].filter((b) => b.getBoundingClientRect().right > p.right + 1).map((b) => b.textContent).join(' ')",
                            "")
        check(width == 683 and choices == "", "at 150%% the 1024 px window lays the page out %s CSS px wide, and no choice of"
              " the size is cut off (%s)" % (width, choices or "none"))
        if os.environ.get("LUMIVOX_WINDOW_SHOTS"):
            screenshot(os.path.join(os.environ["LUMIVOX_WINDOW_SHOTS"], "large-text-settings.png"))
        app.eval("document.querySelector('.modal-close').click(); return true")
        app.until("return !document.querySelector('[data-testid=settings-dialog]')", True)
        # The bar has folded once it stays the same over some frames.
        app.eval("let last = ''; for (let same = 0; same < 6;) { await new Promise((f) => requestAnimationFrame(f));"
                 " const b = document.querySelector('[data-testid=transport-bar]'); const k = b.dataset.fit + b.clientWidth;"
                 " same = k === last ? same + 1 : 0; last = k; } await new Promise((f) => setTimeout(f, 300)); return true")
        bad = app.eval(REACH)
        check(bad == "", "at 150%% in the 1024x768 window Generate and every transport control are reached in the bar or"
              " its menu (%s)" % (bad or "all"))
        if os.environ.get("LUMIVOX_WINDOW_SHOTS"):
            screenshot(os.path.join(os.environ["LUMIVOX_WINDOW_SHOTS"], "large-text-1024x768.png"))
        app.eval(CLICK % "generate")
        made = app.until("return window.__CW_GET_TEST_STATE__ ? window.__CW_GET_TEST_STATE__().harmonyNotes.length > 0 :"
                         " /^Generated/.test(document.querySelector('[data-testid=status]').textContent)", True, 60)
        check(made is True, "and Generate writes the harmony")
        # The piano roll's track chips as the web view sets them: the harmony's name stands whole,
        # in full or tight, or its chip waits in the menu, whose button stays in reach.
        strip = app.until(TRACK_STRIP_FIT % 2, "")
        labels = app.eval(TRACK_STRIP_LABELS)
        check(strip == "", "at 150%% in the 1024x768 window the track chips read %s, each label whole and inside the strip (%s)" % (labels, strip or "all"))
        window_shot(app, "large-text-track-strip-1024x768.png")
        # The chord at the playhead opens its list inside the window, every row reached; Escape closes it.
        app.eval(CLICK % "chord-readout")
        bad = app.until(POPUP_REACH % json.dumps(["[data-testid=chord-menu]"]), "")
        if os.environ.get("LUMIVOX_WINDOW_SHOTS"):
            screenshot(os.path.join(os.environ["LUMIVOX_WINDOW_SHOTS"], "chord-menu-150.png"))
        check(bad == "", "the chord readout's list lies in the window, every row reached (%s)" % (bad or "all"))
        app.eval("document.activeElement.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true})); return true")
        closed = app.until("return !document.querySelector('[data-testid=chord-menu]')", True)
        check(closed is True, "Escape closes the chord readout's list")
        # The Help menu opens as a popup: an opaque box under its button, the header left as it was.
        app.eval(HEADER_AT + "window.__headerBefore = window.__headerAt(); " + CLICK % "help-menu-button")
        popup = app.until("const m = document.querySelector('[data-testid=help-menu]'); if (!m) return null;"
                          " const s = getComputedStyle(m); const r = m.getBoundingClientRect();"
                          " const b = document.querySelector('[data-testid=help-menu-button]').getBoundingClientRect();"
                          " return (s.position === 'absolute' && !/rgba\\(.*, 0\\)|transparent/.test(s.backgroundColor)"
                          " && r.top >= b.bottom - 1 && Math.abs(r.left - b.left) < 24 && window.__headerAt() === window.__headerBefore)", True)
        check(popup is True, "the Help menu opens as a popup under its button, the header's controls where they were")
        if os.environ.get("LUMIVOX_WINDOW_SHOTS"):
            screenshot(os.path.join(os.environ["LUMIVOX_WINDOW_SHOTS"], "help-menu.png"))
        # At 1920x1080 and 150% (1280 CSS px) the strip has room for "Harmony 1" in full.
        app.send("size 1920 1080")
        app.wait_for("size ")
        app.until("return Math.abs(window.innerWidth - 1280) <= 1", True)
        strip = app.until(TRACK_STRIP_FIT % 2, "")
        labels = app.until(TRACK_STRIP_LABELS, "Melody, Harmony 1")
        check(strip == "" and labels == "Melody, Harmony 1", "at 150%% in the 1920x1080 window the track chips read %s in full (%s)" % (labels, strip or "all whole"))
        window_shot(app, "large-text-track-strip-1920x1080.png")
        app.send("quit")
        app.proc.wait(timeout=30)
    finally:
        stop_programs()
        shutil.rmtree(home, ignore_errors=True)


def web_process(app, besides=()):
    """The pid of the program's web process, other than those in `besides`, or None."""
    for pid, name, state in child_processes(app.proc.pid):
        if name == "WebKitWebProces" and state != "Z" and pid not in besides:
            return pid
    return None


def thread_names(pid):
    names = []
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/comm" % (pid, task)) as f:
                names.append(f.read().strip())
        except OSError:
            pass
    return names


RELOAD_REPORT = ("const r = document.querySelector('[data-testid=import-report]');"
                 " return r ? [r.querySelector('.nt-title').textContent, r.querySelector('.nt-body').textContent] : null")


def page_process_ends(binary, env):
    """The web view's process ends while a project is open: the window loads its page again, which
    comes back with the project, unsaved edit and file included, and says so. A page whose
    process keeps ending as soon as it loads gives way to a message in the window, whose Try
    Again brings the page back; the window then still closes."""
    home = tempfile.mkdtemp(prefix="lumivox-window-page-ends-")
    env = home_env(env, home)
    path = os.path.join(home, "tune.lvx")
    write_project(path, "Tune", [60, 62, 64, 65, 67, 65, 64, 62])
    notes = "const e = document.querySelector('[data-testid=note-count]'); return e ? e.textContent : null"
    told = ["Lumivox reloaded this window", "The page in this window stopped unexpectedly, and Lumivox loaded it again."
            " Your project \u201ctune\u201d is back as it was just before."]

    def back_with_the_project(what):
        app.wait_for("loaded", 60)
        got = [app.until(notes, "5 notes"), app.until("return document.title", "tune* - Lumivox"), app.until(RELOAD_REPORT, told)]
        check(got == ["5 notes", "tune* - Lumivox", told], "%s, the page comes back with the unsaved edit, titled by its file,"
              " and says what happened: %s" % (what, got))

    def end_until_stopped():
        """Ends the web process each time the page has come back, until the window shows its
        message instead; gives how many were ended. (A web process killed before it has told the
        program its id makes WebKit end the whole program.)"""
        ended = []
        while len(ended) < PAGE_QUICK_ENDS:
            now = wait_until(lambda: "stopped" if app.window().get("page") == "stopped" else web_process(app, ended), 60)
            if now in ("stopped", None):
                break
            app.until("return !!document.querySelector('[data-testid=app-shell]')", True)
            os.kill(now, signal.SIGKILL)
            ended.append(now)
        wait_until(lambda: app.window().get("page") == "stopped", 60)
        return len(ended)

    def press(label):
        app.send("press " + label)
        return "press" + app.wait_for("press")

    try:
        app = App.opened_on(binary, path, env, home)
        # An edit the autosave, five seconds away, has not kept yet: the session backup has.
        app.eval("window.__CW_TEST__ = true; window.__CW_ENABLE_SESSION_PERSISTENCE__ = true;"
                 " window.__CW_SET_MELODY__([64, 67, 69, 71, 72].map((p, i) => ({pitch: p, start: i, duration: 1, velocity: 0.8}))); return true")
        kept = app.until("const b = JSON.parse(localStorage.getItem('cw-session-v1') || 'null');"
                         " return !!b && b.project.tracks[0].notes.length === 5 && document.title === 'tune* - Lumivox'", True)
        first = web_process(app)
        check(kept is True and first is not None, "the edit is in the session backup, and the page runs in web process %s" % first)
        if not [d for d in (os.listdir("/dev/dri") if os.path.isdir("/dev/dri") else []) if d.startswith("renderD")]:
            threads = thread_names(first)
            check(threads and "SkiaGPUWorker" not in threads, "without a GPU the page is painted on the CPU, never with the"
                  " software GL the compositor shares: %s" % sorted(set(threads)))
            check(app.window().get("canvasAcceleration") is False, "without a GPU the page's canvases are drawn on the CPU too")
        # Killed: WebKit's web process takes a SIGSEGV sent from outside for one of its own and runs on.
        os.kill(first, signal.SIGKILL)
        back_with_the_project("the web process killed")
        check(web_process(app) not in (None, first), "in a new web process")
        if os.environ.get("LUMIVOX_WINDOW_SHOTS"):
            app.eval("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true")
            screenshot(os.path.join(os.environ["LUMIVOX_WINDOW_SHOTS"], "reloaded-after-crash.png"))

        count = end_until_stopped()
        shown = app.window()
        check(shown.get("page") == "stopped" and shown.get("stoppedText", "").startswith("The page in this window stopped 3 times in a row")
              and web_process(app) is None,
              "a page that ends soon after each load is not loaded over and over: after %d more the window says %r" % (count, shown.get("stoppedText")))
        if os.environ.get("LUMIVOX_WINDOW_SHOTS"):
            screenshot(os.path.join(os.environ["LUMIVOX_WINDOW_SHOTS"], "page-stopped.png"))
        check(press("Try Again") == "pressed Try Again", "its Try Again is pressed")
        back_with_the_project("tried again")

        # The page that held the window's close for its question is gone: the close is not held.
        end_until_stopped()
        app.send("close")
        app.wait_for("closing")
        wait_until(lambda: app.proc.poll() is not None)
        check(app.proc.returncode == 0, "stopped again, the window closes as any other and the program ends: %s" % app.proc.returncode)
    finally:
        stop_programs()
        shutil.rmtree(home, ignore_errors=True)


def page_end_after_fresh_start(binary, env):
    """A fresh start with nothing changed: the page's process ends once the autosave has kept its
    copy, and the page comes back saying its project is as it was, not that changes were lost."""
    home = tempfile.mkdtemp(prefix="lumivox-window-fresh-end-")
    env = home_env(env, home)
    try:
        app = App(binary, [], env, home)
        app.wait_for("loaded", 60)
        app.until("return !!document.querySelector('[data-testid=app-shell]')", True)
        check(app.skip_tour() is True, "a first start offers the tour, and it is skipped")
        kept = app.until("return localStorage.getItem('cw-autosave-current') !== null"
                         " && localStorage.getItem('cw-autosave-current') === JSON.parse(localStorage.getItem('cw-autosave-v1') || '{}').savedAt", True)
        first = web_process(app)
        check(kept is True and first is not None, "the autosave keeps its copy of the untouched project")
        os.kill(first, signal.SIGKILL)
        app.wait_for("loaded", 60)
        told = app.until(RELOAD_REPORT, ["Lumivox reloaded this window", "The page in this window stopped unexpectedly, and Lumivox loaded it again."
                                         " Your project \u201cUntitled\u201d is back as it was just before."])
        check(told is not None and not any("lost" in t for t in told) and told[1].endswith("is back as it was just before."),
              "nothing was changed after the copy it brings back, so nothing is said to be lost: %s" % told)
        check(app.skip_tour() is False, "the reloaded page does not offer again the tour skipped before it")
        app.send("quit")
        app.proc.wait(timeout=30)
    finally:
        stop_programs()
        shutil.rmtree(home, ignore_errors=True)


def page_end_after_late_edit(binary, env):
    """An edit the session backup already holds, then another inside the quarter second before the
    backup follows it, and the page's process ends: the page comes back with what the backup holds
    and says that the changes after it were lost, never that the project is as it was."""
    home = tempfile.mkdtemp(prefix="lumivox-window-late-edit-")
    env = home_env(env, home)
    path = os.path.join(home, "tune.lvx")
    write_project(path, "Tune", [60, 62, 64, 65, 67, 65, 64, 62])
    notes = "const e = document.querySelector('[data-testid=note-count]'); return e ? e.textContent : null"
    melody = "window.__CW_SET_MELODY__([%s].map((p, i) => ({pitch: p, start: i, duration: 1, velocity: 0.8})))"
    try:
        app = App.opened_on(binary, path, env, home)
        app.eval("window.__CW_TEST__ = true; window.__CW_ENABLE_SESSION_PERSISTENCE__ = true; %s; return true"
                 % (melody % "64, 67, 69, 71, 72"))
        kept = app.until("const b = JSON.parse(localStorage.getItem('cw-session-v1') || 'null');"
                         " return !!b && b.project.tracks[0].notes.length === 5 && localStorage.getItem('cw-session-behind') === null", True)
        first = web_process(app)
        check(kept is True and first is not None, "the first edit is in the session backup")
        # The second edit; then the page's own work waits behind a busy turn of its loop, so that its
        # backup, a quarter second away, cannot be written before the process is ended.
        marked = app.eval("%s; setTimeout(() => { const end = Date.now() + 30000; while (Date.now() < end); }, 0);"
                          " return localStorage.getItem('cw-session-behind') !== null" % (melody % "64, 67, 69, 71, 72, 74"))
        os.kill(first, signal.SIGKILL)
        app.wait_for("loaded", 60)
        told = ["Lumivox reloaded this window", "The page in this window stopped unexpectedly, and Lumivox loaded it again."
                " Your project \u201ctune\u201d is back as its backup kept it just now; changes made after that were lost."]
        got = [app.until(notes, "5 notes"), app.until(RELOAD_REPORT, told),
               app.eval("const r = document.querySelector('[data-testid=import-report]'); return r ? r.dataset.noticeKind : null")]
        check(marked is True and got == ["5 notes", told, "loss"],
              "an edit within the backup's quarter second before the page ended: the page comes back with the earlier"
              " edit and says the later changes were lost, in a notice that stays: %s" % got)
        if os.environ.get("LUMIVOX_WINDOW_SHOTS"):
            app.eval("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true")
            screenshot(os.path.join(os.environ["LUMIVOX_WINDOW_SHOTS"], "reloaded-after-late-edit.png"))
        app.send("quit")
        app.proc.wait(timeout=30)
    finally:
        stop_programs()
        shutil.rmtree(home, ignore_errors=True)


# The save-changes question's text, and how many of its pieces lie outside its dialog.
SAVE_QUESTION = ("const t = document.querySelector('#save-changes-title'); if (!t) return null;"
                 " const f = t.closest('[role=dialog]').getBoundingClientRect(); const range = document.createRange();"
                 " range.selectNodeContents(t);"
                 " const out = [...range.getClientRects()].filter((r) => r.width > 0 && (r.left < f.left - 0.5 || r.right > f.right + 0.5 || r.bottom > f.bottom + 0.5));"
                 " return {text: t.textContent, outside: out.length}")


def long_names(binary, env):
    """Separate MIDI files with the longest names an export builds, a track of 40 CJK letters and
    one of 60 Cyrillic letters under an export name of 40 CJK letters (245 bytes each), are written
    into Downloads, whole, with nothing else left there. Projects of names up to the 255 bytes a
    file name holds, in any script and with a backslash, save through the native dialog, save
    again over themselves, are asked about in the whole save-changes question, and open again
    through it, leaving nothing else beside them."""
    home = tempfile.mkdtemp(prefix="lumivox-window-long-names-")
    env = home_env(env, home)
    cjk = "\u6c11\u8b21\u306e\u6b4c" * 10
    cyrillic = ("\u041a\u0430\u043b\u0438\u043d\u043a\u0430" * 9)[:60]
    path = os.path.join(home, "long.lvx")
    write_project(path, "Long", [60, 62, 64, 65])
    with open(path) as f:
        project = json.load(f)
    melody = project["project"]["tracks"][0]
    melody["name"] = cjk
    project["project"]["tracks"].append(dict(melody, id="h1", type="harmony", name=cyrillic,
                                             notes=[dict(n, pitch=n["pitch"] - 4) for n in melody["notes"]]))
    with open(path, "w") as f:
        json.dump(project, f)
    status = "const e = document.querySelector('[data-testid=status]'); return e ? e.textContent : null"
    name_js = ("const i = document.querySelector('[data-testid=export-name]');"
               " Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(i, %s);"
               " i.dispatchEvent(new Event('input', {bubbles: true})); return true")
    try:
        app = App.opened_on(binary, path, env, home)
        app.click("export-midi")
        app.until("return !!document.querySelector('[data-testid=export-mode-separate-files]')", True)
        app.eval(CLICK % "export-mode-separate-files")
        app.eval(name_js % json.dumps(cjk))
        app.until("return document.querySelector('[data-testid=export-name]').value", cjk)
        app.eval(CLICK % "export-submit")
        want = "Exported separate files: %s \u00b7 2 files \u00b7 in Downloads" % cjk
        told = app.until(status, want, 60)
        downloads = os.path.join(home, "Downloads")
        files = sorted(os.listdir(downloads)) if os.path.isdir(downloads) else []
        expected = sorted(["%s-%s.mid" % (cjk, cjk), "%s-%s.mid" % (cjk, cyrillic)])
        check(told == want, "the window exports Separate MIDI files with long CJK and Cyrillic names: %s" % told)
        whole = all(open(os.path.join(downloads, f), "rb").read(4) == b"MThd" for f in files)
        check(files == expected and whole and all(len(f.encode()) == 245 for f in files),
              "as the two files of 245-byte names, whole, and nothing else: %s" % [len(f.encode()) for f in files])

        projects = os.path.join(home, "Projects")
        os.mkdir(projects)
        app.eval("window.__CW_TEST__ = true; return true")
        pitches = "return JSON.stringify(window.__CW_GET_TEST_STATE__().melodyNotes.map((n) => n.pitch))"
        # On Linux a backslash is a letter of a name, not a folder: the save's copy keeps it.
        for what, name in (("80 CJK letters", "\u66f2" * 80), ("62 emoji", "\U0001f3bb" * 62),
                           ("accented Latin letters, composed and not", "\u00e9t\u00e9 " * 37 + "e\u0301" * 9 + "ab"),
                           ("a backslash and 80 CJK letters", "AC\\DC " + "\u66f2" * 80)):
            saved = os.path.join(projects, name + ".lvx")
            app.menu("menu-save-as")
            verdict = app.answer_dialog(saved)
            first = app.until(status, "Project saved as %s.lvx" % name)
            app.eval("window.__CW_SET_MELODY__([62, 65, 69].map((p, i) => ({pitch: p, start: i, duration: 1, velocity: 0.8}))); return true")
            app.until(pitches, "[62,65,69]")
            app.menu("menu-save")
            again = app.until(status, "Project saved")
            shown = app.eval("const e = document.querySelector('[data-testid=error-notice]'); return e ? e.textContent : ''")
            check(verdict == "answered" and first == "Project saved as %s.lvx" % name and again == "Project saved" and not shown
                  and os.listdir(projects) == [name + ".lvx"],
                  "a project name of %s (%d bytes) saves and saves again, leaving nothing beside it: %s %s %s"
                  % (what, len((name + ".lvx").encode()), first, shown, [len(f.encode()) for f in os.listdir(projects)]))
            # An edit, then Start Fresh asks about the changes in the whole question, the name wrapped.
            app.eval("window.__CW_SET_MELODY__([62, 65].map((p, i) => ({pitch: p, start: i, duration: 1, velocity: 0.8}))); return true")
            app.until(pitches, "[62,65]")
            app.menu("menu-start-fresh")
            question = app.until(SAVE_QUESTION, {"text": "Do you want to save changes to \u201c%s\u201d?" % name, "outside": 0})
            if os.environ.get("LUMIVOX_WINDOW_SHOTS") and name.startswith("AC"):
                app.eval("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true")
                screenshot(os.path.join(os.environ["LUMIVOX_WINDOW_SHOTS"], "save-changes-long-name.png"))
            check(question == {"text": "Do you want to save changes to \u201c%s\u201d?" % name, "outside": 0},
                  "the save-changes question about it shows whole inside the dialog: %s" % question)
            app.eval(CLICK % "save-changes-discard")
            app.until(pitches, "[]")
            app.menu("menu-open")
            verdict = app.answer_dialog(saved)
            got = app.until(pitches, "[62,65,69]")
            check(verdict == "answered" and got == "[62,65,69]", "and opens again through the native dialog: %s" % got)
            os.remove(saved)
        app.send("quit")
        app.proc.wait(timeout=30)
    finally:
        stop_programs()
        shutil.rmtree(home, ignore_errors=True)


def save_extension(binary, env):
    """The native save dialog answers the name as typed, and Ctrl+A over the proposed name takes
    its ".lvx" too: a name typed without it saves as a project with it, which the open dialog
    lists; a name taken once it has the extension is replaced only when the user says so (Cancel
    opens the dialog again); a name of 252 bytes, too long with the extension, is refused with the
    advice to shorten it and leaves nothing behind."""
    home = tempfile.mkdtemp(prefix="lumivox-window-extension-")
    env = home_env(env, home)
    path = os.path.join(home, "tune.lvx")
    write_project(path, "Tune", [60, 62, 64, 65])
    projects = os.path.join(home, "Projects")
    os.mkdir(projects)
    status = "const e = document.querySelector('[data-testid=status]'); return e ? e.textContent : null"
    alert = "const e = document.querySelector('[data-testid=error-notice] [role=alert]'); return e ? e.textContent : null"
    pitches = "return JSON.stringify(window.__CW_GET_TEST_STATE__().melodyNotes.map((n) => n.pitch))"
    saved = os.path.join(projects, "Shanty.lvx")

    def saved_pitches():
        with open(saved) as f:
            return [n["pitch"] for n in json.load(f)["project"]["tracks"][0]["notes"]]

    try:
        app = App.opened_on(binary, path, env, home)
        app.eval("window.__CW_TEST__ = true; return true")
        app.menu("menu-save-as")
        verdict = app.answer_dialog(os.path.join(projects, "Shanty"))
        got = app.until(status, "Project saved as Shanty.lvx")
        check(verdict == "answered" and got == "Project saved as Shanty.lvx" and os.listdir(projects) == ["Shanty.lvx"],
              "a name typed without its extension saves the project with it: %s, %s" % (got, os.listdir(projects)))
        check(app.until("return document.title", "Shanty - Lumivox") == "Shanty - Lumivox", "and the window names it")

        app.menu("menu-start-fresh")
        app.until(pitches, "[]")
        app.menu("menu-open")
        listed = [app._answer("listed", name, "failed: no file dialog is open", 30) for name in ("Shanty.lvx", "Shanty.LVX", "Shanty")]
        verdict = app.answer_dialog(saved)
        got = app.until(pitches, "[60,62,64,65]")
        check(listed == ["yes", "yes", "no"] and verdict == "answered" and got == "[60,62,64,65]",
              "the open dialog lists it, in any case of its extension (and would not list a name without it), and opens it: %s %s"
              % (listed, got))

        # The same name typed again is taken once it has its extension. The chooser completes
        # "Shanty" to the file it holds and asks itself; a user who takes the completion back is
        # asked here, and Cancel opens the dialog again. Nothing is written until Replace.
        app.eval("window.__CW_SET_MELODY__([62, 65, 69].map((p, i) => ({pitch: p, start: i, duration: 1, velocity: 0.8}))); return true")
        app.until(pitches, "[62,65,69]")
        app.menu("menu-save-as")
        typed = app.answer_dialog("typed " + os.path.join(projects, "Shanty"))
        asked = app.answer_message("cancel")
        again = app.answer_dialog("cancel")
        check(typed == "answered" and asked == "\u201cShanty.lvx\u201d already exists. Replace it?" and again == "answered"
              and saved_pitches() == [60, 62, 64, 65],
              "a name taken once the extension is added is asked about, and Cancel keeps the file: %s, %s, %s" % (typed, asked, again))
        app.menu("menu-save-as")
        completed = app.answer_dialog(saved)
        asked = app.answer_message("cancel")
        again = app.answer_dialog("cancel")
        check(completed == "answered" and asked.startswith("A file named \u201cShanty.lvx\u201d already exists.") and again == "answered"
              and saved_pitches() == [60, 62, 64, 65],
              "the name as the chooser completes it is asked about by the chooser: %s, %s" % (completed, asked))
        app.menu("menu-save-as")
        app.answer_dialog("typed " + os.path.join(projects, "Shanty"))
        asked = app.answer_message("ok")
        app.until("return !document.title.includes('*')", True)
        check(asked.startswith("\u201cShanty.lvx\u201d") and saved_pitches() == [62, 65, 69] and os.listdir(projects) == ["Shanty.lvx"],
              "Replace writes over it: %s" % saved_pitches())

        # 252 bytes fit a name; with ".lvx" they do not.
        long = "a" * 252
        app.menu("menu-save-as")
        verdict = app.answer_dialog(os.path.join(projects, long))
        wanted = 'Could not save "%s.lvx" \u2014 its name is longer than a file name can be. Use File > Save As and give it a shorter name.' % long
        shown = app.until(alert, wanted)
        check(verdict == "answered" and shown == wanted and os.listdir(projects) == ["Shanty.lvx"],
              "a 252-byte name, too long with its extension, is refused with the advice to shorten it, leaving nothing: %s, %s"
              % (shown, [len(f.encode()) for f in os.listdir(projects)]))
        app.send("quit")
        app.proc.wait(timeout=30)
    finally:
        stop_programs()
        shutil.rmtree(home, ignore_errors=True)


# The record options' count-in choices: whether each is pressed and its background, as one text.
COUNT_IN_CHOICES = ("return [...document.querySelectorAll('.ts-record-options .ts-record-choice')]"
                    ".map((b) => b.textContent + '=' + b.getAttribute('aria-pressed') + ' ' + getComputedStyle(b).backgroundColor).join('; ')")


# How the piano roll's grid canvas draws its empty rows: sampled in each row between the beat
# lines, away from the notes, against the look's two row colours; "N rows, M off the look".
ROWS_IN_LOOK = ("const grid = document.querySelector('[data-testid=piano-roll-grid]'); if (!grid) return 'no grid';"
                " const ctx = grid.getContext('2d'); const box = grid.getBoundingClientRect(); const k = grid.width / box.width;"
                " const at = (x, y) => [...ctx.getImageData(Math.floor((x - box.left) * k), Math.floor((y - box.top) * k), 1, 1).data.slice(0, 3)];"
                " const probe = document.createElement('canvas').getContext('2d');"
                " const rgb = (css) => { probe.fillStyle = '#000'; probe.fillStyle = css; probe.fillRect(0, 0, 1, 1); return [...probe.getImageData(0, 0, 1, 1).data.slice(0, 3)]; };"
                " const root = getComputedStyle(document.documentElement);"
                " const want = ['--pianoroll-white-row-main', '--pianoroll-black-row-main'].map((n) => rgb(root.getPropertyValue(n)));"
                " const d = Object.fromEntries(Object.entries(grid.dataset).map(([key, v]) => [key, Number(v)]));"
                " const notes = [...document.querySelectorAll('.prv-note-layer .prv-note')].map((e) => e.getBoundingClientRect());"
                " let seen = 0, wrong = 0;"
                " for (let top = Math.ceil(d.scrollTop / d.rowHeight) * d.rowHeight; top - d.scrollTop + d.rowHeight < box.height; top += d.rowHeight) {"
                "  const y = box.top + top - d.scrollTop + d.rowHeight / 2;"
                "  const x = box.left + (Math.ceil(d.scrollLeft / d.pixelsPerBeat) + 4.25) * d.pixelsPerBeat - d.scrollLeft;"
                "  if (notes.some((r) => x >= r.left - 4 && x <= r.right + 4 && y >= r.top - 2 && y <= r.bottom + 2)) continue;"
                "  const c = at(x, y); seen++; if (!want.some((w) => w.every((v, i) => Math.abs(v - c[i]) <= 3))) wrong++; }"
                " return seen + ' rows, ' + wrong + ' off the look';")


def record_options_pressed(binary, env):
    """The record options show the chosen count-in pressed in the window, in both looks: its
    background is not the others'."""
    home = tempfile.mkdtemp(prefix="lumivox-window-record-options-")
    env = home_env(env, home)
    path = os.path.join(home, "tune.lvx")
    write_project(path, "Tune", [60, 62, 64, 65])
    try:
        app = App.opened_on(binary, path, env, home)
        app.eval("document.querySelector(\"[aria-label='Record options']\").click(); return true")
        app.until("return !!document.querySelector('.ts-record-options')", True)
        for look in ("dark", "light"):
            if look == "light":
                app.eval("document.body.dispatchEvent(new KeyboardEvent('keydown', {key: '.', ctrlKey: true, altKey: true, bubbles: true})); return true")
                app.until("return document.documentElement.classList.contains('light-mode')", True)
            seen = []
            for choice in ("Off", "1 bar", "2 bars"):
                button = "[...document.querySelectorAll('.ts-record-choice')].find((b) => b.textContent === %s)" % json.dumps(choice)
                app.eval("%s.click(); return true" % button)
                app.until("return %s.getAttribute('aria-pressed')" % button, "true")
                looks = app.eval(COUNT_IN_CHOICES)
                parts = dict(p.split("=", 1) for p in looks.split("; "))
                pressed = [k for k, v in parts.items() if v.startswith("true")]
                others = {v.split(" ", 1)[1] for k, v in parts.items() if k != choice}
                seen.append((choice, pressed == [choice] and parts[choice].split(" ", 1)[1] not in others, looks))
            if os.environ.get("LUMIVOX_WINDOW_SHOTS"):
                app.eval("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true")
                screenshot(os.path.join(os.environ["LUMIVOX_WINDOW_SHOTS"], "record-options-%s.png" % look))
            check(all(ok for _c, ok, _l in seen), "in the %s look the window shows each chosen count-in pressed beside the others: %s"
                  % (look, " | ".join(l for _c, _ok, l in seen)))
            # The piano roll follows the look, drawn again in the light look's colours once it turns.
            rows = app.until("const r = (() => { %s })(); return / 0 off/.test(r) && !r.startsWith('0 ') ? 'drawn' : r" % ROWS_IN_LOOK, "drawn")
            check(rows == "drawn", "in the %s look the piano roll draws its rows in the look's colours: %s" % (look, rows))
        app.send("quit")
        app.proc.wait(timeout=30)
    finally:
        stop_programs()
        shutil.rmtree(home, ignore_errors=True)


# Which controls of the open popups (by selector) a click at their centre does not reach in the
# window, and which popups leave it; "" when all are in reach.
POPUP_REACH = ("const out = []; const sels = %s;"
               " for (const sel of sels) { const roots = [...document.querySelectorAll(sel)]; if (!roots.length) out.push(sel + ' not open');"
               " for (const root of roots) { const r = root.getBoundingClientRect();"
               " if (r.left < -0.5 || r.top < -0.5 || r.right > innerWidth + 0.5 || r.bottom > innerHeight + 0.5) out.push(sel + ' leaves the window');"
               " for (const el of root.querySelectorAll('button, input, select, [role=menuitem], [role=option]')) {"
               " const b = el.getBoundingClientRect(); if (!b.width || !b.height) continue;"
               " const hit = document.elementFromPoint(b.left + b.width / 2, b.top + b.height / 2);"
               " const label = el.closest('label');"
               " if (!hit || !(el.contains(hit) || (label && label.contains(hit))))"
               " out.push((el.dataset.testid || el.getAttribute('aria-label') || el.textContent.trim()).slice(0, 24) + ' at ' + Math.round(b.top) + '-' + Math.round(b.bottom)); } } }"
               " return out.join('; ')")


def bar_numbers(pdf):
    """The bar numbers of a score PDF, page by page: (number, height in points) of each word of
    digits standing left of the staves, where a system starts."""
    out = subprocess.run(["pdftotext", "-bbox", pdf, "-"], capture_output=True, text=True).stdout
    pages = {}
    for n, page in enumerate(out.split("<page ")[1:], 1):
        pages[n] = []
        for x0, y0, _x1, y1, word in re.findall(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>', page):
            if word.isdigit() and float(x0) < 70:
                pages[n].append((int(word), round(float(y1) - float(y0), 1)))
    return pages


def popups_in_reach(binary, env):
    """The window at 1024x768 with 150% text (its page 683x512 CSS px): the Export dialog with
    Sheet music chosen shows Export, Print and Cancel without scrolling, and its PDF of a waltz
    prints every system's bar number; the style picker, the File menu and the piano roll's toolbar
    lie inside the window with every control reached; Escape, with the focus on the File button,
    closes the File menu."""
    home = tempfile.mkdtemp(prefix="lumivox-window-popups-")
    env = home_env(env, home)
    path = os.path.join(home, "waltz.lvx")
    # A waltz in 3/4 with a pickup, held notes over the bar lines and rests between phrases.
    phrase = [(62, 0, 1), (67, 1, 2), (71, 3, 1), (74, 4, 3), (72, 7, 1), (71, 8, 1), (69, 9, 2.5), (67, 12, 1),
              (66, 13, 1), (64, 14, 2), (62, 17, 4), (67, 22, 2)]
    # Six times over, 48 bars: a PDF of two pages.
    waltz = [(p, t + 24 * k, d) for k in range(6) for p, t, d in phrase]
    write_project(path, "Waltz", [], notes=[{"pitch": p, "start": t, "duration": d, "velocity": 0.8} for p, t, d in waltz], meter=(3, 4))
    try:
        app = App.opened_on(binary, path, env, home)
        app.send("size 1024 768")
        app.wait_for("size ")
        app.until("return window.innerWidth", 1024)
        app.eval("localStorage.setItem('lumivox-settings', JSON.stringify({state: {uiScale: 150}, version: 1}));"
                 " setTimeout(() => location.reload(), 0); return true")
        app.wait_for("loaded", 60)
        app.until("return !!document.querySelector('[data-testid=app-shell]')", True)
        width = app.until("return Math.abs(window.innerWidth - 683) <= 1 ? 683 : window.innerWidth", 683)
        # The reload brings the waltz back as the session it was.
        back = app.until("const e = document.querySelector('[data-testid=note-count]'); return e ? e.textContent : null", "%d notes" % len(waltz), 60)
        check(width == 683 and back == "%d notes" % len(waltz), "at 150%% the 1024x768 window lays its page out 683 CSS px wide,"
              " the waltz still open (%s, %s)" % (width, back))

        app.eval(CLICK % "export-midi")
        app.until("return !!document.querySelector('[data-testid=export-kind-score]')", True)
        app.eval(CLICK % "export-kind-score")
        app.until("return !!document.querySelector('[data-testid=export-print]')", True)
        bad = app.until(POPUP_REACH % json.dumps(["[data-testid=export-dialog]"]), "")
        window_shot(app, "export-sheet-music-150.png")
        check(bad == "", "the Export dialog with Sheet music chosen lies in the window, Export, Print and Cancel reached"
              " without scrolling (%s)" % (bad or "all"))
        # Exported, the PDF prints every system's bar number at a size, on every page.
        app.eval(CLICK % "export-submit")
        pdf = os.path.join(home, "Downloads", "Lumivox.pdf")
        wait_until(lambda: os.path.exists(pdf) and (app.eval("return document.querySelector('[data-testid=status]').textContent") or "").startswith("Exported sheet music (PDF)"), 120)
        pages = bar_numbers(pdf) if os.path.exists(pdf) else {}
        numbers = [n for page in pages.values() for n, _ in page]
        check(len(pages) >= 2 and all(len(page) > 0 and all(h > 4 for _, h in page) for page in pages.values())
              and numbers == sorted(numbers) and len(numbers) >= 4,
              "the window's PDF of %d pages prints every system's bar number at a size: %s" % (len(pages), pages))

        app.eval(CLICK % "preset-button")
        bad = app.until(POPUP_REACH % json.dumps(["[data-testid=preset-picker]"]), "")
        window_shot(app, "style-picker-150.png")
        check(bad == "", "the style picker lies in the window, every style reached (%s)" % (bad or "all"))
        app.eval("document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true})); return true")
        app.until("return !document.querySelector('[data-testid=preset-picker]')", True)

        bad = app.until(POPUP_REACH % json.dumps([".track-strip"]), "")
        check(bad == "", "the piano roll's toolbar keeps every button whole and reached (%s)" % (bad or "all"))

        app.eval("const b = document.querySelector('[data-testid=file-menu-button]'); b.focus(); b.click(); return true")
        bad = app.until(POPUP_REACH % json.dumps(["[data-testid=file-menu]"]), "")
        check(bad == "", "the File menu lies in the window, every item reached (%s)" % (bad or "all"))
        app.eval("document.activeElement.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true})); return true")
        closed = app.until("return !document.querySelector('[data-testid=file-menu]')"
                           " && document.activeElement === document.querySelector('[data-testid=file-menu-button]')", True)
        check(closed is True, "Escape closes the File menu and gives the focus back to its button")
        app.send("quit")
        app.proc.wait(timeout=30)
    finally:
        stop_programs()
        shutil.rmtree(home, ignore_errors=True)


def help_and_hints(binary, env):
    """The window's own words and its sounds: with no keyboard chosen Record says to choose one
    in the record options or Settings; while the desktop audio engine starts for a project that
    names another instrument (its start held by the test) the status line says "Loading sounds…",
    and stops once it has started; with contextual help on the "?" beside Import MIDI opens its
    article, and Generate and KEY & SCALE have theirs; Scale on a melody without a key gives its
    hint."""
    home = tempfile.mkdtemp(prefix="lumivox-window-help-")
    env = home_env(env, home)
    first = os.path.join(home, "jig.lvx")
    second = os.path.join(home, "jig-on-bass.lvx")
    # A jig in 6/8 with a pickup, notes tied over the bar and a rest.
    jig = [(67, 0, 0.5), (72, 0.5, 1.5), (74, 2, 0.5), (76, 2.5, 2), (74, 5, 0.5), (72, 5.5, 1), (71, 6.5, 0.5), (72, 7, 3)]
    notes = [{"pitch": p, "start": t, "duration": d, "velocity": 0.8} for p, t, d in jig]
    write_project(first, "Jig", [], notes=notes, meter=(6, 8))
    write_project(second, "Jig on bass", [], notes=notes, meter=(6, 8))
    with open(second) as f:
        data = json.load(f)
    data["appState"] = {"selectedInstrument": "electric-bass"}
    with open(second, "w") as f:
        json.dump(data, f)
    status = "return document.querySelector('[data-testid=status]').textContent"
    try:
        app = App.opened_on(binary, first, env, home)
        reason = "Choose a MIDI input device in record options or Settings"
        tip = app.until("return document.querySelector('[data-testid=transport-record]').dataset.tooltip", reason)
        if shutil.which("xdotool"):
            # The pointer resting on the disabled button shows it in the bubble the tooltips setting
            # governs. Just after the window opened, the page has been seen to take the pointer's
            # first coming for one over its root, not the button: the pointer then moves a pixel on
            # the button, and comes again while it is still missed.
            bubble = "return document.querySelector('[data-testid=tooltip-bubble].cw-bubble--ready')?.textContent ?? null"
            for _ in range(6):
                pointer_away()
                pointer_on(app, "[data-testid=transport-record]")
                tip = app.until(bubble, reason, timeout=2)
                if tip != reason:
                    subprocess.run(["xdotool", "mousemove_relative", "--", "1", "1"])
                    tip = app.until(bubble, reason, timeout=5)
                if tip == reason:
                    break
            window_shot(app, "record-tooltip.png")
            pointer_away()
        else:
            print("note no xdotool here; Record's tooltip is read from its attribute, not from the bubble", flush=True)
        check(tip == reason, "with no keyboard chosen Record says in the tooltip bubble where to choose one (%r)" % tip)

        # The next engine's start waits for the test: the project opened next plays on another
        # instrument, for which the transport makes its engine anew.
        app.eval("const s = window.__LUMIVOX_SHELL__; const invoke = s.invoke.bind(s);"
                 " window.__soundsGo = null; const go = new Promise((r) => (window.__soundsGo = r));"
                 " s.invoke = async (c, a, b) => { if (c === 'audio_init') { window.__soundsHeld = true; await go; }"
                 " return b ? invoke(c, a, b) : invoke(c, a); }; return true")
        handed = subprocess.run([binary, second], env=env, cwd=home, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, timeout=60)
        held = app.until("return window.__soundsHeld === true", True)
        loading = app.until(status, "Loading sounds…")
        window_shot(app, "loading-sounds.png")
        check(handed.returncode == 0 and held is True and loading == "Loading sounds…",
              "while the engine starts for the bass the status line says \"Loading sounds…\" (%r)" % loading)
        app.eval("window.__soundsGo(); return true")
        after = app.until("return document.querySelector('[data-testid=status]').hidden", True)
        check(after is True, "and stops saying it once the engine has started (%r)" % app.eval(status))

        app.click("help-menu-button")
        app.until("return !!document.querySelector('[data-testid=help-menu-contextual]')", True)
        app.eval(CLICK % "help-menu-contextual")
        app.eval("document.activeElement.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true})); return true")
        labels = ["Learn about Import MIDI", "Learn about Drag MIDI To A DAW", "Learn about Generate Harmony",
                  "Learn about Key, Scale, and Scale Lock"]
        shown = app.until("return %s.filter((l) => document.querySelector(`.contextual-help-button[aria-label=\"${l}\"]`))" % json.dumps(labels), labels)
        check(shown == labels, "with contextual help on the window shows the \"?\" of %s" % shown)
        window_shot(app, "contextual-help.png")
        app.eval("document.querySelector('.contextual-help-button[aria-label=\"Learn about Import MIDI\"]').click(); return true")
        title = app.until("const h = document.querySelector('[data-testid=help-article] h2'); return h && h.textContent", "Import MIDI")
        check(title == "Import MIDI", "the \"?\" beside Import MIDI opens its article (%r)" % title)
        app.eval("document.querySelector('[aria-label=\"Close Help Center\"]').click(); return true")

        app.eval("document.querySelector('[aria-label=\"Scale-lock enabled\"]').click(); return true")
        hint = app.until(status, "Select a key first to enable Scale Lock. Set one in the Key panel.")
        check(hint == "Select a key first to enable Scale Lock. Set one in the Key panel.",
              "Scale on a melody without a key points to the Key panel (%r)" % hint)
        app.send("quit")
        app.proc.wait(timeout=30)
    finally:
        stop_programs()
        shutil.rmtree(home, ignore_errors=True)


# The ends in a row, each soon after its load, after which the window stops loading its page.
PAGE_QUICK_ENDS = 3


def inside(binary, source):
    work = tempfile.mkdtemp(prefix="lumivox-window-")
    runtime = os.path.join(work, "runtime")
    os.mkdir(runtime, 0o700)
    env = dict(os.environ)
    env.update({"LUMIVOX_TEST_CONTROL": "1", "XDG_RUNTIME_DIR": runtime, "HOME": work,
                "XDG_CONFIG_HOME": os.path.join(work, "config"), "XDG_CACHE_HOME": os.path.join(work, "cache"),
                "XDG_DATA_HOME": os.path.join(work, "data"), "LUMIVOX_WEBDATA_DIR": os.path.join(work, "web")})
    env.pop("LUMIVOX_TEST_BREAK_CONTEXT", None)
    # LUMIVOX_WINDOW_FLOWS=name,name runs only those of FLOWS.
    only = [name for name in os.environ.get("LUMIVOX_WINDOW_FLOWS", "").split(",") if name]
    if only:
        try:
            for name in only:
                dict(FLOWS, **SOAKS)[name](binary, env)
        finally:
            stop_programs()
            shutil.rmtree(work, ignore_errors=True)
        print("%d passed, %d failed" % (len(PASSES), len(FAILURES)))
        return 1 if FAILURES else 0
    try:
        broken = dict(env, LUMIVOX_TEST_BREAK_CONTEXT="1")
        code = subprocess.run([binary], env=broken, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              timeout=60).returncode
        check(code == 101, "a context that fails to build ends the process with code 101 (got %s)" % code)

        first = os.path.join(work, "first.lvx")
        second_path = os.path.join(work, "second.lvx")
        write_project(first, "First", [60, 62, 64])
        write_project(second_path, "Second", [67, 69])
        app = App(binary, [first, "notes.txt"], env, work)
        app.wait_for("loaded", 60)
        w = app.window()
        # The page names the document as soon as it starts, so the title may already be "Untitled - Lumivox".
        title = w.get("title") or ""
        check((title == "Lumivox" or title.endswith(" - Lumivox")) and w.get("label") == "main",
              "window main opens with the title Lumivox (got %s)" % title)
        check((w.get("width"), w.get("height")) == (1440, 900), "window is 1440x900 (got %sx%s)" % (w.get("width"), w.get("height")))
        check((w.get("minWidth"), w.get("minHeight")) == (1024, 700), "window minimum is 1024x700")
        check(w.get("iconCount", 0) >= 2, "window icons are attached")

        check(app.eval("return window.__LUMIVOX_DESKTOP__ === true") is True, "page sees the desktop marker")
        ua = app.eval("return navigator.userAgent")
        check("Mac" not in ua, "user agent has no Mac in it: " + ua)
        info = app.eval(invoke_js("cantor_core_info", {}))
        check(info == {"ok": True, "value": {"crate": "cantor-core", "protocol": 1, "version": "0.3.0"}},
              "cantor_core_info answers through the real command path: %s" % info)
        shell = app.until("return !!document.querySelector('[data-testid=app-shell]')", True)
        check(shell is True, "the application frame is shown")

        notes = "const e = document.querySelector('[data-testid=note-count]'); return e ? e.textContent : null"
        got = app.until(notes, "3 notes")
        check(got == "3 notes", "the program's own .lvx argument is opened as the project: %s" % got)
        title = app.title_until("first - Lumivox")
        check(title == "first - Lumivox", "the window title names the opened file: %s" % title)

        second = subprocess.run([binary, "second.lvx", "ignored.txt"], env=env, cwd=work, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, timeout=60)
        check(second.returncode == 0, "a second launch hands over and ends")
        got = app.until(notes, "2 notes")
        check(got == "2 notes", "a second launch's .lvx path arrives by lvx:opened-files and is opened: %s" % got)
        drained = app.eval(invoke_js("take_opened_files", {}))
        check(drained == {"ok": True, "value": []}, "take_opened_files drained the list")

        bad = app.eval("try { await window.webkit.messageHandlers.lumivox.postMessage(JSON.stringify({token: 'guess', command: 'cantor_core_info', args: {}})); return 'accepted'; } catch (e) { return String(e.message); }")
        check(bad != "accepted", "a call without the run's token is refused: %s" % bad)
        unknown = app.eval(invoke_js("no_such_command", {}))
        check(unknown == {"ok": False, "error": "command no_such_command not found"}, "unknown commands are refused: %s" % unknown)
        bad_args = app.eval(invoke_js("set_document_state", {"title": "x"}))
        check(bad_args.get("error") == "invalid args `edited` for command `set_document_state`: command set_document_state missing required key edited",
              "argument errors reach the page unchanged: %s" % bad_args)
        titled = app.eval(invoke_js("set_document_state", {"title": "Song* - Lumivox", "edited": True}))
        title = app.title_until("Song* - Lumivox")
        check(titled.get("ok") and title == "Song* - Lumivox", "set_document_state sets the window title: %s" % title)

        sample = os.path.join(source, "tools", "cantor-cli", "samples", "plan_pipeline_request.json")
        has_generate = app.eval(invoke_js("plan_generate_full", {}))
        if has_generate.get("error", "").startswith("command plan_generate_full not found"):
            print("note plan_generate_full is not in this build yet; checking the engine path with plan_skeleton", flush=True)
            notes = [{"pitch": 60 + (i % 5) * 2, "start": i, "duration": 1, "velocity": 0.8} for i in range(8)]
            request = {"melodyNotes": notes, "phrases": [], "scalePitchClasses": [0, 2, 4, 5, 7, 9, 11],
                       "skeletonMode": "phrase-sequence", "skeletonConfig": {}}
            answer = app.eval(invoke_js("plan_skeleton", {"request": request}), timeout=120)
            ok = answer.get("ok") and set(answer["value"].keys()) == {"cadences", "harmonicSkeleton"}
            check(bool(ok), "plan_skeleton answers through the real command path: %s" % str(answer)[:300])
        else:
            with open(sample) as f:
                request = json.load(f)
            answer = app.eval(invoke_js("plan_generate_full", {"request": request}), timeout=120)
            ok = answer.get("ok") and set(answer["value"].keys()) == {"output", "route", "draws"}
            check(bool(ok), "plan_generate_full answers through the real command path: %s" % str(answer)[:300])

        # Nothing is to happen: a second gives a navigation that was let through the time to show.
        app.eval("setTimeout(() => { location.href = 'https://example.com/'; }, 0); return true")
        time.sleep(1.0)
        check(app.eval("return location.protocol + '//' + location.host") == "lumivox://app", "navigation away from the app is refused")

        app.send("quit")
        app.proc.wait(timeout=30)
        check(app.proc.returncode == 0, "the program ends when asked to quit")

        # Edit, close the window with the work unsaved, start again: the work comes back.
        app = App(binary, [], env, work)
        app.wait_for("loaded", 60)
        app.until("return !!document.querySelector('[data-testid=app-shell]')", True)
        app.eval("window.__CW_TEST__ = true; return true")
        app.eval("window.__CW_SET_MELODY__([60, 64, 67, 72].map((p, i) => ({pitch: p, start: i, duration: 1, velocity: 0.8}))); return true")
        # The last run's document may come back with its file's name (its autosave, when it was
        # written before the quit): what matters is the mark of unsaved work.
        edited = app.until("return / - Lumivox$/.test(document.title) && document.title.split(' - ')[0].endsWith('*')", True)
        check(edited is True, "the edit marks the document unsaved: %s" % app.eval("return document.title"))
        app.eval("setTimeout(() => window.__LUMIVOX_SHELL__.invoke('window_close', '{}').catch(() => {}), 0); return true")
        app.proc.wait(timeout=30)
        check(app.proc.returncode == 0, "closing with unsaved work saves the autosave copy and exits")
        app = App(binary, [], env, work)
        app.wait_for("loaded", 60)
        got = app.until(notes, "4 notes")
        check(got == "4 notes", "the next start recovers the edit: %s" % got)
        toast = app.until("return !!document.querySelector('[data-testid=auto-restore-toast]')", True)
        check(toast is True, "and says the session was restored")

        # An edit and a reload at once, long before the autosave's five seconds: the edit comes back.
        app.eval("window.__CW_TEST__ = true; window.__CW_SET_MELODY__([60, 64, 67, 72, 76].map((p, i) => "
                 "({pitch: p, start: i, duration: 1, velocity: 0.8}))); setTimeout(() => location.reload(), 0); return true")
        app.wait_for("loaded", 60)
        got = app.until(notes, "5 notes")
        check(got == "5 notes", "a reload right after an edit brings the edit back: %s" % got)
        # Every note deleted leaves nothing unsaved, so the window closes at once: the next start
        # must not bring the notes back.
        app.eval("window.__CW_TEST__ = true; window.__CW_SET_MELODY__([]);"
                 " setTimeout(() => window.__LUMIVOX_SHELL__.invoke('window_close', '{}').catch(() => {}), 0); return true")
        app.proc.wait(timeout=30)
        app = App(binary, [], env, work)
        app.wait_for("loaded", 60)
        app.until("return !!document.querySelector('[data-testid=app-shell]')", True)
        # The start brings back what the page kept (its autosave, its session) as it runs: the count
        # is read once it has run and the count is shown.
        app.start_ran()
        got = wait_until(lambda: app.eval(notes))
        check(got == "0 notes", "closed right after its notes were deleted, the window starts again without them: %s" % got)
        app.send("quit")
        app.proc.wait(timeout=30)
        file_dialogs(binary, env)
        home_folder_only(binary, env)
        score_follows(binary, env)
        score_drawn_once(binary, source, env)
        large_text(binary, env)
        page_process_ends(binary, env)
        page_end_after_fresh_start(binary, env)
        page_end_after_late_edit(binary, env)
        long_names(binary, env)
        record_options_pressed(binary, env)
        popups_in_reach(binary, env)
        for flow in FLOWS.values():
            flow(binary, env)
    finally:
        stop_programs()
        shutil.rmtree(work, ignore_errors=True)
    print("%d passed, %d failed" % (len(PASSES), len(FAILURES)))
    return 1 if FAILURES else 0


def dropped_files(binary, env):
    """Files dropped on the window, as GTK hands their URI list on: a project opens (after the
    unsaved-work question) as its file, named in the title, and Ctrl+S saves over it; it opens
    also when a MIDI file is dropped with it, and outside the home folder only a path a drop
    delivered can be read; a file of no kind Lumivox takes is refused with the page's words."""
    home = tempfile.mkdtemp(prefix="lumivox-drop-")
    outside = tempfile.mkdtemp(prefix="lumivox-drop-outside-")
    try:
        flow_env = home_env(env, home)
        dropped = os.path.join(home, "Dropped Song.lvx")
        write_project(dropped, "Dropped Song", [60, 62, 64, 65, 67])
        tune = os.path.join(home, "tune.mid")
        with open(tune, "wb") as f:
            f.write(midi_bytes([72, 71, 69]))
        other = os.path.join(outside, "Never Dropped.lvx")
        write_project(other, "Never Dropped", [60])
        text = os.path.join(home, "notes.txt")
        with open(text, "w") as f:
            f.write("not music")
        uri = lambda path: "file://" + urllib.parse.quote(path)
        app = App(binary, [], flow_env, home)
        app.wait_for("loaded", 60)
        app.until("return !!document.querySelector('[data-testid=app-shell]')", True)
        app.skip_tour()
        notes = "const e = document.querySelector('[data-testid=note-count]'); return e ? e.textContent : null"
        app.eval("window.__CW_TEST__ = true; window.__CW_SET_MELODY__([60, 64, 67, 72].map((p, i) => "
                 "({pitch: p, start: i, duration: 1, velocity: 0.8}))); return true")
        app.until(notes, "4 notes")

        app.send("drop " + uri(dropped))
        app.wait_for("dropped ")
        asked = app.until("return !!document.querySelector('[data-testid=save-changes-dialog]')", True)
        check(asked is True, "a project dropped over unsaved work asks first, as opening one does")
        app.eval(CLICK % "save-changes-discard")
        got = app.until(notes, "5 notes")
        status = app.eval("return document.querySelector('[data-testid=status]')?.textContent ?? ''")
        # The fixture leaves out the app state, which the opener fills in and says so.
        check(got == "5 notes" and ('Loaded "Dropped Song"' in status or status.startswith("Project loaded.")),
              "the dropped .lvx opens as the project: %s, %r" % (got, status))
        title = app.title_until("Dropped Song - Lumivox")
        path = app.eval("return window.__CW_GET_TEST_STATE__().currentProjectPath ?? null")
        check(title == "Dropped Song - Lumivox" and path == dropped,
              "it opens as its file, as one named on the command line does: %r, %r" % (title, path))
        window_shot(app, "window-project-dropped.png")
        # Ctrl+S writes over the dropped file, asking for no name.
        app.eval("window.__CW_SET_MELODY__([67, 69, 71, 72].map((p, i) => ({pitch: p, start: i, duration: 1, velocity: 0.8}))); return true")
        app.until(notes, "4 notes")
        app.eval("window.dispatchEvent(new KeyboardEvent('keydown', {key: 's', ctrlKey: true, bubbles: true, cancelable: true})); return true")
        saved = app.until("return document.querySelector('[data-testid=status]')?.textContent ?? ''", "Project saved")

        def written():
            with open(dropped) as f:
                return [n["pitch"] for n in json.load(f)["project"]["tracks"][0]["notes"]]
        kept = wait_until(lambda: written() == [67, 69, 71, 72])
        check(saved == "Project saved" and kept and app.title_until("Dropped Song - Lumivox") == "Dropped Song - Lumivox"
              and sorted(os.listdir(home)).count("Dropped Song.lvx") == 1 and not os.path.exists(os.path.join(home, "Documents", "Lumivox")),
              "Ctrl+S saves over the dropped file, with no dialog: %r, %s, %s" % (saved, written(), sorted(os.listdir(home))))

        # A melody dropped with a project: the project is what opens, as in the page.
        app.eval("window.__CW_SET_MELODY__([]); return true")
        app.until(notes, "0 notes")
        app.send("drop %s %s" % (uri(tune), uri(dropped)))
        app.wait_for("dropped ")
        if app.until("return !!document.querySelector('[data-testid=save-changes-dialog]')", True, timeout=5):
            app.eval(CLICK % "save-changes-discard")
        got = app.until(notes, "4 notes")
        check(got == "4 notes", "with a MIDI file beside it, the dropped project opens, as it was saved: %s" % got)

        # A file whose name is no UTF-8 text: the page gets the name as text (each such byte shows
        # as U+FFFD), and the melody in it comes in.
        odd = os.path.join(home.encode(), b"tune \xff\xfe.mid")
        with open(odd, "wb") as f:
            f.write(midi_bytes([67, 65, 64, 62]))
        app.eval("window.__CW_SET_MELODY__([]); return true")
        app.until(notes, "0 notes")
        app.send("drop file://" + urllib.parse.quote(odd))
        app.wait_for("dropped ")
        got = app.until(notes, "4 notes")
        check(got == "4 notes", "a dropped MIDI file named in bytes that are not UTF-8 comes in: %s" % got)

        # "Café tune.lvx" named in Latin-1 bytes, beside "Cafè tune.lvx" (also Latin-1), which reads
        # the same once their bytes show as U+FFFD: dropped, edited and saved with Ctrl+S, the project
        # is written over its own file, read back from its own name, and the other is untouched.
        latin = os.path.join(home.encode(), b"Caf\xe9 tune.lvx")
        twin = os.path.join(home.encode(), b"Caf\xe8 tune.lvx")
        write_project(latin, "Cafe tune", [60, 64, 67])
        write_project(twin, "Twin", [72])
        with open(twin, "rb") as f:
            twin_bytes = f.read()
        app.send("drop file://" + urllib.parse.quote(latin))
        app.wait_for("dropped ")
        if app.until("return !!document.querySelector('[data-testid=save-changes-dialog]')", True, timeout=5):
            app.eval(CLICK % "save-changes-discard")
        opened = app.until(notes, "3 notes")
        shown = app.title_until("Caf\ufffd\U000E0169 tune - Lumivox")
        app.eval("window.__CW_SET_MELODY__([62, 65, 69, 74, 77].map((p, i) => ({pitch: p, start: i, duration: 1, velocity: 0.8}))); return true")
        app.until(notes, "5 notes")
        app.eval("window.dispatchEvent(new KeyboardEvent('keydown', {key: 's', ctrlKey: true, bubbles: true, cancelable: true})); return true")
        saved = app.until("return document.querySelector('[data-testid=status]')?.textContent ?? ''", "Project saved")

        def pitches_in(path):
            with open(path) as f:
                return [n["pitch"] for n in json.load(f)["project"]["tracks"][0]["notes"]]
        written = wait_until(lambda: pitches_in(latin) == [62, 65, 69, 74, 77])
        with open(twin, "rb") as f:
            twin_kept = f.read() == twin_bytes
        beside = sorted(n for n in os.listdir(home.encode()) if n.startswith(b"Caf"))
        check(opened == "3 notes" and shown == "Caf\ufffd\U000E0169 tune - Lumivox" and saved == "Project saved" and written
              and twin_kept and beside == [b"Caf\xe8 tune.lvx", b"Caf\xe9 tune.lvx"],
              "a dropped project named in Latin-1 bytes is saved over itself, its twin of the same look untouched: %s, %r, %r, %s, %s"
              % (opened, shown, saved, pitches_in(latin), beside))

        app.send("drop " + uri(text))
        app.wait_for("dropped ")
        error = app.until("return document.querySelector('[data-testid=error-notice]')?.textContent.includes("
                          "\"That isn't a MIDI file or a Lumivox project. Drop a .mid, .midi or .lvx file.\") ?? false", True)
        check(error is True, "a dropped file of no kind Lumivox takes is refused in the page's words")
        refused = app.eval(invoke_js("fs_read_file", {"path": other}))
        check(refused.get("ok") is False, "a project outside the home folder the window was never handed cannot be read: %s" % refused)
        # Dropped, a project outside the home folder opens as its file.
        app.send("drop " + uri(other))
        app.wait_for("dropped ")
        if app.until("return !!document.querySelector('[data-testid=save-changes-dialog]')", True, timeout=5):
            app.eval(CLICK % "save-changes-discard")
        got = app.until(notes, "1 notes")
        check(got == "1 notes" and app.title_until("Never Dropped - Lumivox") == "Never Dropped - Lumivox",
              "dropped, a project outside the home folder opens as its file: %s, %r" % (got, app.window().get("title")))
        # The window writes only inside the home folder: Save over it is refused with the reason.
        with open(other) as f:
            kept_text = f.read()
        app.eval("window.__CW_SET_MELODY__([60, 62].map((p, i) => ({pitch: p, start: i, duration: 1, velocity: 0.8}))); return true")
        app.until(notes, "2 notes")
        app.eval("window.dispatchEvent(new KeyboardEvent('keydown', {key: 's', ctrlKey: true, bubbles: true, cancelable: true})); return true")
        refusal = app.until("return document.querySelector('[data-testid=error-notice]')?.textContent.includes('only inside your home folder') ?? false", True)
        with open(other) as f:
            untouched = f.read() == kept_text
        check(refusal is True and untouched, "Save over it is refused with the reason, and the file stays as it was: %s" %
              app.eval("return document.querySelector('[data-testid=error-notice]')?.textContent ?? null"))
        app.send("quit")
        app.proc.wait(timeout=30)
    finally:
        stop_programs()
        shutil.rmtree(home, ignore_errors=True)
        shutil.rmtree(outside, ignore_errors=True)


def updates_off(binary, env):
    """A build without an update key: the second start asks nothing about updates, and About says
    they are off in place of a check that could not work."""
    if os.environ.get("LUMIVOX_UPDATE_PUBLIC_KEY"):
        print("note LUMIVOX_UPDATE_PUBLIC_KEY is set; the window's updates without a key are not checked", flush=True)
        return
    home = tempfile.mkdtemp(prefix="lumivox-updates-")
    try:
        flow_env = home_env(env, home)
        for start in (1, 2):
            app = App(binary, [], flow_env, home)
            app.wait_for("loaded", 60)
            app.until("return !!document.querySelector('[data-testid=app-shell]')", True)
            app.skip_tour()
            if start == 1:
                app.send("quit")
                app.proc.wait(timeout=30)
        enabled = app.eval(invoke_js("updater_enabled", {}))
        check(enabled == {"ok": True, "value": False}, "the window's back end says this build has no update key: %s" % enabled)
        app.click("help-menu-button")
        app.until("return !!document.querySelector('[data-testid=help-menu-about]')", True)
        app.eval(CLICK % "help-menu-about")
        off = app.until("return document.querySelector('[data-testid=about-updates-off]')?.textContent ?? null",
                        "Updates are turned off in this copy of Lumivox.")
        check(off == "Updates are turned off in this copy of Lumivox.", "About says updates are off: %r" % off)
        asked = app.eval("return !!document.querySelector('[data-testid=update-prompt]')")
        launches = app.eval("return JSON.parse(localStorage.getItem('lumivox-updates') || '{}').state?.launchCount ?? null")
        check(asked is False and launches == 2, "the second start (%s) does not ask to check for updates" % launches)
        window_shot(app, "window-about-updates-off.png")
        app.send("quit")
        app.proc.wait(timeout=30)
    finally:
        stop_programs()
        shutil.rmtree(home, ignore_errors=True)


# Where the open list of a themed select stands against its select, "" when its top edge is 6 px
# (give or take 2) under the select's bottom (or, lacking room there, its bottom as far over the
# select's top), its left edge on the select's and the list inside the window.
LIST_HANGS = ("const l = document.querySelector('.themed-select-list')?.getBoundingClientRect();"
              " const s = document.querySelector('[role=combobox][aria-expanded=true]')?.getBoundingClientRect();"
              " if (!l || !s) return 'no open list';"
              " const vw = document.documentElement.clientWidth, vh = document.documentElement.clientHeight;"
              " const hangs = Math.abs(l.top - s.bottom - 6) <= 2 || (Math.abs(s.top - 6 - l.bottom) <= 2 && vh - 8 - s.bottom - 6 < l.height);"
              " const inside = l.left >= 0 && l.top >= 0 && l.right <= vw && l.bottom <= vh;"
              " return hangs && inside && Math.abs(l.left - s.left) <= 1 ? '' :"
              " [l.left, l.top, l.right, l.bottom].map(Math.round).join() + ' beside the select at ' + [s.left, s.top, s.right, s.bottom].map(Math.round).join()")


# In the page, from before Record is pressed: each change of the count-in layer's beat and of what
# is told, in order; how the layer looked when it came; and, each time it went, whether a take was
# still under way then.
WATCH_COUNT_IN = (
    "const log = (window.__countIn = {beats: [], told: [], facts: null, gone: []}); let shown = false;"
    " const read = () => { const layer = document.querySelector('[data-testid=count-in]');"
    " if (layer && !shown) { const r = layer.getBoundingClientRect(); const s = getComputedStyle(layer);"
    " const live = document.querySelector('[data-testid=count-in-announcement]');"
    " log.facts = {covers: [r.left, r.top, r.width, r.height].join() === [0, 0, innerWidth, innerHeight].join(),"
    " position: s.position, z: s.zIndex, text: layer.textContent,"
    " digits: getComputedStyle(layer.querySelector('[data-testid=count-in-beat]')).fontSize,"
    " live: live.getAttribute('aria-live') + ',' + live.getAttribute('aria-atomic')}; }"
    " if (!layer && shown) log.gone.push(!!document.querySelector('.transport-bar.is-recording'));"
    " shown = !!layer;"
    " const beat = document.querySelector('[data-testid=count-in-beat]')?.textContent ?? null;"
    " if (beat !== null && log.beats.at(-1) !== beat) log.beats.push(beat);"
    " const told = document.querySelector('[data-testid=count-in-announcement]')?.textContent ?? '';"
    " if (told && log.told.at(-1) !== told) log.told.push(told); };"
    " new MutationObserver(read).observe(document.body, {subtree: true, childList: true, characterData: true}); return true")


# The page's point of beat %s on the row of pitch %s in the piano roll's grid.
GRID_POINT = ("const grid = document.querySelector('[data-testid=piano-roll-grid]'); const r = grid.getBoundingClientRect();"
              " const v = grid.dataset; return [r.left + %s * Number(v.pixelsPerBeat) - Number(v.scrollLeft) + 2,"
              " r.top + (108 - %s) * Number(v.rowHeight) - Number(v.scrollTop) + Number(v.rowHeight) / 2 - 1]")


def count_in_takes(app, keyboard):
    """A one-bar count-in at 120 BPM with the keyboard chosen, Record pressed with the real pointer
    when xdotool is here: the layer covers the window, says "Get ready…", counts the bar's beats
    from 1 and tells each assertively, and goes as the take begins, which takes the note played
    then and keeps a note clicked into the grid through the layer; pressed again during the
    count-in, Record takes the layer away and records nothing."""
    record = "[data-testid=transport-record]"
    real = bool(shutil.which("xdotool"))
    if not real:
        print("note no xdotool here; Record is pressed through the page, not through the count-in's layer", flush=True)

    # The real pointer's presses that reached the page, and its clicks that reached Record. A press
    # the page took for a click elsewhere (its first coming missed, as with the tooltip) is made
    # again once it has arrived, never before: on a busy machine it may arrive seconds late, and a
    # second press would then stop what the first started. One that never reaches Record fails.
    presses = "return [window.__pointerPresses, window.__recordClicks]"

    def press_record():
        if not real:
            app.eval(CLICK % "transport-record")
            return
        for _ in range(3):
            pressed, before = app.eval(presses)
            pointer_away()
            if not pointer_on(app, record, click=True):
                break
            if app.until("return window.__pointerPresses > %d" % pressed, True) is not True:
                break
            if app.eval(presses)[1] == before + 1:
                return
        print("note the real pointer's click never reached Record", flush=True)
    notes = "return window.__CW_GET_TEST_STATE__?.().melodyNotes.map((n) => n.pitch) ?? null"
    app.eval("window.__CW_TEST__ = true; window.__pointerPresses = 0; window.__recordClicks = 0;"
             " document.addEventListener('mouseup', (e) => { if (e.isTrusted) window.__pointerPresses++; }, true);"
             " document.addEventListener('click', (e) =>"
             " { if (e.isTrusted && e.target.closest('[data-testid=transport-record]')) window.__recordClicks++; }, true); return true")
    app.eval(WATCH_COUNT_IN)
    app.until("return document.hasFocus()", True)
    clicked_note = "return (window.__CW_GET_TEST_STATE__?.().melodyNotes ?? []).some((n) => n.pitch === 60 && n.start === 2 && n.duration === 1)"
    had_note = app.eval(clicked_note)
    press_record()
    app.until("return !!window.__countIn.facts", True)
    window_shot(app, "window-count-in.png")
    # A note clicked into the grid through the layer while it counts in: C4 at beat 2.
    clicked = real and pointer_at(app, app.eval(GRID_POINT % (2, 60)), click=True)
    counting = app.eval("return !!document.querySelector('[data-testid=count-in]')")
    went = app.until("return window.__countIn.gone.length", 1)
    log = app.eval("return window.__countIn")
    facts = log["facts"] or {}
    check(facts.get("covers") is True and facts.get("position") == "fixed" and facts.get("z") == "9998",
          "the count-in in the window is a layer over the whole window at z-order 9998 (%s)" % facts)
    check(facts.get("text", "").startswith("Get ready…") and facts.get("digits") == "160px",
          "it says \"Get ready…\" over the beat in 160 px digits (%r, %s)" % (facts.get("text"), facts.get("digits")))
    check(log["beats"] == ["1", "2", "3", "4"], "it counts the bar's beats from 1: %s" % log["beats"])
    check(facts.get("live") == "assertive,true" and log["told"] == ["Count-in beat %d" % n for n in (1, 2, 3, 4)],
          "and tells each assertively as \"Count-in beat N\" (%s; %s)" % (facts.get("live"), log["told"]))
    # The take is under way once the layer has gone: a note played now is recorded. The JACK
    # server on the dummy driver, not run in real time, loses a period now and then on a busy
    # machine, and a press written in it reaches no client of the server; the keyboard's ear, a
    # client listening to its port as the window's input does, says whether the server passed
    # each press on. A press it dropped is released and pressed again, as a player presses again
    # a key that did not sound; a press it passed on reached the window's input and is in the take.
    told = queue.Queue()
    threading.Thread(target=lambda: [told.put(line.strip()) for line in keyboard.stdout], daemon=True).start()

    def passed_on(line, timeout=30):
        end = time.time() + timeout
        while time.time() < end:
            try:
                said = told.get(timeout=max(0.05, end - time.time()))
            except queue.Empty:
                break
            if said in ("heard " + line, "dropped " + line):
                return said.startswith("heard")
        return False
    tries = 0
    for tries in range(1, 4):
        keyboard.stdin.write("on 72 100\n")
        keyboard.stdin.flush()
        if passed_on("on 72 100"):
            break
        print("note the JACK server lost the period of the press of 72; pressed again", flush=True)
        keyboard.stdin.write("off 72\n")
        keyboard.stdin.flush()
    keyboard.stdin.write("wait 300\noff 72\n")
    keyboard.stdin.flush()
    took = app.until("return (window.__CW_GET_TEST_STATE__?.().melodyNotes ?? []).some((n) => n.pitch === 72)", True)
    quiet = app.eval("return document.querySelector('[data-testid=count-in-announcement]').textContent")
    press_record()
    idle = app.until("return !document.querySelector('.transport-bar.is-recording')", True)
    check(went == 1 and log["gone"] == [True] and quiet == "" and took is True and idle is True,
          "the layer goes as the take begins, which records the note played then (%s, %r, %s, pressed %d times)"
          % (log["gone"], quiet, app.eval(notes), tries))
    if clicked:
        check(had_note is False and counting is True and app.eval(clicked_note) is True,
              "the note clicked into the grid during the count-in is kept when the take lands (%s)" % app.eval(notes))

    # Record again while it counts in: the layer goes with the take, and nothing is recorded.
    before = app.eval(notes)
    app.eval(WATCH_COUNT_IN)
    press_record()
    app.until("return !!window.__countIn.facts", True)
    press_record()
    gone = app.until("return window.__countIn.gone", [False])
    shown = app.until("return !document.querySelector('[data-testid=count-in]') && !document.querySelector('.transport-bar.is-recording')", True)
    check(gone == [False] and shown is True and app.eval(notes) == before,
          "Record pressed again during the count-in takes the layer away and records nothing (%s, %s)" % (gone, app.eval(notes)))
    pointer_away() if real else None


def keyboards_come_and_go(binary, env):
    """A MIDI keyboard (a JACK client's port, on a JACK server of the flow's own on the dummy
    driver) plugged in while the record options are open appears in their list in the window,
    which hangs from its select; chosen, it records after a count-in (count_in_takes); it goes
    from the list when it is pulled out, the select then shows no keyboard chosen and Record
    gives its reason instead of recording nothing; plugged in again, it is chosen again."""
    keyboard_binary = os.path.join(os.path.dirname(binary), "lumivox-virtual-keyboard")
    if not os.path.exists(keyboard_binary) or not shutil.which("jackd"):
        print("note no virtual keyboard or jackd here; the window's keyboard list is not checked", flush=True)
        return
    home = tempfile.mkdtemp(prefix="lumivox-keys-")
    server = window_server_name()
    jack_env = dict(home_env(env, home), JACK_NO_START_SERVER="1", JACK_DEFAULT_SERVER=server)
    jack = None
    keyboard = None
    try:
        jack, up = start_jack(server, jack_env)
        check(bool(up), "a JACK server runs on the dummy driver")
        app = App(binary, [], jack_env, home)
        app.wait_for("loaded", 60)
        app.until("return !!document.querySelector('[data-testid=app-shell]')", True)
        app.skip_tour()
        app.eval("document.querySelector('button[aria-label=\"Record options\"]').click(); return true")
        app.until("return !!document.querySelector('[data-testid=midi-input-select]')", True)
        empty = app.until("return document.querySelector('.ts-record-note')?.textContent ?? null",
                          "MIDI keyboards appear here automatically when plugged in.")
        check(empty == "MIDI keyboards appear here automatically when plugged in.", "with no keyboard the options say one will appear")
        app.eval(CLICK % "midi-input-select")
        # With its ear, for the take; the keyboards plugged in later have none, so that a connection
        # to their port is the window's.
        keyboard = subprocess.Popen([keyboard_binary, "LumivoxWindowKeys", "--ear"], env=jack_env, stdin=subprocess.PIPE,
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        check(keyboard.stdout.readline().strip() == "ready", "the virtual keyboard opened its port")
        listed = "return [...document.querySelectorAll('[role=option]')].some((o) => o.textContent.includes('LumivoxWindowKeys'))"
        check(app.until(listed, True) is True, "a keyboard plugged in while the record options are open appears in the window's list")
        at = app.eval(LIST_HANGS)
        check(at == "", "the list hangs from its select, inside the window: %s" % (at or "it does"))
        window_shot(app, "window-record-options-keyboard.png")
        app.eval("[...document.querySelectorAll('[role=option]')].find((o) => o.textContent.includes('LumivoxWindowKeys')).click(); return true")
        chosen = app.until("return !document.querySelector('[data-testid=transport-record]').disabled", True)
        check(chosen is True, "chosen, the keyboard lets Record record")
        app.eval("document.activeElement.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true})); return true")
        app.until("return !document.querySelector('.ts-record-options')", True)
        count_in_takes(app, keyboard)
        app.eval("document.querySelector('button[aria-label=\"Record options\"]').click(); return true")
        app.until("return !!document.querySelector('[data-testid=midi-input-select]')", True)
        app.eval(CLICK % "midi-input-select")
        keyboard.stdin.close()
        keyboard.wait(timeout=15)
        check(app.until(listed, False) is False, "and goes from it when pulled out")
        # Chosen and pulled out, the keyboard is no longer shown as chosen, and Record says why it
        # cannot record instead of counting in over nothing.
        label = "return document.querySelector('[data-testid=midi-input-select] .themed-select-label').textContent"
        record = ("const r = document.querySelector('[data-testid=transport-record]');"
                  " return [r.disabled, r.getAttribute('data-tooltip') ?? r.getAttribute('aria-label')]")
        reason = ["Choose a MIDI input device in record options or Settings"]
        shown = app.until(label, "No devices found")
        refused = app.until(record, [True] + reason)
        window_shot(app, "window-record-options-keyboard-gone.png")
        app.eval(CLICK % "transport-record")
        counted = app.eval("return !!document.querySelector('[data-testid=count-in]') || !!document.querySelector('.transport-bar.is-recording')")
        check(shown == "No devices found" and refused == [True] + reason and counted is False,
              "with the chosen keyboard pulled out the select shows %r, not an empty box, and Record is off with its reason"
              " (%s), counting nothing in" % (shown, refused))
        settings = app.eval("return JSON.parse(localStorage.getItem('lumivox-settings')).state.midiInputDeviceId")
        # Plugged in again, it is the chosen keyboard again, and Record records from it.
        keyboard = subprocess.Popen([keyboard_binary, "LumivoxWindowKeys"], env=jack_env, stdin=subprocess.PIPE,
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        check(keyboard.stdout.readline().strip() == "ready", "the virtual keyboard opened its port again")
        back = app.until("return document.querySelector('[data-testid=midi-input-select] .themed-select-label').textContent.includes('LumivoxWindowKeys')", True)
        again = app.until("return document.querySelector('[data-testid=transport-record]').disabled", False)
        check(back is True and again is False and settings is not None,
              "plugged in again, the keyboard (still the setting: %r) shows as chosen and Record is on again" % settings)
        # The JACK server crashes with the chosen keyboard open, and another comes up under its name:
        # the keyboard, back on it, is listed again, and the window quits as it should.
        jack.kill()
        jack.wait(timeout=15)
        keyboard.kill()
        keyboard.wait()
        jack, up = start_jack(server, jack_env)
        keyboard = subprocess.Popen([keyboard_binary, "LumivoxWindowKeys"], env=jack_env, stdin=subprocess.PIPE,
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        keyboard.stdout.readline()
        chosen_again = "return document.querySelector('[data-testid=midi-input-select] .themed-select-label')?.textContent.includes('LumivoxWindowKeys') ?? false"
        # Its input is started again: the window's port takes the keyboard's on the new server.
        connected = wait_until(lambda: "\n   " in subprocess.run(["jack_lsp", "-c", "LumivoxWindowKeys:out"], env=jack_env,
                                                                  capture_output=True, text=True, timeout=10).stdout)
        check(bool(up) and app.until(chosen_again, True) is True and connected,
              "after its JACK server crashed and another came up, the keyboard shows as chosen again in the window"
              " and its input is connected again")
        # It crashes once more and stays away: the window drops what it had on it and quits.
        jack.kill()
        jack.wait(timeout=15)
        app.send("quit")
        code = app.proc.wait(timeout=30)
        check(code == 0, "and with that server gone too the window quits with status 0 (%s)" % code)
        # A server of the same name takes back the killed one's entry in JACK's registry.
        jack, _ = start_jack(server, jack_env)
    finally:
        end_jack_flow(jack, keyboard, home)


def silent_instance(binary, env):
    """A later launch while the running instance does not answer (stopped, as a process is while it
    is written to a core file after a crash): the launch says so and waits for it to end instead of
    handing its command line to it; once it has ended, the launch opens the window itself."""
    home = tempfile.mkdtemp(prefix="lumivox-silent-")
    later = None
    try:
        flow_env = home_env(env, home)
        first = App(binary, [], flow_env, home)
        first.wait_for("loaded", 60)
        first.until("return !!document.querySelector('[data-testid=app-shell]')", True)
        os.kill(first.proc.pid, signal.SIGSTOP)
        later = subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                 env=flow_env, cwd=home, text=True, bufsize=1)
        told = queue.Queue()
        threading.Thread(target=lambda: [told.put(line.strip()) for line in later.stderr], daemon=True).start()

        def said(text, timeout=30):
            end = time.time() + timeout
            while time.time() < end:
                try:
                    if text in told.get(timeout=max(0.05, end - time.time())):
                        return True
                except queue.Empty:
                    break
            return False
        waiting = said("does not answer (it may be ending after a crash); waiting for it to end")
        os.kill(first.proc.pid, signal.SIGKILL)
        first.proc.wait(timeout=30)
        App.started.remove(first)
        loaded = False
        for line in later.stdout:
            if line.startswith("loaded"):
                loaded = True
                break
        check(waiting and loaded and later.poll() is None,
              "a launch beside an instance that does not answer says so, waits for it to end, then opens the window itself (%s, %s)"
              % (waiting, loaded))
        later.stdin.write("quit\n")
        later.stdin.flush()
        check(later.wait(timeout=30) == 0, "and quits with status 0")
    finally:
        stop_programs()
        if later and later.poll() is None:
            later.kill()
            later.wait()
        shutil.rmtree(home, ignore_errors=True)


def start_jack(server, env):
    """A JACK server of the flow's own, named `server`, on the dummy driver; gives the process and
    whether it answered."""
    started = start_jackd(server, env)
    up = wait_until(lambda: subprocess.run(["jack_lsp", "-s", server], env=env, capture_output=True, timeout=10).returncode == 0)
    return started, up


def end_jack_flow(jack, keyboard, home):
    """Ends what a flow on JACK started: the server last and by SIGTERM, since killed it would leave
    its entry in JACK's table."""
    stop_programs(keep=[p.pid for p in (jack, keyboard) if p])
    if keyboard and keyboard.poll() is None:
        keyboard.kill()
        keyboard.wait()
    stop_jack(jack)
    shutil.rmtree(home, ignore_errors=True)


def stop_jack(jack):
    """Gives back a JACK server start_jack started: asked to end, killed when it does not (its entry
    in JACK's table then given back)."""
    if jack:
        end_jackd(jack)


def window_server_name():
    """The JACK server name of this checkout's window flows: JACK takes back a dead server's entry in
    its registry of eight only for a server of the same name, so a name new each run fills the
    registry after a few killed runs, and the flows share theirs."""
    return "lvx-win-" + hashlib.sha1(os.path.dirname(os.path.abspath(__file__)).encode()).hexdigest()[:8]


def dialogs_soak(binary, env):
    """The native dialogs, opens, saves and MIDI keyboards churned round after round (three, or
    LUMIVOX_SOAK_ROUNDS): Save As three times, Save As of a name too long refused, a name taken
    asked about and cancelled, an edit saved with Ctrl+S, and Open; the chosen keyboard (a JACK
    client's port on a server of the flow's own) is pulled out before the Open and plugged in while
    its dialog is open, and the window opens it then.
    The window ends alive with the page it started with (never loaded again), answering once the
    autosave of an edit made after the soak has been written, and quits with status 0."""
    rounds = int(os.environ.get("LUMIVOX_SOAK_ROUNDS", "3"))
    keyboard_binary = os.path.join(os.path.dirname(binary), "lumivox-virtual-keyboard")
    keys = os.path.exists(keyboard_binary) and shutil.which("jackd") is not None
    if not keys:
        print("note no virtual keyboard or jackd here; the soak churns the dialogs alone", flush=True)
    home = tempfile.mkdtemp(prefix="lumivox-soak-")
    server = window_server_name()
    flow_env = dict(home_env(env, home), JACK_NO_START_SERVER="1", JACK_DEFAULT_SERVER=server)
    folder = os.path.join(home, "Soak")
    os.mkdir(folder)
    path = os.path.join(home, "tune.lvx")
    write_project(path, "Tune", [60, 62, 64, 65])
    status = "const e = document.querySelector('[data-testid=status]'); return e ? e.textContent : null"
    alert = "const e = document.querySelector('[data-testid=error-notice] [role=alert]'); return e ? e.textContent : null"
    pitches = "return JSON.stringify(window.__CW_GET_TEST_STATE__().melodyNotes.map((n) => n.pitch))"
    label = "return document.querySelector('[data-testid=midi-input-select] .themed-select-label')?.textContent ?? ''"
    # Record is off while the chosen keyboard is away, on once the window has it again.
    record_off = "return document.querySelector('[data-testid=transport-record]').disabled"
    melody = "window.__CW_SET_MELODY__(%s.map((p, i) => ({pitch: p, start: i, duration: 1, velocity: 0.8}))); return true"
    jack = None
    keyboard = None

    def plug():
        k = subprocess.Popen([keyboard_binary, "LumivoxSoakKeys"], env=flow_env, stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        return k, k.stdout.readline().strip() == "ready"

    def pull(k):
        k.stdin.close()
        k.wait(timeout=15)

    try:
        if keys:
            jack, up = start_jack(server, flow_env)
            check(bool(up), "the soak's JACK server runs on the dummy driver")
        app = App.opened_on(binary, path, flow_env, home)
        app.eval("window.__CW_TEST__ = true; window.__soakPage = true; return true")
        if keys:
            # The keyboard chosen once in the record options; from then on the window opens it
            # whenever it is plugged in.
            keyboard, ready = plug()
            app.eval("document.querySelector('button[aria-label=\"Record options\"]').click(); return true")
            app.until("return !!document.querySelector('[data-testid=midi-input-select]')", True)
            app.eval(CLICK % "midi-input-select")
            option = "return [...document.querySelectorAll('[role=option]')].some((o) => o.textContent.includes('LumivoxSoakKeys'))"
            listed = app.until(option, True)
            app.eval("[...document.querySelectorAll('[role=option]')].find((o) => o.textContent.includes('LumivoxSoakKeys'))?.click(); return true")
            chosen = app.until(label, "LumivoxSoakKeys")
            app.eval("document.activeElement.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true})); return true")
            app.until("return !document.querySelector('.ts-record-options')", True)
            check(ready and listed is True and "LumivoxSoakKeys" in chosen, "the soak's keyboard is chosen: %r" % chosen)
        long = "a" * 252
        refused = 'Could not save "%s.lvx" \u2014 its name is longer than a file name can be. Use File > Save As and give it a shorter name.' % long
        survived = 0
        for round in range(1, rounds + 1):
            steps = []
            for k in (1, 2, 3):
                name = "Soak %d-%d" % (round, k)
                app.menu("menu-save-as")
                steps.append(app.answer_dialog(os.path.join(folder, name + ".lvx")))
                steps.append(app.until(status, "Project saved as %s.lvx" % name) == "Project saved as %s.lvx" % name)
            app.menu("menu-save-as")
            steps.append(app.answer_dialog(os.path.join(folder, long)))
            steps.append(app.until(alert, refused) == refused)
            app.eval("document.querySelector('[aria-label=\"Dismiss error\"]')?.click(); return true")
            # A name taken once its extension is added is asked about; Cancel, then the dialog
            # opened again is cancelled.
            app.menu("menu-save-as")
            steps.append(app.answer_dialog("typed " + os.path.join(folder, "Soak %d-1" % round)))
            steps.append(app.answer_message("cancel").endswith("already exists. Replace it?"))
            steps.append(app.answer_dialog("cancel"))
            app.eval(melody % [62, 65, 69, round])
            app.until(pitches, json.dumps([62, 65, 69, round]).replace(" ", ""))
            app.eval("window.dispatchEvent(new KeyboardEvent('keydown', {key: 's', ctrlKey: true, bubbles: true, cancelable: true})); return true")
            steps.append(app.until("return document.title", "Soak %d-3 - Lumivox" % round) == "Soak %d-3 - Lumivox" % round)
            if keys and keyboard is not None:
                pull(keyboard)
                steps.append(app.until(record_off, True))
            app.menu("menu-open")
            if keys:
                # Plugged in while the open dialog waits for the user, the chosen keyboard is opened
                # by the window: its port gets the window's connection. Then the dialog is answered.
                steps.append(app._answer("listed", "x.lvx", "failed: no file dialog is open", 30) == "yes")
                keyboard, ready = plug()
                steps.append(ready)
                connected = wait_until(lambda: "\n   " in subprocess.run(["jack_lsp", "-c", "LumivoxSoakKeys:out"], env=flow_env,
                                                                          capture_output=True, text=True, timeout=10).stdout)
                steps.append(bool(connected))
            steps.append(app.answer_dialog(os.path.join(folder, "Soak %d-1.lvx" % round)))
            steps.append(app.until("return document.title", "Soak %d-1 - Lumivox" % round) == "Soak %d-1 - Lumivox" % round)
            if keys:
                steps.append(app.until(record_off, False) is False)
            alive = app.proc.poll() is None and app.eval("return window.__soakPage === true") is True
            ok = alive and all(s is True or s == "answered" for s in steps)
            if not ok:
                check(False, "soak round %d: every step as it should be and the window alive with its page: %s (%s)"
                      % (round, steps, app.processes()))
                break
            survived = round
        check(survived == rounds, "the window went through %d of %d soak rounds of dialogs, opens, saves and keyboards" % (survived, rounds))
        # An edit after the soak, kept by the autosave a few seconds later: the window is
        # still there, with the page it started with, once it has been written.
        before = app.eval("return localStorage.getItem('cw-autosave-timestamp')")
        app.eval(melody % [67, 69, 71])
        kept = app.until("return localStorage.getItem('cw-autosave-timestamp') !== %s" % json.dumps(before), True)
        page = app.window().get("page")
        check(kept is True and page == "shown" and app.eval("return window.__soakPage === true") is True,
              "after the soak the window is alive, with the page it started with, and keeps an edit (%s, %s)" % (kept, app.processes()))
        app.send("quit")
        code = app.proc.wait(timeout=30)
        check(code == 0, "and quits with status 0 (%s)" % code)
    finally:
        end_jack_flow(jack, keyboard, home)


FLOWS = {"help_and_hints": help_and_hints, "dropped_files": dropped_files, "updates_off": updates_off, "keyboards_come_and_go": keyboards_come_and_go}
FLOWS["save_extension"] = save_extension
FLOWS["silent_instance"] = silent_instance
# Flows run only when named in LUMIVOX_WINDOW_FLOWS (a test of their own runs them).
SOAKS = {"dialogs_soak": dialogs_soak}


def under_xvfb(binary, source):
    """Runs the flows on a display and a session bus of their own, as a session of its own: a
    signal that stops the test (SIGTERM, Ctrl+C's SIGINT, SIGHUP) is handed to the flows alone,
    which end their programs and folders, and xvfb-run and dbus-run-session then end their servers
    as they do after any run. What has not ended a minute later is killed."""
    marks = tempfile.mkdtemp(prefix="lumivox-window-run-")
    pid_file = os.path.join(marks, "pid")
    env = dict(os.environ, LUMIVOX_INSIDE_XVFB="1", LUMIVOX_WINDOW_PID_FILE=pid_file)
    # The watcher of the flows' JACK servers, apart from this process and all it starts: what ends
    # the run (ctest ending it, at its time, with every process under it) leaves the watcher.
    watch = subprocess.run([sys.executable, os.path.join(source, "scripts", "jack_servers.py"), "watch", str(os.getpid())],
                           stdin=subprocess.DEVNULL, capture_output=True, text=True)
    if watch.returncode == 0 and watch.stdout.strip():
        env["LUMIVOX_JACK_WATCH_LIST"] = watch.stdout.strip()
    cmd = ["xvfb-run", "-a", "-s", "-screen 0 1920x1080x24", "dbus-run-session", "--",
           sys.executable, os.path.abspath(__file__), binary, source]
    run = subprocess.Popen(cmd, env=env, start_new_session=True)
    stopped = []  # the signal that stopped the run, and when what is left is killed

    def stop(number, _frame):
        if stopped:
            return
        stopped.append((number, time.time() + 60))
        try:
            with open(pid_file) as f:
                os.kill(int(f.read()), signal.SIGTERM)
        except (OSError, ValueError):
            os.killpg(run.pid, signal.SIGTERM)

    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(number, stop)
    try:
        # Polled, not waited for: a signal's handler runs between the looks.
        while run.poll() is None:
            if stopped and time.time() > stopped[0][1]:
                os.killpg(run.pid, signal.SIGKILL)
            time.sleep(0.2)
    finally:
        shutil.rmtree(marks, ignore_errors=True)
    if stopped:
        print("FAIL the run was ended by signal %d" % stopped[0][0], flush=True)
        return 128 + stopped[0][0]
    return run.returncode


def main():
    binary, source = sys.argv[1], sys.argv[2]
    if os.environ.get("LUMIVOX_INSIDE_XVFB") != "1":
        return under_xvfb(binary, source)
    # The processes the programs leave come back to this one when the programs end (see
    # stop_programs), not to the system's first.
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    # A stop by signal unwinds the flows, whose cleanup ends their programs and folders.
    for number in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, lambda n, _frame: sys.exit(128 + n))
    if os.environ.get("LUMIVOX_WINDOW_PID_FILE"):
        with open(os.environ["LUMIVOX_WINDOW_PID_FILE"], "w") as f:
            f.write(str(os.getpid()))
    return inside(binary, source)


if __name__ == "__main__":
    sys.exit(main())
