#!/usr/bin/python3
"""Starts the real pelmora executable and checks its main window from outside (X11 tools).

Usage (under run-gui.sh, which provides the X server, session bus and temp HOME/XDG dirs):
  core_window.py <pelmora executable> <identifier> <scenario>
"""
import json
import os
import re
import signal
import subprocess
import sys
import time

TITLE = "Pelmora\U0001F41F"
DEADLINE = 30.0


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def main_window_id():
    """The X window titled like the main window, or None."""
    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    for line in tree.splitlines():
        match = re.match(r'\s*(0x[0-9a-f]+) "(.*)":', line)
        if match and match.group(2) == TITLE:
            return match.group(1)
    return None


def window_info(window_id):
    text = subprocess.run(["xwininfo", "-id", window_id], capture_output=True, text=True).stdout
    field = lambda name: re.search(name + r":\s+(\S+)", text).group(1)
    return {
        "x": int(field("Absolute upper-left X")),
        "y": int(field("Absolute upper-left Y")),
        "width": int(field("Width")),
        "height": int(field("Height")),
        "state": field("Map State"),
    }


def motif_decorations(window_id):
    text = subprocess.run(["xprop", "-id", window_id, "_MOTIF_WM_HINTS"], capture_output=True,
                          text=True).stdout
    values = [int(v, 16) for v in re.findall(r"0x[0-9a-f]+", text)]
    if len(values) < 3 or not values[0] & 0x2:
        return None  # the hints say nothing about decorations
    return values[2]


def wait_for(predicate, what, timeout=DEADLINE):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    fail("timed out waiting for " + what)


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(ppid, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


class Shell:
    def __init__(self, exe, args=(), env=None):
        self.proc = subprocess.Popen([exe, *args], env=env, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True)

    def terminate(self):
        self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            fail("pelmora did not end after SIGTERM")
        return self.proc.returncode

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def expect_geometry(info, x, y, width, height):
    got = (info["x"], info["y"], info["width"], info["height"])
    if got != (x, y, width, height):
        fail("main window at %r, expected %r" % (got, (x, y, width, height)))


def write_prefs(identifier, text):
    directory = os.path.join(os.environ["XDG_CONFIG_HOME"], identifier)
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, "desktop-prefs.json"), "w") as f:
        f.write(text)


def saved_prefs(x, y, width, height):
    return json.dumps({"closeToTray": True, "trayNoticeSeen": False,
                       "window": {"x": x, "y": y, "width": width, "height": height,
                                  "maximized": False}}, indent=2)


def shown_at(exe, expected, args=()):
    """Starts the shell, waits for the mapped main window at `expected`, ends it with SIGTERM."""
    shell = Shell(exe, args)
    try:
        window = wait_for(main_window_id, "the main window")
        info = wait_for(lambda: (lambda i: i if i["state"] == "IsViewable" else None)(
            window_info(window)), "the main window to be mapped")
        expect_geometry(info, *expected)
        return window
    finally:
        if shell.proc.poll() is None:
            status = shell.terminate()
            if status != 0:
                fail("SIGTERM ended pelmora with status %d" % status)
        else:
            fail("pelmora ended early with status %d: %s" % (shell.proc.returncode,
                                                               shell.proc.stderr.read()))


def scenario_default(exe, identifier):
    window = shown_at(exe, (312, 135, 1296, 810))
    del window


def scenario_frameless(exe, identifier):
    shell = Shell(exe)
    try:
        window = wait_for(main_window_id, "the main window")
        decorations = motif_decorations(window)
        if decorations != 0:
            fail("main window asks for decorations %r, expected none" % decorations)
    finally:
        shell.kill()


def scenario_tray(exe, identifier):
    shell = Shell(exe, ["--tray"])
    try:
        window = wait_for(main_window_id, "the main window to be created")
        time.sleep(2.0)  # long enough for a show to have happened
        info = window_info(window)
        if info["state"] != "IsUnMapped":
            fail("--tray mapped the main window (%s)" % info["state"])
        if shell.proc.poll() is not None:
            fail("pelmora ended while hidden in the tray")
        if shell.terminate() != 0:
            fail("SIGTERM ended pelmora with a nonzero status")
    finally:
        shell.kill()


def scenario_saved(exe, identifier):
    # Too small: enlarged to the minimum where it was left.
    write_prefs(identifier, saved_prefs(100, 50, 800, 500))
    shown_at(exe, (100, 50, 960, 620))
    # Partly off the screen: pulled inside it.
    write_prefs(identifier, saved_prefs(1500, 600, 1000, 700))
    shown_at(exe, (920, 380, 1000, 700))
    # Mostly off the screen: the default placement.
    write_prefs(identifier, saved_prefs(1800, 100, 1200, 800))
    shown_at(exe, (312, 135, 1296, 810))


def scenario_malformed_prefs(exe, identifier):
    write_prefs(identifier, '{"closeToTray":true,"window":{"x":100,')
    shown_at(exe, (312, 135, 1296, 810))


def scenario_sigterm(exe, identifier):
    shell = Shell(exe)
    try:
        wait_for(main_window_id, "the main window")
        # The web view's helper processes exist by now.
        helpers = wait_for(lambda: descendants(shell.proc.pid), "the web view's processes")
        status = shell.terminate()
        if status != 0:
            fail("SIGTERM ended pelmora with status %d" % status)
        wait_for(lambda: not any(alive(p) for p in helpers) or None, "helpers to end", 15)
    finally:
        shell.kill()


def scenario_no_display(exe, identifier):
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    env["WEBKIT_DISABLE_DMABUF_RENDERER"] = "0"  # no renderer notice in the way
    result = subprocess.run([exe], env=env, capture_output=True, text=True, timeout=30)
    if result.returncode != 101:
        fail("without a display pelmora ended with %d, expected 101" % result.returncode)
    lines = result.stderr.splitlines()
    if len(lines) != 1 or not lines[0].strip():
        fail("expected one line on standard error, got %r" % result.stderr)


SCENARIOS = {
    "default": scenario_default,
    "frameless": scenario_frameless,
    "tray": scenario_tray,
    "saved": scenario_saved,
    "malformed_prefs": scenario_malformed_prefs,
    "sigterm": scenario_sigterm,
    "no_display": scenario_no_display,
}

if __name__ == "__main__":
    if len(sys.argv) != 4 or sys.argv[3] not in SCENARIOS:
        fail("usage: core_window.py <pelmora> <identifier> <%s>" % "|".join(SCENARIOS))
    SCENARIOS[sys.argv[3]](sys.argv[1], sys.argv[2])
    print("ok: " + sys.argv[3])
