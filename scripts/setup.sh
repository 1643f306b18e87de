#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need;
# with --run only those that building and running need (./scripts/run.sh);
# with --check installs nothing and ends 0 only when all are there.
# Asks the package manager nothing when all of them are there, except on
# CI (CI=true), which installs the whole list afresh. Safe to run again;
# as root it uses apt-get directly, otherwise sudo.
set -euo pipefail

# Building and running: the compiler and libraries (the accessibility
# bridge's D-Bus and AT-SPI headers among them), the sandbox's recorder
# and the sample image (cdrskin, xorriso, util-linux), and xdpyinfo
# (x11-utils), with which run.sh asks whether a desktop answers.
run_packages=(
  cmake ninja-build g++ pkg-config
  libpng-dev zlib1g-dev nlohmann-json3-dev
  libfreetype-dev libfontconfig-dev fonts-dejavu-core
  libedit-dev
  libdbus-1-dev libatspi2.0-dev
  util-linux cdrskin xorriso
  libx11-dev libxext-dev x11-utils
)
# Testing besides: the test and benchmark libraries, the sanitizers' and
# fuzzers' compiler, the formatter, the X server and tools the tests drive,
# what the package's own test checks it with, and strace, with which a
# bench counts the bytes the Dock puts to its X server.
test_packages=(
  clang lld
  libgtest-dev libgmock-dev libbenchmark-dev
  libclang-rt-14-dev
  clang-format
  tmux binutils
  libxtst-dev
  xvfb x11-apps imagemagick openbox xdotool xterm
  dpkg-dev lintian man-db file
  desktop-file-utils appstream tesseract-ocr
  at-spi2-core dbus-daemon python3-pyatspi
  dunst dbus-bin
  strace
)

only_run=0 check=0
for arg in "$@"; do
  case "$arg" in
    --run) only_run=1 ;;
    --check) check=1 ;;
    *) echo "setup.sh: unknown option $arg (--run: only what building and running need; --check: install nothing, say whether all is there)" >&2; exit 2 ;;
  esac
done
packages=("${run_packages[@]}")
[ "$only_run" -eq 1 ] || packages+=("${test_packages[@]}")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ "$check" -eq 1 ]; then
  [ "${#missing[@]}" -eq 0 ]
  exit
fi
[ "${CI:-}" != true ] || missing=("${packages[@]}")

if [ "${#missing[@]}" -gt 0 ]; then
  run() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
  export DEBIAN_FRONTEND=noninteractive
  echo "setup.sh: installing ${missing[*]}" >&2
  run apt-get update -q
  run apt-get install -y -q "${missing[@]}"
fi
