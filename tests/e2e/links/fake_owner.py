#!/usr/bin/python3
"""Stands in for a running shell: owns <identifier>.SingleInstance and serves ExecuteCallback.

Usage: fake_owner.py <identifier> <leave|slow|refuse> <ready-file> <calls-file>
Writes its unique bus name to <ready-file> once the name is its own, and appends each call's
argv (one JSON line) to <calls-file>. On a call, "leave" ends at once without replying (a shell
that quits at that moment), "slow" answers after SLOW seconds, "refuse" answers an error and
stays. Runs until SIGTERM.
"""
import json
import os
import signal
import sys
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

SLOW = 4.0  # well below the shell's 25 s call timeout

identifier, mode, ready_file, calls_file = sys.argv[1:5]
name = identifier + ".SingleInstance"
path = "/" + "".join("/" if c == "." else c if c.isascii() and c.isalnum() else "_"
                     for c in identifier)
XML = ("<node><interface name='%s'><method name='ExecuteCallback'>"
       "<arg type='as' name='argv' direction='in'/><arg type='s' name='cwd' direction='in'/>"
       "</method></interface></node>" % name)


def on_call(conn, sender, object_path, iface, method, params, invocation):
    argv, _ = params.unpack()
    with open(calls_file, "a") as f:
        f.write(json.dumps(argv) + "\n")
    if mode == "leave":
        os._exit(0)  # no reply: the bus tells the caller that we disconnected
    if mode == "slow":
        time.sleep(SLOW)
        invocation.return_value(None)
    else:
        invocation.return_dbus_error("org.example.Fake.Refused", "not now")


def main():
    conn = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    node = Gio.DBusNodeInfo.new_for_xml(XML)
    conn.register_object(path, node.interfaces[0], on_call, None, None)
    (answer,) = conn.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "RequestName",
                               GLib.Variant("(su)", (name, 4)), GLib.VariantType("(u)"),
                               Gio.DBusCallFlags.NONE, 5000, None).unpack()
    if answer != 1:
        print("fake_owner: the name is taken (%d)" % answer, file=sys.stderr)
        return 1
    with open(ready_file + ".tmp", "w") as f:
        f.write(conn.get_unique_name())
    os.rename(ready_file + ".tmp", ready_file)
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
