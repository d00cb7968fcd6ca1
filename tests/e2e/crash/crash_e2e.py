#!/usr/bin/python3
"""Crash reports of the real shell, sent to a loopback ingestion service with a test CA.

Usage (under run-gui.sh, which provides the X server, session bus and temp HOME/XDG dirs):
  crash_e2e.py <crash test shell> <identifier> <port> <fixtures dir> <report address> <scenario>
"""
import json
import os
import re
import resource
import signal
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import core_window  # noqa: E402
from core_window import fail  # noqa: E402

FLUSH_BOUND = 2.0
SECRET = "SECRET-d41d8cd9"


def wait_for(predicate, what, timeout=60.0):
    return core_window.wait_for(predicate, what, timeout)


class Setup:
    def __init__(self, exe, identifier, port, fixtures, dsn):
        self.exe, self.port, self.fixtures, self.dsn = exe, port, fixtures, dsn
        self.work = tempfile.mkdtemp(dir=os.environ["PELMORA_GUI_DIR"])
        self.spool = os.path.join(os.environ["XDG_CACHE_HOME"], identifier, "crash-reports")
        self.log = os.path.join(self.work, "ingest.jsonl")
        self.trusted = self.make_ca("trusted")
        self.other = self.make_ca("other")
        self.server = None

    def make_ca(self, name):
        certdir = os.path.join(self.work, name)
        subprocess.run(["sh", os.path.join(self.fixtures, "https", "make_certs.sh"), certdir],
                       check=True)
        return certdir

    def start_server(self, mode="ok"):
        self.stop_server()
        here = os.path.dirname(os.path.abspath(__file__))
        self.server = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(here, "fake_ingest.py"), "--port", str(self.port),
             "--certdir", self.trusted, "--log", self.log, "--mode", mode, "--lifetime", "600"],
            stdout=subprocess.PIPE, text=True)
        if self.server.stdout.readline().strip() != "READY":
            fail("the ingestion server did not start")

    def stop_server(self):
        if self.server:
            self.server.terminate()
            self.server.wait()
            self.server = None

    def env(self, crash=None, ca="trusted"):
        env = dict(os.environ)
        for name in ("https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"):
            env.pop(name, None)
        env["SSL_CERT_FILE"] = os.path.join(self.trusted if ca == "trusted" else self.other,
                                            "ca.pem")
        env["SSL_CERT_DIR"] = os.path.join(self.work, "no-cert-dir")
        env["PELMORA_REPORT_TEST_SECRET"] = SECRET
        env.pop("PELMORA_CRASH_TEST", None)
        if crash:
            env["PELMORA_CRASH_TEST"] = crash
        return env

    def start(self, crash=None, ca="trusted"):
        # A link on the command line and a variable in the environment must never reach a report.
        return subprocess.Popen(
            [self.exe, "pelmora://auth?code=" + SECRET], env=self.env(crash, ca),
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
            preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_CORE, (0, 0)))

    def crash(self, mode, ca="trusted", expect=101):
        proc = self.start(mode, ca)
        try:
            _, err = proc.communicate(timeout=60)
        except subprocess.TimeoutExpired:
            proc.kill()
            fail("forced crash %s did not end the shell" % mode)
        if proc.returncode != expect:
            fail("forced crash %s ended with %d, expected %d: %s" % (mode, proc.returncode, expect,
                                                                     err))
        return err

    def received(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return [json.loads(line) for line in f if line.strip()]

    def spooled(self):
        if not os.path.isdir(self.spool):
            return []
        return sorted(n for n in os.listdir(self.spool) if n.endswith((".event", ".crash")))


def check_envelope(setup, entry):
    """The envelope's three lines; answers the event."""
    if entry["path"] != "/api/42/envelope/":
        fail("posted to %r" % entry["path"])
    if entry["content_type"] != "application/octet-stream":
        fail("content type %r" % entry["content_type"])
    body = entry["body"]
    if SECRET in body:
        fail("a report carries the command line or the environment")
    lines = body.split("\n")
    if len(lines) != 3:
        fail("envelope has %d lines" % len(lines))
    header, item, event = (json.loads(line) for line in lines)
    if header["dsn"] != setup.dsn or not re.fullmatch(r"[0-9a-f]{32}", header["event_id"]):
        fail("envelope header %r" % header)
    if not re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z", header["sent_at"]):
        fail("sent_at %r" % header["sent_at"])
    if item != {"type": "event", "length": len(lines[2].encode())}:
        fail("item header %r" % item)
    expected = {"event_id": header["event_id"], "platform": "native", "level": "fatal",
                "release": "app@0.8.27", "environment": "production"}
    for key, value in expected.items():
        if event.get(key) != value:
            fail("event %s is %r, expected %r" % (key, event.get(key), value))
    os_context, device = event["contexts"]["os"], event["contexts"]["device"]
    if not os_context["name"] or not os_context["kernel_version"] or not device["arch"] or \
            device["memory_size"] <= 0:
        fail("contexts %r" % event["contexts"])
    images = [image["code_file"] for image in event["debug_meta"]["images"]]
    if os.path.realpath(setup.exe) not in images:
        fail("the executable is not among the modules %r" % images[:5])
    return event


def exception_of(event):
    value = event["exception"]["values"][0]
    functions = [f.get("function", "") for f in value["stacktrace"]["frames"]]
    # The outermost frame comes first; somewhere below the crash runs the start-up.
    if not any(f.startswith("core::run") for f in functions):
        fail("no symbolised start-up frame in %r" % functions)
    return value


def scenario_fatal(setup):
    setup.start_server()
    err = setup.crash("fatal")
    if "crash test: forced fatal error" not in err:
        fail("the fatal error was not written to standard error: %r" % err)
    # Flushed before the exit: already there, no waiting.
    got = setup.received()
    if len(got) != 1:
        fail("the service received %d reports before the exit" % len(got))
    event = check_envelope(setup, got[0])
    if event["message"]["formatted"] != "crash test: forced fatal error":
        fail("message %r" % event.get("message"))
    value = exception_of(event)
    if value["value"] != "crash test: forced fatal error" or value["mechanism"]["type"] != "fatal":
        fail("exception %r" % value)
    if setup.spooled():
        fail("a sent report stayed in the spool: %r" % setup.spooled())


def scenario_signal(setup):
    setup.start_server()
    setup.crash("segv", expect=-signal.SIGSEGV)
    spooled = setup.spooled()
    if len(spooled) != 1 or not spooled[0].endswith(".crash"):
        fail("the crash left %r in the spool" % spooled)
    if setup.received():
        fail("a report was sent from inside the signal handler")
    shell = setup.start()
    try:
        got = wait_for(setup.received, "the spooled crash to arrive at the next start")
        wait_for(lambda: not setup.spooled(), "the sent crash to leave the spool", timeout=10)
        if shell.poll() is not None:
            fail("the next start ended with %d" % shell.returncode)
    finally:
        shell.send_signal(signal.SIGTERM)
        try:
            shell.wait(timeout=30)
        except subprocess.TimeoutExpired:
            shell.kill()
    if len(got) != 1:
        fail("%d reports arrived, expected 1" % len(got))
    event = check_envelope(setup, got[0])
    if event["event_id"] not in spooled[0]:
        fail("the report is not the spooled one")
    value = exception_of(event)
    mechanism = value["mechanism"]
    if value["type"] != "SIGSEGV" or mechanism["type"] != "signalhandler" or \
            mechanism["meta"]["signal"]["number"] != signal.SIGSEGV:
        fail("exception %r" % value)
    functions = [f.get("function", "") for f in value["stacktrace"]["frames"]]
    if "(anonymous namespace)::write_through_null()" not in functions[-1]:
        fail("the innermost frame is %r, not the faulting function" % functions[-1])


def scenario_thread(setup):
    setup.start_server()
    setup.crash("throw", expect=-signal.SIGABRT)
    got = setup.received()
    if len(got) != 1:
        fail("the service received %d reports, expected 1" % len(got))
    value = check_envelope(setup, got[0])["exception"]["values"][0]
    if value["type"] != "std::runtime_error" or value["value"] != "crash test: escaped":
        fail("exception %r" % value)
    if setup.spooled():
        fail("the abort after the report left %r in the spool" % setup.spooled())


def scenario_unsent(setup):
    # Nobody listens: the exit is not held up and the spool keeps the report.
    setup.crash("fatal")
    if len(setup.spooled()) != 1:
        fail("spool after a refused connection: %r" % setup.spooled())
    # The service takes the connection and never answers: the exit waits the flush bound only.
    setup.start_server("hang")
    proc = setup.start("fatal")
    err = ""
    while "forced fatal error" not in err:
        line = proc.stderr.readline()
        if not line:
            fail("no fatal error line: %r" % err)
        err += line
    reported = time.monotonic()
    proc.wait(timeout=60)
    delay = time.monotonic() - reported
    if proc.returncode != 101:
        fail("ended with %d" % proc.returncode)
    if delay > FLUSH_BOUND + 1.5:
        fail("the exit waited %.1f s for an unanswered report" % delay)
    if len(setup.spooled()) != 2:
        fail("spool after an unanswered report: %r" % setup.spooled())
    # A service whose certificate the system does not trust gets nothing.
    setup.start_server("ok")
    setup.crash("fatal", ca="other")
    if setup.received():
        fail("a report went to a service with an untrusted certificate")
    if len(setup.spooled()) != 3:
        fail("spool after an untrusted service: %r" % setup.spooled())
    # The next start sends all of them.
    shell = setup.start()
    try:
        wait_for(lambda: len(setup.received()) >= 3, "the spooled reports to arrive")
        wait_for(lambda: not setup.spooled(), "the spool to empty", timeout=10)
    finally:
        shell.send_signal(signal.SIGTERM)
        try:
            shell.wait(timeout=30)
        except subprocess.TimeoutExpired:
            shell.kill()
    for entry in setup.received():
        check_envelope(setup, entry)


def main():
    exe, identifier, port, fixtures, dsn, scenario = sys.argv[1:7]
    setup = Setup(exe, identifier, int(port), fixtures, dsn)
    try:
        globals()["scenario_" + scenario](setup)
    finally:
        setup.stop_server()
    print("ok: " + scenario)


if __name__ == "__main__":
    main()
