#!/usr/bin/env bash
# Installs every Debian package the build, the app and the tests need.
# Idempotent and quiet when everything is already there; runs as root on a fresh machine.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config python3 lld
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-connectivity-dev qt6-qpa-plugins
  libgl-dev libglx-dev libvulkan-dev
  qcoro-qt6-dev librtmidi-dev nlohmann-json3-dev libeigen3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth time
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
