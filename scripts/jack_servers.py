#!/usr/bin/env python3
"""JACK's table of servers, for the tests that start JACK servers and for the test run.

JACK keeps at most eight servers in a table in shared memory (/dev/shm/jack-shm-registry). A server
that ends by itself takes its entry out; one killed (SIGKILL, a crash) leaves it, and only a server
of the same name that starts takes it back. So every test gives back the servers it started,
however it ends:

  table                  the entries, one a line: NAME PID running|gone
  give-back NAME...      for each NAME whose entry is left by a server that is gone, starts a
                         server of that name on the dummy driver and stops it, which takes the
                         entry out; fails when one is left
  watch PID              prints the path of a list, and stays, apart from the process PID (no child
                         of it, so that whatever ends PID and its children leaves it), until PID has
                         ended. Then each server on the list ("NAME SERVER_PID" lines, added by PID
                         as it starts servers) that still runs is stopped, and each entry that one
                         of them left is given back (not an entry of its name that another server
                         left: server names follow the checkout, and the next test may run one of
                         that name by then). With LUMIVOX_JACK_LEDGER naming a folder, it notes
                         there that it watches (a file watching-* holding its pid), and once it is
                         done the names it gave back (watching-*.names) instead.
  check LEDGER BEFORE    after a test run that kept its ledger in the folder LEDGER: waits for the
                         run's watchers to be done, then compares the table with BEFORE (a file
                         the table command wrote at the run's start) and names every entry added
                         since; fails when one is of a server this run started.
"""
import fcntl
import os
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import time

REGISTRY = "/dev/shm/jack-shm-registry"
# The table's layout: a header of 24 bytes, then eight entries of a pid and a name of 260 bytes,
# "jack-UID:NAME:".
SERVERS_AT, ENTRY_BYTES, MAX_SERVERS = 24, 264, 8
PREFIX = "jack-%d:" % os.getuid()


def entries():
    """The table's entries of this user's servers: (name, pid)."""
    try:
        with open(REGISTRY, "rb") as f:
            data = f.read(SERVERS_AT + ENTRY_BYTES * MAX_SERVERS)
    except OSError:
        return []
    out = []
    for i in range(MAX_SERVERS):
        at = SERVERS_AT + ENTRY_BYTES * i
        if at + ENTRY_BYTES > len(data):
            break
        (pid,) = struct.unpack_from("<i", data, at)
        name = data[at + 4 : at + ENTRY_BYTES].split(b"\0", 1)[0].decode("utf-8", "replace")
        if pid and name.startswith(PREFIX):
            out.append((name[len(PREFIX) :].rstrip(":"), pid))
    return out


def running(pid):
    """Whether `pid` is a process that has not ended (a process ended but not yet waited for counts
    as running: JACK takes it so too)."""
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    return True


def left_by_gone(name, pids=None):
    return [pid for n, pid in entries() if n == name and (pids is None or pid in pids) and not running(pid)]


def wait_until(test, seconds, step=0.1):
    end = time.monotonic() + seconds
    while True:
        if test():
            return True
        if time.monotonic() >= end:
            return False
        time.sleep(step)


def lock_for(name):
    """A lock of this user's for giving back a server's entry, so that two never start one at once:
    in the user's own folder beside JACK's files, which the program's JACK layer also uses."""
    folder = "/dev/shm/lumivox-%d" % os.getuid()
    try:
        os.mkdir(folder, 0o700)
    except FileExistsError:
        pass
    except OSError:
        return None
    st = os.lstat(folder)
    if st.st_uid != os.getuid() or st.st_mode & 0o077 or not stat.S_ISDIR(st.st_mode):
        return None
    fd = os.open(os.path.join(folder, "jack-give-back.lock"), os.O_RDWR | os.O_CREAT | os.O_NOFOLLOW | os.O_CLOEXEC, 0o600)
    fcntl.flock(fd, fcntl.LOCK_EX)
    return fd


def stop(server, grace=20):
    """Ends a server of ours: SIGCONT (it may be stopped), SIGTERM, and SIGKILL after `grace`."""
    for sig in (signal.SIGCONT, signal.SIGTERM):
        try:
            os.kill(server.pid, sig)
        except ProcessLookupError:
            pass
    try:
        server.wait(timeout=grace)
    except subprocess.TimeoutExpired:
        server.kill()
        server.wait()


def give_back(name, pids=None):
    """Takes `name`'s entry out of the table when a server that is gone left it (one of `pids`, when
    given); whether none is left."""
    # A server killed a moment ago may not have been waited for yet.
    wait_until(lambda: all(not running(pid) for n, pid in entries() if n == name and (pids is None or pid in pids)),
               30, 0.2)
    if not left_by_gone(name, pids):
        return True
    lock = lock_for(name)
    try:
        env = dict(os.environ, JACK_NO_START_SERVER="1", JACK_DEFAULT_SERVER=name)
        env.pop("LD_PRELOAD", None)
        for _ in range(2):
            if not left_by_gone(name, pids):
                return True
            server = subprocess.Popen(["jackd", "--no-realtime", "-n", name, "-d", "dummy", "-r", "48000", "-p", "512"],
                                      env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                def up():
                    if server.poll() is not None:
                        return True
                    try:
                        return subprocess.run(["jack_lsp", "-s", name], env=env, stdin=subprocess.DEVNULL,
                                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=5).returncode == 0
                    except subprocess.TimeoutExpired:
                        return False
                wait_until(up, 30, 0.2)
            finally:
                stop(server)
        return not left_by_gone(name, pids)
    finally:
        if lock is not None:
            os.close(lock)


def start_time(pid):
    """When `pid` started (clock ticks since boot), to tell it from a later process of its number."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[19]
    except (OSError, IndexError):
        return None


def is_server(pid, name):
    """Whether `pid` is a JACK server of `name`."""
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            args = f.read().split(b"\0")
    except OSError:
        return False
    return bool(args) and os.path.basename(args[0]) == b"jackd" and name.encode() in args


def watch(pid):
    watched = start_time(pid)
    folder = tempfile.mkdtemp(prefix="lumivox-jack-watch-")
    listing = os.path.join(folder, "servers")
    open(listing, "w").close()
    # Noted before this returns, so that a run that waits for its watchers misses none.
    ledger = os.environ.get("LUMIVOX_JACK_LEDGER")
    mark = tempfile.mkstemp(prefix="watching-", dir=ledger)[1] if ledger else None
    print(listing, flush=True)
    # Apart from `pid`: a child that ends at once, whose own child leads a session of its own.
    if os.fork():
        os._exit(0)
    os.setsid()
    if os.fork():
        os._exit(0)
    devnull = os.open(os.devnull, os.O_RDWR)
    for fd in (0, 1, 2):
        os.dup2(devnull, fd)
    os.chdir("/")
    if mark:
        with open(mark, "w") as f:
            f.write(str(os.getpid()))
    while watched is not None and start_time(pid) == watched:
        time.sleep(0.25)
    servers = []
    try:
        with open(listing) as f:
            for line in f:
                parts = line.split()
                if len(parts) == 2 and parts[1].isdigit():
                    servers.append((parts[0], int(parts[1])))
    except OSError:
        pass
    for name, server in servers:
        if running(server) and is_server(server, name):
            for sig in (signal.SIGCONT, signal.SIGTERM):
                try:
                    os.kill(server, sig)
                except ProcessLookupError:
                    pass
            if not wait_until(lambda: not running(server) or not is_server(server, name), 20, 0.1):
                try:
                    os.kill(server, signal.SIGKILL)
                except ProcessLookupError:
                    pass
    names = sorted({name for name, _ in servers})
    for name in names:
        # Only what its own servers left: a server of the name started to take an entry out
        # while another test runs one of that name makes that test's next start of it fail, and
        # that test's clients then talk to this one until it is stopped.
        give_back(name, {server for n, server in servers if n == name})
    if mark:
        with open(mark + ".names", "w") as f:
            f.write("".join(name + "\n" for name in names))
        os.unlink(mark)
    try:
        os.unlink(listing)
        os.rmdir(folder)
    except OSError:
        pass
    os._exit(0)


def check(ledger, before_file):
    """Whether the table holds no entry added since `before_file` of a server this run started."""
    def watching():
        left = []
        for mark in os.listdir(ledger):
            if not mark.startswith("watching-") or mark.endswith(".names"):
                continue
            path = os.path.join(ledger, mark)
            try:
                with open(path) as f:
                    pid = f.read().strip()
                age = time.time() - os.stat(path).st_mtime
            except OSError:
                continue
            if (pid.isdigit() and running(int(pid))) or (not pid and age < 10):
                left.append(mark)
        return left
    if not wait_until(lambda: not watching(), 180, 0.5):
        print("JACK's table: watchers of this run still at work: %s" % " ".join(watching()))
    ours = set()
    for mark in os.listdir(ledger):
        if mark.endswith(".names"):
            with open(os.path.join(ledger, mark)) as f:
                ours.update(line.strip() for line in f if line.strip())
    with open(before_file) as f:
        before = {tuple(line.split()[:2]) for line in f if line.strip()}
    added = [(name, pid) for name, pid in entries() if (name, str(pid)) not in before]
    left = [(name, pid) for name, pid in added if name in ours]
    for name, pid in added:
        state = "its server still runs" if running(pid) else "its server is gone"
        if name in ours:
            print("JACK's table holds an entry this run left: %s (pid %d, %s)" % (name, pid, state))
        else:
            print("JACK's table holds an entry added during the run by a server not of this run: %s (pid %d, %s)"
                  % (name, pid, state))
    return not left


def main(argv):
    # Ended with SIGTERM (a test that gives up on it), it still stops the server it started.
    signal.signal(signal.SIGTERM, lambda number, frame: sys.exit(128 + number))
    if len(argv) >= 2 and argv[1] == "table":
        for name, pid in entries():
            print(name, pid, "running" if running(pid) else "gone")
        return 0
    if len(argv) >= 3 and argv[1] == "give-back":
        return 0 if all([give_back(name) for name in argv[2:]]) else 1
    if len(argv) == 4 and argv[1] == "check":
        return 0 if check(argv[2], argv[3]) else 1
    if len(argv) == 3 and argv[1] == "watch" and argv[2].isdigit():
        watch(int(argv[2]))
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
