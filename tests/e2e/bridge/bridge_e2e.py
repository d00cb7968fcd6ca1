"""The command bridge end to end: runs inside run-gui.sh (own X server and session bus).

A fake URL opener sits first on PATH and records its arguments; a fake notification service
owns org.freedesktop.Notifications on the private bus and records what it is sent.
Usage: bridge_e2e.py <bridge_harness> <pages dir>
"""
import json
import os
import subprocess
import sys
import threading

from gi.repository import Gio, GLib

harness, pages = sys.argv[1], sys.argv[2]
work = os.path.join(os.environ["PELMORA_GUI_DIR"], "bridge")
os.makedirs(os.path.join(work, "bin"), exist_ok=True)
opened = os.path.join(work, "opened.txt")
opener = os.path.join(work, "bin", "xdg-open")
with open(opener, "w") as f:
    f.write('#!/bin/sh\nfor a in "$@"; do printf "%s\\n" "$a"; done >> "' + opened + '"\n')
os.chmod(opener, 0o755)
env = dict(os.environ, PATH=os.path.join(work, "bin") + ":" + os.environ["PATH"])

NOTIFICATIONS_XML = """
<node><interface name="org.freedesktop.Notifications">
<method name="Notify"><arg type="s" direction="in"/><arg type="u" direction="in"/>
<arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="s" direction="in"/>
<arg type="as" direction="in"/><arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
<arg type="u" direction="out"/></method></interface></node>"""
notes = []
owned = threading.Event()


def serve_notifications():
    context = GLib.MainContext.new()
    context.push_thread_default()
    info = Gio.DBusNodeInfo.new_for_xml(NOTIFICATIONS_XML).interfaces[0]

    def on_call(conn, sender, path, iface, method, params, invocation):
        notes.append(params.unpack())
        invocation.return_value(GLib.Variant("(u)", (len(notes),)))

    def on_bus(conn, name):
        conn.register_object("/org/freedesktop/Notifications", info, on_call, None, None)

    Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.Notifications",
                     Gio.BusNameOwnerFlags.NONE, on_bus, lambda *a: owned.set(), None)
    loop = GLib.MainLoop.new(context, False)
    loop.run()


threading.Thread(target=serve_notifications, daemon=True).start()
if not owned.wait(10):
    sys.exit("fake notification service did not start")

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


run = subprocess.run([harness, "suite", pages], env=env, capture_output=True, text=True, timeout=90)
reports = {}
for line in run.stdout.splitlines():
    if line.startswith("REPORT "):
        _, label, payload = line.split(" ", 2)
        reports[label] = json.loads(payload)
check(run.returncode == 0, "suite exit status %d" % run.returncode)
check(set(reports) == {"main", "other"}, "reports from both windows: %s\n%s" % (list(reports), run.stderr[-2000:]))
main, other = reports.get("main", {}), reports.get("other", {})


def ok(results, name, value):
    got = results.get(name)
    check(got == {"ok": True, "value": value}, "%s: %r, wanted %r" % (name, got, value))


def err(results, name, error):
    got = results.get(name)
    check(got == {"ok": False, "error": error}, "%s: %r, wanted error %r" % (name, got, error))


build = main.get("build_info", {}).get("value") or {}
check(main.get("build_keys") == ["version", "buildId", "gitSha", "target", "platform", "arch", "channel",
                      "artifact", "bundleId", "capabilities"], "build info members in order")
check(other.get("build_info", {}).get("value") == build, "build info equal from both windows")
ok(main, "maintenance_mode", None)
err(main, "uninstall", "removing the app from here is a Windows feature")
err(main, "uninstall_no_arg", "invalid argument deleteData of command pelmora_uninstall: missing required value")
err(main, "unknown", "unknown command Pelmora_quit")
err(main, "tray_ready", "only the tray menu")
ok(main, "tray_take_open", None)
ok(main, "tray_status", None)
ok(main, "apple_available", False)
err(main, "apple_sign_in", "unsupported")
err(main, "game_center", "unsupported")
check(main.get("presence_begin", {}).get("ok") is not None, "presence begin answered")
ok(main, "update_ready", None)
check(main.get("inner_size", {}).get("ok") is True, "inner size from main: %r" % main.get("inner_size"))
ok(main, "is_fullscreen", False)
err(main, "set_title", "Command plugin:window|set_title not allowed by ACL")
err(main, "open_path", "Command plugin:opener|open_path not allowed by ACL")
err(main, "menu_new", "menus created by the page are not available on this desktop")
ok(main, "open_ok", None)
err(main, "open_bad", "Not allowed to open url file:///etc/passwd")
err(main, "open_upper", "Not allowed to open url HTTPS://pelmora.example/")
ok(main, "notify", None)
check(main.get("echo") == {"n": 7}, "event echo: %r" % main.get("echo"))
check(main.get("frame") == ["rejected", "rejected"], "frame requests refused: %r" % main.get("frame"))
ok(main, "minimized_after_frame", False)

err(other, "tray_status", "only the game window")
ok(other, "tray_take_open", None)
err(other, "presence_begin", "FORBIDDEN")
err(other, "uninstall", "removing the app from here is a Windows feature")
err(other, "inner_size", "Command plugin:window|inner_size not allowed by ACL")
err(other, "close", "Command plugin:window|close not allowed by ACL")

try:
    with open(opened) as f:
        check(f.read().splitlines() == ["https://pelmora.example/news?a=1&b='x'"],
              "the opener got exactly the allowed URL")
except FileNotFoundError:
    failures.append("the opener was never started")
check(len(notes) == 1 and notes[0][0] == "Pelmora" and notes[0][3:5] == ("Fish", "fed"),
      "one notification: %r" % notes)

quit_run = subprocess.run([harness, "quit", pages], env=env, capture_output=True, text=True, timeout=60)
check(quit_run.returncode == 0, "pelmora_quit exit status %d" % quit_run.returncode)
check("EXIT-EVENT" in quit_run.stdout, "pelmora_quit went through the Exit event")

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("bridge e2e: all checks held")
