#!/usr/bin/env bash
# Installs the Debian packages needed to build, test and run qor_host (Debian 12).
# Only missing packages are installed; the package lists are refreshed once, when needed.
set -euo pipefail

packages=(
  cmake make g++ pkg-config
  libjsoncpp-dev libasio-dev nlohmann-json3-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  swig python3 python3-dev python3-pytest
  chromium
  tshark tcpdump
  python3-venv python3-pip python3-setuptools python3-wheel python3-build
  doxygen python3-sphinx python3-breathe
  mypy
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
echo "Installing: ${missing[*]}"
"${as_root[@]}" apt-get update
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
