#!/usr/bin/env bash
# Builds everything and runs the whole test suite: first the core libraries under
# AddressSanitizer and UndefinedBehaviorSanitizer, then the full build, whose CTest summary
# closes the run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

# The libraries stay in tiers (cmake/library_tiers.txt) before anything is built on them.
python3 tools/check_tiers.py

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1

cmake -S . -B build-asan -G Ninja -DZUMB_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build-asan -j "$jobs"
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$jobs"

status=0
(cd build-asan && ctest -j "$jobs" --output-on-failure --timeout 300) || status=1
(cd build && ctest -j "$jobs" --output-on-failure --timeout 300) || status=1
exit $status
