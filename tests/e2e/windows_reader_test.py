#!/usr/bin/python3
# A screen reader among the desktop's own windows (--display --windows):
# where it reads a control is where the X server shows it, in the screen's
# coordinates and in its window's, also once the window manager moved the
# window. Its own X server, window manager and accessibility bus; read
# with pyatspi and xwininfo. Run as `python3 THIS BUILD_DIR`; exit 77 (a
# skip) when the accessibility parts are missing.

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77
DEADLINE = 20.0  # seconds any one awaited change may take
LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
# openbox names itself before it takes map requests: a window mapped in that
# moment is never managed, so the Dock starts a moment after.
WINDOW_MANAGER_GRACE = 0.4


def skip(why):
    print("skipped: " + why)
    sys.exit(SKIP)


for tool in ("Xvfb", "openbox", "dbus-daemon", "xwininfo", "xprop", "xdotool"):
    if not shutil.which(tool):
        skip(tool + " is not installed")
if not os.path.exists(LAUNCHER):
    skip("at-spi2-core is not installed")

build = sys.argv[1]
work = tempfile.mkdtemp(prefix="torchlet-windows-reader.")
os.makedirs(os.path.join(work, "home", "Settings"))
children = []  # process groups to end at the close


def end_all():
    for pid in reversed(children):
        try:
            os.killpg(pid, signal.SIGTERM)
        except OSError:
            pass
    shutil.rmtree(work, ignore_errors=True)


def start(argv, **more):
    child = subprocess.Popen(argv, start_new_session=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, **more)
    children.append(child.pid)
    return child


def run(argv):
    return subprocess.run(argv, capture_output=True, text=True, timeout=DEADLINE).stdout


failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


def wait_until(find, what, pump=lambda: None):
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


try:
    # The X server picks a free display and says which.
    read, write = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                               "-noreset"], pass_fds=(write,), start_new_session=True,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    children.append(server.pid)
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        piece = os.read(read, 16)
        if not piece:
            break
        number += piece
    os.close(read)
    if not number.strip():
        end_all()
        skip("Xvfb did not start")
    os.environ["DISPLAY"] = ":" + number.decode().strip()
    for name in ("AT_SPI_BUS_ADDRESS", "WAYLAND_DISPLAY"):
        os.environ.pop(name, None)

    start(["openbox"])
    wait_until(lambda: "window id #" in run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"]), "openbox runs")
    time.sleep(WINDOW_MANAGER_GRACE)

    bus = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"],
                         capture_output=True, text=True, check=True, timeout=DEADLINE).stdout.split()
    os.environ["DBUS_SESSION_BUS_ADDRESS"] = bus[0]
    children.append(int(bus[1]))
    try:
        os.setpgid(int(bus[1]), int(bus[1]))
    except OSError:
        pass
    start([LAUNCHER, "--launch-immediately"])

    try:
        import pyatspi
        from gi.repository import GLib
    except ImportError:
        end_all()
        skip("python3-pyatspi is not installed")

    def pump():
        context = GLib.MainContext.default()
        while context.iteration(False):
            pass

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
        action = node.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        return name in names and action.doAction(names.index(name))

    def extents(node, coordinates):
        box = node.queryComponent().getExtents(coordinates)
        return (box.x, box.y, box.width, box.height)

    def placed(title):
        """Where the X server shows the top-left of our window titled `title`."""
        info = run(["xwininfo", "-name", title])
        at = re.search(r"Absolute upper-left X:\s+(-?\d+)\s+Absolute upper-left Y:\s+(-?\d+)", info)
        return (int(at.group(1)), int(at.group(2))) if at else None

    dock = subprocess.Popen([os.path.join(build, "bin", "torchlet-dock"), "--display", "--windows", "--a11y"],
                            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            env=dict(os.environ, HOME=os.path.join(work, "home")), text=True,
                            start_new_session=True)
    children.append(dock.pid)

    def app():
        desktop = pyatspi.Registry.getDesktop(0)
        return next((a for a in desktop if a is not None and a.name == "torchlet"), None)

    torchlet = wait_until(app, 'the application "torchlet" on the bus', pump)
    flame = torchlet and wait_until(lambda: find(torchlet, pyatspi.ROLE_PUSH_BUTTON, "Torchlet"), "the flame", pump)
    if flame:
        # The strip lies along the X screen's top, its icons at the left.
        check(extents(flame, pyatspi.DESKTOP_COORDS) == (0, 0, 24, 24), "the flame reads at the screen's top-left")
        act(flame, "open menu")
        menu = wait_until(lambda: find(torchlet, pyatspi.ROLE_MENU), "the flame's menu", pump)
        item = menu and find(menu, pyatspi.ROLE_MENU_ITEM, "Configure...")
        if check(item is not None, "the menu holds Configure..."):
            act(item, "click")

    title = "Torchlet Settings"
    settings = torchlet and wait_until(lambda: find(torchlet, pyatspi.ROLE_FRAME, title), "the settings frame", pump)
    apply = settings and find(settings, pyatspi.ROLE_PUSH_BUTTON, "Apply")
    if check(apply is not None, "the settings hold Apply"):
        # Read where the X server has the window, once its window manager
        # placed it, in the screen's coordinates and the window's.
        def where_shown():
            at = placed(title)
            return at and extents(settings, pyatspi.DESKTOP_COORDS)[:2] == at and at
        first = wait_until(where_shown, "the frame reads where the X server shows the window", pump)
        inside = extents(apply, pyatspi.WINDOW_COORDS)
        screen = extents(apply, pyatspi.DESKTOP_COORDS)
        if first:
            check(screen[:2] == (first[0] + inside[0], first[1] + inside[1]) and screen[2:] == inside[2:],
                  "Apply reads at its place on the screen %r, its window's %r at %r" % (screen, inside, first))
            check(0 < inside[0] < 400 and 0 < inside[1] < 400, "Apply reads inside its window %r" % (inside,))

            # Moved by the window manager: the screen's extents follow, the
            # window's stay.
            window = run(["xdotool", "search", "--name", "^" + title + "$"]).split()
            run(["xdotool", "windowmove", window[0], str(first[0] + 120), str(first[1] + 90)] if window else ["true"])
            moved = wait_until(lambda: placed(title) != first and where_shown(), "the moved frame reads where it is",
                               pump)
            if moved:
                check(extents(apply, pyatspi.DESKTOP_COORDS) == (moved[0] + inside[0], moved[1] + inside[1],
                                                                  inside[2], inside[3]),
                      "Apply reads where the window moved it")
                check(extents(apply, pyatspi.WINDOW_COORDS) == inside, "Apply reads at the same place in its window")
finally:
    end_all()

print("%d failed" % len(failures))
sys.exit(1 if failures else 0)
