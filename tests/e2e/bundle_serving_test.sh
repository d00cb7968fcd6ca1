#!/usr/bin/env bash
# A bundle staged on disk is served with its own script hashes; a second start without the
# page's confirmation rolls back to the embedded game.
# Usage: bundle_serving_test.sh <run-gui.sh> <bundle_serving_view>
set -euo pipefail
run_gui=$1
view=$2
dir=$(mktemp -d "${TMPDIR:-/tmp}/pelmora-bundle.XXXXXX")
trap 'rm -rf "$dir"' EXIT
bundles="$dir/data/io.pelmora.sh/bundles"
mkdir -p "$bundles/7"

inline='window.r = {bundle: true};'
hash="'sha256-$(printf '%s' "$inline" | openssl dgst -sha256 -binary | base64 -w0)'"
cat > "$bundles/7/index.html" <<HTML
<!doctype html><html><head><meta charset="utf-8"><title>running</title>
<script>$inline</script>
</head><body><script src="/report.js"></script></body></html>
HTML
cat > "$bundles/7/report.js" <<JS
(async () => {
  const page = await fetch("/");
  r.policy = page.headers.get("content-security-policy");
  r.ownHash = "$hash";
  document.title = "done:" + JSON.stringify(r);
})();
JS
printf '{"/index.html":["%s"]}' "$hash" > "$bundles/7/pelmora-csp.json"
printf '{"current":"7","previous":null,"pending":true,"tried":false,"failed":[]}' \
  > "$bundles/state.json"

echo "first start: the pending bundle gets its trial"
PELMORA_GUI_DIR=$dir "$run_gui" "$view" bundle
want='{"current":"7","previous":null,"pending":true,"tried":true,"failed":[]}'
[[ "$(cat "$bundles/state.json")" == "$want" ]] || { echo "FAIL state after trial: $(cat "$bundles/state.json")"; exit 1; }

echo "second start without confirmation: rolled back to the embedded game"
PELMORA_GUI_DIR=$dir "$run_gui" "$view" embedded
want='{"current":null,"previous":null,"pending":false,"tried":false,"failed":["7"]}'
[[ "$(cat "$bundles/state.json")" == "$want" ]] || { echo "FAIL state after roll-back: $(cat "$bundles/state.json")"; exit 1; }
echo "ok   state.json records the roll-back"
