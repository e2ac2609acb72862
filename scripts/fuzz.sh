#!/usr/bin/env bash
# Builds one fuzz target with clang and libFuzzer (build-fuzz/) and runs it for a while.
#
#   bash scripts/fuzz.sh TARGET [SECONDS] [--keep]
#   bash scripts/fuzz.sh --list
#
# TARGET is the name of fuzz/<TARGET>_fuzz.cpp; SECONDS defaults to 60. The committed corpus
# fuzz/corpus/TARGET/ is read as seeds and never written: new inputs go to build-fuzz/corpus/TARGET/
# and crash, hang and leak files to build-fuzz/artifacts/TARGET/. With --keep, the inputs found
# that add coverage are merged into the committed corpus afterwards (a crash file is added by
# hand, with the fix it proves). FUZZ_BUILD_JOBS (default 6) limits the build's parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() { awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; exit 2; }

if [ "${1:-}" = "--list" ]; then
  for f in fuzz/*_fuzz.cpp; do n=$(basename "$f" _fuzz.cpp); echo "$n"; done
  exit 0
fi

target="" seconds=60 keep=0
for arg in "$@"; do
  case "$arg" in
    --keep) keep=1 ;;
    -h|--help) usage ;;
    *[!0-9]*|"") if [ -z "$target" ]; then target=$arg; else usage; fi ;;
    *) seconds=$arg ;;
  esac
done
[ -n "$target" ] || usage
if [ ! -f "fuzz/${target}_fuzz.cpp" ]; then
  echo "fuzz: no target \"$target\" (bash scripts/fuzz.sh --list)" >&2
  exit 2
fi

# The build's own packages, then clang and its sanitizer and libFuzzer runtimes, which only
# fuzzing needs.
bash scripts/setup.sh
fuzz_packages=(clang libclang-rt-14-dev)
missing=()
for p in "${fuzz_packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then missing+=("$p"); fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "fuzz: installing ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

build=build-fuzz
if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DZUMB_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j "${FUZZ_BUILD_JOBS:-6}" --target "fuzz_${target}"

seeds="fuzz/corpus/${target}"
scratch="${build}/corpus/${target}"
artifacts="${build}/artifacts/${target}"
mkdir -p "$seeds" "$scratch" "$artifacts"

# Inputs up to 8 KB (FUZZ_MAX_LEN): a longer input kept in a corpus as a regression does not
# slow the fuzzing of short ones.
options=(-max_total_time="$seconds" -max_len="${FUZZ_MAX_LEN:-8192}" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
  -artifact_prefix="${artifacts}/")
dict="fuzz/dict/${target}.dict"
[ -f "$dict" ] || dict="fuzz/dict/${target%%_*}.dict"
[ -f "$dict" ] && options+=(-dict="$dict")

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
export QT_QPA_PLATFORM=offscreen
status=0
# New inputs are written to the first folder only: the committed seeds stay as they are.
"${build}/bin/fuzz_${target}" "${options[@]}" "$scratch" "$seeds" || status=$?

if [ $status -ne 0 ]; then
  echo "fuzz: ${target} failed; the input is in ${artifacts}/ (replay: ${build}/bin/fuzz_${target} FILE)" >&2
  exit $status
fi
if [ $keep -eq 1 ]; then
  "${build}/bin/fuzz_${target}" -merge=1 "$seeds" "$scratch"
  echo "fuzz: new inputs that add coverage were merged into ${seeds}/"
fi
