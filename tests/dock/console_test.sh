#!/bin/bash
# console_test.sh DOCK: the Dock typed at a terminal, through tmux: it
# shows a prompt, Up recalls the last line, Ctrl-D ends it with status 0.
# Exits 77 (a skip) when tmux is not installed.
set -u
dock=$1
command -v tmux >/dev/null || { echo "skip: tmux is not installed"; exit 77; }

work=$(mktemp -d "${TMPDIR:-/tmp}/console-test.XXXXXX")
socket=$work/tmux.sock
tmux_() { tmux -S "$socket" -f /dev/null "$@"; }
trap 'tmux_ kill-server 2>/dev/null; rm -rf "$work"' EXIT

failed=0
fail() { echo "FAIL $*" >&2; failed=1; }
screen() { tmux_ capture-pane -p -t t; }
# Waits up to 10 s until the screen matches the extended regex $1.
until_screen() {
	local i
	for ((i = 0; i < 100; i++)); do
		screen | grep -qE "$1" && return 0
		sleep 0.1
	done
	return 1
}

# HOME is a fresh folder: the plug-in reads its settings from there.
mkdir "$work/home"
tmux_ new-session -d -s t -x 120 -y 40 \
	"HOME=$(printf '%q' "$work/home") $(printf '%q' "$dock"); echo \"exit=\$?\" >$(printf '%q' "$work/status"); sleep 60"
until_screen '^torchlet> ?$' || fail "no prompt: $(screen | grep -v '^$' | tail -n 3)"
tmux_ send-keys -t t 'state' Enter
until_screen '^state windows=' || fail "the typed line was not run"
tmux_ send-keys -t t Up
until_screen '^torchlet> state$' || fail "Up did not recall the last line: $(screen | grep -v '^$' | tail -n 1)"
tmux_ send-keys -t t Enter
for ((i = 0; i < 100; i++)); do
	(($(screen | grep -c '^state windows=') == 2)) && break
	sleep 0.1
done
(($(screen | grep -c '^state windows=') == 2)) || fail "the recalled line was not run"
tmux_ send-keys -t t C-d
for ((i = 0; i < 100; i++)); do
	[[ -s $work/status ]] && break
	sleep 0.1
done
[[ $(cat "$work/status" 2>/dev/null) == exit=0 ]] || fail "Ctrl-D did not end the Dock cleanly: $(cat "$work/status" 2>/dev/null)"
((failed == 0)) && echo "console: passed"
exit "$failed"
