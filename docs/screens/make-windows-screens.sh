#!/usr/bin/env bash
# Remakes the pictures of the Dock among a person's own windows
# (docs/screens/windows-*.png): the journey of windows-journey.py, inside
# the sandbox, under openbox (every step) and under fluxbox (the settings
# with their alert, and the drag). Run from anywhere after a build of the
# default preset; needs Xvfb, xdotool, xterm, openbox and fluxbox.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
cd "$root"
"$build/bin/torchlet-sandbox" --drives ac -- python3 docs/screens/windows-journey.py "$build" openbox
"$build/bin/torchlet-sandbox" --drives ac -- python3 docs/screens/windows-journey.py "$build" fluxbox main,drag
