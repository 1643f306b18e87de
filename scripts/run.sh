#!/usr/bin/env bash
# The main job: set up, build, make a sample ISO image and start the Dock
# with the plug-in in the sandbox, with drives a and c, reading commands
# from the terminal. Extra arguments go to the Dock (e.g. --events FILE).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh default

sample=build/sample
if [ ! -f "$sample/sample.iso" ]; then
  mkdir -p "$sample/content"
  printf 'Burnt by Torchlet.\n' > "$sample/content/README.txt"
  xorriso -as mkisofs -quiet -V TORCHLET_SAMPLE -o "$sample/sample.iso" "$sample/content"
fi
echo "Sample image: $PWD/$sample/sample.iso" >&2

state="${TORCHLET_STATE:-$PWD/build/session}"
mkdir -p "$state"
echo "Session state (discs, records, home): $state" >&2
exec build/bin/torchlet-sandbox --drives ac --state "$state" -- build/bin/torchlet-dock "$@"
