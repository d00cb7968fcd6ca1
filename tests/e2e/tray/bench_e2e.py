#!/usr/bin/python3
"""The tray timing bench of the real executable, inside run-gui.sh.

PELMORA_TRAY_BENCH=2 must end with status 0 and print one report line whose created-per-open
rounds measured two real openings of a fresh popup window; the same report, pretty, goes to
PELMORA_TRAY_BENCH_OUT.
Usage: bench_e2e.py <pelmora>
"""
import json
import os
import subprocess
import sys


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


exe = sys.argv[1]
out = os.path.join(os.environ["PELMORA_GUI_DIR"], "bench-report.json")
env = dict(os.environ, PELMORA_TRAY_BENCH="2", PELMORA_TRAY_BENCH_OUT=out)
env.pop("PELMORA_TRAY_BENCH_IDLE", None)
try:
    # About 30 s waiting for a popup that never exists, then the rounds.
    run = subprocess.run([exe], env=env, capture_output=True, text=True, timeout=150)
except subprocess.TimeoutExpired:
    fail("the bench did not end")
if run.returncode != 0:
    fail("exit status %d\n%s" % (run.returncode, run.stderr[-3000:]))
if not run.stdout.endswith("\n") or run.stdout.count("\n") != 1:
    fail("expected one report line, got %r" % run.stdout)
report = json.loads(run.stdout)
if list(report) != ["createdPerOpen", "idleHidden", "platform", "prewarmed"]:
    fail("report keys %r" % list(report))
cold, warm = report["createdPerOpen"], report["prewarmed"]
if cold["runs"] != 2 or len(cold["samples"]) != 2:
    fail("created-per-open rounds %r" % cold)
if not all(0 < s < 10000 for s in cold["samples"]) or cold["samples"] != sorted(cold["samples"]):
    fail("samples %r" % cold["samples"])
if (cold["minMs"], cold["maxMs"], cold["medianMs"]) != (cold["samples"][0], cold["samples"][1],
                                                       cold["samples"][1]):
    fail("statistics %r" % cold)
# No popup window exists on this desktop, so no prewarmed round paints.
if warm != {"maxMs": None, "medianMs": None, "minMs": None, "p90Ms": None, "runs": 0,
            "samples": []}:
    fail("prewarmed %r" % warm)
if report["idleHidden"] is not False or report["platform"] != "linux":
    fail("report %r" % report)
with open(out) as f:
    written = f.read()
if json.loads(written) != report or not written.startswith('{\n  "createdPerOpen": {\n    "') \
        or written.endswith("\n"):
    fail("report file %r" % written)
print("ok: created per open %s ms" % cold["samples"])
