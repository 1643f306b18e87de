#!/bin/bash
# console_test.sh DOCK SANDBOX: the Dock typed at a terminal, through tmux:
# it shows a prompt, Up recalls the last line, Tab completes a command's
# name (a list of them in columns), Ctrl-D ends it with status 0; an event
# that comes while the prompt holds typed text (a burn's end, in the
# sandbox) is printed above the prompt, which is drawn again below with
# that text; so are the tool's own lines, its progress line one row that
# updates.
# Exits 77 (a skip) when tmux is not installed.
set -u
dock=$1
sandbox=$2
command -v tmux >/dev/null || { echo "skip: tmux is not installed"; exit 77; }

work=$(mktemp -d "${TMPDIR:-/tmp}/console-test.XXXXXX")
socket=$work/tmux.sock
tmux_() { tmux -S "$socket" -f /dev/null "$@"; }
trap 'tmux_ kill-server 2>/dev/null; rm -rf "$work"' EXIT

failed=0
fail() { echo "FAIL $*" >&2; failed=1; }
screen() { tmux_ capture-pane -p -t "${1:-t}"; }
last_line() { screen "$@" | grep -v '^$' | tail -n 1; }
# Waits up to 10 s until the screen matches the extended regex $1.
# (in session $2, t when not given).
until_screen() {
	local i
	for ((i = 0; i < 100; i++)); do
		screen "${2:-t}" | grep -qE "$1" && return 0
		sleep 0.1
	done
	return 1
}
# Waits up to 10 s until the last line that is not empty is $1.
until_last() {
	local i
	for ((i = 0; i < 100; i++)); do
		[[ $(last_line "${2:-t}") == "$1" ]] && return 0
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
# Tab completes what is typed as far as the names agree (a whole name with
# a blank after it: the pane shows no trailing blank, the next word does),
# and a second Tab lists them.
tmux_ send-keys -t t 'he' Tab
until_last 'torchlet> help' || fail "Tab did not complete help: $(last_line)"
tmux_ send-keys -t t 'scree' Tab
until_last 'torchlet> help screen' || fail "Tab did not complete help's word: $(last_line)"
tmux_ send-keys -t t Tab
until_screen '^screenshot +screen-move' || fail "a second Tab listed nothing: $(screen | grep -v '^$' | tail -n 2)"
until_last 'torchlet> help screen' || fail "the line was not drawn again after the list: $(last_line)"
# The list is in columns that fit the pane: each row whole names.
while read -r row; do
	[[ $row =~ ^(screen[a-z-]*\ *)+$ ]] || fail "Tab's list cut a name at the pane's edge: '$row'"
done < <(screen | sed -n '/^screenshot/,/^torchlet> help screen$/p' | sed '$d')
tmux_ send-keys -t t C-u C-d
for ((i = 0; i < 100; i++)); do
	[[ -s $work/status ]] && break
	sleep 0.1
done
[[ $(cat "$work/status" 2>/dev/null) == exit=0 ]] || fail "Ctrl-D did not end the Dock cleanly: $(cat "$work/status" 2>/dev/null)"
# A burn that ends while "sta" waits at the prompt. The recorder takes
# four seconds; the command returns after the plug-in's one-second watch.
tmux_ new-session -d -s j -x 120 -y 40 \
	"$(printf '%q' "$sandbox") --delay 4000 -- $(printf '%q' "$dock"); sleep 60"
until_screen '^torchlet> ?$' j || fail "no prompt in the sandbox: $(last_line j)"
for line in 'right-click 12 12' 'pick Configure...' 'device /dev/disk/ata/cda/raw' apply close \
	'double-click 12 12' 'choose /etc/hostname'; do
	tmux_ send-keys -t j "$line" Enter
done
until_screen '^job 1 started' j || fail "no burn: $(screen j | grep -v '^$' | tail -n 3)"
until_screen '^torchlet> ?$' j || fail "no prompt after the burn began: $(last_line j)"
tmux_ send-keys -t j 'sta'
until_screen '^job 1 ended' j || fail "the burn did not end: $(last_line j)"
# The recorder's own last words reach the terminal on their own, maybe
# after the Dock's line; the prompt is drawn again below them.
until_last 'torchlet> sta' j || fail "the prompt and its text are not the last line: $(screen j | grep -v '^$' | tail -n 3)"
sleep 0.5 # any further line of the job's end
[[ $(last_line j) == 'torchlet> sta' ]] ||
	fail "the prompt and its text are not the last line: $(screen j | grep -v '^$' | tail -n 3)"
tmux_ send-keys -t j 'te' Enter
until_screen '^state windows=' j || fail "the typed text was lost: $(last_line j)"
tmux_ send-keys -t j C-d

# A tool that talks while "sta" waits at the prompt: a line, a progress
# line rewritten after carriage returns, and a last line. A regular file
# stands for the machine's drive, and the tool is the test's own.
mkdir "$work/devices"
: >"$work/devices/sr0"
cat >"$work/tool" <<'EOF'
#!/bin/bash
echo "tool: starting" >&2
sleep 1
for i in 1 2 3 4 5 6; do
	printf 'Track 01: %d of 6 MB written\r' "$i" >&2
	sleep 0.4
done
printf '\ntool: done\n' >&2
EOF
chmod +x "$work/tool"
tmux_ new-session -d -s p -x 120 -y 40 \
	"TORCHLET_SANDBOX_DEVICES=$(printf '%q' "$work/devices") $(printf '%q' "$sandbox") --real-drives --recorder $(printf '%q' "$work/tool") -- $(printf '%q' "$dock"); sleep 60"
until_screen '^torchlet> ?$' p || fail "no prompt in the sandbox with a tool of ours: $(last_line p)"
for line in 'right-click 12 12' 'pick Configure...' 'device /dev/disk/ata/cda/raw' apply close \
	'double-click 12 12' 'choose /etc/hostname'; do
	tmux_ send-keys -t p "$line" Enter
done
until_screen '^job 1 started' p || fail "no burn with a tool of ours: $(screen p | grep -v '^$' | tail -n 3)"
until_screen '^torchlet> ?$' p || fail "no prompt after the burn began: $(last_line p)"
tmux_ send-keys -t p 'sta'
until_screen '^tool: starting$' p || fail "the tool's first line is not a line of its own: $(screen p | grep -v '^$' | tail -n 3)"
# While the progress line updates: one row of it, the prompt below.
progress_seen=0
for ((i = 0; i < 60; i++)); do
	rows=$(screen p | grep -c 'Track 01:')
	if ((rows > 0)); then
		progress_seen=1
		((rows == 1)) || { fail "the progress line took $rows rows: $(screen p | grep 'Track 01:')" && break; }
		[[ $(last_line p) == 'torchlet> sta' ]] ||
			{ fail "the progress line broke the prompt: $(screen p | grep -v '^$' | tail -n 3)" && break; }
	fi
	screen p | grep -q '^tool: done$' && break
	sleep 0.1
done
((progress_seen)) || fail "no progress line was shown: $(screen p | grep -v '^$' | tail -n 4)"
until_screen '^tool: done$' p || fail "the tool's last line is not a line of its own: $(screen p | grep -v '^$' | tail -n 4)"
until_screen '^Track 01: 6 of 6 MB written$' p || fail "the progress line did not end in its last state: $(screen p | grep 'Track')"
(($(screen p | grep -c 'Track 01:') == 1)) || fail "the progress line is on many rows: $(screen p | grep 'Track')"
screen p | grep -q 'torchlet> .*\(tool:\|Track\)' && fail "the tool's words landed on a prompt: $(screen p | grep 'torchlet>')"
until_last 'torchlet> sta' p || fail "the prompt and its text are not the last line: $(screen p | grep -v '^$' | tail -n 3)"
[[ -n ${CONSOLE_TEST_SHOW:-} ]] && screen p
tmux_ send-keys -t p C-u C-d

((failed == 0)) && echo "console: passed"
exit "$failed"
