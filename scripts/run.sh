#!/usr/bin/env bash
# The main job: set up, build, make a sample ISO image and start the Dock
# with the plug-in in the sandbox, with drives a and c, reading commands
# from the terminal. Extra arguments go to the Dock (e.g. --events FILE).
# Standard output holds only the Dock's own lines: the set-up and the
# build write to build/run.log, and progress goes to standard error.
set -euo pipefail
cd "$(dirname "$0")/.."

mkdir -p build
log=build/run.log
echo "Setting up and building (output in $log) ..." >&2
if ! { ./scripts/setup.sh && ./scripts/build.sh default; } >"$log" 2>&1; then
  tail -n 20 "$log" >&2
  echo "run.sh: the set-up or the build failed; the whole output is in $log" >&2
  exit 1
fi

sample=build/sample
if [ ! -f "$sample/sample.iso" ]; then
  mkdir -p "$sample/content"
  printf 'Burnt by Torchlet.\n' > "$sample/content/README.txt"
  xorriso -as mkisofs -quiet -V TORCHLET_SAMPLE -o "$sample/sample.iso" "$sample/content" >&2
fi
echo "Sample image: $PWD/$sample/sample.iso" >&2

state="${TORCHLET_STATE:-$PWD/build/session}"
mkdir -p "$state"
echo "Session state (discs, records, home): $state" >&2
exec build/bin/torchlet-sandbox --drives ac --state "$state" -- build/bin/torchlet-dock "$@"
