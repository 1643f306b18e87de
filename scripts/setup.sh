#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Safe to run again; as root it uses apt-get directly, otherwise sudo.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang lld pkg-config
  libpng-dev zlib1g-dev nlohmann-json3-dev
  libfreetype-dev libfontconfig-dev fonts-dejavu-core
  libgtest-dev libgmock-dev libbenchmark-dev
  libclang-rt-14-dev
  clang-format
  libedit-dev tmux
  util-linux binutils cdrskin xorriso
  libx11-dev libxext-dev libxtst-dev
  xvfb x11-apps x11-utils imagemagick
  dpkg-dev lintian man-db file
  desktop-file-utils appstream tesseract-ocr
  libdbus-1-dev libatspi2.0-dev at-spi2-core dbus-daemon python3-pyatspi
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ] || [ "${CI:-}" = true ]; then
  run() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
  export DEBIAN_FRONTEND=noninteractive
  run apt-get update -q
  run apt-get install -y -q "${packages[@]}"
fi
