#!/usr/bin/env bash
# Remakes the pictures in docs/screens/ with the Dock's own screenshot
# command, from screens.txt, inside the sandbox. Run from anywhere after a
# build of the default preset.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
cd "$root"
"$build/bin/torchlet-sandbox" --drives abc -- "$build/bin/torchlet-dock" --script docs/screens/screens.txt
