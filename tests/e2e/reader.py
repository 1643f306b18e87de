# What the screen reader tests share: their processes and the folder they
# end at the close, an accessibility bus of their own, an X server of
# their own, their checks and the reader's walk through the Dock's tree.
# pyatspi is loaded only once the bus runs (load_reader), as it reads the
# bus's address when it is first imported.

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77
DEADLINE = 20.0  # seconds any one awaited change may take
LAUNCHER = "/usr/libexec/at-spi-bus-launcher"

children = []  # process groups to end at the close
failures = []
work = None  # the test's folder, gone at the close
pyatspi = None  # once load_reader has run
GLib = None


def skip(why):
    print("skipped: " + why)
    sys.exit(SKIP)


def make_work(prefix):
    """Makes the test's folder, with a home holding Settings, and returns it."""
    global work
    work = tempfile.mkdtemp(prefix=prefix)
    os.makedirs(os.path.join(work, "home", "Settings"))
    return work


def end_all():
    for pid in reversed(children):
        try:
            os.killpg(pid, signal.SIGTERM)
        except OSError:
            pass
    if work:
        shutil.rmtree(work, ignore_errors=True)


def start(argv, **more):
    """Starts `argv` in a process group of its own, ended at the close."""
    child = subprocess.Popen(argv, start_new_session=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, **more)
    children.append(child.pid)
    return child


def run(argv):
    return subprocess.run(argv, capture_output=True, text=True, timeout=DEADLINE).stdout


def start_x_server():
    """Starts an X server on a display it picks and returns the display's
    number as a string, "" where the server did not start."""
    ready_read, ready_write = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(ready_write), "-screen", "0", "1024x768x24", "-nolisten",
                               "tcp", "-noreset"], pass_fds=(ready_write,), start_new_session=True,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    children.append(server.pid)
    os.close(ready_write)
    # The number comes with a line break once the server listens; it may
    # come in more than one piece ("1", then "2\n" for :12).
    said = b""
    while not said.endswith(b"\n"):
        piece = os.read(ready_read, 16)
        if not piece:
            break
        said += piece
    os.close(ready_read)
    return said.decode().strip()


def start_bus():
    """Starts a session bus of the test's own, named in the environment,
    and the accessibility bus's launcher on it."""
    bus = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"],
                         capture_output=True, text=True, check=True, timeout=DEADLINE).stdout.split()
    os.environ["DBUS_SESSION_BUS_ADDRESS"] = bus[0]
    children.append(int(bus[1]))
    try:
        os.setpgid(int(bus[1]), int(bus[1]))
    except OSError:
        pass
    start([LAUNCHER, "--launch-immediately"])


def load_reader():
    """Loads pyatspi, once the bus runs; a skip where it is missing."""
    global pyatspi, GLib
    try:
        import pyatspi as reader
        from gi.repository import GLib as loop
    except ImportError:
        end_all()
        skip("python3-pyatspi is not installed")
    pyatspi, GLib = reader, loop
    return pyatspi


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


def pump():
    """Takes the bus's pending events, once the reader is loaded."""
    if GLib:
        context = GLib.MainContext.default()
        while context.iteration(False):
            pass


def wait_for(find, what):
    """Calls `find` until it gives something, pumping events; None after the deadline."""
    end = time.monotonic() + DEADLINE
    while time.monotonic() < end:
        pump()
        try:
            found = find()
        except Exception:  # an object that went while it was read
            found = None
        if found:
            return found
        time.sleep(0.02)
    check(False, "in time: " + what)
    return None


def walk(node):
    yield node
    for child in node:
        if child is not None:
            yield from walk(child)


def find(root, role, name=None):
    for node in walk(root):
        if node.getRole() == role and (name is None or node.name == name):
            return node
    return None


def act(node, name):
    """Does the action `name` of `node`; a failed check where it has none."""
    action = node.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    check(name in names, "%s %r has the action %r (it has %r)" % (node.getRoleName(), node.name, name, names))
    return name in names and action.doAction(names.index(name))


def app():
    """The application "torchlet" on the bus, None while it is not there."""
    desktop = pyatspi.Registry.getDesktop(0)
    return next((a for a in desktop if a is not None and a.name == "torchlet"), None)
