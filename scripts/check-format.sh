#!/usr/bin/env bash
# Fails, naming each file, when a tracked C/C++ file is not as clang-format (with the repo's
# .clang-format) would write it. Fix with: clang-format -i <file>...
set -euo pipefail
cd "$(dirname "$0")/.."
# The tree is formatted by the clang-format of Debian 12 (14); other versions wrap differently.
format=$(command -v clang-format-14 || command -v clang-format) ||
  { echo "check-format: clang-format is not installed (scripts/deps.sh installs it)" >&2; exit 2; }
mapfile -d '' files < <(git ls-files -z '*.cpp' '*.hpp' '*.h' '*.c' '*.cc')
[ ${#files[@]} -gt 0 ] || exit 0
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
"$format" --style=file --dry-run --Werror --ferror-limit=1 "${files[@]}" 2>"$log" || status=$?
[ "$status" -eq 0 ] && exit 0
mapfile -t bad < <(sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' "$log" | sort -u)
if [ ${#bad[@]} -eq 0 ]; then
  cat "$log" >&2  # clang-format itself failed
  exit "$status"
fi
echo "check-format: not formatted by $("$format" --version | head -n1):" >&2
printf '  %s\n' "${bad[@]}" >&2
exit 1
