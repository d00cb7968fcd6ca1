#!/usr/bin/python3
"""A page's localStorage survives a restart of the shell (same data directory); init scripts
run before the page, and events emitted to all windows reach the page's bridge.

Usage: storage_persists.py <run-gui.sh> <shell_smoke>
A page on a loopback server reads the key, stores it, and reports what it read;
the first run must read nothing, the second the stored value. When a run has ended, none of
its WebKit helper processes may still be running: they would still be writing its data."""
import http.server
import os
import subprocess
import sys
import tempfile
import threading
import urllib.parse

PAGE = b"""<!doctype html><script>
const before = localStorage.getItem('pelmora-test');
localStorage.setItem('pelmora-test', 'kept');
fetch('/report?v=' + encodeURIComponent(String(before)));
</script>"""


def leftover_helpers(home):
    """WebKit processes still running with `home` as their HOME."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/stat") as f:
                stat = f.read()
            with open(f"/proc/{pid}/environ", "rb") as f:
                environ = f.read().split(b"\0")
        except OSError:
            continue  # ended meanwhile, or not ours
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        state = stat[stat.rindex(")") + 2]
        if name.startswith("WebKit") and state not in "ZX" and \
                b"HOME=" + home.encode() in environ:
            found.append(f"{pid} {name}")
    return found


def main():
    run_gui, smoke = sys.argv[1], sys.argv[2]
    reports = []
    events = []
    marker = {"path": None}

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            url = urllib.parse.urlparse(self.path)
            if url.path == "/report":
                reports.append(urllib.parse.parse_qs(url.query)["v"][0])
                open(marker["path"], "w").close()
                body = b"ok"
            elif url.path == "/event":
                query = urllib.parse.parse_qs(url.query)
                events.append((query["e"][0], query["p"][0]))
                open(marker["path"] + ".event", "w").close()
                body = b"ok"
            else:
                body = PAGE
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = f"http://127.0.0.1:{server.server_address[1]}/"
    with tempfile.TemporaryDirectory(prefix="pelmora-storage.") as gui_dir:
        env = dict(os.environ, PELMORA_GUI_DIR=gui_dir)
        for run in range(2):
            marker["path"] = os.path.join(gui_dir, f"reported-{run}")
            # Generous: a loaded machine may run several GUI tests at once.
            subprocess.run([run_gui, smoke, "load", url, marker["path"]], env=env, check=True,
                           timeout=240)
            left = leftover_helpers(os.path.join(gui_dir, "home"))
            if left:
                sys.exit(f"run {run + 1} left WebKit processes running: {left}")
    server.shutdown()
    if reports != ["null", "kept"]:
        sys.exit(f"reports were {reports}, expected ['null', 'kept']")
    if events != [("pelmora-test", '{"n":1}')] * 2:
        sys.exit(f"events were {events}")
    print("storage_persists: ok")


if __name__ == "__main__":
    main()
