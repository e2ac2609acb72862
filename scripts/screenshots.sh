#!/usr/bin/env bash
# Builds the app, starts it under a private virtual X server of 1280 × 800 and saves in
# build/screenshots/: the start splash (splash.png, 1.5 s after start) and the desktop main page on
# the virtual pedal (the run command's default) once the splash has gone (desktop.png, 6 s), the
# whole 1280 × 800 window. Then the layout preview saves the main page's phone and tablet forms,
# which the app's own window (960 × 640 at least) never reaches: layout-phone.png, layout-phone-drawer.png, layout-tablet.png,
# layout-tablet-portrait.png and layout-tablet-zoomed.png, and the desktop form at the smallest
# window and the first one: layout-desktop-smallest.png and layout-desktop.png, and the first one
# with the community presets page open (layout-desktop-community.png). The run keeps its preferences in
# build/screenshots/config and its URL scheme's desktop entry in build/screenshots/data, away from
# the user's own. Needs Xvfb, xwd (x11-apps) and Python's
# imaging library (python3-pil); installs what is missing.
#
# Whatever ends the run (the app ending early or by a signal, a failed step, Ctrl-C), the X
# server and the app are stopped and the raw .xwd captures removed. An app that ends before the
# last screenshot fails the run and says how it ended.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

missing=()
command -v xwd >/dev/null || missing+=(x11-apps)
/usr/bin/python3 -c 'import PIL' 2>/dev/null || missing+=(python3-pil)
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)" --target HelvaranQor app zumbralo_layout_preview
out=build/screenshots
mkdir -p "$out/config"

xvfb=
app=
# Stops what this run started and removes the raw captures; never stops half way.
cleanup() {
  set +e
  if [ -n "$app" ]; then
    kill "$app" 2>/dev/null
    wait "$app" 2>/dev/null
  fi
  if [ -n "$xvfb" ]; then
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
  fi
  rm -f "$out"/*.xwd
}
trap 'status=$?; cleanup; exit "$status"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

number=$((100 + RANDOM % 400))
Xvfb ":$number" -screen 0 1280x800x24 -nolisten tcp >"$out/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 50); do [ -S "/tmp/.X11-unix/X$number" ] && break; sleep 0.1; done

# Waits `$1` tenths of a second while the app runs; fails the run at once when it has ended.
wait_on_app() {
  for _ in $(seq "$1"); do
    if ! kill -0 "$app" 2>/dev/null; then
      local code=0
      wait "$app" || code=$?
      app=
      if [ "$code" -gt 128 ]; then
        echo "the app ended early, by signal $((code - 128)) ($(kill -l "$((code - 128))")); see $out/app.log" >&2
      else
        echo "the app ended early with exit code $code; see $out/app.log" >&2
      fi
      return 1
    fi
    sleep 0.1
  done
}

shoot() {
  DISPLAY=":$number" xwd -root -silent >"$out/$1.xwd"
  /usr/bin/python3 - "$out/$1.xwd" "$out/$1.png" <<'PY'
import struct, sys
from PIL import Image
data = open(sys.argv[1], 'rb').read()
header = struct.unpack('>I', data[:4])[0]
width, height = struct.unpack('>II', data[16:24])
bits, line = struct.unpack('>II', data[44:52])
colours = struct.unpack('>I', data[76:80])[0]
pixels = data[header + colours * 12:][:line * height]
# Xvfb hands out 24-bit pixels packed three bytes each in lines of 32-bit length.
mode, raw = ('RGBX', 'BGRX') if bits == 32 else ('RGB', 'BGR')
Image.frombuffer(mode, (width, height), pixels, 'raw', raw, line, 1).convert('RGB').save(sys.argv[2])
PY
  rm -f "$out/$1.xwd"
  echo "saved $out/$1.png"
}

DISPLAY=":$number" QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$PWD/$out/config" XDG_DATA_HOME="$PWD/$out/data" build/bin/HelvaranQor --qormock=qor15 >"$out/app.log" 2>&1 &
app=$!
wait_on_app 15
shoot splash
wait_on_app 45
shoot desktop
kill "$app" 2>/dev/null
wait "$app" 2>/dev/null || true
app=

# The preview ends by itself once it has saved every form.
DISPLAY=":$number" QT_QPA_PLATFORM=xcb build/bin/zumbralo_layout_preview --save-all "$out" >"$out/preview.log" 2>&1 &
app=$!
for _ in $(seq 600); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app" 2>/dev/null; then
  echo "the layout preview did not finish within 60 s; see $out/preview.log" >&2
  exit 1
fi
code=0
wait "$app" || code=$?
app=
if [ "$code" -ne 0 ]; then
  echo "the layout preview failed with exit code $code; see $out/preview.log" >&2
  exit 1
fi
grep '^saved ' "$out/preview.log"
