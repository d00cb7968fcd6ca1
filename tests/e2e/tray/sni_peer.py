#!/usr/bin/python3
"""A headless StatusNotifierWatcher on the session bus, plus a client of the menu it sees.

Usage: sni_peer.py <ready-file> <command...>
Owns org.kde.StatusNotifierWatcher, writes <ready-file> once it does, waits for one item to
register, then runs the commands in order against the item's exported menu:
  labels=<a|b|c>   the menu's visible labels must be exactly these
  until-labels=<a|b|c>  like labels, retried for up to 40 seconds
  click=<label>    sends a "clicked" event to the entry with this label
  wait=<seconds>   sleeps while serving the bus
  sh=<command>     runs a shell command that must succeed
  expect=<command>@@<text>  the command's output, stripped, must be <text>
  until=<command>@@<text>   like expect, retried for up to 20 seconds
Exits 0 when every command succeeded, 1 with a message on stderr otherwise.
"""
import subprocess
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

WATCHER_XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""

loop = GLib.MainLoop()
items = []
failure = []


def fail(message):
    failure.append(message)
    loop.quit()


def on_call(conn, sender, path, iface, method, params, invocation):
    if method == "RegisterStatusNotifierItem":
        (service,) = params.unpack()
        # An item may name itself by object path; the sender then owns it.
        if service.startswith("/"):
            items.append((sender, service))
        else:
            items.append((service, "/StatusNotifierItem"))
        conn.emit_signal(None, path, iface, "StatusNotifierItemRegistered",
                         GLib.Variant("(s)", (sender + service,)))
    invocation.return_value(None)


def on_get(conn, sender, path, iface, prop):
    if prop == "RegisteredStatusNotifierItems":
        return GLib.Variant("as", [s + p for s, p in items])
    if prop == "IsStatusNotifierHostRegistered":
        return GLib.Variant("b", True)
    if prop == "ProtocolVersion":
        return GLib.Variant("i", 0)
    return None


def call(conn, name, path, iface, method, args, reply):
    return conn.call_sync(name, path, iface, method, args, GLib.VariantType(reply),
                          Gio.DBusCallFlags.NONE, 5000, None)


def menu_entries(conn, name, menu_path):
    (_, layout) = call(conn, name, menu_path, "com.canonical.dbusmenu", "GetLayout",
                       GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))").unpack()
    entries = []
    for child in layout[2]:
        cid, props, _ = child
        if props.get("type") == "separator" or props.get("visible") is False:
            continue
        entries.append((cid, props.get("label", "")))
    return entries


def serve_for(seconds):
    ctx = GLib.MainContext.default()
    deadline = GLib.get_monotonic_time() + int(seconds * 1e6)
    while GLib.get_monotonic_time() < deadline:
        ctx.iteration(False)
        GLib.usleep(10000)


def shell(command):
    """Runs a command while the bus keeps being served; returns (status, output)."""
    proc = subprocess.Popen(["bash", "-c", command], stdout=subprocess.PIPE, text=True)
    while proc.poll() is None:
        serve_for(0.02)
    return proc.returncode, proc.stdout.read().strip()


def run_commands(conn, commands):
    try:
        name, item_path = items[0]
        menu_path = call(conn, name, item_path, "org.freedesktop.DBus.Properties", "Get",
                         GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", "Menu")),
                         "(v)").unpack()[0]
        for command in commands:
            key, _, value = command.partition("=")
            if key in ("labels", "click"):
                entries = menu_entries(conn, name, menu_path)
            if key == "labels":
                got = "|".join(label for _, label in entries)
                if got != value:
                    return fail("labels %r, expected %r" % (got, value))
            elif key == "until-labels":
                for _ in range(200):
                    try:
                        got = "|".join(label for _, label in menu_entries(conn, name, menu_path))
                    except GLib.Error as e:
                        got = str(e)  # the menu may not be exported yet
                    if got == value:
                        break
                    serve_for(0.2)
                if got != value:
                    return fail("labels %r, expected %r" % (got, value))
            elif key == "click":
                ids = [cid for cid, label in entries if label == value]
                if not ids:
                    return fail("no entry %r in %r" % (value, entries))
                try:
                    call(conn, name, menu_path, "com.canonical.dbusmenu", "Event",
                         GLib.Variant("(isvu)", (ids[0], "clicked", GLib.Variant("i", 0), 0)),
                         "()")
                except GLib.Error as e:
                    # An entry that ends the program may take the reply with it.
                    if "NoReply" not in str(e):
                        raise
            elif key == "wait":
                serve_for(float(value))
            elif key == "sh":
                status, _ = shell(value)
                if status != 0:
                    return fail("%r exited with %d" % (value, status))
            elif key in ("expect", "until"):
                command, _, expected = value.partition("@@")
                tries = 100 if key == "until" else 1
                for _ in range(tries):
                    status, out = shell(command)
                    if status == 0 and out == expected:
                        break
                    serve_for(0.2)
                if status != 0 or out != expected:
                    return fail("%r gave %r (status %d), expected %r"
                                % (command, out, status, expected))
            else:
                return fail("unknown command %r" % command)
    except GLib.Error as e:
        return fail(str(e))
    loop.quit()


def main():
    ready_file, commands = sys.argv[1], sys.argv[2:]
    conn = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    node = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML)
    conn.register_object("/StatusNotifierWatcher", node.interfaces[0], on_call, on_get, None)

    def acquired(*_):
        with open(ready_file, "w") as f:
            f.write("ready\n")

    Gio.bus_own_name_on_connection(conn, "org.kde.StatusNotifierWatcher",
                                   Gio.BusNameOwnerFlags.NONE, acquired,
                                   lambda *_: fail("watcher name taken"))

    def poll():
        if items:
            # Give the item a moment to export its menu before reading it.
            GLib.timeout_add(300, lambda: run_commands(conn, commands) and False)
            return False
        return True

    GLib.timeout_add(50, poll)
    GLib.timeout_add_seconds(200, lambda: fail("timed out") and False)
    loop.run()
    if failure:
        print("sni_peer: " + failure[0], file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
