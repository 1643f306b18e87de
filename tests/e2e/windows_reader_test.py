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
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # nothing written beside the sources
from reader import (LAUNCHER, act, app, check, children, end_all, failures, find, load_reader, make_work,  # noqa: E402
                    run, skip, start, start_bus, start_x_server, wait_for)

# openbox names itself before it takes map requests: a window mapped in that
# moment is never managed, so the Dock starts a moment after.
WINDOW_MANAGER_GRACE = 0.4


for tool in ("Xvfb", "openbox", "dbus-daemon", "xwininfo", "xprop", "xdotool"):
    if not shutil.which(tool):
        skip(tool + " is not installed")
if not os.path.exists(LAUNCHER):
    skip("at-spi2-core is not installed")

build = sys.argv[1]
work = make_work("torchlet-windows-reader.")


try:
    # The X server picks a free display and says which.
    number = start_x_server()
    if not number:
        end_all()
        skip("Xvfb did not start")
    os.environ["DISPLAY"] = ":" + number
    for name in ("AT_SPI_BUS_ADDRESS", "WAYLAND_DISPLAY"):
        os.environ.pop(name, None)

    start(["openbox"])
    wait_for(lambda: "window id #" in run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"]), "openbox runs")
    time.sleep(WINDOW_MANAGER_GRACE)

    start_bus()
    pyatspi = load_reader()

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

    torchlet = wait_for(app, 'the application "torchlet" on the bus')
    flame = torchlet and wait_for(lambda: find(torchlet, pyatspi.ROLE_PUSH_BUTTON, "Torchlet"), "the flame")
    if flame:
        # The strip lies along the X screen's top, its icons at the left.
        check(extents(flame, pyatspi.DESKTOP_COORDS) == (0, 0, 24, 24), "the flame reads at the screen's top-left")
        act(flame, "open menu")
        menu = wait_for(lambda: find(torchlet, pyatspi.ROLE_MENU), "the flame's menu")
        item = menu and find(menu, pyatspi.ROLE_MENU_ITEM, "Configure...")
        if check(item is not None, "the menu holds Configure..."):
            act(item, "click")

    title = "Torchlet Settings"
    settings = torchlet and wait_for(lambda: find(torchlet, pyatspi.ROLE_FRAME, title), "the settings frame")
    apply = settings and find(settings, pyatspi.ROLE_PUSH_BUTTON, "Apply")
    if check(apply is not None, "the settings hold Apply"):
        # Read where the X server has the window, once its window manager
        # placed it, in the screen's coordinates and the window's.
        def where_shown():
            at = placed(title)
            return at and extents(settings, pyatspi.DESKTOP_COORDS)[:2] == at and at
        first = wait_for(where_shown, "the frame reads where the X server shows the window")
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
            moved = wait_for(lambda: placed(title) != first and where_shown(), "the moved frame reads where it is")
            if moved:
                check(extents(apply, pyatspi.DESKTOP_COORDS) == (moved[0] + inside[0], moved[1] + inside[1],
                                                                  inside[2], inside[3]),
                      "Apply reads where the window moved it")
                check(extents(apply, pyatspi.WINDOW_COORDS) == inside, "Apply reads at the same place in its window")
finally:
    end_all()

print("%d failed" % len(failures))
sys.exit(1 if failures else 0)
