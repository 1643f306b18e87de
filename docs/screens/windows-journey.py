#!/usr/bin/python3
# A person's journey among their own windows, for the pictures of
# --display --windows: an X server of 1366x768 with a window manager
# (openbox, or the one named) and an xterm beside the Dock, the real pointer
# and keys by xdotool, and the Dock's own screenshot of the X screen at each
# step. Run inside the sandbox, from the top of the tree, after a build:
#   build/bin/torchlet-sandbox --drives ac -- python3 docs/screens/windows-journey.py build openbox [SHOTS]
# (docs/screens/make-windows-screens.sh runs it under openbox and fluxbox).
# Writes docs/screens/windows-WM.png (the settings and their alert) and
# windows-WM-STEP.png for each other step (menu, requester, notice, drag,
# drag-out), or only those SHOTS names (comma-separated, "main" for the
# first); exits non-zero naming the step that did not come.

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

DEADLINE = 20.0  # seconds any one step may take
DRIVE = "/dev/disk/ata/cdc/raw"
WIDTH, HEIGHT = 1366, 768
# openbox names itself before it takes map requests: a window mapped in that
# moment is never managed.
WINDOW_MANAGER_GRACE = 0.6

build, manager = sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else "openbox"
wanted = sys.argv[3].split(",") if len(sys.argv) > 3 else None
pictures = os.path.join(os.getcwd(), "docs", "screens")
work = tempfile.mkdtemp(prefix="torchlet-windows-journey.")
children = []


def end_all():
    for child in reversed(children):
        if child.poll() is None:
            child.terminate()
            try:
                child.wait(5)
            except subprocess.TimeoutExpired:
                child.kill()
    shutil.rmtree(work, ignore_errors=True)


def fail(what):
    print("windows-journey: " + what + " did not come", file=sys.stderr)
    log = os.path.join(work, "dock.log")
    if os.path.exists(log):
        sys.stderr.write(open(log, errors="replace").read()[-4000:])
    end_all()
    sys.exit(1)


def wait_for(find, what):
    end = time.monotonic() + DEADLINE
    while time.monotonic() < end:
        found = find()
        if found:
            return found
        time.sleep(0.05)
    fail(what)


def start(argv, **more):
    child = subprocess.Popen(argv, stdin=more.pop("stdin", subprocess.DEVNULL), stdout=subprocess.DEVNULL,
                             stderr=more.pop("stderr", subprocess.DEVNULL), **more)
    children.append(child)
    return child


def tool(*argv):
    return subprocess.run(argv, capture_output=True, text=True, timeout=DEADLINE).stdout


read, write = os.pipe()
children.append(subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "%dx%dx24" % (WIDTH, HEIGHT),
                                  "-nolisten", "tcp", "-noreset"], pass_fds=(write,),
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
os.close(write)
number = b""
while not number.endswith(b"\n"):
    piece = os.read(read, 16)
    if not piece:
        fail("the X server")
    number += piece
os.close(read)
os.environ["DISPLAY"] = ":" + number.decode().strip()
# No notification service here: a notice is a window of its own.
os.environ.pop("DBUS_SESSION_BUS_ADDRESS", None)

start([manager])
wait_for(lambda: "window id #" in tool("xprop", "-root", "_NET_SUPPORTING_WM_CHECK"), manager)
time.sleep(WINDOW_MANAGER_GRACE)
start(["xterm", "-geometry", "80x24+760+330", "-title", "xterm", "-e", "sh", "-c",
       "echo 'Another program, beside the Dock.'; exec sh"])
wait_for(lambda: tool("xdotool", "search", "--name", "^xterm$").strip(), "the xterm")

home = os.path.join(work, "home")
os.makedirs(os.path.join(home, "Settings"))
image = os.path.join(work, "holiday.iso")
content = os.path.join(work, "content")
os.makedirs(content)
with open(os.path.join(content, "hello.txt"), "w") as f:
    f.write("Burnt among the desktop's windows.\n")
subprocess.run(["xorriso", "-as", "mkisofs", "-quiet", "-o", image, content], check=True,
               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

events = os.path.join(work, "events")
dock = start([os.path.join(build, "bin", "torchlet-dock"), "--display", "--windows", "--events", events],
             stdin=subprocess.PIPE, stderr=open(os.path.join(work, "dock.log"), "w"), env=dict(os.environ, HOME=home, TORCHLET_COMMAND="torchlet"),
             text=True)


def send(line):
    dock.stdin.write(line + "\n")
    dock.stdin.flush()


def lines(name):
    if not os.path.exists(events):
        return []
    return [json.loads(l) for l in open(events) if '"event":"%s"' % name in l]


def state():
    before = len(lines("state"))
    send("state")
    return wait_for(lambda: lines("state")[-1] if len(lines("state")) > before else None, "the state")


def until(what, done):
    return wait_for(lambda: (lambda s: done(s) and s)(state()), what)


def middle(frame):
    return (frame[0] + frame[2]) // 2, (frame[1] + frame[3]) // 2


def view(entry, name):
    return next(v for v in entry["views"] if v["name"] == name)


def hand(*words):
    subprocess.run(["xdotool"] + [str(w) for w in words], check=True, timeout=DEADLINE)


def click_at(x, y, button=1):
    hand("mousemove", x, y)
    hand("mousemove", x + 1, y)
    hand("click", button)


def user_time(window):
    return tool("xprop", "-id", window, "_NET_WM_USER_TIME")


def strip():
    return wait_for(lambda: tool("xdotool", "search", "--name", "^Dock$").split()[0:1], "the strip")[0]


def press_taken(action, window):
    """Does `action` (a press by hand) until the Dock says it took the press
    (the window's _NET_WM_USER_TIME): a window manager holding presses for
    its own bindings now and then lets one go by."""
    for _ in range(3):
        before = user_time(window)
        time.sleep(0.01)
        action()
        end = time.monotonic() + 2
        while time.monotonic() < end:
            if user_time(window) != before:
                return
            time.sleep(0.05)
        hand("mouseup", 1)
    fail("a press taken")


def placed(entry_of):
    """Waits until the window manager has placed the window and the Dock
    follows it (two states alike), and gives that state."""
    last = [None]

    def settled():
        s = state()
        frame = entry_of(s) and entry_of(s)["frame"]
        same = frame is not None and frame == last[0]
        last[0] = frame
        return same and s
    time.sleep(0.3)
    return wait_for(settled, "the window placed")


def shot(name):
    if wanted is not None and (name or "main") not in wanted:
        return
    path = os.path.join(pictures, "windows-%s-%s.png" % (manager, name) if name else "windows-%s.png" % manager)
    send("screenshot " + path)
    state()
    print("windows-journey: wrote " + os.path.relpath(path))


wait_for(lambda: lines("display.ready"), "the Dock's strip")
time.sleep(0.3)

# The flame's menu by the secondary button, Configure... picked by hand.
click_at(12, 12, 3)
s = until("the menu", lambda s: s["menu"] is not None)
shot("menu")
click_at(*middle(s["menu_item_frames"][s["menu"].index("Configure...")]))
s = placed(lambda s: s["windows"][0] if s["windows"] else None)

# Apply with no drive chosen: the alert in front of its window.
click_at(*middle(view(s["windows"][0], "ButtonApply")["frame"]))
until("the no-device alert", lambda s: len(s["alerts"]) == 1)
time.sleep(0.4)
shot("")
hand("key", "Return")
until("the alert answered", lambda s: not s["alerts"])

# Drive c from the opened list, Apply, and the window closed by its Escape.
s = state()
click_at(*middle(view(s["windows"][0], "DeviceDropdown")["frame"]))
s = until("the device list", lambda s: s["menu"] is not None and DRIVE in s["menu"])
click_at(*middle(s["menu_item_frames"][s["menu"].index(DRIVE)]))
s = until("drive c chosen", lambda s: s["settings"] and s["settings"]["selected"] == DRIVE)
click_at(*middle(view(s["windows"][0], "ButtonApply")["frame"]))
time.sleep(0.3)
hand("key", "Escape")
until("the settings closed", lambda s: not s["windows"])

# The flame's double click: the requester, the image's path typed, Return.
time.sleep(0.6)
hand("mousemove", 12, 12)
hand("mousemove", 13, 12)
press_taken(lambda: hand("click", 1), strip())
press_taken(lambda: hand("click", 1), strip())
until("the requester", lambda s: len(s["requesters"]) == 1)
time.sleep(0.4)
hand("key", "ctrl+a")
hand("type", "--delay", 10, image)
until("the typed path", lambda s: s["requesters"] and s["requesters"][0].get("field") == image)
shot("requester")
hand("key", "Return")
until("the burn's notice", lambda s: any("finished" in n["text"] for n in s["notices"]))
time.sleep(0.4)
shot("notice")
# Clicked away.
s = state()
notice = next(n for n in s["notices"] if "finished" in n["text"])
click_at(*middle(notice["frame"]))
until("the notice clicked away", lambda s: not s["notices"])

# The flame dragged off the strip by hand: its picture under the pointer.
hand("mousemove", 12, 12)
hand("mousemove", 13, 12)
press_taken(lambda: hand("mousedown", 1), strip())
for step in range(1, 41):
    hand("mousemove", 13 + step * 8, 12 + step * 7)
time.sleep(0.4)
shot("drag")
hand("mouseup", 1)
wait_for(lambda: lines("dock.remove_view"), "the flame taken out")
until("the notice of how to start again", lambda s: s["notices"])
time.sleep(0.4)
shot("drag-out")
send("quit")
dock.stdin.close()
dock.wait(DEADLINE)
end_all()
