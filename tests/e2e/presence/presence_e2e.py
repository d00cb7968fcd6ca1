#!/usr/bin/python3
"""The Discord status end to end: the real shell, a page that sets an activity and quits, and a
fake Discord client on "$XDG_RUNTIME_DIR/discord-ipc-0" that records what it is sent.

Runs inside run-gui.sh (own X server, session bus, HOME and XDG directories).
Usage: presence_e2e.py <pelmora> <identifier> <pages dir> <fake_discord.py> <button url>
"""
import json
import os
import shutil
import subprocess
import sys
import time
import urllib.parse

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from core_window import alive, descendants  # noqa: E402

exe, identifier, pages, fake_discord, button_url = sys.argv[1:6]
APP_ID = "123456789012345678"
ACTIVITY = {"buttons": [{"label": "Visit Pelmora", "url": button_url}],
            "details": "Looking after an aquarium", "state": "Level 3 · 12 fish"}

work = os.path.join(os.environ["PELMORA_GUI_DIR"], "presence")
os.makedirs(os.path.join(work, "bin"), exist_ok=True)
peer_log = os.path.join(work, "discord.log")
reports = os.path.join(work, "opened.txt")
socket_path = os.path.join(os.environ["XDG_RUNTIME_DIR"], "discord-ipc-0")
failures = []
processes = []


def check(ok, what):
    if not ok:
        failures.append(what)
    return ok


def finish():
    for proc in processes:
        if proc.poll() is None:
            proc.terminate()
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
    if failures:
        print("FAIL:\n" + "\n".join(failures))
        for name in ("pelmora.err", "discord.log", "opened.txt"):
            path = os.path.join(work, name)
            if os.path.exists(path):
                with open(path, errors="replace") as f:
                    print("--- %s\n%s" % (name, f.read()[-4000:]))
        sys.exit(1)
    print("presence e2e: all checks held")
    sys.exit(0)


def wait_for(predicate, what, timeout=60.0, running=None):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        if running is not None and running.poll() is not None:
            failures.append("pelmora ended (status %d) while waiting for %s" %
                            (running.returncode, what))
            finish()
        time.sleep(0.05)
    failures.append("timed out waiting for " + what)
    finish()


def peer_events():
    try:
        with open(peer_log) as f:
            return [json.loads(line) for line in f if line.endswith("\n")]
    except FileNotFoundError:
        return []


def frames(events):
    return [e for e in events if e["event"] == "frame"]


def set_activity(frame, activity):
    body = frame["body"]
    return frame["op"] == 1 and body.get("cmd") == "SET_ACTIVITY" and \
        body.get("args", {}).get("activity") == activity


# The harness page as a confirmed bundle, so the store serves it instead of the embedded game.
bundles = os.path.join(os.environ["XDG_DATA_HOME"], identifier, "bundles")
bundle = os.path.join(bundles, "1")
os.makedirs(os.path.join(bundle, "launcher"), exist_ok=True)
with open(os.path.join(bundle, "index.html"), "w") as f:
    f.write("<!doctype html><title>not the harness</title>")
shutil.copy(os.path.join(pages, "launcher.html"), os.path.join(bundle, "launcher", "index.html"))
shutil.copy(os.path.join(pages, "harness.js"), os.path.join(bundle, "harness.js"))
with open(os.path.join(bundle, "pelmora-csp.json"), "w") as f:
    f.write("{}")
with open(os.path.join(bundles, "state.json"), "w") as f:
    f.write('{"current":"1","previous":null,"pending":false,"tried":false,"failed":[]}')

# The page reports through the link opener: a fake one first on PATH records the address.
opener = os.path.join(work, "bin", "xdg-open")
with open(opener, "w") as f:
    f.write('#!/bin/sh\nfor a in "$@"; do printf "%s\\n" "$a"; done >> "' + reports + '"\n')
os.chmod(opener, 0o755)
env = dict(os.environ, PATH=os.path.join(work, "bin") + ":" + os.environ["PATH"])

processes.append(subprocess.Popen([sys.executable, fake_discord, "--socket", socket_path,
                                   "--log", peer_log, "--mode", "normal"]))
wait_for(lambda: os.path.exists(socket_path), "the fake Discord client to listen", 20)

with open(os.path.join(work, "pelmora.out"), "w") as out, \
        open(os.path.join(work, "pelmora.err"), "w") as err:
    shell = subprocess.Popen([exe], env=env, stdout=out, stderr=err)
processes.append(shell)


def page_report():
    try:
        with open(reports) as f:
            lines = f.read().splitlines()
    except FileNotFoundError:
        return None
    return lines or None


lines = wait_for(page_report, "the page's report", running=shell)
check(len(lines) == 1, "one report from the page: %r" % lines)
prefix = "https://pelmora.example/report?"
results = json.loads(urllib.parse.unquote(lines[0][len(prefix):])) \
    if lines[0].startswith(prefix) else {}
check(results.get("begin") == {"ok": True, "value": 1}, "begin: %r" % results.get("begin"))
check(results.get("refused") == {"ok": False, "error": "INVALID_ACTIVITY"},
      "wrong details: %r" % results.get("refused"))
if not check(results.get("update") == {"ok": True, "value": None},
             "update: %r" % results.get("update")):
    finish()

wait_for(lambda: any(set_activity(f, ACTIVITY) for f in frames(peer_events())),
         "the activity to reach Discord", running=shell)
# The web view's helper processes: they must be gone before the temporary directory is removed.
helpers = descendants(shell.pid)
# Only now may the page quit.
with open(os.path.join(bundle, "go.txt"), "w") as f:
    f.write("go")
try:
    status = shell.wait(timeout=60)
except subprocess.TimeoutExpired:
    failures.append("pelmora did not end after pelmora_quit")
    finish()
check(status == 0, "exit status %d" % status)
wait_for(lambda: not any(alive(p) for p in helpers), "the web view's processes to end", 20)

# The clear was answered before the shell ended, so it is in the log already. A slow run may
# have seen the 30-second refresh: the same request again under the next nonce.
seen = frames(peer_events())
check(len(seen) >= 3 and [f["op"] for f in seen] == [0] + [1] * (len(seen) - 1),
      "frames: %r" % seen)
if len(seen) >= 3:
    handshake, shown, cleared = seen[0], seen[1:-1], seen[-1]
    check(handshake["body"] == {"client_id": APP_ID, "v": 1}, "handshake %r" % handshake)
    for nonce, frame in enumerate(shown, start=1):
        expected = {"args": {"activity": ACTIVITY, "pid": shell.pid}, "cmd": "SET_ACTIVITY",
                    "nonce": str(nonce)}
        check(frame["body"] == expected, "activity request %r" % frame)
    # Written with members in name order.
    body = shown[0]["body"]
    check(list(body) == ["args", "cmd", "nonce"] and list(body["args"]) == ["activity", "pid"]
          and list(body["args"]["activity"]) == ["buttons", "details", "state"],
          "member order %r" % body)
    check(cleared["body"] == {"args": {"activity": None, "pid": shell.pid},
                              "cmd": "SET_ACTIVITY", "nonce": str(len(shown) + 1)},
          "clear request %r" % cleared)
wait_for(lambda: [e["event"] for e in peer_events() if e["event"] != "frame"] ==
         ["connect", "close"], "one connection, closed after the clear", 20)
finish()
