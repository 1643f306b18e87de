#!/usr/bin/env bash
# The main job: set up, build, make a sample ISO image and start the Dock
# with the plug-in in the sandbox, with drives a and c. On a desktop (an X
# display that answers, including XWayland) the screen opens live in a
# window and the terminal still takes commands; elsewhere the Dock is a
# console that reads commands from the terminal.
#   --live      the live screen, or fail when no display can be opened
#   --console   the console even on a desktop
# Other arguments go to the Dock (e.g. --events FILE).
# Standard output holds only the Dock's own lines: the set-up and the
# build write to build/run.log, and progress goes to standard error.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=auto
args=()
for arg in "$@"; do
  case "$arg" in
    --live) mode=live ;;
    --console) mode=console ;;
    *) args+=("$arg") ;;
  esac
done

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

# The live screen is an X window; a Wayland desktop serves it through
# XWayland, which sets DISPLAY.
usable_display() { [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; }
if [ "$mode" = auto ]; then
  if usable_display; then
    mode=live
  else
    mode=console
    if [ -n "${WAYLAND_DISPLAY:-}${DISPLAY:-}" ]; then
      echo "No X display answers (DISPLAY='${DISPLAY:-}'); starting the console instead." >&2
    fi
  fi
fi
if [ "$mode" = live ]; then
  args=(--display "${args[@]}")
  # The sandbox gives the Dock a fresh home, where the display's key is not.
  if [ -z "${XAUTHORITY:-}" ] && [ -f "$HOME/.Xauthority" ]; then export XAUTHORITY="$HOME/.Xauthority"; fi
  echo "The screen opens in a window; close it, or type quit here, to end." >&2
fi

state="${TORCHLET_STATE:-$PWD/build/session}"
mkdir -p "$state"
echo "Session state (discs, records, home): $state" >&2
exec build/bin/torchlet-sandbox --drives ac --state "$state" -- build/bin/torchlet-dock "${args[@]}"
