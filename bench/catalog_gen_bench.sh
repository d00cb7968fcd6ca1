#!/usr/bin/env bash
# Time and peak memory of the catalog generator on a synthetic web build of about 170 MB
# (pictures that do not compress, script and text files that do, pages, duplicates).
# Usage: bench/catalog_gen_bench.sh BUILD_DIR [QUALITY]
set -euo pipefail
build=${1:?build directory}
quality=${2:-5}
gen="$build/tools/catalog_gen/catalog_gen"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
web="$work/web"
/usr/bin/python3 - "$web" <<'PY'
import os, random, sys
web = sys.argv[1]
rng = random.Random(1)
def put(path, data):
    full = os.path.join(web, path.lstrip("/"))
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "wb") as f:
        f.write(data)
words = [b"function", b"return", b"const", b"fish", b"tank", b"=>", b"{", b"}", b";\n", b"value"]
def text(n):
    out = bytearray()
    while len(out) < n:
        out += rng.choice(words) + b" "
    return bytes(out[:n])
total = 0
for i in range(1000):                      # pictures: ~110 MB, incompressible
    size = rng.randint(40_000, 180_000)
    put(f"/game/sprites/s{i}.webp", os.urandom(size)); total += size
for i in range(300):                       # scripts: ~45 MB
    size = rng.randint(50_000, 250_000)
    put(f"/_next/static/chunks/c{i}.js", text(size)); total += size
for i in range(250):                       # flags and data
    put(f"/flags/f{i}.svg", text(3_000)); total += 3_000
for i in range(2):                         # two large models
    put(f"/game/models/m{i}.glb", os.urandom(6_000_000)); total += 6_000_000
page = b"<!doctype html><html><head><style>body{}</style></head><body>" + \
       b"".join(b"<script>s(%d);</script>" % i for i in range(21)) + b"</body></html>"
for p in ["/index.html", "/play/index.html", "/launcher/index.html", "/404.html"]:
    put(p, page); total += len(page)
put("/_next/static/media/favicon.ico", os.urandom(15_000))
put("/favicon.ico", open(os.path.join(web, "_next/static/media/favicon.ico"), "rb").read())
print(f"synthetic web build: {total / 1e6:.1f} MB", file=sys.stderr)
PY
/usr/bin/time -f 'elapsed_s=%e peak_rss_kb=%M' \
  "$gen" --web "$web" --out "$work/out" --name bench --quality "$quality"
