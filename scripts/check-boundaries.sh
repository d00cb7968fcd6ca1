#!/usr/bin/env bash
# Fails, naming file and line, when an #include in src/ crosses the layering of the design:
# platform libraries stay in their layer, and only core reaches into the subsystems, through
# their public headers. tests/, tools/ and bench/ may include anything.
set -euo pipefail
cd "$(dirname "$0")/.."

# Platform headers: "<include prefixes> | <paths that may include them>".
# GLib itself needs no display, so the display-free shell and common may use it, and the crash
# spool for the cache directory; the subsystems reach the platform only through the shell's
# interfaces. libcurl only where requests are made.
platform_rules=(
  "gtk/ gdk/ webkit2/ webkit/ JavaScriptCore/ libsoup/ gio/ | src/shell/gtk/"
  "gdk-pixbuf/ | src/shell/"
  "glib.h glib/ glib-object.h glib-unix.h gobject/ | src/shell/ src/common/ src/crash/crash_spool.cpp"
  "curl/ | src/common/https_tls.hpp src/common/https_tls.cpp src/crash/crash_transport.cpp src/update/http_client.cpp"
)

# Project layers each layer may include besides itself (shell/gtk counts apart from shell).
declare -A layer_uses=(
  [common]="pelmora"
  [crash]="common pelmora"
  [shell]="common pelmora"
  [shell/gtk]="shell common pelmora"
  [context]="shell common pelmora"
  [update]="shell common pelmora"
  [tray]="shell common pelmora"
  [presence]="shell common pelmora"
  [core]="shell common pelmora"
  [app]="core shell shell/gtk common pelmora"
)
# The subsystems' public headers: the only way into a subsystem, and only core takes it.
core_reaches=(
  context/catalog.hpp context/context.hpp
  crash/crash_client.hpp crash/crash_host.hpp crash/crash_signals.hpp crash/crash_spool.hpp
  crash/crash_transport.hpp
  presence/oauth_url.hpp presence/presence.hpp
  tray/autostart.hpp tray/bench.hpp tray/prefs.hpp tray/show_main.hpp tray/tray_commands.hpp
  tray/tray_icon.hpp tray/tray_menu.hpp tray/window_memory.hpp
  update/updates.hpp
)

# shell/plugins and shell/bridge belong to the shell layer, but the other layers see the shell
# through its top-level headers (src/shell/*.hpp) only, besides these reaches the code needs.
declare -A shell_inner_reaches=(
  [context]="shell/plugins/plugin_commands.hpp shell/plugins/wildcard.hpp"  # manifests, grants
  [core]="shell/bridge/command_args.hpp shell/plugins/deep_link.hpp shell/plugins/plugins.hpp"
)

layer_of() {  # src/<layer>/... -> $layer (a function call, not a subshell per include)
  local rest=${1#src/}
  case $rest in
    shell/gtk/*) layer=shell/gtk ;;
    */*) layer=${rest%%/*} ;;
    *) layer="" ;;
  esac
}

failures=0
report() {
  echo "$1: $2" >&2
  failures=$((failures + 1))
}

check_platform() {  # file line header -> 0 if no rule is broken
  local file=$1 line=$2 header=$3 rule prefixes allowed prefix path
  for rule in "${platform_rules[@]}"; do
    prefixes=${rule%%|*}
    allowed=${rule#*|}
    for prefix in $prefixes; do
      [[ $header == "$prefix"* ]] || continue
      for path in $allowed; do
        [[ $file == "$path"* ]] && return 0
      done
      report "$file:$line" "<$header> is allowed only in:$allowed"
      return 0
    done
  done
}

check_project() {  # file line header layer
  local file=$1 line=$2 header=$3 layer=$4 target used entry
  layer_of "src/$header"
  target=$layer
  layer=$4
  [[ -n $target && -n ${layer_uses[$target]+set} ]] || return 0  # not a project header
  [[ $target == "$layer" ]] && return 0
  for used in ${layer_uses[$layer]}; do
    [[ $target == "$used" ]] || continue
    # shell/gtk is the shell's own implementation and may use all of it.
    [[ $target == shell && $header == shell/*/* && $layer != shell/gtk ]] || return 0
    for entry in ${shell_inner_reaches[$layer]-}; do
      [[ $header == "$entry" ]] && return 0
    done
    report "$file:$line" "$layer may include only top-level shell headers, not \"$header\"\
 (listed: ${shell_inner_reaches[$layer]-none})"
    return 0
  done
  if [[ $layer == core ]]; then
    for entry in "${core_reaches[@]}"; do
      [[ $header == "$entry" ]] && return 0
    done
    report "$file:$line" "\"$header\" is not a public header of $target (core may include: ${core_reaches[*]})"
  else
    report "$file:$line" "$layer must not include \"$header\" (only its own files and: ${layer_uses[$layer]})"
  fi
}

pattern='^[[:space:]]*#[[:space:]]*include[[:space:]]*([<"])([^>"]+)[>"]'
while IFS= read -r hit; do
  file=${hit%%:*}
  rest=${hit#*:}
  line=${rest%%:*}
  text=${rest#*:}
  [[ $text =~ $pattern ]] || continue
  header=${BASH_REMATCH[2]}
  layer_of "$file"
  [[ -n $layer && -n ${layer_uses[$layer]+set} ]] || { report "$file:$line" "unknown layer"; continue; }
  check_platform "$file" "$line" "$header"
  check_project "$file" "$line" "$header" "$layer"
done < <(git grep -nE "$pattern" -- 'src/*.cpp' 'src/*.hpp' 'src/*.h' 'src/*.c' 'src/*.cc')

if [ "$failures" -gt 0 ]; then
  echo "check-boundaries: $failures include(s) cross a layer boundary" >&2
  exit 1
fi
