#!/usr/bin/env bash
# Builds the application and starts it. Extra arguments go to the app as launch parameters;
# without any, it starts in demo mode on a virtual Qor pedal (qormock).
# Without a display, set QT_QPA_PLATFORM=offscreen, or run it under xvfb-run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)" --target HelvaranQor app
if [ $# -eq 0 ]; then set -- --qormock=qor15; fi
exec build/bin/HelvaranQor "$@"
