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
# build write to build/run.log, and progress goes to standard error. It
# installs only what building and running need (scripts/test.sh installs
# the rest), and builds the tests only where their packages are there.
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
: >"$log"
failed() {
  tail -n 20 "$log" >&2
  echo "run.sh: $1 failed; the whole output is in $log" >&2
  exit 1
}

# Only what building and running need: the package manager is asked
# nothing when all of it is there, and says what it installs otherwise.
echo "Setting up and building (output in $log) ..." >&2
./scripts/setup.sh --run 2>&1 | tee -a "$log" | { grep --line-buffered '^setup.sh: ' >&2 || true; } ||
  failed "the set-up"

# The tests are built too where their packages are there (a developer's
# machine), so that build/ stays whole for them.
run_only=ON
if ./scripts/setup.sh --check; then run_only=OFF; fi
# A line updated in place at a terminal, a line a tenth of the way
# otherwise, from ninja's "[N/M] ..." lines.
progress() {
  awk -v tty="$([ -t 2 ] && echo 1 || echo 0)" '
    match($0, /^\[[0-9]+\/[0-9]+\]/) {
      split(substr($0, 2, RLENGTH - 2), n, "/")
      if (n[1] == 0) next # a re-check, before the steps of the build
      if (tty) {
        width = 30; done = int(width * n[1] / n[2]); bar = ""
        for (i = 0; i < width; i++) bar = bar (i < done ? "#" : ".")
        printf "\rBuilding [%s] %d/%d", bar, n[1], n[2] > "/dev/stderr"
        shown = 1
      } else if (int(10 * n[1] / n[2]) > tenth || n[1] == n[2]) {
        tenth = int(10 * n[1] / n[2])
        printf "Building: step %d of %d\n", n[1], n[2] > "/dev/stderr"
      }
      fflush("/dev/stderr")
    }
    END { if (shown) printf "\n" > "/dev/stderr" }'
}
TORCHLET_RUN_ONLY=$run_only ./scripts/build.sh default 2>&1 | tee -a "$log" | progress || failed "the build"

sample=build/sample
if [ ! -f "$sample/sample.iso" ]; then
  mkdir -p "$sample/content"
  printf 'Burnt by Torchlet.\n' > "$sample/content/README.txt"
  # xorriso's banner and notes go to the log, not the terminal.
  xorriso -as mkisofs -quiet -V TORCHLET_SAMPLE -o "$sample/sample.iso" "$sample/content" >>"$log" 2>&1 ||
    failed "making the sample image"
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
