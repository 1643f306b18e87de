#!/usr/bin/python3
# A screen reader reads and drives Torchlet: the real Dock, inside the
# sandbox, on an accessibility bus of the test's own, read with pyatspi as
# a reader reads it. Run as `torchlet-sandbox --drives a -- python3 THIS
# BUILD_DIR`; exit 77 (a skip) when the accessibility parts are missing.

import json
import os
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True  # nothing written beside the sources
from reader import (DEADLINE, LAUNCHER, act, app, check, children, end_all, failures, find,  # noqa: E402
                    load_reader, make_work, pump, skip, start_bus, start_x_server, wait_for, walk)

DRIVE = "/dev/disk/ata/cda/raw"


if not os.path.exists(LAUNCHER) or not shutil.which("dbus-daemon"):
    skip("at-spi2-core or dbus-daemon is not installed")

build = sys.argv[1]
work = make_work("torchlet-reader.")

# The reader must find our bus, not a desktop's: no display to read a bus
# address from, no address given.
for name in ("DISPLAY", "AT_SPI_BUS_ADDRESS", "WAYLAND_DISPLAY"):
    os.environ.pop(name, None)
start_bus()
pyatspi = load_reader()


def states(node):
    return set(node.getState().getStates())


def listen(callback, kind):
    """Registers a listener and returns once the bus will deliver to it: the
    match rule goes out as events are pumped, and a call behind it on the
    same connection is answered only after the bus has taken it."""
    pyatspi.Registry.registerEventListener(callback, kind)
    pump()
    pyatspi.Registry.getDesktop(0).childCount
    pump()


dock = subprocess.Popen([os.path.join(build, "bin", "torchlet-dock"), "--a11y", "--events", os.path.join(work, "events")],
                        stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, env=dict(os.environ, HOME=os.path.join(work, "home")),
                        text=True, start_new_session=True)
children.append(dock.pid)


def send(lines):
    dock.stdin.write(lines + "\n")
    dock.stdin.flush()


def dock_state():
    """The Dock's own word on its windows, to hold the reader's against."""
    path = os.path.join(work, "events")
    before = open(path).read().count('"event":"state"') if os.path.exists(path) else 0
    send("state")

    def latest():
        lines = [l for l in open(path) if '"event":"state"' in l]
        return json.loads(lines[-1]) if len(lines) > before else None
    return wait_for(latest, "the Dock's state")


try:
    torchlet = wait_for(app, 'the application "torchlet" on the bus')
    flame = torchlet and wait_for(lambda: find(torchlet, pyatspi.ROLE_PUSH_BUTTON, "Torchlet"), "the flame")
    if flame:
        check(flame.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).width == 24, "the flame is 24 pixels wide")
        act(flame, "open menu")
        menu = wait_for(lambda: find(torchlet, pyatspi.ROLE_MENU), "the flame's menu")
        item = menu and find(menu, pyatspi.ROLE_MENU_ITEM, "Configure...")
        if check(item is not None, "the menu holds Configure..."):
            act(item, "click")

    settings = torchlet and wait_for(lambda: find(torchlet, pyatspi.ROLE_FRAME, "Torchlet Settings"),
                                     'a frame "Torchlet Settings"')
    if settings:
        apply = find(settings, pyatspi.ROLE_PUSH_BUTTON, "Apply")
        check(apply is not None, "the settings hold a push button Apply")
        check(find(settings, pyatspi.ROLE_PUSH_BUTTON, "Undo") is not None, "the settings hold a push button Undo")
        box = find(settings, pyatspi.ROLE_CHECK_BOX, "Automatic Speed-selection...")
        slider = find(settings, pyatspi.ROLE_SLIDER)
        combo = find(settings, pyatspi.ROLE_COMBO_BOX)
        check(box is not None and slider is not None and combo is not None,
              "the settings hold the check box, the slider and the device list")
        if slider and combo:
            # Named by the labels before them, so a reader says more than "slider".
            check(slider.name == "Write Speed:", "the slider is named by its label (%r)" % slider.name)
            check(combo.name == "Write Device:", "the device list is named by its label (%r)" % combo.name)

        # The check box's state follows the box, both ways.
        if box:
            check(pyatspi.STATE_CHECKED in states(box), "the automatic box reads checked, as it starts")
            act(box, "click")
            wait_for(lambda: pyatspi.STATE_CHECKED not in states(box), "the box reads unchecked after the click")
            check(dock_state()["settings"]["auto"] is False, "the reader's click cleared the box itself")
            send("auto on")
            wait_for(lambda: pyatspi.STATE_CHECKED in states(box), "the box reads checked after the Dock ticks it")
            send("auto off")
            wait_for(lambda: pyatspi.STATE_CHECKED not in states(box), "unchecked again")

        # The slider's value is the speed.
        if slider:
            send("speed 24")
            value = slider.queryValue()
            wait_for(lambda: value.currentValue == 24, "the slider's value follows the speed")
            check(value.minimumValue == 1 and value.maximumValue == 50, "the slider runs from 1 to 50")
            check(dock_state()["settings"]["speed"] == value.currentValue, "the slider reads what the Dock reads")
            # The reader moves it, held to the range as a drag is.
            for asked, lands in ((16, 16), (80, 50)):
                value.currentValue = asked
                wait_for(lambda: dock_state()["settings"]["speed"] == lands, "the reader set the speed to %d" % lands)
                wait_for(lambda: value.currentValue == lands, "the slider reads %d back" % lands)

        # Tab moves the focused state from control to control, with its event.
        focus_events = []
        listen(lambda event: event.detail1 == 1 and focus_events.append(event.source.name),
               "object:state-changed:focused")
        focused = []
        for _ in range(3):
            count = len(focus_events)
            send("key Tab")
            wait_for(lambda: len(focus_events) > count, "a focus event after Tab")
            now = [n.name for n in walk(settings) if pyatspi.STATE_FOCUSED in states(n)]
            check(len(now) == 1, "one control is focused after Tab (%r)" % now)
            focused += now
        check(len(set(focused)) == 3, "each Tab focused another control (%r)" % focused)
        check(focus_events[-3:] == focused, "the events name the controls focused (%r)" % focus_events)

        # With no drive chosen, the reader's Apply raises the alert, which
        # reads as an alert holding its text while the window waits on it.
        if apply:
            act(apply, "click")
            alert = wait_for(lambda: find(torchlet, pyatspi.ROLE_ALERT), "the no-device alert")
            if alert:
                text = find(alert, pyatspi.ROLE_LABEL)
                check(text is not None and text.name == "Please select a device, for writing...",
                      "the alert holds its text (%r)" % (text and text.name))
                check(pyatspi.STATE_MODAL in states(alert), "the alert is modal")
                check(find(settings, pyatspi.ROLE_PUSH_BUTTON, "Apply") is not None,
                      "the waiting window is still read")
                ok = find(alert, pyatspi.ROLE_PUSH_BUTTON)
                if check(ok is not None, "the alert holds its button"):
                    act(ok, "click")
                    wait_for(lambda: find(torchlet, pyatspi.ROLE_ALERT) is None, "the alert goes once answered")

        # The reader picks the drive (none is chosen yet): the Dock sees it
        # chosen and the list reads it as its selected item.
        if combo:
            listed = find(combo, pyatspi.ROLE_LIST)

            def chosen(name):
                selection = listed.querySelection()
                return selection.nSelectedChildren == 1 and selection.getSelectedChild(0).name == name
            if check(listed is not None, "the device list is a list inside the box"):
                names = [listed.getChildAtIndex(i).name for i in range(listed.childCount)]
                selection = listed.querySelection()
                check(not selection.selectChild(len(names)), "a pick past the items is refused")
                check(selection.selectChild(names.index(DRIVE)), "the reader picks the drive")
                wait_for(lambda: dock_state()["settings"]["selected"] == DRIVE, "the reader picked the drive")
                wait_for(lambda: chosen(DRIVE), "the picked drive reads as selected")

        # The requester's files read as a list of items: the reader reads
        # them, picks one, and the list reads it back as selected.
        if flame and act(flame, "open requester"):
            def files():
                for node in walk(torchlet):
                    if (node.getRole() == pyatspi.ROLE_LIST and node.parent.getRole() == pyatspi.ROLE_FRAME and
                            node.childCount > 0):
                        return node
                return None
            files = wait_for(files, "the requester's file list")
            if files:
                names = [files.getChildAtIndex(i).name for i in range(files.childCount)]
                check(all(files.getChildAtIndex(i).getRole() == pyatspi.ROLE_LIST_ITEM for i in range(len(names))),
                      "each of the %d entries is a list item" % len(names))
                # A file, not a folder: choosing a folder would open it.
                pick = next((n for n in names if not n.endswith("/") and not n.startswith("..")), names[-1])
                picked = files.querySelection()
                check(not picked.selectChild(len(names)), "a pick past the entries is refused")
                if check(picked.selectChild(names.index(pick)), "the reader picks a file"):
                    wait_for(lambda: picked.nSelectedChildren == 1 and picked.getSelectedChild(0).name == pick,
                             "the picked entry %r reads as selected" % pick)
                frame = files.parent
                cancel = find(frame, pyatspi.ROLE_PUSH_BUTTON, "Cancel")
                if check(cancel is not None, "the requester holds Cancel"):
                    act(cancel, "click")
                    wait_for(lambda: find(torchlet, pyatspi.ROLE_PUSH_BUTTON, "Cancel") is None,
                             "the requester goes once cancelled")

        # A notice (a burn's end) is announced, and stays readable as the
        # application's notification.
        announced = []
        listen(lambda event: announced.append(event.any_data), "object:announcement")
        image = os.path.join(work, "image.iso")
        with open(image, "wb") as out:
            out.write(b"\0" * 65536)
        send("apply\nclose\ndouble-click 12 12\nchoose " + image + "\nwait-jobs 60")
        if wait_for(lambda: announced, "a notice announced"):
            notice = find(torchlet, pyatspi.ROLE_NOTIFICATION)
            check(notice is not None and notice.name == announced[-1] and announced[-1] != "",
                  "the notice %r reads as the announcement %r" % (notice and notice.name, announced[-1]))

    # The flame dragged out of the strip leaves the reader's tree, and the
    # strip tells of its child gone.
    if flame:
        removed = []
        listen(lambda event: removed.append(event.source.name), "object:children-changed:remove")
        send("drag 5 5 5 40")
        wait_for(lambda: find(torchlet, pyatspi.ROLE_PUSH_BUTTON, "Torchlet") is None, "the flame no longer read")
        wait_for(lambda: "Dock" in removed, "the strip tells of its child gone")

    send("quit")
    dock.stdin.close()
    check(dock.wait(timeout=DEADLINE) == 0, "the Dock ends well")

    # Live, on a display, the Dock is on the bus without being asked, and a
    # reader's press goes the way of the person's hand.
    if shutil.which("Xvfb"):
        display = start_x_server()
        # A loaded machine may keep a new server from its first client a
        # while: the Dock, which gives up on a display it cannot open, starts
        # once the server answers.
        if shutil.which("xprop"):
            wait_for(lambda: subprocess.run(["xprop", "-display", ":" + display, "-root", "-len", "0"],
                                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0,
                     "the X server answers")
        live_env = dict(os.environ, HOME=os.path.join(work, "home"), DISPLAY=":" + display)
        # With xprop, the live Dock has no session bus: it finds the
        # accessibility bus by the root window's AT_SPI_BUS alone.
        if shutil.which("xprop"):
            address = subprocess.run(["dbus-send", "--session", "--print-reply=literal", "--dest=org.a11y.Bus",
                                      "/org/a11y/bus", "org.a11y.Bus.GetAddress"], capture_output=True, text=True,
                                     check=True, timeout=DEADLINE).stdout.strip()
            subprocess.run(["xprop", "-display", ":" + display, "-root", "-f", "AT_SPI_BUS", "8s", "-set", "AT_SPI_BUS",
                            address], check=True, timeout=DEADLINE)
            for name in ("DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"):
                live_env.pop(name, None)
        else:
            print("no xprop: the live Dock finds the bus through the session bus")
        dock = subprocess.Popen([os.path.join(build, "bin", "torchlet-dock"), "--display"], stdin=subprocess.PIPE,
                                stdout=subprocess.DEVNULL, text=True, start_new_session=True, env=live_env)
        children.append(dock.pid)
        torchlet = wait_for(app, 'the live Dock on the bus')
        flame = torchlet and wait_for(lambda: find(torchlet, pyatspi.ROLE_PUSH_BUTTON, "Torchlet"), "the live flame")
        if flame:
            act(flame, "open menu")
            menu = wait_for(lambda: find(torchlet, pyatspi.ROLE_MENU), "the live flame's menu")
            item = menu and find(menu, pyatspi.ROLE_MENU_ITEM, "Configure...")
            if item and act(item, "click"):
                wait_for(lambda: find(torchlet, pyatspi.ROLE_FRAME, "Torchlet Settings"), "the live settings window")
        send("quit")
        dock.stdin.close()
        check(dock.wait(timeout=DEADLINE) == 0, "the live Dock ends well")
    else:
        print("skipped the live part: no Xvfb")
finally:
    end_all()

print("%d failed" % len(failures) if failures else "all passed")
sys.exit(1 if failures else 0)
