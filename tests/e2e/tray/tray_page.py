#!/usr/bin/python3
"""The tray commands called from a real page in the real executable's main window.

Runs inside run-gui.sh. Stages page/ as the served game bundle, starts a StatusNotifierWatcher
peer (sni_peer.py) that reads and clicks the tray menu, then starts the executable; the page
calls pelmora_quit only when every reply matched (see page/harness.js).
Usage: tray_page.py <pelmora> <identifier> <scenario: autostart | window-rules>
"""
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
FALLBACK_TAIL = ["My aquarium", "Open Water", "Quests", "Check for updates", "Quit Pelmora"]
RESERVED = set(" \t\n\"'\\><~|&;$*?#()`")


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def menu(*labels):
    return "|".join(labels)


def exec_argument(arg):
    """One argument of an Exec value as the desktop entry rules write it, string escapes included."""
    body = arg.replace("%", "%%")
    if body and not RESERVED & set(arg):
        quoted = body
    else:
        quoted = '"' + "".join("\\" + c if c in '"`$\\' else c for c in body) + '"'
    return quoted.replace("\\", "\\\\")


def stage_bundle(identifier, scenario):
    bundles = os.path.join(os.environ["XDG_DATA_HOME"], identifier, "bundles")
    shutil.copytree(os.path.join(HERE, "page"), os.path.join(bundles, "1"))
    with open(os.path.join(bundles, "1", "scenario.js"), "w") as f:
        f.write("window.TRAY_SCENARIO = %r;\n" % scenario)
    with open(os.path.join(bundles, "1", "pelmora-csp.json"), "w") as f:
        f.write("{}")
    # Confirmed, so the store serves it without a trial start.
    with open(os.path.join(bundles, "state.json"), "w") as f:
        f.write('{"current":"1","previous":null,"pending":false,"tried":false,"failed":[]}')


def run(exe, peer_steps, work):
    """Runs the peer and the executable together; returns the executable's exit status."""
    ready = os.path.join(work, "ready")
    peer = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "sni_peer.py"), ready,
                             *peer_steps], stderr=subprocess.PIPE, text=True)
    end = time.monotonic() + 20
    while not os.path.exists(ready):
        if time.monotonic() > end or peer.poll() is not None:
            peer.kill()
            fail("the tray watcher did not start: " + peer.stderr.read())
        time.sleep(0.05)
    log = open(os.path.join(work, "pelmora.log"), "w")
    shell = subprocess.Popen([exe], stdout=log, stderr=subprocess.STDOUT)
    status = None
    try:
        # A failed peer means the page will not quit: stop waiting for it.
        if peer.wait(timeout=120) == 0:
            status = shell.wait(timeout=60)
    except subprocess.TimeoutExpired:
        pass
    finally:
        for proc in (peer, shell):
            if proc.poll() is None:
                proc.kill()
                proc.wait()
    if peer.returncode != 0 or status != 0:
        with open(os.path.join(work, "pelmora.log")) as f:
            tail = f.read()[-3000:]
        fail("peer exit %s (%s), pelmora exit %s\n%s" % (peer.returncode, peer.stderr.read().strip(),
                                                          status, tail))
    return status


def scenario_autostart(exe, identifier, work):
    # A program path with a blank and a dollar sign makes the entry quote and escape it.
    program_dir = os.path.join(work, "launch dir $HOME")
    os.makedirs(program_dir)
    program = os.path.join(program_dir, "pelmora")
    shutil.copy2(exe, program)
    entry = os.path.join(os.environ["XDG_CONFIG_HOME"], "autostart", identifier + ".desktop")
    snapshot = os.path.join(work, "enabled.desktop")
    run(program, [
        "until-labels=" + menu("step:enabled", *FALLBACK_TAIL),
        "sh=cp '%s' '%s'" % (entry, snapshot),
        "click=My aquarium",
        "until-labels=" + menu("step:disabled", *FALLBACK_TAIL),
        "sh=test ! -e '%s'" % entry,
        "click=Quests",
    ], work)
    with open(snapshot) as f:
        lines = f.read().splitlines()
    if lines[:1] != ["[Desktop Entry]"] or "Type=Application" not in lines:
        fail("not an application entry: %r" % lines)
    execs = [line for line in lines if line.startswith("Exec=")]
    want = "Exec=" + exec_argument(program) + " --tray"
    if execs != [want]:
        fail("Exec lines %r, wanted %r" % (execs, want))
    if os.path.exists(entry):
        fail("the entry is still there after launch at login was switched off")


def scenario_window_rules(exe, identifier, work):
    german = ["Spielen", "Mein Aquarium", "Offenes Wasser", "Aufgaben", "Nach Updates suchen",
              "Pelmora beenden"]
    run(exe, ["until-labels=" + menu(*german), "click=Aufgaben"], work)
    # The refused tray action "launchAtLogin" must not have switched anything on.
    entry = os.path.join(os.environ["XDG_CONFIG_HOME"], "autostart", identifier + ".desktop")
    if os.path.exists(entry):
        fail("a refused tray action wrote the autostart entry")


def main():
    exe, identifier, scenario = sys.argv[1:4]
    scenarios = {"autostart": scenario_autostart, "window-rules": scenario_window_rules}
    if scenario not in scenarios:
        fail("unknown scenario " + scenario)
    work = os.path.join(os.environ["PELMORA_GUI_DIR"], "tray-page")
    os.makedirs(work)
    stage_bundle(identifier, scenario)
    scenarios[scenario](exe, identifier, work)
    print(scenario + ": ok")


if __name__ == "__main__":
    main()
