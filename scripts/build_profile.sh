#!/usr/bin/env bash
# Prints what the last build in BUILD_DIR cost, from ninja's .ninja_log: the wall time, the sum
# of the step times (the compile work, whatever the number of jobs) and the 20 slowest steps.
# Usage: scripts/build_profile.sh [BUILD_DIR] (default: build)
set -euo pipefail
dir=${1:-build}
log="$dir/.ninja_log"
if [ ! -f "$log" ]; then
  echo "build_profile: no $log (is $dir a Ninja build dir?)" >&2
  exit 1
fi
python3 - "$log" <<'PY'
import signal
import sys

signal.signal(signal.SIGPIPE, signal.SIG_DFL)  # quiet when piped into head

path = sys.argv[1]
with open(path, encoding="utf-8", errors="replace") as f:
    lines = f.read().splitlines()
if not lines or not lines[0].startswith("# ninja log v"):
    sys.exit(f"build_profile: {path} is not a ninja log")
version = int(lines[0].split("v")[-1])
if version < 5:
    sys.exit(f"build_profile: ninja log v{version} is too old (v5 or later)")

# Each ninja run appends its steps as they finish, with times counted from that run's start, so
# a step ending earlier than the one before it opens the next run; only the last run counts.
# A step with several outputs writes one line per output, all with the same times and hash.
runs = [[]]
last_end = -1
for line in lines[1:]:
    fields = line.split("\t")
    if len(fields) != 5:
        continue
    start, end = int(fields[0]), int(fields[1])
    if end < last_end:
        runs.append([])
    last_end = end
    runs[-1].append((start, end, fields[4], fields[3]))

steps = {}
for start, end, cmd_hash, output in runs[-1]:
    steps.setdefault((start, end, cmd_hash), output)
if not steps:
    sys.exit(f"build_profile: {path} holds no steps")

wall = max(end for _, end, _ in steps) - min(start for start, _, _ in steps)
total = sum(end - start for start, end, _ in steps)
print(f"steps: {len(steps)}")
print(f"wall: {wall / 1000:,.0f} s")
print(f"sum of step times: {total / 1000:,.0f} s")
print("slowest steps:")
slowest = sorted(steps.items(), key=lambda item: item[0][0] - item[0][1])[:20]
for (start, end, _), output in slowest:
    print(f"  {(end - start) / 1000:8.1f} s  {output}")
PY
