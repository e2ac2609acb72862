#!/bin/sh
# Makes the built-in demo model the program carries: tests/fixtures/nam/a2lite.nam through the
# converter's command line under the name "NAM A2 demo" (the converter cuts it [11, 14, 20]), written
# as the base64 text that zumbralo/model/nam_factory_model.cpp includes. The conversion is
# deterministic, so running it again gives the same file and the same file id.
# Usage: tools/nam_demo_model/make_demo_model.sh BUILD_DIR   (with nam2nam3 built there)
set -eu
build=${1:-build}
root=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT
"$build/bin/nam2nam3" "$root/tests/fixtures/nam/a2lite.nam" "NAM A2 demo" "$tmp" >/dev/null
python3 - "$tmp" "$root/zumbralo/model/nam_factory_model.inc" <<'PY'
import base64, sys
data = open(sys.argv[1], 'rb').read()
assert len(data) == 8192 and data[18:21] == bytes([11, 14, 20])
text = base64.b64encode(data).decode()
with open(sys.argv[2], 'w') as out:
    out.write('// Made by tools/nam_demo_model/make_demo_model.sh: do not edit.\n')
    for i in range(0, len(text), 100):
        out.write('"' + text[i:i + 100] + '"\n')
PY
