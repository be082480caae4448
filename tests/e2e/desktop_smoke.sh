#!/usr/bin/env bash
# The real program on a private X server (see with_xvfb.sh): the window opens
# as configured and draws the page, a second start hands over and ends with 0
# while the first keeps running, and start-up failures end with their texts.
# Usage: desktop_smoke.sh path/to/zarnix   (screenshot: ./desktop_smoke.png)
set -uo pipefail

app=$1
shot=${ZARNIX_SMOKE_SHOT:-$PWD/desktop_smoke.png}
tmp=$(mktemp -d)
first_pid=
failures=0
cleanup() {
  [[ -n $first_pid ]] && kill "$first_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

check() {  # check "what" command...
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
  else
    echo "FAILED: $what"
    failures=$((failures + 1))
  fi
}

fresh_user() {  # a new HOME with its own XDG folders
  local home=$tmp/$1
  mkdir -p "$home/run"
  chmod 700 "$home/run"
  export HOME=$home XDG_RUNTIME_DIR=$home/run XDG_DATA_HOME=$home/.local/share
  export XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache
}

# Waits (bounded, for a hung start only) until a command succeeds.
wait_until() {
  local tries=$1
  shift
  for _ in $(seq "$tries"); do
    "$@" && return 0
    sleep 0.2
  done
  return 1
}

find_window() { window=$(xdotool search --onlyvisible --name '^Zarnix$' 2>/dev/null | head -n1) && [[ -n $window ]]; }

page_drawn() {
  import -window "$window" "$shot" 2>/dev/null || return 1
  local colours deviation
  colours=$(identify -format '%k' "$shot") || return 1
  deviation=$(identify -format '%[fx:standard_deviation]' "$shot") || return 1
  # A blank or single-colour view has one colour and no deviation; text,
  # buttons and pictures bring dozens of colours.
  ((colours >= 32)) && awk -v d="$deviation" 'BEGIN { exit !(d > 0.01) }' || return 1
  # The boot screen has colours too: only the rail's colour (light or dark
  # theme) at the left edge says the start page is there.
  local side
  side=$(convert "$shot" -format '%[hex:u.p{6,560}]' info: 2>/dev/null) || return 1
  [[ $side == F1F4F9* || $side == 101216* ]]
}

read -r screen_w screen_h < <(xdpyinfo 2>/dev/null | awk '/dimensions:/ { split($2, s, "x"); print s[1], s[2] }')

# --- the first start ---
fresh_user user
"$app" 2>"$tmp/first.err" &
first_pid=$!

check "the window appears" wait_until 300 find_window
if [[ -z ${window:-} ]]; then
  cat "$tmp/first.err"
  exit 1
fi
info=$(xwininfo -id "$window")
width=$(awk '/Width:/ { print $2 }' <<<"$info")
height=$(awk '/Height:/ { print $2 }' <<<"$info")
x=$(awk '/Absolute upper-left X:/ { print $4 }' <<<"$info")
y=$(awk '/Absolute upper-left Y:/ { print $4 }' <<<"$info")
check "the window is 1220 by 830 (got ${width}x${height})" test "$width" = 1220 -a "$height" = 830
if [[ -n ${screen_w:-} ]]; then
  check "the window is centred (at $x,$y on ${screen_w}x${screen_h})" \
    test "$x" = $(((screen_w - 1220) / 2)) -a "$y" = $(((screen_h - 830) / 2))
fi
check "the window cannot shrink below 740 by 540" \
  grep -q "minimum size: 740 by 540" <<<"$(xprop -id "$window" WM_NORMAL_HINTS)"
check "the page is drawn" wait_until 300 page_drawn
echo "screenshot: $shot ($(identify -format '%wx%h, %k colours' "$shot" 2>/dev/null))"

check "the data folder exists" test -d "$XDG_DATA_HOME/app.zarnix.desktop"
check "the downloads folder is not created at start" test ! -e "$HOME/Downloads/Zarnix"

# --- a second start, with the first window hidden ---
xdotool windowunmap --sync "$window"
timeout 20 "$app" --second 2>"$tmp/second.err"
second=$?
check "a second start ends with 0 (got $second)" test "$second" = 0
check "the first instance keeps running" kill -0 "$first_pid"
check "the first window is shown again" \
  wait_until 100 bash -c "xwininfo -id $window | grep -q 'Map State: IsViewable'"

# A first instance that does not answer: the second still ends with 0.
kill -STOP "$first_pid"
timeout 20 "$app" 2>/dev/null
silent=$?
kill -CONT "$first_pid"
check "a second start ends with 0 when the first does not answer (got $silent)" test "$silent" = 0

kill -TERM "$first_pid"
wait "$first_pid"
ended=$?
first_pid=
check "the first instance ends cleanly on SIGTERM (got $ended)" test "$ended" = 0
check "the guard's socket is removed" test ! -e "$XDG_RUNTIME_DIR/app.zarnix.desktop.sock"

# --- start-up failures ---
fresh_user nodisplay
DISPLAY= timeout 20 "$app" 2>"$tmp/nodisplay.err"
code=$?
check "no display: exit code 101 (got $code)" test "$code" = 101
check "no display: the start failure is reported" grep -q "^Zarnix failed to start" "$tmp/nodisplay.err"

fresh_user nosetup
printf 'not a folder' >"$HOME/share"
export XDG_DATA_HOME=$HOME/share
timeout 20 "$app" 2>"$tmp/nosetup.err"
code=$?
check "setup failure: a non-zero exit code (got $code)" test "$code" != 0
check "setup failure: the setup failure is reported" grep -q "^Failed to setup app: " "$tmp/nosetup.err"

if ((failures)); then
  echo "--- first instance's standard error ---"
  cat "$tmp/first.err"
  echo "$failures check(s) failed"
  exit 1
fi
echo "all desktop checks passed"
