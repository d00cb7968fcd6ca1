#!/usr/bin/python3
"""Second launches and links with the real pelmora executable on a private session bus.

Runs inside run-gui.sh (own X server, session bus, HOME and XDG directories).
Usage: links_e2e.py <pelmora> <identifier> <pages dir> <scenario>
A harness page in the game window reports every event it gets through the link opener, a
recording fake on PATH; a fake "xdg-mime" records how the link scheme is registered. The
"owner_*" scenarios put a fake running instance (fake_owner.py) on the bus before the launch.
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import time
import urllib.parse

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from core_window import main_window_id, window_info  # noqa: E402

exe, identifier, pages, scenario = sys.argv[1:5]
START_DEADLINE = 90.0  # one start of the shell, generous for a loaded machine
HANDOVER_DEADLINE = 20.0  # a later launch hands over and ends within a few seconds
TOKEN = "Kx9_" + "a" * 38 + "-"  # 43 characters: a "state" or "ticket" value
SECRET = "Zq7-" + "b" * 38 + "_"

work = os.path.join(os.environ["PELMORA_GUI_DIR"], "links")
bundles = os.path.join(os.environ["XDG_DATA_HOME"], identifier, "bundles")
reports = os.path.join(work, "opened.txt")
mime_args = os.path.join(work, "xdg-mime.args")
image = os.path.join(work, "My Games", "Pelmora.AppImage")
shells = []
helpers = []


def fail(message):
    for shell in shells + helpers:
        if shell.poll() is None:
            shell.kill()
            shell.wait()
    print("FAIL: " + message)
    for name in sorted(os.listdir(work)):
        if name.endswith(".err"):
            with open(os.path.join(work, name), errors="replace") as f:
                text = f.read()[-2000:]
            if text:
                print("--- %s\n%s" % (name, text))
    sys.exit(1)


def wait_for(predicate, what, timeout=START_DEADLINE, running=None):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        if running is not None and running.poll() is not None:
            fail("pelmora ended (status %d) while waiting for %s" % (running.returncode, what))
        time.sleep(0.05)
    fail("timed out waiting for " + what)


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def read(path):
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return None


def fake_tool(name, body):
    path = os.path.join(work, "bin", name)
    write(path, "#!/bin/sh\n" + body)
    os.chmod(path, 0o755)


def install_harness(pending):
    """The harness page as the current bundle, on its trial start or confirmed."""
    bundle = os.path.join(bundles, "1")
    write(os.path.join(bundle, "index.html"), "<!doctype html><title>not the harness</title>")
    os.makedirs(os.path.join(bundle, "launcher"), exist_ok=True)
    shutil.copy(os.path.join(pages, "launcher.html"), os.path.join(bundle, "launcher", "index.html"))
    shutil.copy(os.path.join(pages, "harness.js"), os.path.join(bundle, "harness.js"))
    write(os.path.join(bundle, "pelmora-csp.json"), "{}")
    write(os.path.join(bundles, "state.json"), json.dumps(
        {"current": "1", "previous": None, "pending": pending, "tried": False, "failed": []},
        separators=(",", ":")))


def events():
    """(name, payload) in the order the page got them."""
    prefix = "https://pelmora.example/event?"
    records = []
    for line in (read(reports) or "").splitlines():
        if line.startswith(prefix):
            records.append(json.loads(urllib.parse.unquote(line[len(prefix):])))
    return [(name, payload) for _, name, payload in sorted(records)]


def env_with(**extra):
    env = dict(os.environ, PATH=os.path.join(work, "bin") + ":" + os.environ["PATH"])
    env.update(extra)
    return env


def start(args=(), env=None):
    n = len(shells)
    with open(os.path.join(work, "pelmora-%d.err" % n), "w") as err:
        shell = subprocess.Popen([exe, *args], env=env or env_with(), stdout=subprocess.DEVNULL,
                                 stderr=err)
    shells.append(shell)
    return shell


def later(args, env=None):
    """A later launch: it must hand over and end with 0 within a few seconds."""
    shell = start(args, env)
    try:
        status = shell.wait(timeout=HANDOVER_DEADLINE)
    except subprocess.TimeoutExpired:
        fail("a later launch %r did not end" % (args,))
    if status != 0:
        fail("a later launch %r ended with %d" % (args, status))


def stop(shell):
    shell.send_signal(signal.SIGTERM)
    try:
        status = shell.wait(timeout=30)
    except subprocess.TimeoutExpired:
        fail("pelmora did not end after SIGTERM")
    if status != 0:
        fail("SIGTERM ended pelmora with %d" % status)


REFUSALS = ["Command plugin:deep-link|%s not allowed by ACL" % c
            for c in ("get_current", "is_registered", "register", "unregister")]


def handed(first, args, env, expected):
    """A later launch's events, exactly: each report is a process of its own, so wait for all."""
    before = len(events())
    later(args, env)
    wait_for(lambda: len(events()) >= before + len(expected),
             "%d events after %r" % (len(expected), args), running=first)
    time.sleep(0.3)  # room for one too many
    if events()[before:] != expected:
        fail("a later launch %r gave %r" % (args, events()[before:]))


def started(args=(), env=None):
    shell = start(args, env)
    wait_for(lambda: ("ready", REFUSALS) in events(), "the harness page", running=shell)
    return shell


def mapped():
    window = main_window_id()
    return window is not None and window_info(window)["state"] == "IsViewable"


def scenario_handoff():
    """Links from later launches reach the running page; the running instance's bundle trial
    and executable swap stay as they are; the scheme is registered with the desktop."""
    install_harness(pending=True)
    write(image, "not really an AppImage")
    env = env_with(APPIMAGE=image)
    first = started(["pelmora://play/cold"], env)
    state = read(os.path.join(bundles, "state.json"))
    if '"tried":true' not in state:
        fail("the first start did not begin the trial: %r" % state)
    # A swap the running instance has not confirmed yet: only it may settle it.
    write(os.path.join(bundles, "shell-pending"), "started\n0.8.26\n")
    write(image + ".old", "the previous executable")

    shown = ("pelmora-tray-shown", None)
    handed(first, ["pelmora://play/tank?x=1"], env,
           [shown, ("pelmora-care-open", "pelmora://play/tank?x=1"), shown])
    handed(first, ["--repair", "PELMORA://play/fish"], env,
           [shown, ("pelmora-care-open", "pelmora://play/fish"), shown,
            ("pelmora-maintenance", "repair")])
    query = "state=%s&ticket=%s" % (TOKEN, SECRET)
    handed(first, ["pelmora://discord?" + query, "pelmora://auth/?" + query, "pelmora://nothing"],
           env, [shown, ("pelmora-discord-oauth", "pelmora://discord?" + query), shown,
                 ("pelmora-auth-handoff", "pelmora://auth/?" + query), shown])
    if any(payload and "cold" in str(payload) for _, payload in events()):
        fail("the first launch's own link reached the page: %r" % events())

    if read(os.path.join(bundles, "state.json")) != state:
        fail("a later launch changed state.json: %r" % read(os.path.join(bundles, "state.json")))
    if read(os.path.join(bundles, "shell-pending")) != "started\n0.8.26\n" or \
            not os.path.exists(image + ".old") or os.path.exists(image + ".bad"):
        fail("a later launch settled the running instance's executable swap")

    entry = os.path.join(os.environ["XDG_DATA_HOME"], "applications",
                         identifier + "-handler.desktop")
    text = read(entry) or ""
    if 'Exec="%s" %%u\n' % image not in text or "MimeType=x-scheme-handler/pelmora;\n" not in text \
            or "NoDisplay=true\n" not in text:
        fail("desktop entry %r" % text)
    if read(mime_args) != "default\n%s-handler.desktop\nx-scheme-handler/pelmora\n" % identifier:
        fail("xdg-mime was run with %r" % read(mime_args))

    stop(first)
    for name in os.listdir(work):
        if name.endswith(".err") and (TOKEN in read(os.path.join(work, name)) or
                                      SECRET in read(os.path.join(work, name))):
            fail("a hand-off secret was written to standard error (%s)" % name)


def scenario_tray():
    """A later launch with nothing shows the window hidden in the tray."""
    install_harness(pending=False)
    first = started(["--tray"])
    if mapped():
        fail("--tray showed the main window")
    later([])
    wait_for(mapped, "the main window to be shown", running=first)
    wait_for(lambda: ("pelmora-tray-shown", None) in events(), "pelmora-tray-shown",
             running=first)
    time.sleep(1.0)  # anything else would have arrived by now
    if events() != [("ready", REFUSALS), ("pelmora-tray-shown", None)]:
        fail("events %r" % events())
    stop(first)


def scenario_crowd():
    """Eight launches at once leave exactly one running instance."""
    install_harness(pending=False)
    crowd = [start() for _ in range(8)]
    wait_for(lambda: sum(s.poll() is not None for s in crowd) == 7, "seven launches to end")
    wait_for(mapped, "the main window")
    time.sleep(1.0)
    running = [s for s in crowd if s.poll() is None]
    ended = [s.returncode for s in crowd if s.poll() is not None]
    if len(running) != 1 or ended != [0] * 7:
        fail("%d running, ended with %r" % (len(running), ended))
    stop(running[0])


def scenario_no_bus():
    """Without a session bus the shell still starts, alone."""
    install_harness(pending=False)
    first = start(env=env_with(DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(work, "nobus")))
    wait_for(mapped, "the main window", running=first)
    stop(first)


def bus_call(method, arg, reply):
    conn = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    return conn.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          method, GLib.Variant("(s)", (arg,)), GLib.VariantType(reply),
                          Gio.DBusCallFlags.NONE, 5000, None).unpack()[0]


def name_owner():
    """The unique bus name that owns the single-instance name, or None."""
    try:
        return bus_call("GetNameOwner", identifier + ".SingleInstance", "(s)")
    except GLib.Error:
        return None


def fake_owner(mode):
    """A fake running instance that owns the name: (process, its unique name, calls file)."""
    ready = os.path.join(work, "owner.ready")
    calls = os.path.join(work, "owner.calls")
    with open(os.path.join(work, "fake-owner.err"), "w") as err:
        owner = subprocess.Popen(["/usr/bin/python3", os.path.join(pages, "fake_owner.py"),
                                  identifier, mode, ready, calls], stderr=err)
    helpers.append(owner)
    unique = wait_for(lambda: read(ready), "the fake owner", running=owner)
    return owner, unique, calls


def calls_of(path):
    return [json.loads(line) for line in (read(path) or "").splitlines()]


def scenario_owner_leaves():
    """The running instance ends as a launch hands over: the launch takes the name and runs as
    the first instance, settling the executable swap, beginning the bundle trial and taking
    further launches."""
    install_harness(pending=True)
    write(image, "not really an AppImage")
    # As after an executable swap, whose restarted process may still find the old one's name.
    write(os.path.join(bundles, "shell-pending"), "swapped\n0.8.26\n")
    env = env_with(APPIMAGE=image)
    owner, _, calls = fake_owner("leave")
    first = started(["pelmora://play/cold"], env)
    if owner.poll() != 0 or calls_of(calls) != [[exe, "pelmora://play/cold"]]:
        fail("the fake owner ended with %r after calls %r" % (owner.poll(), calls_of(calls)))
    owner_pid = bus_call("GetConnectionUnixProcessID", name_owner() or "", "(u)")
    if owner_pid != first.pid:
        fail("the name belongs to process %d, not to the launch %d" % (owner_pid, first.pid))
    if read(os.path.join(bundles, "shell-pending")) != "started\n0.8.26\n":
        fail("the executable swap was not settled: %r"
             % read(os.path.join(bundles, "shell-pending")))
    if '"tried":true' not in read(os.path.join(bundles, "state.json")):
        fail("the bundle trial did not begin: %r" % read(os.path.join(bundles, "state.json")))
    shown = ("pelmora-tray-shown", None)
    handed(first, ["pelmora://play/tank"], env,
           [shown, ("pelmora-care-open", "pelmora://play/tank"), shown])
    stop(first)


def scenario_owner_slow():
    """A running instance that answers slowly keeps the launch: no second instance."""
    install_harness(pending=False)
    owner, unique, calls = fake_owner("slow")
    later(["pelmora://play/slow"])
    if calls_of(calls) != [[exe, "pelmora://play/slow"]]:
        fail("the fake owner got %r" % calls_of(calls))
    if owner.poll() is not None or name_owner() != unique:
        fail("the name moved from the fake owner to %r" % name_owner())
    if main_window_id() is not None:
        fail("the launch showed a window")
    stop(owner)


def scenario_owner_refuses():
    """A running instance that refuses the launch and stays: the launch fails, status 101."""
    install_harness(pending=False)
    owner, unique, calls = fake_owner("refuse")
    launch = start(["pelmora://play/no"])
    try:
        status = launch.wait(timeout=HANDOVER_DEADLINE)
    except subprocess.TimeoutExpired:
        fail("the refused launch did not end")
    err = read(os.path.join(work, "pelmora-0.err"))
    expected = "error while building Pelmora: the running instance did not take this launch: " \
        "not now\n"
    if status != 101 or expected not in err:
        fail("the refused launch ended with %d: %r" % (status, err))
    if calls_of(calls) != [[exe, "pelmora://play/no"]] or name_owner() != unique:
        fail("calls %r, name owner %r" % (calls_of(calls), name_owner()))
    if main_window_id() is not None:
        fail("the launch showed a window")
    stop(owner)


SCENARIOS = {"handoff": scenario_handoff, "tray": scenario_tray, "crowd": scenario_crowd,
             "no_bus": scenario_no_bus, "owner_leaves": scenario_owner_leaves,
             "owner_slow": scenario_owner_slow, "owner_refuses": scenario_owner_refuses}

if __name__ == "__main__":
    if scenario not in SCENARIOS:
        fail("usage: links_e2e.py <pelmora> <identifier> <pages> <%s>" % "|".join(SCENARIOS))
    os.makedirs(work, exist_ok=True)
    fake_tool("xdg-open", 'for a in "$@"; do printf "%%s\\n" "$a"; done >> "%s"\n' % reports)
    fake_tool("xdg-mime", 'printf "%%s\\n" "$@" > "%s"\n' % mime_args)
    SCENARIOS[scenario]()
    print("links e2e %s: all checks held" % scenario)
