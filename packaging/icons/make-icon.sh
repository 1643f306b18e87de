#!/bin/bash
# make-icon.sh OUT SIZE: draws the Torchlet flame at SIZE x SIZE pixels into
# the PNG file OUT, for the desktop's icon sizes above the plug-in's own 48:
# the outline and the colours of resources/icon48x48.png, smooth at any
# size. Needs ImageMagick (Debian's imagemagick). The package carries the
# 256 one it made (torchlet-256.png), so a build needs none of this.
set -euo pipefail
out=$1
size=$2
convert=/usr/bin/convert
[[ -x $convert ]] || convert=convert
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
scale=$(awk -v s="$size" 'BEGIN { printf "%.6f", s / 48 }')

# The outline on the 48-pixel grid: the tall middle tongue, one on each
# side, and the round foot.
outline="M 24.5 45.5 C 16 45.5 10 40 10 32 C 10 25 10 18 10 12 L 16.5 19
  C 20 13 25 8 27 1.5 C 29 8 31 14 32.5 20 L 37.5 17
  C 38.5 24 39 28 39 33 C 39 40 33 45.5 24.5 45.5 Z"
"$convert" -size "${size}x$size" xc:black -fill white -stroke none \
	-draw "scale $scale,$scale path '$outline'" "$work/mask.png"

# From the hot core low in the middle out to the dark rim, in the small
# icon's colours.
"$convert" -size 1x7 xc:none \
	-fill '#fffad6' -draw 'point 0,0' -fill '#fff0a8' -draw 'point 0,1' \
	-fill '#fdd54a' -draw 'point 0,2' -fill '#fda628' -draw 'point 0,3' \
	-fill '#f57217' -draw 'point 0,4' -fill '#e3430f' -draw 'point 0,5' \
	-fill '#c62a0c' -draw 'point 0,6' -resize '1x256!' "$work/stops.png"
"$convert" -size "${size}x$size" xc:black \
	-fx "min(1, hypot((i - 24.5 * $scale) / (17 * $scale), (j - 35 * $scale) / (27 * $scale)))" \
	"$work/stops.png" -clut "$work/fire.png"

"$convert" "$work/fire.png" "$work/mask.png" -alpha off -compose CopyOpacity -composite \
	-strip -define png:exclude-chunks=date,time PNG32:"$out"
