#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz harnesses from the test fixtures, with signatures made
by minisign and the test key. Inputs that once failed a harness are kept beside the seeds
under names of their own. Usage: tests/fuzz/make_corpus.py"""
import base64, hashlib, io, json, pathlib, struct, subprocess, tempfile, zipfile

here = pathlib.Path(__file__).resolve().parent
tests = here.parent
repo = tests.parent
corpus = here / "corpus"


def seeds(name, items):
    """Replaces the numbered seeds of one corpus; other files there are kept findings."""
    out = corpus / name
    out.mkdir(parents=True, exist_ok=True)
    for old in out.glob("[0-9][0-9]"):
        old.unlink()
    for i, data in enumerate(items):
        (out / f"{i:02d}").write_bytes(data if isinstance(data, bytes) else data.encode())


def page_files():
    pages = sorted(p for d in ("fixtures/catalog_web", "fixtures/csp_web") for p in (tests / d).rglob("*.html"))
    pages += sorted((repo / "web").rglob("*.html"))
    return [p.read_bytes() for p in pages]


def zip_of(files, method):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", method) as z:
        for name, data in files:
            z.writestr(name, data)
    return buf.getvalue()


def sign(data, legacy):
    with tempfile.TemporaryDirectory() as tmp:
        path = pathlib.Path(tmp) / "data"
        path.write_bytes(data)
        cmd = ["minisign", "-S", "-s", str(tests / "fixtures/minisign/test.key"), "-m", str(path), "-x", str(path) + ".sig"]
        if legacy:
            cmd.insert(2, "-l")
        subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True)
        return base64.b64encode((pathlib.Path(tmp) / "data.sig").read_bytes())


def frame(op, body):
    text = json.dumps(body, separators=(",", ":")).encode()
    return struct.pack("<II", op, len(text)) + text


small = [("index.html", b"<script>go()</script>"), ("play/index.html", b"<p>play</p>"), ("a.js", b"x" * 40)]
seeds("zip_reader", [
    zip_of(small, zipfile.ZIP_DEFLATED),
    zip_of(small, zipfile.ZIP_STORED),
    zip_of([("art/", b""), ("art/fish.png", b"\x89PNG")], zipfile.ZIP_DEFLATED),
    zip_of([], zipfile.ZIP_STORED),
])

h = lambda data: hashlib.sha256(data).hexdigest()
seeds("manifest", [
    f"pelmora-desktop-manifest/1 1.2\n{h(b'a')} 1 index.html\n{h(b'b')} 1 play/a b.js\n",
    f"pelmora-desktop-manifest/1 0.8.27\r\n{h(b'a').upper()} +1 x.bin\r\n\r\n{h(b'a')} 1 y/z.bin",
])

key = base64.b64encode((tests / "fixtures/minisign/test.pub").read_bytes())
signed = []
for data in (b"pelmora-desktop-manifest/1 1\n", b"\x00\xff bytes"):
    for legacy in (False, True):
        signed.append(key + b"\0" + sign(data, legacy) + b"\0" + data)
        if b"\0" not in data:  # else it would read as three parts
            signed.append(sign(data, legacy) + b"\0" + data)
seeds("signature", signed)

seeds("state_record", [
    '{"current":"3","previous":"2","pending":true,"tried":false,"failed":["1"]}',
    '{"current":null,"previous":null,"pending":false,"tried":false,"failed":[]}',
    ' {"tried":true,"current":"1","extra":{"a":[1,2e400]},"pending":true}\n',
])

seeds("prefs", [
    '{\n  "closeToTray": true,\n  "trayNoticeSeen": false,\n  "window": null\n}',
    '{"window":{"x":-20,"y":10,"width":1280,"height":720,"maximized":true},"other":1e400}',
    '[false,true,[1,2,3,4,false]]',
])

seeds("strict_json", [
    '{"/index.html":["\'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=\'"],"/a.html":[]}',
    '{"current":"1","x":[1e400,-1e-400,0.5,"\\u00e9\\ud83d\\udc1f"],"y":{"z":null}}',
    '[true,false,null,12345678901234567890123]',
])

url_cases = json.loads((tests / "fixtures/url_corpus.json").read_text())
inputs = [c["input"] for c in url_cases["cases"]]
seeds("url", inputs[:: max(1, len(inputs) // 40)] + ["https://user:pw@[::1]:8080/a/../b?q=1#f", "web+x:opaque path?q"])

seeds("html_rewrite", page_files() + [
    "<html><head><noscript><link rel=x><!doctype html></noscript><style>p{}</style></head>"
    "<body><noscript><p><script>x()</script></noscript><script src='https://cdn.example/x.js'></script>"
    "<template><script>t()</script></template><svg><script>s()</script></svg></body></html>",
    "<noscript></noscript>" * 20,
])

seeds("asset_path", ["/", "/index.html", "/play/", "/launcher", "/a%2e%2e/b", "/%2e%2e/etc", "/assets/demo.css",
                     "//x/../y", "/a%5cb", "/%F0%9F%90%9F.png"])

ready = {"cmd": "DISPATCH", "evt": "READY", "data": {"v": 1}}
reply = {"cmd": "SET_ACTIVITY", "nonce": "7", "data": None, "evt": None}
seeds("ipc_response", [
    b"\0" + frame(1, ready),
    b"\1" + frame(3, {"ping": 1}) + frame(1, {"cmd": "SET_ACTIVITY", "nonce": "6"}) + frame(1, reply),
    b"\0" + frame(1, {"evt": "ERROR", "data": {"code": 4000}}),
    b"\1" + struct.pack("<II", 1, 70000),
])

seeds("base64", ["", "Zg==", "Zm9vYmFy", "Zm9=", b"\x00\xff\x10"])
seeds("utf8", [b"plain \xc3\xa9 \xf0\x9f\x90\x9f", b"\xff\xe2\x82\xed\xa0\x80", b"\xe3\x80\x80 x \xc2\xa0\n"])
seeds("http_head", [
    "HTTP/1.1 302 Found\r\nLocation: https://a/b\r\n\r\nHTTP/1.1 206 Partial Content\r\n"
    "Content-Range: bytes 100-199/1000\r\nContent-Length: 100\r\n\r\n",
    "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 5\r\nX-A:  b \t\r\n\r\n",
    "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */+1000\r\n\r\n",
])


def elf(functions, build_id=b"\x01\x23\xab\xcd", unaligned=False):
    """A 64-bit ELF file with one loaded segment at 0x400000, a build id note and a symbol table
    of the functions (name, start, size); unaligned, the headers lie at odd offsets."""
    out = bytearray(64 + (1 if unaligned else 0))
    note_at = len(out)
    out += struct.pack("<III", 4, len(build_id), 3) + b"GNU\0" + build_id + bytes(-len(build_id) % 4)
    note_size = len(out) - note_at
    names, symbols = b"\0", bytes(24)
    for name, start, size in functions:
        symbols += struct.pack("<IBBHQQ", len(names), 0x12, 0, 1, start, size)  # global function
        names += name.encode() + b"\0"
    symbols_at = len(out)
    out += symbols
    names_at = len(out)
    out += names
    if not unaligned:
        out += bytes(-len(out) % 8)
    phoff = len(out)
    out += struct.pack("<IIQQQQQQ", 1, 5, 0, 0x400000, 0x400000, 0, 0x3000, 0x1000)
    out += struct.pack("<IIQQQQQQ", 4, 4, note_at, 0, 0, note_size, note_size, 4)
    shoff = len(out)
    out += bytes(64)
    out += struct.pack("<IIQQQQIIQQ", 0, 2, 0, 0, symbols_at, len(symbols), 2, 1, 8, 24)
    out += struct.pack("<IIQQQQIIQQ", 0, 3, 0, 0, names_at, len(names), 0, 0, 1, 0)
    out[:64] = b"\x7fELF\x02\x01\x01" + bytes(9) + struct.pack(
        "<HHIQQQIHHHHHH", 3, 62, 1, 0, phoff, shoff, 0, 64, 56, 2, 64, 3, 0)
    return bytes(out)


def crash_record(body, event_id="abababababababababababababababab"):
    return (f"pelmora crash record 1\nevent_id {event_id}\nrelease app@0.8.27\ntimestamp_ms 1714564800250\n"
            f"signal 11\naddress 0x10\n{body}")


functions = [("outer", 0x401000, 0x100), ("inner", 0x401040, 0x10), ("_ZN2ns4workEv", 0x401300, 8),
             ("first_alias", 0x401200, 0x20), ("second_alias", 0x401200, 0x20)]
in_module = "pc 0x7f0000001041\nframe 0x7f0000001305\nframe 0x7f0000001201\nframe 0x7f0000002001\n"
many_frames = "".join(f"frame 0x{0x7f0000001000 + i:x}\n" for i in range(1000))
seeds("crash_record", [
    (crash_record(in_module + "module 0x7f0000000000 0x3000 0123abcd @dir/module.so\n") + "\0").encode()
    + elf(functions),
    (crash_record(in_module + "module 0x7f0000000000 0x3000 - @dir/module.so\n") + "\0").encode()
    + elf(functions, unaligned=True),
    crash_record("pc 0x7f0000001041\nmodule 0x7f0000000000 0x3000 - @dir/fifo\n"
                 "module 0x7f0000010000 0x3000 - @dir\nmodule 0x7f0000020000 0x3000 - /dev/zero\n"),
    crash_record(many_frames + "module 0x7f0000000000 0x3000 - @dir/module.so\n") + "\0",
    crash_record("frame 0x401000\n" + "module 0x1000 0x10 - /nonexistent/lib.so\n" * 1025),
])

event = {
    "event_id": "0123456789abcdef0123456789abcdef", "timestamp": "2024-05-01T12:00:00.250Z",
    "platform": "native", "level": "fatal", "release": "app@0.8.27", "environment": "production",
    "message": {"formatted": "it broke"},
    "exception": {"values": [{"type": "fatal error", "value": "it broke",
                              "mechanism": {"type": "fatal", "handled": False},
                              "stacktrace": {"frames": [{"instruction_addr": "0x401000", "function": "main",
                                                         "symbol_addr": "0x400ff0"}]}}]},
    "debug_meta": {"images": [{"type": "elf", "code_file": "/usr/bin/pelmora", "image_addr": "0x400000",
                               "image_size": 8192, "code_id": "0123abcd"}]},
    "contexts": {"os": {"name": "Debian GNU/Linux", "version": "12", "kernel_version": "6.1.0"},
                 "device": {"arch": "x86_64", "memory_size": 8589934592}},
    "breadcrumbs": {"values": [{"timestamp": "2024-05-01T12:00:00.000Z", "category": "log", "message": "x"}]},
}
seeds("crash_spool", [
    json.dumps(event),
    crash_record(in_module + "module 0x7f0000000000 0x3000 - /nonexistent/pelmora\n"),
    '{"event_id":"x","a":' + "[" * 20000 + "]" * 20000 + "}",
    '{"event_id":1}',
    "{" + ",".join(f'"m{i}":{i}' for i in range(2000)) + ',"event_id":"m"}',
    crash_record("pc 0x7f0000001041\nmodule 0x7f0000000000 0x3000 - @dir/fifo\n"),
    crash_record(many_frames),
    "{}",
])

seeds("crash_dsn", [
    "https://0123456789abcdef0123456789abcdef@o1.ingest.crash.example/42",
    "https://0123456789abcdef0123456789abcdef@127.0.0.1:8443/7",
    "https://0123456789ABCDEF0123456789abcdef@host/1",
    "https://0123456789abcdef0123456789abcdef@host:0/1",
    "https://0123456789abcdef0123456789abcdef@host:065535/1",
    "https://0123456789abcdef0123456789abcdef:secret@host/1/",
    "http://0123456789abcdef0123456789abcdef@host/1",
])

k43 = "A" * 40 + "-_9"
handoff = "state=" + k43 + "&ticket=" + "z" * 43
seeds("links", [
    "/usr/bin/pelmora\0pelmora://play/tank?x=1\0--repair",
    "pelmora\0PELMORA://discord/?" + handoff + "\0pelmora://auth?" + handoff + "\0pelmora://elsewhere",
    "pelmora\0pelmora://auth?state=%41" + "a" * 42 + "&&ticket=" + k43 + "\0--uninstall\0pelmora://play",
    b"pelmora\0pelmora://b\xff\0pelmora://u:p@play:1/a/../b#f\0http://[::1\0pelmora:play",
    "pelmora",
])
seeds("desktop_exec", [
    "/usr/bin/pelmora",
    "/home/me/My Games/Pelmora.AppImage",
    "/opt/a\"b`c$d\\e/100%\0--flag\0%u\0",
    "/tmp/tab\there/new\nline/cr\rx\0it's (here) #1 ~ & | ; * ? < >",
    "/caf\u00e9/\U0001F41F\0\0%%\0 lead",
])
elf_header = lambda machine: b"\x7fELF" + bytes(14) + struct.pack("<H", machine)
seeds("shell_swap", [
    "started\nhttps://h/new.AppImage\0https://h/1",
    "started\nhttps://h/2\0https://h/1\r\nhttps://h/x\n",
    "swapped\nhttps://h/new.AppImage",
    "swapped\r\nhttps://h/3\0\xff\n",
    "other\na\nb\0a",
    b"started\n\xff\0https://h/1\n",
    elf_header(62) + b"rest",
    elf_header(183),
])
