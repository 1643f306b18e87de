#!/usr/bin/env bash
# Remakes the pictures in docs/screens/ with the Dock's own screenshot
# command, from screens.txt and notices.txt, inside the sandbox. Run from
# anywhere after a build of the default preset.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
cd "$root"
# The drag-out notice names the command a person starts it with.
TORCHLET_COMMAND=torchlet "$build/bin/torchlet-sandbox" --drives abc -- \
	"$build/bin/torchlet-dock" --script docs/screens/screens.txt

# The notices need recorder calls that outlast the plug-in's watch, the
# second of them failing with a tool's words.
work=$(mktemp -d "${TMPDIR:-/tmp}/torchlet-screens.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/state/control"
printf '\n5 cdrecord: No disk / Wrong disk!\n' >"$work/state/control/fail"
head -c 300000 /dev/zero >"$work/image.iso"
sed "s|@IMAGE@|$work/image.iso|g" docs/screens/notices.txt >"$work/notices.txt"
"$build/bin/torchlet-sandbox" --drives abc --state "$work/state" --delay 2500 -- \
	"$build/bin/torchlet-dock" --script "$work/notices.txt"

# The requester at a deep folder of images, and a long device.
folder="$work/Discs/Holiday pictures 2026/The long summer by the sea/Final cut"
mkdir -p "$folder/Extras" "$folder/Rejected"
for name in "Summer by the sea" "Harbour at night" "Lighthouse" "Old town" "Sunset over the bay"; do
	head -c 300000 /dev/zero >"$folder/$name.iso"
done
sed "s|@FOLDER@|$folder|g" docs/screens/requester.txt >"$work/requester.txt"
rm -f "$work/state/control/fail"
"$build/bin/torchlet-sandbox" --drives abc --state "$work/state" -- \
	"$build/bin/torchlet-dock" --script "$work/requester.txt"

# A burn under way with its bar (the real tool at speed 1 takes some 12 s
# over 20 MB), then the end notices, each naming its job and drive; on the
# manual clock, so that no notice goes before the picture.
rm -f "$work/state/control/fail"
head -c 20972520 /dev/zero >"$work/burn.iso"
sed "s|@IMAGE@|$work/burn.iso|g" docs/screens/progress.txt >"$work/progress.txt"
"$build/bin/torchlet-sandbox" --drives abc --state "$work/state" -- \
	"$build/bin/torchlet-dock" --manual-clock --script "$work/progress.txt"
