#!/usr/bin/env bash
# Runs a command against a private X server (and a private session bus when
# dbus-run-session exists) as a fresh user, so desktop tests never touch the
# user's display or files.
set -euo pipefail

tmp=$(mktemp -d)
xvfb_pid=
cleanup() {
  local status=$?
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  # A web process that is still exiting may write into the folder meanwhile:
  # retry, and never let the clean-up decide the test's outcome.
  for _ in 1 2 3 4 5; do
    rm -rf "$tmp" 2>/dev/null && break
    sleep 0.2
  done
  exit "$status"
}
trap cleanup EXIT

# -displayfd picks a free display and reports it once the server is ready.
Xvfb -displayfd 3 -screen 0 "${ZARNIX_TEST_SCREEN:-1600x1200x24}" -nolisten tcp \
  3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 300); do
  [[ -s $tmp/display ]] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { cat "$tmp/xvfb.log" >&2; exit 1; }
  sleep 0.1
done
[[ -s $tmp/display ]] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$tmp/display")"
# A fresh user: nothing read from or left in the real home folder.
mkdir -p "$tmp/home/run"
chmod 700 "$tmp/home/run"
export HOME=$tmp/home XDG_RUNTIME_DIR=$tmp/home/run XDG_DATA_HOME=$tmp/home/.local/share
export XDG_CONFIG_HOME=$tmp/home/.config XDG_CACHE_HOME=$tmp/home/.cache
export GDK_BACKEND=x11
# No shader cache files that exiting web processes could still be writing.
export MESA_SHADER_CACHE_DISABLE=true
# No accessibility bus: nothing here reads it, and its daemons outlive the test.
export NO_AT_BRIDGE=1
unset WAYLAND_DISPLAY

if command -v dbus-run-session >/dev/null; then
  dbus-run-session -- "$@"
else
  "$@"
fi
