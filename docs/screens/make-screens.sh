#!/usr/bin/env bash
# Remakes the pictures in docs/screens/ with the Dock's own screenshot
# command, from the scripts of Dock commands beside it, inside the sandbox.
# Run from anywhere after a build of the default preset.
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

# A read-back under way, its verdict, and a disc that differs: on a stand-in
# drive (a plain file as sr0), written by the tests' burner. A file reads
# back in a few milliseconds, so for the picture of a verify under way the
# tool says the read-back's first figures itself and waits; the recorder's
# own read-back follows and gives the verdict.
mkdir -p "$work/devices"
: >"$work/devices/sr0"
cp tests/sandbox/burner "$work/burner-exact"
cp tests/sandbox/burner "$work/burner-flip"
cat >"$work/checking" <<SCRIPT
#!/bin/bash
"$work/burner-exact" "\$@" || exit
printf '\rverify:    4 of   20 MB checked.' >&2
sleep 5
SCRIPT
chmod +x "$work/burner-exact" "$work/burner-flip" "$work/checking"
for picture in verify:checking differs:burner-flip; do
	sed "s|@IMAGE@|$work/burn.iso|g" "docs/screens/${picture%%:*}.txt" >"$work/${picture%%:*}.txt"
	TORCHLET_SANDBOX_DEVICES="$work/devices" "$build/bin/torchlet-sandbox" --real-drives \
		--recorder "$work/${picture#*:}" --state "$work/state" -- \
		"$build/bin/torchlet-dock" --manual-clock --script "$work/${picture%%:*}.txt"
done
