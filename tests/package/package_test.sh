#!/bin/bash
# package_test.sh BUILD DEB
#
# Checks the Debian package DEB made from the build folder BUILD as a person
# who installs it would meet it: lintian passes it; `cmake --install` gives
# the same tree less the Debian files; every path a program holds is
# relative; its desktop entry, icons and AppStream metadata validate and
# hold together; and, unpacked into an empty folder with BUILD moved out of
# the way, its programs run from there alone: the --version lines, the
# manual pages, a sandboxed session of the installed Dock with the
# installed plug-in that burns a sample image to drive c, and the torchlet
# command on a private X server (Xvfb), on stand-in drives and a stand-in
# recorder, and without them. Needs root or a user namespace for the
# sandbox. Ends with "N passed, N failed".
set -u
build=$(readlink -f "$1")
deb=$(readlink -f "$2")

passed=0
failed=0
check() { # NAME COMMAND...: one case, passed when COMMAND succeeds
	local name=$1
	shift
	if "$@"; then
		passed=$((passed + 1))
	else
		failed=$((failed + 1))
		echo "FAIL $name" >&2
	fi
}
finish() {
	echo "package: $passed passed, $failed failed"
	((failed == 0))
	exit
}

work=$(mktemp -d "${TMPDIR:-/tmp}/package-test.XXXXXX")
# man-db reads pages as its own user when run as root.
chmod 755 "$work"
away=
xvfb=
session=
cleanup() {
	[[ -n $session ]] && kill "$session" 2>/dev/null
	[[ -n $xvfb ]] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
	[[ -n $away && -d $away ]] && mv "$away" "$build"
	rm -rf "$work"
}
trap cleanup EXIT

# --- lintian: no error and no warning (every tag it gives is shown) ---------
echo "--- lintian $(basename "$deb")" >&2
lintian --display-info --pedantic --fail-on error,warning "$deb" >"$work/lintian.out" 2>&1
check "lintian finds no error or warning" [ "$?" = 0 ]
grep -v '^running with root privileges' "$work/lintian.out" >&2

check "the package runs nothing at install or removal" \
	sh -c '! dpkg-deb --ctrl-tarfile "$1" | tar -t | grep -qE "(preinst|postinst|prerm|postrm|config|triggers)$"' sh "$deb"

# --- the same tree from cmake --install, less the Debian files ---------------
unpacked=$work/unpacked
mkdir "$unpacked"
check "the package unpacks" dpkg-deb -x "$deb" "$unpacked"
check "it holds nothing outside /usr" [ "$(ls -A "$unpacked")" = usr ]
prefix=$work/prefix
check "cmake --install succeeds" cmake --install "$build" --prefix "$prefix" >/dev/null
debian_only=(share/doc/torchlet/changelog.gz share/doc/torchlet/copyright)
listing() { # ROOT: one line per path below ROOT: type, mode, path
	(cd "$1" && find . -mindepth 1 -printf '%y %m %P\n' | sort -k3)
}
check "the install tree is the package's /usr less ${debian_only[*]}" \
	diff <(listing "$unpacked/usr" | grep -vxF -f <(printf 'f 644 %s\n' "${debian_only[@]}")) <(listing "$prefix")
for file in "${debian_only[@]}"; do
	check "the package has $file" [ -f "$unpacked/usr/$file" ]
done
check "the copyright file is in the machine-readable format" \
	grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
	"$unpacked/usr/share/doc/torchlet/copyright"
# Files other than programs are the same bytes; the package's programs are
# stripped.
while read -r file; do
	file -b "$prefix/$file" | grep -q '^ELF' && continue
	check "$file is the same in both trees" cmp -s "$prefix/$file" "$unpacked/usr/$file"
done < <(cd "$prefix" && find . -type f -printf '%P\n')

echo "--- RUNPATHs of the installed programs" >&2
for root in "$unpacked/usr" "$prefix"; do
	while read -r file; do
		file -b "$file" | grep -q '^ELF' || continue
		paths=$(readelf -d "$file" | grep -E '\((RPATH|RUNPATH)\)')
		[[ -n $paths ]] && echo "${file#"$work"/}: ${paths#*:}" >&2
		check "${file#"$work"/} has only \$ORIGIN-relative search paths" \
			sh -c '! grep -E "\((RPATH|RUNPATH)\)" | grep -vE "path: \[\\\$ORIGIN[^]:]*(:\\\$ORIGIN[^]:]*)*\]$"' <<<"$paths"
	done < <(find "$root" -type f)
done

source=$(readlink -f "$(dirname "$0")/../..")
check "no file of the package names the build or the source folder" \
	sh -c '! grep -rlF -e "$1" -e "$2" "$3"' sh "$build" "$source" "$unpacked"

# The plug-in carries its resources: the build's own archive, byte for byte.
plugin=$unpacked/usr/lib/torchlet/plugins/Torchlet.so
check "the package's plug-in has the .aresources section" sh -c 'readelf -S "$1" | grep -q "\.aresources"' sh "$plugin"
objcopy --dump-section .aresources="$work/resources.bin" "$plugin" "$work/plugin.copy"
check "its resources are the build's archive" cmp -s "$work/resources.bin" "$build/resources/Torchlet.aresources"

# --- the desktop's files: they validate and hold together ----------------
share=$unpacked/usr/share
entries=("$share"/applications/*.desktop)
check "the package has one desktop entry" [ "${#entries[@]}" = 1 -a -f "${entries[0]}" ]
entry=${entries[0]}
check "desktop-file-validate passes it" desktop-file-validate "$entry"
desktop-file-validate "$entry" >&2
key() { # NAME: the value of the entry's key NAME
	sed -n "s/^$1=//p" "$entry"
}
exec_program=$(key Exec)
exec_program=${exec_program%% *}
check "its Exec ($exec_program) is a program the package installs on PATH" \
	[ "${exec_program#*/}" = "$exec_program" -a -x "$unpacked/usr/bin/$exec_program" ]
check "it is in the disc-burning category" grep -qx 'Categories=AudioVideo;DiscBurning;' "$entry"
icon=$(key Icon)
check "its icon ($icon) is a name, looked up in the theme" [ -n "$icon" -a "${icon#*/}" = "$icon" ]
# Each picture lies in the folder of its own size, and the plug-in's sizes
# are all there: they are the plug-in's own pictures.
sizes=()
for picture in "$share"/icons/hicolor/*/apps/"$icon".png; do
	[[ -f $picture ]] || continue
	folder=$(basename "$(dirname "$(dirname "$picture")")")
	size=$(file -b "$picture" | sed -n 's/^PNG image data, \([0-9]*\) x \([0-9]*\),.*/\1x\2/p')
	check "the hicolor icon $folder is a $folder PNG" [ "$size" = "$folder" ]
	sizes+=("$folder")
done
for size in 24x24 48x48; do
	check "the hicolor icon $size is the plug-in's $size picture" \
		cmp -s "$share/icons/hicolor/$size/apps/$icon.png" "$source/resources/icon$size.png"
done
check "a larger icon than the plug-in's is there" sh -c 'printf "%s\n" "$@" | grep -qE "^(6[4-9]|[7-9][0-9]|[1-9][0-9]{2,})x"' sh "${sizes[@]}"
metainfo=("$share"/metainfo/*.metainfo.xml)
check "the package has one AppStream metainfo file" [ "${#metainfo[@]}" = 1 -a -f "${metainfo[0]}" ]
check "appstreamcli validate --no-net passes it" appstreamcli validate --no-net "${metainfo[0]}" >"$work/appstream.out" 2>&1
grep -vE '^(I|P):|^ ' "$work/appstream.out" >&2
check "its launchable is the desktop entry" \
	grep -qF "<launchable type=\"desktop-id\">$(basename "$entry")</launchable>" "${metainfo[0]}"
check "its licence is the tree's: all rights reserved" grep -qF '<project_license>LicenseRef-proprietary</project_license>' "${metainfo[0]}"
for tag in summary description screenshot; do
	check "it has a $tag" grep -q "<$tag[ >]" "${metainfo[0]}"
done

# --- from the unpacked package alone ---------------------------------------
# The tests' stand-in for a kernel that refuses namespaces, kept for later.
cp "$build/tests/sandbox_refuse_namespaces.so" "$work/" 2>/dev/null
away=$build.away.$$
mv "$build" "$away" || { check "the build folder moves out of the way" false; finish; }
bin=$unpacked/usr/bin

check "torchlet --version" [ "$("$bin/torchlet" --version)" = "torchlet 0.4" ]
check "torchlet-dock --version" [ "$("$bin/torchlet-dock" --version)" = "torchlet-dock 0.4" ]
check "torchlet-sandbox --version" [ "$("$bin/torchlet-sandbox" --version)" = "torchlet-sandbox 0.4" ]
found=$(LD_TRACE_LOADED_OBJECTS=1 "$bin/torchlet-dock" | sed -n 's/^\s*libtorchlet-platform\.so => \(\S*\) .*/\1/p')
check "the Dock finds the platform library in the package" \
	[ -n "$found" -a "$(readlink -f "$found")" = "$unpacked/usr/lib/torchlet/lib/libtorchlet-platform.so" ]

section() { # TEXT NAME: the lines of a formatted manual page's section NAME
	awk -v name="$2" '/^[A-Z]/ { inside = ($0 == name); next } inside' <<<"$1"
}
term() { # TEXT WORD: WORD starts one of the terms (the unindented lines) of TEXT
	grep -qE "^ {7}([^ ].*, )?$2( |,|\$)" <<<"$1"
}
for page in torchlet torchlet-dock torchlet-sandbox; do
	out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$unpacked/usr/share/man/man1/$page.1.gz" 2>"$work/man.err")
	check "man -l $page.1.gz formats it" [ "$?" = 0 ]
	check "man -l $page.1.gz warns of nothing" [ ! -s "$work/man.err" ]
	cat "$work/man.err" >&2
	for name in NAME SYNOPSIS OPTIONS "EXIT STATUS" FILES EXAMPLES; do
		check "$page(1) has $name" grep -qx "$name" <<<"$out"
	done
	# The page keeps up with the program: every option and script command
	# that --help names is a term of the page.
	help=$("$bin/$page" --help)
	options=$(section "$out" OPTIONS)
	for option in $(grep -oE '^  --[a-z0-9-]+' <<<"$help"); do
		check "$page(1) describes $option" term "$options" "$option"
	done
	if [[ $page == torchlet-dock ]]; then
		commands=$(section "$out" "SCRIPT COMMANDS")
		for command in $(sed -n '/^Commands/,$s/^  \([a-z-]*\).*/\1/p' <<<"$help"); do
			check "$page(1) describes the command $command" term "$commands" "$command"
		done
	fi
done

# The sample image, made as scripts/run.sh makes it.
mkdir -p "$work/content"
printf 'Burnt by Torchlet.\n' >"$work/content/README.txt"
xorriso -as mkisofs -quiet -V TORCHLET_SAMPLE -o "$work/sample.iso" "$work/content" 2>"$work/xorriso.err"
check "the sample image is made" [ -s "$work/sample.iso" ]
cat >"$work/burn.txt" <<-EOF2
	right-click 12 12
	pick Configure...
	device /dev/disk/ata/cdc/raw
	apply
	close
	double-click 12 12
	choose $work/sample.iso
	wait-jobs 60
	quit
EOF2
state=$work/state
TORCHLET_DOCK_DEADLINE_MS=60000 timeout -k 5 120 "$bin/torchlet-sandbox" --drives ac --state "$state" -- \
	"$bin/torchlet-dock" --script "$work/burn.txt" --events "$work/events.jsonl" >"$work/session.out" 2>&1
check "the sandboxed session ends with 0" [ "$?" = 0 ]
check "the Dock loads the package's plug-in" \
	grep -qF "\"event\":\"plugin.loaded\",\"file\":\"$plugin\"" "$work/events.jsonl"
# The call's status is written just after its job ends: wait for it.
call=$state/calls/0001-cdrecord
for ((i = 0; i < 600; i++)); do
	[[ -e $call/status ]] && break
	sleep 0.1
done
check "the recorder's call ends with 0" [ "$(cat "$call/status" 2>/dev/null)" = 0 ]
check "drive c's disc is the sample image" cmp -s "$work/sample.iso" "$state/discs/cdc"
check "drive a's disc is untouched" [ ! -s "$state/discs/cda" ]
((failed == 0)) || cat "$work/session.out" "$work/events.jsonl" >&2

# --- a drive the person may not open ---------------------------------------
# As a uid no account uses (root may open anything), with a stand-in drive
# of root's and the group cdrom, 660: torchlet says so with what to do and
# runs on the simulated drives. In the terminal: there is no display.
uid=
for ((n = 64000; n < 64100; n++)); do
	getent passwd "$n" >/dev/null || getent group "$n" >/dev/null || { uid=$n; break; }
done
if [[ $(id -u) == 0 && -n $uid ]] && command -v setpriv >/dev/null && getent group cdrom >/dev/null; then
	mkdir -p "$work/locked" "$work/user/state"
	: >"$work/locked/sr0"
	chown root:cdrom "$work/locked/sr0" && chmod 660 "$work/locked/sr0"
	chown -R "$uid:$uid" "$work/user"
	# Started in its own home: the clone this runs from may sit in a folder
	# only root can enter, and a person starts torchlet where they may be.
	(cd "$work/user" && env -u DISPLAY HOME="$work/user" XDG_STATE_HOME="$work/user/state" \
		TORCHLET_SANDBOX_DEVICES="$work/locked" setpriv --reuid="$uid" --regid="$uid" --clear-groups -- \
		"$bin/torchlet" --events "$work/user/events.jsonl" <<<"state" >"$work/user/out" 2>&1)
	status=$?
	if grep -q "no user namespace" "$work/user/out"; then
		echo "skipped: the locked drive (the kernel gives $uid no user namespace)" >&2
	else
		words="You may not open the drive $work/locked/sr0: it is for the group cdrom; add yourself with \"sudo adduser $uid cdrom\", then log out and in again; the drives shown are simulated"
		check "locked drive: torchlet ends with 0" [ "$status" = 0 ]
		check "locked drive: it says there is no display" grep -qF "torchlet: no display (DISPLAY is not set)" "$work/user/out"
		check "locked drive: it says why, with what to do" grep -qF "torchlet: $words" "$work/user/out"
		check "locked drive: the same words in the Dock's notice" \
			grep -qF "\"event\":\"notice\",\"text\":\"${words//\"/\\\"}\"" "$work/user/events.jsonl"
		((failed == 0)) || cat "$work/user/out" >&2
	fi
else
	echo "skipped: the locked drive (needs root, setpriv, an unused uid and the group cdrom)" >&2
fi

# --- no sandbox: a kernel that refuses namespaces --------------------------
has_event() { # FILE TEXT: a line of the events FILE holds TEXT
	grep -qF -- "$2" "$1" 2>/dev/null
}
# The flame still comes up, without the sandbox, and says why; the Dock's
# home is the state folder's, not the person's.
if [[ -f $work/sandbox_refuse_namespaces.so ]]; then
	mkdir -p "$work/no-sandbox/home"
	env -u DISPLAY HOME="$work/no-sandbox/home" XDG_STATE_HOME="$work/no-sandbox/state" \
		LD_PRELOAD="$work/sandbox_refuse_namespaces.so" \
		"$bin/torchlet" --events "$work/no-sandbox/events.jsonl" <<<"state" >"$work/no-sandbox/out" 2>&1
	check "no sandbox: torchlet ends with 0" [ "$?" = 0 ]
	check "no sandbox: the flame is in the strip" has_event "$work/no-sandbox/events.jsonl" '"event":"dock.add_view"'
	check "no sandbox: the Dock's notice says why" has_event "$work/no-sandbox/events.jsonl" \
		'"text":"Torchlet cannot start its sandbox, so there is nothing to burn on: cannot make a private view: the kernel gives this user no user namespace'
	check "no sandbox: the Dock's home is the state folder's" \
		[ -d "$work/no-sandbox/state/torchlet/home/Settings" -a -z "$(ls -A "$work/no-sandbox/home")" ]
	((failed == 0)) || cat "$work/no-sandbox/out" >&2
fi

# --- torchlet, as a person starts it, on a private X server ----------------
waited() { # DEADLINE-S COMMAND...: COMMAND succeeds within DEADLINE-S seconds
	local deadline=$(($(date +%s) + $1)) && shift
	until "$@"; do
		(($(date +%s) < deadline)) || return 1
		sleep 0.1
	done
}
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.err" &
xvfb=$!
check "Xvfb starts" waited 20 test -s "$work/display"
export DISPLAY=:$(head -n 1 "$work/display")

# torchlet in the background: NAME DEVICES PATH SCRIPT-LINES. Its
# records go to $work/NAME/ (events.jsonl, out: what it printed, state/:
# XDG_STATE_HOME). The script ends without quit, so the window stays open.
start_torchlet() {
	local name=$1 devices=$2 path=$3 script=$4
	mkdir -p "$work/$name/state"
	printf '%s\n' "$script" >"$work/$name/script.txt"
	env PATH="$path" XDG_STATE_HOME="$work/$name/state" TORCHLET_SANDBOX_DEVICES="$devices" \
		TORCHLET_DOCK_DEADLINE_MS=60000 \
		"$bin/torchlet" --script "$work/$name/script.txt" --events "$work/$name/events.jsonl" \
		</dev/null >"$work/$name/out" 2>&1 &
	session=$!
}
# Ends the session as a window manager's close or a logout does: SIGTERM.
stop_torchlet() { # NAME
	kill -TERM "$session"
	wait "$session"
	check "$1: torchlet ends with 0 on SIGTERM" [ "$?" = 0 ]
	session=
}
# The Dock's window as the X server knows it, by its title.
window() { xwininfo -root -tree | sed -n 's/^ *\(0x[0-9a-f]*\) "Torchlet Dock".*/\1/p' | head -n 1; }
# What tesseract reads in the screen's lower right quarter, where the
# Dock's notices are, on one line.
read_notices() { # FILE: the screenshot to keep
	xwd -root -silent | convert xwd:- PNG24:"$1" &&
		convert "$1" -gravity southeast -crop 50%x50%+0+0 +repage -filter Lanczos -resize 300% "$1.large.png" &&
		tesseract "$1.large.png" - -c thresholding_method=2 2>/dev/null | tr -s ' \n' '  '
}

# Stand-in drive sr0 (a file) and a stand-in cdrecord on PATH, which
# writes the image (its last argument) to the device dev= names.
mkdir -p "$work/devices" "$work/recorder" "$work/no-devices" "$work/no-tools"
: >"$work/devices/sr0"
cat >"$work/recorder/cdrecord" <<-'EOF2'
	#!/bin/sh
	printf '%s\n' "$@" >"$0.args"
	for arg; do case $arg in dev=*) dev=${arg#dev=} ;; esac; image=$arg; done
	cat -- "$image" >"$dev"
EOF2
chmod +x "$work/recorder/cdrecord"
start_torchlet real "$work/devices" "$work/recorder:/usr/bin:/bin" "right-click 12 12
pick Configure...
device /dev/disk/ata/cda/raw
apply
close
double-click 12 12
choose $work/sample.iso
wait-jobs 60"
events=$work/real/events.jsonl
check "real: the flame is on the screen (display.ready)" waited 30 has_event "$events" '"event":"display.ready"'
check "real: the burn's job ends" waited 60 has_event "$events" '"event":"job.end"'
check "real: the job ends with 0" has_event "$events" '"status":0'
check "real: the stand-in drive holds the sample image" cmp -s "$work/sample.iso" "$work/devices/sr0"
check "real: the recorder was given the machine's device" grep -qxF "dev=$work/devices/sr0" "$work/recorder/cdrecord.args"
check "real: the call is recorded in the state folder" waited 10 grep -qx 0 "$work/real/state/torchlet/calls/0001-cdrecord/status"
check "real: no word of simulated drives (a drive and a recorder were found)" \
	sh -c '! grep "\"event\":\"notice\"" "$1" | grep -qF simulated' sh "$events"

# The window as a desktop sees it.
id=$(window)
check "real: the Dock's window is on the X server" [ -n "$id" ]
class=$(xprop -id "$id" -notype WM_CLASS 2>/dev/null)
check "WM_CLASS is torchlet, Torchlet" [ "$class" = 'WM_CLASS = "torchlet", "Torchlet"' ]
check "WM_CLASS's class is the desktop entry's StartupWMClass" [ "${class##*, }" = "\"$(key StartupWMClass)\"" ]
check "_NET_WM_PID is torchlet's own process" [ "$(xprop -id "$id" -notype _NET_WM_PID 2>/dev/null)" = "_NET_WM_PID = $session" ]
check "WM_CLIENT_MACHINE is this machine" [ "$(xprop -id "$id" -notype WM_CLIENT_MACHINE 2>/dev/null)" = "WM_CLIENT_MACHINE = \"$(hostname)\"" ]
# _NET_WM_ICON as numbers: width, height, then 0xAARRGGBB a pixel, for
# each picture; the 48 one is the hicolor 48 icon's pixels (a clear pixel's
# colour counts for nothing).
xprop -id "$id" -notype -f _NET_WM_ICON 32c _NET_WM_ICON 2>/dev/null | sed 's/^[^=]*= //; s/, /\n/g' >"$work/icon.numbers"
# Each picture's width and height, in order.
icon_sizes=$(awk 'BEGIN { at = 1 } NR == at { w = $1 } NR == at + 1 { print w "," $1; at += 2 + w * $1 }' "$work/icon.numbers" | paste -sd' ')
check "_NET_WM_ICON holds the 16, 24, 32 and 48 pictures ($icon_sizes)" [ "$icon_sizes" = "16,16 24,24 32,32 48,48" ]
convert "$share/icons/hicolor/48x48/apps/$icon.png" -depth 8 RGBA:- | od -An -v -tu1 -w4 |
	awk '{ printf "%.0f\n", $4 == 0 ? 0 : $4 * 16777216 + $1 * 65536 + $2 * 256 + $3 }' >"$work/icon48.numbers"
check "_NET_WM_ICON's 48 picture is the flame" \
	cmp -s <(tail -n +$((2 + 16 * 16 + 2 + 24 * 24 + 2 + 32 * 32 + 3)) "$work/icon.numbers" | awk '{ printf "%.0f\n", $1 < 16777216 ? 0 : $1 }') "$work/icon48.numbers"
stop_torchlet real

# No drive, or no recorder: the flame on simulated drives a and c, and the
# screen says why.
cases=(
	"no-drive|$work/no-devices|/usr/bin:/bin|No optical drive was found ($work/no-devices/sr0 is not there); the drives shown are simulated|optical drive was found"
	"no-recorder|$work/devices|$work/no-tools|No cdrecord-compatible tool is installed: install cdrskin or wodim; the drives shown are simulated|install cdrskin or wodim"
)
for case in "${cases[@]}"; do
	IFS='|' read -r name devices path words seen <<<"$case"
	start_torchlet "$name" "$devices" "$path" "right-click 12 12
pick Configure...
state"
	events=$work/$name/events.jsonl
	check "$name: the flame is on the screen (display.ready)" waited 30 has_event "$events" '"event":"display.ready"'
	check "$name: the Dock's notice says why" has_event "$events" "\"event\":\"notice\",\"text\":\"$words\""
	check "$name: torchlet says it on standard error too" grep -qF "torchlet: $words" "$work/$name/out"
	check "$name: the settings list the simulated drives a and c" waited 30 \
		has_event "$events" '"/dev/disk/ata/cda/raw","/dev/disk/ata/cdc/raw"],"selected"'
	text=$(read_notices "$work/$name/screen.png")
	check "$name: the screen shows the words ('$seen')" grep -qiF -- "$seen" <<<"$text"
	[[ $text == *"$seen"* ]] || echo "$name: the screen read as: $text" >&2
	stop_torchlet "$name"
done
((failed == 0)) || tail -n 20 "$work"/*/out >&2
finish
