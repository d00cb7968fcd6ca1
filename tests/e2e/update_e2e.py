#!/usr/bin/python3
"""Game bundles with the real pelmora executable: a staged bundle is served, rolled back when it
never confirms, kept once confirmed, and a page installs new bundles from a loopback HTTPS server
(whole signed archive, then file by file from a signed manifest); and, as an AppImage, a page
replaces the executable, which is started after the shell has ended, confirmed or rolled back.

Usage (under run-gui.sh, which provides the X server, session bus and temp HOME/XDG dirs):
  update_e2e.py <pelmora> <identifier> <fixtures dir> key=<built-in update key> <scenario>
                [fake=<fake AppImage program>]
A harness page proves that it is served by ending the shell through pelmora_quit once its
checks pass; a page that fails a check leaves the shell running and the start times out.
"""
import base64
import hashlib
import io
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import ssl
import time
import urllib.request
import zipfile

sys.dont_write_bytecode = True  # nothing written into the source tree
import core_window  # noqa: E402
from core_window import fail  # noqa: E402

TITLE = "Pelmora\U0001F41F"
START_DEADLINE = 90.0  # one start of the shell, generous for a loaded machine
SKIP = 77

exe, identifier, fixtures, built_key, scenario = sys.argv[1:6]
built_key = built_key.removeprefix("key=")
options = dict(arg.split("=", 1) for arg in sys.argv[6:])
bundles = os.path.join(os.environ["XDG_DATA_HOME"], identifier, "bundles")


def wait_for(predicate, what, timeout=START_DEADLINE):
    return core_window.wait_for(predicate, what, timeout)


def record(current=None, previous=None, pending=False, tried=False, failed=()):
    """state.json as the shell writes it: five members, no white space."""
    return json.dumps({"current": current, "previous": previous, "pending": pending,
                       "tried": tried, "failed": list(failed)}, separators=(",", ":"))


def read(path, mode="r"):
    try:
        with open(path, mode) as f:
            return f.read()
    except OSError:
        return None


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb" if isinstance(data, bytes) else "w") as f:
        f.write(data)


def expect_state(want, when):
    got = read(os.path.join(bundles, "state.json"))
    if got != want:
        fail("state.json %s is %r, expected %r" % (when, got, want))


def version_dirs():
    return sorted(e for e in os.listdir(bundles)
                  if os.path.isdir(os.path.join(bundles, e)) and not e.startswith("."))


def harness_files(steps):
    """A bundle's files: a launcher page whose external script runs `steps` (JS statements in an
    async function; `ipc` is the bridge) and then quits the shell."""
    script = ("(async () => {\n  const ipc = window.__PELMORA_IPC__;\n"
              "  const expect = (ok) => { if (!ok) throw new Error('check failed'); };\n"
              + steps + "\n  await ipc.invoke('pelmora_quit');\n})();\n")
    page = ('<!doctype html><html><head><meta charset="utf-8"><title>harness</title></head>'
            '<body><script src="/harness.js"></script></body></html>')
    return {"index.html": page, "launcher/index.html": page, "harness.js": script}


def stage_on_disk(version, files):
    """A bundle written straight into the store, as staging would leave it (no inline scripts)."""
    root = os.path.join(bundles, version)
    for name, data in files.items():
        write(os.path.join(root, name), data)
    write(os.path.join(root, "pelmora-csp.json"), "{}")


class Shell:
    @staticmethod
    def log_path():
        return os.path.join(os.environ["PELMORA_GUI_DIR"], "pelmora-stderr.log")

    def __init__(self, env=None):
        # A file, not a pipe: a chatty web process must never block on a full pipe.
        self.log = Shell.log_path()
        with open(self.log, "w") as err:
            self.proc = subprocess.Popen([exe], env=env, stdout=subprocess.DEVNULL, stderr=err)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

    def expect_quit(self, what, diagnose=lambda: ""):
        """The page ends the shell through pelmora_quit: status 0 within the deadline."""
        try:
            self.proc.wait(timeout=START_DEADLINE)
        except subprocess.TimeoutExpired:
            self.stop()
            fail("%s: the page did not quit the shell (state.json %r)%s"
                 % (what, read(os.path.join(bundles, "state.json")), diagnose()))
        if self.proc.returncode != 0:
            fail("%s: pelmora ended with %d: %s" % (what, self.proc.returncode, read(self.log)))


def run_until_quit(what, env=None, diagnose=lambda: ""):
    Shell(env).expect_quit(what, diagnose)


def main_window_mapped():
    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    for line in tree.splitlines():
        match = re.match(r'\s*(0x[0-9a-f]+) "(.*)":', line)
        if match and match.group(2) == TITLE:
            info = subprocess.run(["xwininfo", "-id", match.group(1)], capture_output=True,
                                  text=True).stdout
            if "IsViewable" in info:
                return True
    return False


def run_embedded(what, grace=3.0):
    """A start that must serve the embedded game: the window comes up and no harness quits it."""
    shell = Shell()
    try:
        wait_for(lambda: main_window_mapped() or shell.proc.poll() is not None,
                 what + ": the main window")
        end = time.monotonic() + grace
        while time.monotonic() < end and shell.proc.poll() is None:
            time.sleep(0.1)
        if shell.proc.poll() is not None:
            fail("%s: the shell ended (status %d); a harness page was served"
                 % (what, shell.proc.returncode))
    finally:
        shell.stop()
    if shell.proc.returncode != 0:
        fail("%s: SIGTERM ended pelmora with %d" % (what, shell.proc.returncode))


def scenario_serving():
    # A pending bundle gets its trial start and is served: its page checks the shell's view.
    stage_on_disk("7", harness_files(
        "  const info = await ipc.invoke('pelmora_update_info');\n"
        "  expect(info.bundleVersion === '7' && info.gameInstalled === true);"))
    write(os.path.join(bundles, "state.json"), record("7", pending=True))
    run_until_quit("trial start of 7")
    expect_state(record("7", pending=True, tried=True), "after the trial start")

    # Still unconfirmed at the next start: rolled back to the embedded game.
    run_embedded("start after an unconfirmed trial")
    expect_state(record(failed=["7"]), "after the roll-back")
    print("ok   an unconfirmed bundle is served once, then rolled back")

    # A page that confirms keeps its bundle; the clean-up removes the failed version.
    stage_on_disk("8", harness_files("  await ipc.invoke('pelmora_update_ready');"))
    write(os.path.join(bundles, "state.json"), record("8", pending=True, failed=["7"]))
    run_until_quit("trial start of 8")
    expect_state(record("8", failed=["7"]), "after pelmora_update_ready")
    if version_dirs() != ["8"]:
        fail("after the confirmation the store holds %r, expected ['8']" % version_dirs())
    run_until_quit("start after the confirmation")
    expect_state(record("8", failed=["7"]), "after a confirmed start")
    print("ok   a confirmed bundle stays served")


class HttpsServer:
    """tests/fixtures/https/server.py on 127.0.0.1 with a CA made for this run."""

    def __init__(self, work):
        self.root = os.path.join(work, "www")
        certs = os.path.join(work, "certs")
        os.makedirs(self.root)
        subprocess.run(["sh", os.path.join(fixtures, "https", "make_certs.sh"), certs],
                       check=True, timeout=60)
        self.ca = os.path.join(certs, "ca.pem")
        self.proc = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(fixtures, "https", "server.py"), "--root",
             self.root, "--certdir", certs, "--lifetime", "600"], stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        if not line.startswith("PORT "):
            self.close()
            fail("the HTTPS fixture server did not start")
        self.base = "https://127.0.0.1:%d/" % int(line.split()[1])
        # Only the test CA is trusted, and loopback never goes through a proxy.
        self.env = dict(os.environ, SSL_CERT_FILE=self.ca,
                        SSL_CERT_DIR=os.path.join(certs, "none"))
        for name in ("https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"):
            self.env.pop(name, None)

    def put(self, name, data):
        write(os.path.join(self.root, name), data)

    def requests(self):
        """Paths requested so far, in order."""
        context = ssl.create_default_context(cafile=self.ca)
        with urllib.request.urlopen(self.base + "__log", context=context, timeout=30) as reply:
            return [entry[0] for entry in json.load(reply) if entry[0] != "/__log"]

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def signature(work, data):
    """base64 of the minisign signature file, the form the page hands to the shell."""
    path = os.path.join(work, "signed")
    write(path, data)
    subprocess.run(["minisign", "-S", "-s", os.path.join(fixtures, "minisign", "test.key"),
                    "-m", path, "-x", path + ".sig"], check=True, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, timeout=60)
    return subprocess.run(["base64", "-w0", path + ".sig"], check=True, capture_output=True,
                          text=True).stdout


def zip_of(files):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in files.items():
            z.writestr(name, data)
    return out.getvalue()


def encoded(data):
    return data if isinstance(data, bytes) else data.encode()


def manifest_of(version, files):
    lines = ["pelmora-desktop-manifest/1 " + version]
    for name, data in files.items():
        data = encoded(data)
        lines.append("%s %d %s" % (hashlib.sha256(data).hexdigest(), len(data), name))
    return "\n".join(lines) + "\n"


def js(value):
    return json.dumps(value)


def scenario_install():
    require_test_key()
    work = tempfile.mkdtemp(prefix="update-e2e.", dir=os.environ["PELMORA_GUI_DIR"])
    server = HttpsServer(work)
    try:
        install_scenario(work, server)
    finally:
        server.close()
        shutil.rmtree(work, ignore_errors=True)


def expect_files(version, files):
    """The version directory holds every file; pages are rewritten by staging, the rest kept."""
    for name, data in files.items():
        got = read(os.path.join(bundles, version, name), "rb")
        if got is None or (not name.endswith(".html") and got != encoded(data)):
            fail("bundles/%s/%s is missing or differs" % (version, name))
    if not os.path.isfile(os.path.join(bundles, version, "pelmora-csp.json")):
        fail("bundles/%s has no pelmora-csp.json" % version)


def install_scenario(work, server):
    base = server.base
    shared = bytes(range(256)) * 64  # the same content in versions 2 and 3: never downloaded again
    refused = "bundle 3 failed to start before; not installing it again"
    manifest_args = {"version": "3", "url": base + "missing.zip", "signature": "not used",
                     "manifestUrl": base + "manifest-3", "objects": base + "objects/"}

    # Version 2 arrives as a signed archive.
    v2 = harness_files(
        "  await ipc.invoke('pelmora_update_ready');\n"
        "  try {\n"
        "    await ipc.invoke('pelmora_update_bundle', %s);\n"
        "  } catch (error) {\n"
        "    expect(error === %s);\n"
        "  }" % (js(manifest_args), js(refused)))
    v2["assets/shared.bin"] = shared
    archive = zip_of(v2)
    server.put("bundle-2.zip", archive)

    # Version 3 arrives file by file: a signed manifest and objects named by their hashes.
    v3 = harness_files(
        "  const info = await ipc.invoke('pelmora_update_info');\n"
        "  expect(info.bundleVersion === '3');")
    v3["assets/shared.bin"] = shared
    v3["assets/new.txt"] = "only in version 3\n"
    manifest = manifest_of("3", v3)
    server.put("manifest-3", manifest)
    server.put("manifest-3.sig", signature(work, manifest.encode()))
    for data in v3.values():
        server.put("objects/" + hashlib.sha256(encoded(data)).hexdigest(), encoded(data))

    # A confirmed harness bundle installs version 2 and waits for it.
    bundle_args = {"version": "2", "url": base + "bundle-2.zip",
                   "signature": signature(work, archive)}
    stage_on_disk("1", harness_files(
        "  expect(await ipc.invoke('pelmora_update_bundle', %s) === null);" % js(bundle_args)))
    write(os.path.join(bundles, "state.json"), record("1"))
    diagnose = lambda: "; requests: %r" % server.requests()

    run_until_quit("install of 2 from an archive", server.env, diagnose)
    expect_state(record("2", "1", pending=True), "after installing 2")
    expect_files("2", v2)
    if os.path.exists(os.path.join(bundles, ".partial")):
        fail("the partial download was left behind")
    if server.requests() != ["/bundle-2.zip"]:
        fail("requests while installing 2: %r" % server.requests())
    print("ok   a page installs a signed archive; the new version is current and pending")

    # Version 2 on trial confirms itself and installs version 3 file by file.
    run_until_quit("install of 3 from a manifest", server.env, diagnose)
    expect_state(record("3", "2", pending=True), "after installing 3")
    expect_files("3", v3)
    if os.path.exists(os.path.join(bundles, ".objects")):
        fail("the object store was left behind")
    fetched = server.requests()[1:]
    wanted = ["/manifest-3", "/manifest-3.sig"]
    # Each distinct content once (both pages are the same); the shared file not at all.
    changed = sorted({"/objects/" + hashlib.sha256(encoded(data)).hexdigest()
                      for name, data in v3.items() if name != "assets/shared.bin"})
    if fetched[:2] != wanted or sorted(fetched[2:]) != changed:
        fail("requests while installing 3: %r, expected %r then %r" % (fetched, wanted, changed))
    print("ok   a page installs from a signed manifest, reusing unchanged files")

    # Version 3 is served on trial and never confirms: the next start goes back to 2, whose
    # page confirms, and the shell refuses to install 3 again.
    run_until_quit("trial start of 3", server.env, diagnose)
    expect_state(record("3", "2", pending=True, tried=True), "after the trial of 3")
    count = len(server.requests())
    run_until_quit("start after the unconfirmed trial of 3", server.env, diagnose)
    expect_state(record("2", failed=["3"]), "after the roll-back of 3")
    if version_dirs() != ["2"]:
        fail("after the roll-back and confirmation the store holds %r" % version_dirs())
    if len(server.requests()) != count:
        fail("a refused install made requests: %r" % server.requests()[count:])
    print("ok   an unconfirmed update rolls back to the previous bundle, which refuses it again")


def require_test_key():
    test_key = read(os.path.join(fixtures, "minisign", "test.pub"), "rb")
    if built_key != base64.b64encode(test_key).decode():
        print("SKIP: this build trusts another update key than tests/fixtures/minisign/test.pub")
        sys.exit(SKIP)


def scenario_shell():
    require_test_key()
    work = tempfile.mkdtemp(prefix="shell-e2e.", dir=os.environ["PELMORA_GUI_DIR"])
    server = HttpsServer(work)
    try:
        shell_scenario(work, server)
    finally:
        server.close()
        shutil.rmtree(work, ignore_errors=True)


def shell_scenario(work, server):
    fake = read(options["fake"], "rb")

    def tagged(tag):
        """The fake AppImage; each start of it records this tag, its arguments and its parent."""
        return fake + b"\nfake-appimage-tag:" + tag.encode() + b"\n"

    image = os.path.join(work, "app", "Pelmora.AppImage")
    write(image, tagged("old"))
    os.chmod(image, 0o755)
    started_log = os.path.join(work, "started.log")
    env = dict(server.env, APPIMAGE=image, FAKE_APPIMAGE_LOG=started_log)
    releases = {}
    for tag in ("new-1", "new-2"):
        server.put(tag + ".AppImage", tagged(tag))
        releases[tag] = {"url": server.base + tag + ".AppImage",
                         "signature": signature(work, tagged(tag))}
    pending = os.path.join(bundles, "shell-pending")
    diagnose = lambda: "; requests: %r; stderr: %r" % (server.requests(), read(Shell.log_path()))

    def page(steps):
        """The confirmed harness bundle runs `steps` at the next start."""
        stage_on_disk("1", harness_files(steps))

    def starts():
        text = read(started_log) or ""
        return [json.loads(line) for line in text.splitlines()]

    def expect_started(count, tag, shell):
        got = wait_for(lambda: len(starts()) >= count and starts(), "start of %s" % tag)
        last = got[count - 1]
        if last["tag"] != tag or last["argv"] != [image]:
            fail("expected %s started without arguments, got %r" % (tag, last))
        if last["ppid"] == shell.proc.pid:
            fail("%s started before the shell had ended" % tag)

    def expect_files(want):
        """The executable and its siblings hold these tags; absent ones do not exist."""
        for suffix, tag in want.items():
            path = image + suffix
            got = read(path, "rb")
            if (got is None) != (tag is None) or (tag is not None and got != tagged(tag)):
                fail("%s is not %s" % (os.path.basename(path), tag or "absent"))

    def swap_to(tag):
        shell = Shell(env)
        shell.expect_quit("swap to " + tag, diagnose)
        return shell

    write(os.path.join(bundles, "state.json"), record("1"))
    # A wrong signature changes nothing; the right one swaps and restarts.
    page("  const info = await ipc.invoke('pelmora_update_info');\n"
         "  expect(info.canReplaceShell === true);\n"
         "  try {\n"
         "    await ipc.invoke('pelmora_update_shell', %s);\n"
         "    expect(false);\n"
         "  } catch (error) {\n"
         "    expect(error === 'signature does not match');\n"
         "  }\n"
         "  await ipc.invoke('pelmora_update_shell', %s);\n"
         "  await new Promise(() => {});"
         % (js(dict(releases["new-1"], signature=releases["new-2"]["signature"])),
            js(releases["new-1"])))
    expect_started(1, "new-1", swap_to("new-1"))
    expect_files({"": "new-1", ".old": "old", ".new": None})
    if read(pending) != "swapped\n" + releases["new-1"]["url"]:
        fail("shell-pending after the swap is %r" % read(pending))
    print("ok   a page swaps in a signed executable, which starts once the shell has ended")

    # Its first start confirms: the marker and the previous executable go.
    page("  await ipc.invoke('pelmora_update_ready');")
    run_until_quit("confirming start of new-1", env, diagnose)
    if os.path.exists(pending):
        fail("shell-pending is left after the confirmation: %r" % read(pending))
    expect_files({"": "new-1", ".old": None})
    print("ok   the confirmed executable stays and the previous one is removed")

    # The next swap's first start never confirms: the start after it restores new-1.
    page("  await ipc.invoke('pelmora_update_shell', %s);\n"
         "  await new Promise(() => {});" % js(releases["new-2"]))
    expect_started(2, "new-2", swap_to("new-2"))
    page("")
    run_until_quit("unconfirmed start of new-2", env, diagnose)
    if read(pending) != "started\n" + releases["new-2"]["url"]:
        fail("shell-pending after the unconfirmed start is %r" % read(pending))
    expect_started(3, "new-1", swap_to("the previous executable"))
    expect_files({"": "new-1", ".old": None, ".bad": "new-2"})
    if read(os.path.join(bundles, "shell-failed")) != releases["new-2"]["url"] + "\n":
        fail("shell-failed is %r" % read(os.path.join(bundles, "shell-failed")))
    print("ok   an unconfirmed executable is rolled back and the previous one started")

    # The restored one refuses that address without a request and drops the set-aside file.
    count = len(server.requests())
    page("  try {\n"
         "    await ipc.invoke('pelmora_update_shell', %s);\n"
         "    expect(false);\n"
         "  } catch (error) {\n"
         "    expect(error === %s);\n"
         "  }" % (js(releases["new-2"]),
                  js("this executable failed to start before; not installing it again")))
    run_until_quit("refusal of new-2", env, diagnose)
    if len(server.requests()) != count:
        fail("a refused executable update made requests: %r" % server.requests()[count:])
    expect_files({"": "new-1", ".bad": None})
    print("ok   the failed address is refused from then on")


SCENARIOS = {"serving": scenario_serving, "install": scenario_install, "shell": scenario_shell}

if __name__ == "__main__":
    if scenario not in SCENARIOS:
        fail("usage: update_e2e.py <pelmora> <identifier> <fixtures> <key> <%s>"
             % "|".join(SCENARIOS))
    SCENARIOS[scenario]()
    print("ok: " + scenario)
