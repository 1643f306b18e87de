#!/bin/bash
# sandbox_test.sh SANDBOX REFUSE_NAMESPACES_SO [--as-user [--private-suppressions]]
#
# Drives build/bin/torchlet-sandbox from outside as the Dock's tests will: the
# fixed paths, the records, burns and blanks through /bin/sh -c, failures,
# the controls, real drives with stand-in devices, and that the machine is
# left as it was. Ends with "N passed, N failed".
#
# It runs as its caller. With --as-user it covers the user-namespace mode: as
# root it runs itself again as a uid no account uses (through setpriv, so a
# fresh machine needs no account for it); as anyone else it has nothing to
# add to the plain run. It exits 77, a skip, when that mode cannot be run
# here (no setpriv, a build the uid cannot reach, no user namespaces).
# --private-suppressions first moves the sanitizers' suppressions files to a
# folder only root can read, as a clone in such a folder has them; without
# any (a plain build) it has nothing to show and skips.
set -u
sandbox=$1
refuse_so=$2
self=$(readlink -f "$0")

skip() {
	echo "skip: $*"
	exit 77
}

# Copies each suppressions file the sanitizers' options name into folder
# DEST and points the options at the copy.
place_suppressions() {
	local var file i options
	for var in ASAN_OPTIONS LSAN_OPTIONS TSAN_OPTIONS UBSAN_OPTIONS; do
		[[ ${!var-} == *suppressions=* ]] || continue
		IFS=: read -ra options <<<"${!var}"
		for i in "${!options[@]}"; do
			[[ ${options[i]} == suppressions=* ]] || continue
			file=${options[i]#suppressions=}
			file=${file#[\"\']} && file=${file%[\"\']}
			cp "$file" "$1/${var,,}-suppressions.txt" || return 1
			options[i]=suppressions=$1/${var,,}-suppressions.txt
		done
		export "$var=$(
			IFS=:
			echo "${options[*]}"
		)"
	done
}

if [[ ${3:-} == --as-user && ${4:-} == --private-suppressions ]]; then
	[[ $(id -u) == 0 ]] || skip "not root: the plain run already covers this user"
	[[ "${ASAN_OPTIONS-}${LSAN_OPTIONS-}${TSAN_OPTIONS-}${UBSAN_OPTIONS-}" == *suppressions=* ]] ||
		skip "no sanitizer suppressions to place"
	private=$(mktemp -d "/tmp/sandbox-private.XXXXXX") || exit 1
	trap 'rm -rf "$private"' EXIT
	chmod 700 "$private" && place_suppressions "$private" || exit 1
	bash "$self" "$sandbox" "$refuse_so" --as-user
	exit
fi

if [[ ${3:-} == --as-user ]]; then
	[[ $(id -u) == 0 ]] || skip "not root: the plain run already covers this user"
	command -v setpriv >/dev/null || skip "no setpriv (util-linux) to take another identity"
	uid=
	for ((n = 64000; n < 64100; n++)); do
		getent passwd "$n" >/dev/null || getent group "$n" >/dev/null || { uid=$n; break; }
	done
	[[ -n $uid ]] || skip "no unused uid from 64000 to 64099"
	as_user() { setpriv --reuid="$uid" --regid="$uid" --clear-groups -- "$@"; }
	home=$(mktemp -d "/tmp/sandbox-user.XXXXXX") || exit 1
	trap 'rm -rf "$home"' EXIT
	chown "$uid:$uid" "$home"
	# The uid runs a copy of the sandbox (script and helpers, found beside
	# it as in the build), of this suite, and of the suppressions files a
	# sanitized build reads (its preloaded library is sanitized), so that a
	# build it could not reach (a clone under /root, say) is still covered.
	copy=$home/build
	mkdir -p "$copy/bin" "$copy/libexec" &&
		cp "$sandbox" "$copy/bin/" &&
		cp -r "$(dirname "$sandbox")/../libexec/torchlet-sandbox" "$copy/libexec/" &&
		cp "$refuse_so" "$self" "${self%/*}/burner" "$copy/" &&
		place_suppressions "$copy" &&
		chmod -R a+rX "$copy" || exit 1
	sandbox=$copy/bin/${sandbox##*/}
	refuse_so=$copy/${refuse_so##*/}
	self=$copy/${self##*/}
	as_user test -x "$sandbox" -a -r "$refuse_so" -a -r "$self" || skip "uid $uid cannot reach $copy"
	probe=$(cd / && as_user env HOME="$home" TMPDIR="$home" "$sandbox" --state "$home/probe" -- true 2>&1)
	case $? in
	0) ;;
	125) [[ $probe == *"no user namespace"* ]] && skip "${probe#torchlet-sandbox: }" ;;
	esac
	rm -rf "${home:?}/probe"
	cd / && as_user env HOME="$home" TMPDIR="$home" bash "$self" "$sandbox" "$refuse_so"
	exit
fi
# Only 0, 1 and 2 open, so that the descriptor records show what the sandbox
# itself passes on.
for fd in /proc/$$/fd/*; do
	fd=${fd##*/}
	((fd > 2)) && eval "exec $fd>&-" 2>/dev/null
done

passed=0
failed=0
mode=$([[ $(id -u) == 0 ]] && echo root || echo "user $(id -un 2>/dev/null || id -u)")
check() { # NAME COMMAND...: one case, passed when COMMAND succeeds
	local name=$1
	shift
	if "$@"; then
		passed=$((passed + 1))
	else
		failed=$((failed + 1))
		echo "FAIL [$mode] $name" >&2
	fi
}

work=$(mktemp -d "${TMPDIR:-/tmp}/sandbox-test.XXXXXX")
# ld.so splits LD_PRELOAD at blanks and colons, so a library is preloaded
# from a copy whose path holds neither (a clone's folder may).
preload=$(mktemp -d /tmp/sandbox-preload.XXXXXX) || exit 1
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work" "$preload"' EXIT
cp "$refuse_so" "$preload/refuse_namespaces.so" || exit 1
cd "$work" || exit 1

# Every sandbox run has a deadline, so that a hang fails instead of blocking.
sb() { timeout -k 5 60 "$sandbox" "$@"; }

# The plug-in's quoting of a value for /bin/sh.
shquote() { printf "'%s'" "${1//\'/\'\\\'\'}"; }

for tool in cdrskin xorriso flock timeout; do
	command -v "$tool" >/dev/null || {
		echo "FAIL [$mode] $tool is not installed (sandbox/install-deps.sh installs it)" >&2
		echo "0 passed, 1 failed"
		exit 1
	}
done
mkdir iso-src && echo "a track" >iso-src/readme.txt
xorriso -as mkisofs -quiet -o tiny.iso iso-src 2>/dev/null || {
	echo "FAIL [$mode] cannot make an ISO image with xorriso" >&2
	exit 1
}
odd_dir=$work/$'odd dir \' $HOME ; `true` \n end'
mkdir "$odd_dir"
# Each way the shell could run something writes a canary into the cwd.
image=$odd_dir/$'image \'q\' $x;touch canary1;`touch canary2`$(touch canary3)\nline2.iso'
cp tiny.iso "$image"

burn_line() { # SPEED DEV IMAGE: the plug-in's burn command line
	printf '/usr/cdrtools/bin/cdrecord gracetime=0 speed=%s dev=%s %s' \
		"$(shquote "$1")" "$(shquote "$2")" "$(shquote "$3")"
}
blank_line() { # TYPE DEV
	printf '/usr/cdrtools/bin/cdrecord -force gracetime=2 blank=%s dev=%s' "$1" "$(shquote "$2")"
}
argv_is() { # CALLDIR ARG...: the call's argv record is exactly these
	printf '%s\0' "${@:2}" | cmp -s - "$1/argv"
}
status_is() { [[ -f $1/status && $(<"$1/status") == "$2" ]]; }
fds_are() { [[ $(tr '\n' ' ' <"$1/fds") == "$2" ]]; }
empty() { [[ -f $1 && ! -s $1 ]]; }
count_calls() { find "$1/calls" -mindepth 1 -maxdepth 1 -name '[0-9]*' | wc -l; }

# --- the view: fixed paths inside, HOME, the machine still there ------------
state=$work/view
out=$(sb --drives ac --state "$state" -- /bin/sh -c '
	test -x /usr/cdrtools/bin/cdrecord || echo "no recorder"
	test -f /dev/disk/ata/cda/raw -a -f /dev/disk/ata/cdc/raw || echo "no drives"
	test -e /dev/disk/ata/cdb || test -d /dev/disk/ata || echo "no ata folder"
	test -e /dev/disk/ata/cdb && echo "drive b"
	test -x /Applications/ABrowse/ABrowse || echo "no browser"
	test -e /Applications/Kilnwright && echo "kilnwright without --kilnwright"
	test -d "$HOME/Settings" || echo "no Settings"
	echo "home=$HOME"
	echo "state=$TORCHLET_SANDBOX_STATE"
	echo "cwd=$(pwd)"
	echo x >/dev/null || echo "no /dev/null"
	test -c /dev/tty -a -d /dev/pts || echo "no tty"
	touch /dev/shm/sandbox-test.$$ && rm /dev/shm/sandbox-test.$$ || echo "no /dev/shm"
	test -r /etc/passwd -a -x /bin/sh -a -d /proc/self -a -d /work || echo "machine hidden"
	test -d /usr/lib -a -d /usr/bin || echo "/usr hidden"
	mkdir -p /dev/disk/ata/cdz && : >/dev/disk/ata/cdz/raw || echo "cannot add a drive"
	exit 7')
rc=$?
check "the command's status is the sandbox's" [ "$rc" = 7 ]
check "fixed paths, devices and the machine's files are there" \
	[ "$(grep -v -e '^home=' -e '^state=' -e '^cwd=' <<<"$out")" = "" ]
check "HOME is the state's home" grep -qxF "home=$state/home" <<<"$out"
check "the state is exported" grep -qxF "state=$state" <<<"$out"
check "the current directory is kept" grep -qxF "cwd=$work" <<<"$out"
check "--kilnwright installs Kilnwright" \
	sb --kilnwright --state "$state" -- test -x /Applications/Kilnwright/Kilnwright
check "no drives with --drives ''" sb --drives '' --state "$state" -- \
	/bin/sh -c 'test -d /dev/disk/ata && ! ls /dev/disk/ata/* 2>/dev/null'

# --- a burn through /bin/sh -c, then blanks ----------------------------------
state=$work/burn
line=$(burn_line 4 /dev/disk/ata/cda/raw "$image")
# env -i: the stand-ins must not need HOME, PATH or the exported state.
sb --state "$state" -- env -i /bin/sh -c "$line" 2>"$work/burn.err"
rc=$?
call=$state/calls/0001-cdrecord
check "the burn succeeds" [ "$rc" = 0 ]
check "the burn's status is recorded" status_is "$call" 0
check "the image path arrives as one argument, byte for byte" argv_is "$call" \
	/usr/cdrtools/bin/cdrecord gracetime=0 speed=4 dev=/dev/disk/ata/cda/raw "$image"
check "the disc holds the image" cmp -s "$state/discs/cda" tiny.iso
check "the recorder inherits only 0, 1 and 2" fds_are "$call" "0 1 2 "
check "the recorder's output is recorded" grep -q cdrskin "$call/output"
check "the burn is read back, its verdict last" \
	[ "$(tail -n 1 "$call/output")" = "verified: $((($(stat -c %s tiny.iso) + 2047) / 2048)) sectors identical" ]
check "the path's shell characters started no command" [ ! -e canary1 -a ! -e canary2 -a ! -e canary3 ]
check "one call only" [ "$(count_calls "$state")" = 1 ]
check "calls.log has the call" grep -qF "0001 cdrecord 0 '/usr/cdrtools/bin/cdrecord' 'gracetime=0' 'speed=4'" "$state/calls.log"

for type in fast all; do
	cp tiny.iso "$state/discs/cda"
	sb --state "$state" -- /bin/sh -c "$(blank_line "$type" /dev/disk/ata/cda/raw)" 2>/dev/null
	check "blank=$type succeeds" [ "$?" = 0 ]
	check "blank=$type empties the disc" empty "$state/discs/cda"
done
check "each call has its own record, in order" [ -d "$state/calls/0003-cdrecord" -a ! -e "$state/calls/0004-cdrecord" ]

# --- failures, as the real tool has them --------------------------------------
# name | command line | expected status (nonzero: any); each leaves the disc.
# A sparse image one byte larger than an 80-minute CD costs nothing.
truncate -s 737280001 "$work/over.iso"
failures=(
	"blank=full|$(blank_line full /dev/disk/ata/cda/raw)|255"
	"blank of a missing drive|$(blank_line fast /dev/disk/ata/cdz/raw)|nonzero"
	"burn to a missing drive|$(burn_line 4 /dev/disk/ata/cdz/raw "$work/tiny.iso")|nonzero"
	"burn of a missing image|$(burn_line 4 /dev/disk/ata/cda/raw "$work/missing.iso")|nonzero"
	"a stdio: device of the caller|$(burn_line 4 stdio:/dev/disk/ata/cda/raw "$work/tiny.iso")|nonzero"
	"an unknown flag|$(burn_line 4 /dev/disk/ata/cda/raw "$work/tiny.iso") -frobnicate|255"
	"an unknown option|$(burn_line 4 /dev/disk/ata/cda/raw "$work/tiny.iso") bogus=1|255"
	"a speed that is no number|$(burn_line 4x /dev/disk/ata/cda/raw "$work/tiny.iso")|255"
	"a blank with an unknown flag|$(blank_line fast /dev/disk/ata/cda/raw) -frobnicate|255"
	"a burn past the disc|$(burn_line 4 /dev/disk/ata/cda/raw "$work/over.iso")|255"
)
for case in "${failures[@]}"; do
	IFS='|' read -r name line want <<<"$case"
	state=$work/fail-${name//[^a-z]/}
	mkdir -p "$state/discs"
	cp tiny.iso "$state/discs/cda"
	sb --state "$state" -- /bin/sh -c "$line" 2>/dev/null
	rc=$?
	if [[ $want == nonzero ]]; then
		check "$name fails" [ "$rc" != 0 ]
	else
		check "$name fails with $want" [ "$rc" = "$want" ]
	fi
	check "$name: status recorded" status_is "$state/calls/0001-cdrecord" "$rc"
	check "$name leaves the disc" cmp -s "$state/discs/cda" tiny.iso
done
check "blank=full says why" grep -qF "Illegal blanking type 'full'." "$work/fail-blankfull/calls/0001-cdrecord/output"
check "a burn past the disc says it is full" grep -qF "it is full at 737280000 bytes" \
	"$work/fail-aburnpastthedisc/calls/0001-cdrecord/output"

# An image that does not fill its last sector: the disc is the image, not
# the image padded.
head -c 1000 /dev/urandom >"$work/odd.img"
state=$work/oddsize
sb --state "$state" -- /bin/sh -c "$(burn_line 4 /dev/disk/ata/cda/raw "$work/odd.img")" 2>/dev/null
check "a 1000-byte image burns" [ "$?" = 0 ]
check "the disc holds those 1000 bytes exactly" cmp -s "$state/discs/cda" "$work/odd.img"

# cdrskin decides on speeds: 51 (the plug-in's automatic) and none at all.
for speed in 51 ''; do
	state=$work/speed$speed
	sb --state "$state" -- /bin/sh -c "$(burn_line "$speed" /dev/disk/ata/cda/raw "$work/tiny.iso")" 2>/dev/null
	check "speed='$speed' burns as cdrskin does" [ "$?" = 0 ]
	check "speed='$speed' writes the disc" cmp -s "$state/discs/cda" tiny.iso
done

# --- the applications ----------------------------------------------------------
state=$work/apps
sb --kilnwright --state "$state" -- /bin/sh -c '
	/Applications/ABrowse/ABrowse "http://torchlet.example.org/a b" && /Applications/Kilnwright/Kilnwright'
check "the applications end with 0" [ "$?" = 0 ]
check "ABrowse records its arguments" argv_is "$state/calls/0001-ABrowse" \
	/Applications/ABrowse/ABrowse "http://torchlet.example.org/a b"
check "Kilnwright records its arguments" argv_is "$state/calls/0002-Kilnwright" \
	/Applications/Kilnwright/Kilnwright
check "the applications record status 0" status_is "$state/calls/0002-Kilnwright" 0

# Calls at the same time each get their own number.
state=$work/parallel
sb --state "$state" -- /bin/bash -c '
	for i in 1 2 3 4 5 6 7 8; do /Applications/ABrowse/ABrowse "$i" & done; wait'
check "eight calls at once make eight records" [ "$(count_calls "$state")" = 8 ]
check "eight calls at once make eight log lines" [ "$(wc -l <"$state/calls.log")" = 8 ]
check "eight calls at once keep each argument" [ "$(cat "$state"/calls/000[1-8]-ABrowse/argv | tr '\0' '\n' |
	grep -cx '[1-8]')" = 8 ]

# --- controls: --delay and injected failures -----------------------------------
state=$work/delay
start=$(date +%s%N)
sb --delay 1200 --state "$state" -- /bin/sh -c "$(blank_line fast /dev/disk/ata/cda/raw)" 2>/dev/null
end=$(date +%s%N)
# A lower bound only: a slow machine can make it longer, never shorter.
check "--delay holds the recorder back" [ $(((end - start) / 1000000)) -ge 1200 ]
check "--delay is reset by the next run" [ "$(sb --state "$state" -- cat /.torchlet-sandbox/state/control/delay)" = 0 ]

state=$work/inject
mkdir -p "$state/control"
printf '7\n' >"$state/control/fail"
sb --state "$state" -- /bin/sh -c "$(blank_line fast /dev/disk/ata/cda/raw); echo \$?; $(blank_line fast /dev/disk/ata/cda/raw); echo \$?" \
	>"$work/inject.out" 2>/dev/null
check "control/fail fails the next call only" [ "$(tr '\n' ' ' <"$work/inject.out")" = "7 0 " ]

# --- the sandbox's own failures and messages -----------------------------------
err=$(sb --drives A1 -- true 2>&1)
check "a bad option fails with 125 and one line" [ "$?" = 125 -a "$(wc -l <<<"$err")" = 1 ]
# An option whose value is missing, or that the recorder's shell would
# wrap round to another number, is refused before anything runs.
refused=("--state without its folder|--state -- true|--state needs DIR"
	"--recorder without its path|--real-drives --recorder -- true|--recorder needs PATH"
	"a delay longer than a day|--delay 86400001 -- true|--delay takes at most 86400000 milliseconds"
	"a delay past 64 bits|--delay 99999999999999999999 -- true|--delay takes at most 86400000 milliseconds")
for case in "${refused[@]}"; do
	IFS='|' read -r name args want <<<"$case"
	read -ra words <<<"$args"
	err=$(cd "$work" && sb "${words[@]}" 2>&1)
	rc=$?
	check "$name: 125, one line, nothing made" \
		[ "$rc" = 125 -a "$(wc -l <<<"$err")" = 1 -a -z "${err##torchlet-sandbox: $want*}" -a ! -e "$work/--" ]
done
# Leading zeros are dropped: the recorder's shell would read 0100 as 64.
check "a delay of a day is taken, in decimal" \
	[ "$(sb --delay 0086400000 --state "$work/day" -- cat /.torchlet-sandbox/state/control/delay 2>/dev/null)" = 86400000 ]
sb --state "$work/nocommand" -- /nonexistent/command 2>/dev/null
check "a missing command fails with 127" [ "$?" = 127 ]
out=$(sb --version 2>&1)
check "--version prints one line: the name and version" [ "$?" = 0 -a "$out" = "torchlet-sandbox 0.4" ]
err=$(sb -- /bin/sh -c 'echo "$TORCHLET_SANDBOX_STATE" >&2' 2>&1)
named=$(sed -n 's/^torchlet-sandbox: state //p' <<<"$err" | head -n 1)
check "without --state a new one is named on stderr" [ -n "$named" -a -d "$named/home/Settings" ]
check "the named state is the exported one" [ "$(tail -n 1 <<<"$err")" = "$named" ]
[[ -n $named && -d $named ]] && rm -rf "$named"
# The links are read from a command substitution's shell, so the
# sandboxed shell's own 0, 1 and 2 are what they show.
sb --state "$work/closed" -- /bin/sh -c 'links=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)
	echo $links >"$0"' "$work/closed.out" <&- >&- 2>&-
check "closed standard descriptors reach COMMAND open on /dev/null" \
	[ "$(cat "$work/closed.out" 2>/dev/null)" = "/dev/null /dev/null /dev/null" ]
err=$(ASAN_OPTIONS=verify_asan_link_order=0 LD_PRELOAD=$preload/refuse_namespaces.so sb --state "$work/refused" -- true 2>&1)
check "a kernel without namespaces: 125 and one clear line" \
	[ "$?" = 125 -a "$(wc -l <<<"$err")" = 1 -a -z "${err##*no user namespace*}" ]

# A state folder that cannot be written: the sandbox's own line, alone.
: >"$work/a-file"
mkdir -p "$work/delay-dir/control/delay"
unwritable=("a state under a file|$work/a-file/state|cannot make the state folder"
	"a delay that cannot be written|$work/delay-dir|cannot write $work/delay-dir/control/delay")
if [[ $(id -u) != 0 ]]; then # root may write anywhere
	mkdir -p "$work/locked/state" && chmod 555 "$work/locked" "$work/locked/state"
	unwritable+=("a folder without write permission|$work/locked/state|cannot lay out the state folder $work/locked/state: Permission denied")
fi
for case in "${unwritable[@]}"; do
	IFS='|' read -r name dir want <<<"$case"
	err=$(sb --state "$dir" -- true 2>&1)
	rc=$?
	check "$name: 125 and one line of its own" \
		[ "$rc" = 125 -a "$(wc -l <<<"$err")" = 1 -a -z "${err##torchlet-sandbox: $want*}" ]
done

# --- real drives, with stand-in devices ----------------------------------------
# No burner here: TORCHLET_SANDBOX_DEVICES points the discovery at a folder of
# stand-ins. sr2 is a real device node (/dev/null), the others plain files;
# sr10 comes after sr2, in number order.
devices=$work/devices
mkdir "$devices" "$work/stubs" "$work/empty"
: >"$devices/sr0"
ln -s /dev/null "$devices/sr2"
: >"$devices/sr10"
mkdir "$devices/sr1" # a folder is no drive
printf '#!/bin/sh\nprintf "%%s\\n" "$0" "$@" >>%s\nexit 3\n' "$(shquote "$work/tool.log")" >"$work/stubs/wodim"
chmod +x "$work/stubs/wodim"
real() { TORCHLET_SANDBOX_DEVICES=$devices sb --real-drives "$@"; }

state=$work/real
out=$(real --recorder "$work/stubs/wodim" --state "$state" -- /bin/sh -c '
	cd /dev/disk/ata && echo *
	test -c /dev/disk/ata/cdb/raw && echo x >/dev/disk/ata/cdb/raw && echo "device writable"
	'"$(burn_line 4 /dev/disk/ata/cdc/raw "$image")"'; echo "status $?"' 2>/dev/null)
call=$state/calls/0001-cdrecord
check "real drives: sr0, sr2, sr10 are cda, cdb, cdc" grep -qx 'cda cdb cdc' <<<"$out"
check "real drives: a device node is usable through its drive path" grep -qx 'device writable' <<<"$out"
check "real drives: the tool's status is the call's" grep -qx 'status 3' <<<"$out"
check "real drives: the call is recorded as the plug-in made it" argv_is "$call" \
	/usr/cdrtools/bin/cdrecord gracetime=0 speed=4 dev=/dev/disk/ata/cdc/raw "$image"
check "real drives: its status is recorded" status_is "$call" 3
check "real drives: the named tool gets the machine's device" \
	[ "$(cat "$work/tool.log" 2>/dev/null)" = "$(printf '%s\n' "$work/stubs/wodim" -v gracetime=0 speed=4 "dev=$devices/sr10" "$image")" ]
check "real drives: no simulated disc is made" [ ! -e "$state/discs/cda" ]
rm -f "$work/tool.log"
# Without --recorder: the first of cdrecord, wodim and cdrskin on PATH,
# cdrecord before wodim before cdrskin whatever their folders' order.
PATH=$work/stubs:$PATH real --state "$state" -- /usr/cdrtools/bin/cdrecord dev=/dev/disk/ata/cda/raw 2>/dev/null
check "real drives: wodim on PATH is run" [ "$(head -n 1 "$work/tool.log" 2>/dev/null)" = "$work/stubs/wodim" ]

# The read-back, through a burner of the tests' own (burner, beside this
# script) that writes the image to the drive (a plain file as sr0) and prints
# wodim's progress. 20 972 520 bytes are 10 241 sectors, the last one partly.
for how in flip runout short; do
	cp "${self%/*}/burner" "$work/stubs/burner-$how"
done
head -c 20972520 /dev/urandom >"$work/big.img"
: >"$devices/sr0"
readbacks=(
	"three sectors changed|flip||1|verify: first difference at sector 1234 (3 sectors differ)"
	"padding and run-out past the image|runout||0|verified: 10241 sectors identical"
	"a disc two sectors short|short||2|verify: sector 10239 could not be read"
	"--no-verify|flip|--no-verify|0|Fixating time:    1.000s"
)
for case in "${readbacks[@]}"; do
	IFS='|' read -r name how option want last <<<"$case"
	state=$work/readback-${name//[^a-z]/}
	real --recorder "$work/stubs/burner-$how" $option --state "$state" -- \
		/bin/sh -c "$(burn_line 51 /dev/disk/ata/cda/raw "$work/big.img")" 2>/dev/null
	rc=$?
	call=$state/calls/0001-cdrecord
	check "read-back, $name: status $want, recorded" [ "$rc" = "$want" -a "$(cat "$call/status")" = "$want" ]
	check "read-back, $name: its last line" [ "$(tail -n 1 "$call/output")" = "$last" ]
done
check "read-back: the call is recorded as the plug-in made it" \
	argv_is "$work/readback-threesectorschanged/calls/0001-cdrecord" \
	/usr/cdrtools/bin/cdrecord gracetime=0 speed=51 dev=/dev/disk/ata/cda/raw "$work/big.img"
check "read-back: its progress is reported" grep -qF $'\rverify:   10 of   20 MB checked.' \
	"$work/readback-paddingandrunoutpasttheimage/calls/0001-cdrecord/output"
rm -f "$work/big.img"

nothing=(
	"no drive|TORCHLET_SANDBOX_DEVICES=$work/empty|--recorder $work/stubs/wodim"
	"no tool on PATH|TORCHLET_SANDBOX_DEVICES=$devices PATH=$work/empty|"
	"a --recorder that is no program|TORCHLET_SANDBOX_DEVICES=$devices|--recorder $work/empty"
	"--recorder without --real-drives||--recorder $work/stubs/wodim"
)
for case in "${nothing[@]}"; do
	IFS='|' read -r name env_words option_words <<<"$case"
	read -ra env_args <<<"$env_words"
	read -ra options <<<"$option_words"
	[[ $name == --recorder* ]] || options=(--real-drives "${options[@]}")
	err=$(timeout -k 5 60 env "${env_args[@]}" "$sandbox" "${options[@]}" --state "$work/nothing" -- true 2>&1)
	rc=$?
	check "real drives, $name: 125 and one line" [ "$rc" = 125 -a "$(wc -l <<<"$err")" = 1 -a -z "${err##torchlet-sandbox: *}" ]
done

# --- the records: never written through a link, checked, bounded ---------------
# Links where the stand-in's files belong, planted once the sandbox has
# started (so only the stand-in meets them), each pointing out of the state:
# to a file of someone else's, which must stay as it is, or to nowhere,
# which must not be made. Then a link at the folder the next call would
# take: that number is skipped, nothing written into it.
state=$work/links
outside=$work/outside
mkdir -p "$outside/folder" "$state/calls"
planted=("calls.log|$outside/log" "calls/.last|$outside/last" "calls/.last.tmp|$outside/last.tmp"
	"calls/.lock|$outside/lock" "calls/.0002-ABrowse|$outside/folder")
plant=
for case in "${planted[@]}"; do
	IFS='|' read -r name target <<<"$case"
	[[ $name == calls.log || $name == calls/.last ]] && echo "someone else's" >"$target"
	plant+="ln -s $(shquote "$target") $(shquote "$state/$name") && "
	[[ $name == calls/.lock ]] && plant+="/Applications/ABrowse/ABrowse linked && "
done
sb --state "$state" -- /bin/sh -c "$plant /Applications/ABrowse/ABrowse past"
check "links in the state: the calls end with 0" [ "$?" = 0 ]
for case in "${planted[@]}"; do
	IFS='|' read -r name target <<<"$case"
	if [[ -d $target ]]; then
		check "a link at $name: nothing written through it" [ -z "$(ls -A "$target")" ]
	elif [[ $name == calls.log || $name == calls/.last ]]; then
		check "a link at $name: its target unchanged" [ "$(cat "$target")" = "someone else's" ]
	else
		check "a link at $name: its target not made" [ ! -e "$target" ]
	fi
done
both_recorded() {
	argv_is "$state/calls/0001-ABrowse" /Applications/ABrowse/ABrowse linked &&
		argv_is "$state/calls/0003-ABrowse" /Applications/ABrowse/ABrowse past
}
check "links in the state: the calls are recorded" both_recorded
check "links in the state: calls.log and .last are files of the state's own" \
	[ ! -L "$state/calls.log" -a ! -L "$state/calls/.last" -a "$(cat "$state/calls/.last")" = 3 ]
check "links in the state: both lines are logged" [ "$(cut -d ' ' -f 1-3 "$state/calls.log" | tr '\n' ,)" = "0001 ABrowse 0,0003 ABrowse 0," ]

# A call's output is kept whole up to 2 MiB; past that the first and the
# last MiB, with a line between them saying how much was left out. The tool
# is one of the test's own (real drives, with a stand-in device) that writes
# a file given to it to standard error, and fails so that nothing else runs
# after it.
mib=1048576
# shellcheck disable=SC2016 # expanded by the stub
printf '#!/bin/sh\ncat "$RECORDS_TEST_OUTPUT" >&2\nexit 3\n' >"$work/stubs/loud"
chmod +x "$work/stubs/loud"
seq -w 1 999999 | head -c $((3 * mib + 5)) >"$work/long.out"
head -c $((2 * mib)) "$work/long.out" >"$work/twomib.out"
{
	head -c $mib "$work/long.out"
	printf '\n[torchlet-standin: %d bytes of output left out]\n' $((mib + 5))
	tail -c $mib "$work/long.out"
} >"$work/long.kept"
bounded=("2 MiB|$work/twomib.out|$work/twomib.out" "3 MiB and 5 bytes|$work/long.out|$work/long.kept")
for case in "${bounded[@]}"; do
	IFS='|' read -r name written kept <<<"$case"
	state=$work/bounded-${name//[^0-9]/}
	RECORDS_TEST_OUTPUT=$written real --recorder "$work/stubs/loud" --state "$state" -- \
		/usr/cdrtools/bin/cdrecord dev=/dev/disk/ata/cda/raw "$work/tiny.iso" 2>"$work/bounded.err"
	check "an output of $name: the tool's status" [ "$?" = 3 ]
	check "an output of $name: the record keeps what it should" cmp -s "$state/calls/0001-cdrecord/output" "$kept"
	check "an output of $name: the caller gets all of it" cmp -s "$work/bounded.err" "$written"
done

# A full state disk: a tmpfs of 256 KiB in a private mount namespace. A call
# that cannot start its record fails with 125 before its tool runs (the
# failure control/fail holds is still there for the next call), numbering
# goes on, and a call whose output fills the disk keeps its tool's status
# with the record marked incomplete.
small=$work/small
copy=$work/small-copy
mkdir "$small" "$copy"
head -c $mib "$work/long.out" >"$work/onemib.out"
# What runs in the sandbox: STATE COPY; the statuses go to COPY/status.
cat >"$work/full-state.sh" <<'SCRIPT'
state=$1 copy=$2
/Applications/ABrowse/ABrowse room
printf '7\n' >"$state/control/fail"
cat /dev/zero >"$state/filler" 2>/dev/null
/usr/cdrtools/bin/cdrecord dev=/dev/disk/ata/cda/raw full 2>"$copy/full.err"
echo "full $?" >"$copy/status"
rm "$state/filler"
/usr/cdrtools/bin/cdrecord dev=/dev/disk/ata/cda/raw freed 2>/dev/null
echo "freed $?" >>"$copy/status"
/usr/cdrtools/bin/cdrecord dev=/dev/disk/ata/cda/raw loud 2>"$copy/loud.err"
echo "loud $?" >>"$copy/status"
SCRIPT
private=()
for try in "unshare -m --propagation private" "unshare -r -m --propagation private"; do # as a user: root of a user namespace of its own
	read -ra words <<<"$try"
	if "${words[@]}" mount -t tmpfs -o size=256k tmpfs "$small" 2>/dev/null; then
		private=("${words[@]}")
		break
	fi
done
if ((${#private[@]})); then
	# shellcheck disable=SC2016 # expanded by the shell in the namespace
	RECORDS_TEST_OUTPUT=$work/onemib.out TORCHLET_SANDBOX_DEVICES=$devices "${private[@]}" /bin/bash -c '
		mount -t tmpfs -o size=256k tmpfs "$1" || exit 1
		timeout -k 5 60 "$2" --real-drives --recorder "$3" --state "$1/state" -- /bin/bash "$4" "$1/state" "$5"
		cp -a "$1/state/calls" "$1/state/calls.log" "$5/"' \
		_ "$small" "$sandbox" "$work/stubs/loud" "$work/full-state.sh" "$copy"
	one_full_line() { [[ $(wc -l <"$1") == 1 ]] && grep -q '^torchlet-standin: .* is full: ' "$1"; }
	check "a full state: the call that cannot start its record fails with 125" grep -qx 'full 125' "$copy/status"
	check "a full state: ... with one line saying the state is full" one_full_line "$copy/full.err"
	check "a full state: ... before its tool runs" grep -qx 'freed 7' "$copy/status"
	check "a full state: numbering goes on, nothing left behind" \
		[ "$(cd "$copy/calls" && echo .[0-9]* [0-9]*)" = ".[0-9]* 0001-ABrowse 0002-cdrecord 0003-cdrecord" ]
	check "a full state: the finished records are whole" \
		[ ! -e "$copy/calls/0001-ABrowse/incomplete" -a ! -e "$copy/calls/0002-cdrecord/incomplete" ]
	check "a full state: a call whose record fills the disk keeps its tool's status" grep -qx 'loud 3' "$copy/status"
	check "a full state: ... and its record stays marked incomplete" empty "$copy/calls/0003-cdrecord/incomplete"
	check "a full state: ... while the caller gets all of its output" cmp -s "$copy/loud.err" "$work/onemib.out"
else
	echo "skip [$mode] a full state: cannot mount a tmpfs in a private mount namespace here" >&2
fi

# --- the state folder is the caller's own ----------------------------------------
# A link planted where a file of ours belongs leads out of the state: after
# a start, a burn and a blank each target is as it was. The sandbox's own
# control file is replaced; a disc or a record is refused (125, one line).
# As root each link is also made another user's.
one_line() { # OUTPUT PREFIX: OUTPUT is one line starting with PREFIX
	[[ $1 != *$'\n'* && $1 == "$2"* ]]
}
refused_with() { # STATUS WANTED OUTPUT PREFIX: STATUS is WANTED and OUTPUT one line starting with PREFIX
	[[ $1 == "$2" ]] && one_line "$3" "$4"
}
target_kept() { [[ $(stat -c %a "$work/target") == 600 ]] && cmp -s "$work/target" "$work/not-ours"; }
printf 'not the state%s\n' "'s" >"$work/not-ours"
chmod 600 "$work/not-ours"
owners=(own)
[[ $(id -u) == 0 ]] && owners+=(other)
planted=("control/delay|0" "discs/cda|125" "calls.log|125")
for owner in "${owners[@]}"; do
	for case in "${planted[@]}"; do
		IFS='|' read -r part want <<<"$case"
		state=$work/planted-$owner-${part//[^a-z]/}
		mkdir -p "$state/control" "$state/discs"
		cp "$work/not-ours" "$work/target" && chmod 600 "$work/target"
		ln -s "$work/target" "$state/$part"
		[[ $owner == other ]] && chown -h 65534:65534 "$state/$part"
		statuses=
		for line in true "$(burn_line 4 /dev/disk/ata/cda/raw "$work/tiny.iso")" \
			"$(blank_line fast /dev/disk/ata/cda/raw)"; do
			err=$(sb --state "$state" -- /bin/sh -c "$line" 2>&1 >/dev/null)
			statuses+="$? "
		done
		check "a link at $part ($owner): its target is left as it was" target_kept
		if [[ $want == 0 ]]; then
			check "a link at $part ($owner) is replaced by a file of ours" \
				[ "$statuses" = "0 0 0 " -a -f "$state/$part" -a ! -L "$state/$part" ]
		else
			check "a link at $part ($owner) is refused: 125 and one line" refused_with "$statuses" "125 125 125 " \
				"$err" "torchlet-sandbox: refusing the state folder: $state/$part is a link"
		fi
	done
done
# The recorder takes control/fail through control/fail.tmp: a link there
# is removed, not written through.
state=$work/planted-failtmp
mkdir -p "$state/control"
cp "$work/not-ours" "$work/target"
ln -s "$work/target" "$state/control/fail.tmp"
printf '3\n4\n' >"$state/control/fail"
sb --state "$state" -- /bin/sh -c "$(blank_line fast /dev/disk/ata/cda/raw)" 2>/dev/null
check "a link at control/fail.tmp: the call takes its line" [ "$?" = 3 -a "$(cat "$state/control/fail")" = 4 ]
check "a link at control/fail.tmp: its target is left as it was" cmp -s "$work/target" "$work/not-ours"
# A control that is a link, or no plain file, is not read (a pipe would
# hold the call for ever).
state=$work/fifo-delay
sb --state "$state" -- /bin/sh -c 'cd /.torchlet-sandbox/state/control && rm delay && mkfifo delay && ln -s /dev/zero fail &&
	'"$(blank_line fast /dev/disk/ata/cda/raw)" 2>/dev/null
check "a pipe at control/delay and a link at control/fail are not read" [ "$?" = 0 ]

# Parts that are not the caller's alone: refused, 125 and one line.
# name | what is done to a fresh state | the part the line names | 125 or 0
refusals=("a state others may write|chmod g+w .|"
	"a calls folder others may write|chmod o+w calls|calls"
	"a home others may write|chmod g+w home|home"
	"a calls/.last others may write|: >calls/.last && chmod g+w calls/.last|calls/.last"
	"a control/fail that is a folder|mkdir control/fail|control/fail"
	"a discs that is a link|mv discs discs.old && ln -s discs.old discs|discs"
	"what the plug-in makes in home|chmod 777 home/Settings|0")
if [[ $(id -u) == 0 ]]; then
	refusals+=("a state of another user|chown 65534 .|"
		"a discs folder of another user|chown 65534 discs|discs"
		"a calls.log of another user|: >calls.log && chown 65534 calls.log|calls.log")
fi
for case in "${refusals[@]}"; do
	IFS='|' read -r name change part <<<"$case"
	state=$work/refused-${name//[^a-z]/}
	sb --state "$state" -- true && (cd "$state" && eval "$change") || check "$name: set up" false
	err=$(sb --state "$state" -- true 2>&1)
	rc=$?
	if [[ $part == 0 ]]; then
		check "$name is not the sandbox's to refuse" [ "$rc" = 0 -a -z "$err" ]
	else
		check "$name: 125 and one line naming it" refused_with "$rc" 125 \
			"$err" "torchlet-sandbox: refusing the state folder: $state${part:+/$part} "
	fi
done

# The sandbox's own parts are the caller's alone whatever the umask.
for mask in 000 0277; do
	state=$work/umask$mask
	(umask "$mask" && sb --state "$state" -- true)
	check "umask $mask: a fresh state and its folders are 0700" \
		[ "$(cd "$state" 2>/dev/null && stat -c %a . calls control discs home | tr '\n' ' ')" = "700 700 700 700 700 " ]
done

# Starts at the same time on a fresh state, six at a time: each takes the
# parts another has just made, and their lines never mix.
turned_away=0
for ((round = 0; round < 8; round++)); do
	pids=()
	for ((n = 0; n < 6; n++)); do
		sb --drives ac --state "$work/together$round" -- true 2>>"$work/together.err" &
		pids+=($!)
	done
	for pid in "${pids[@]}"; do wait "$pid" || turned_away=$((turned_away + 1)); done
done
check "48 starts six at a time on fresh states: none refused" [ "$turned_away" = 0 -a ! -s "$work/together.err" ]
mkdir "$work/named"
for ((n = 0; n < 24; n++)); do TMPDIR=$work/named sb -- true 2>>"$work/named.err" & done
wait
check "24 starts' lines at once: each whole" [ "$(grep -cxE "torchlet-sandbox: state $work/named/torchlet-sandbox\.[A-Za-z0-9]{6}" "$work/named.err")" = 24 ]

# The launcher (torchlet, beside the sandbox in the build) runs nothing on a
# state the sandbox refuses, not even its Dock without the sandbox; its home
# is never a relative one, nor a shared folder.
launcher=$(dirname "$sandbox")/torchlet
if [[ -x $launcher ]]; then
	# launch NAME ENV...: the launcher in the terminal, on no drive, in the
	# folder $work/NAME; its status, and what it said in $work/NAME.err.
	launch() {
		local name=$1
		shift
		mkdir -p "$work/$name/cwd"
		(cd "$work/$name/cwd" && timeout -k 5 60 env -u DISPLAY -u XDG_STATE_HOME TORCHLET_SANDBOX_DEVICES="$work/empty" \
			"$@" "$launcher" --events "$work/$name/events.jsonl" </dev/null >/dev/null 2>"$work/$name.err")
	}
	# ld.so splits LD_PRELOAD at blanks, which the build's path may hold.
	cp "$refuse_so" "$work/refuse_namespaces.so"
	for preload in "" "$work/refuse_namespaces.so"; do
		name=launch-refused${preload:+-nonamespace}
		mkdir -p "$work/$name/state/torchlet" && chmod 777 "$work/$name/state/torchlet"
		launch "$name" HOME="$work/$name" XDG_STATE_HOME="$work/$name/state" ${preload:+ASAN_OPTIONS=verify_asan_link_order=0 LD_PRELOAD="$preload"}
		check "torchlet on a refused state${preload:+ without namespaces}: 125 with the sandbox's line, no Dock" \
			[ "$?" = 125 -a "$(tail -n 1 "$work/$name.err")" = "torchlet-sandbox: refusing the state folder: $work/$name/state/torchlet may be written by others (mode 0777); it must be yours alone" \
			-a ! -e "$work/$name/events.jsonl" -a ! -e "$work/$name/state/torchlet/home" ]
	done
	launch launch-relhome HOME=rel
	check "torchlet with a relative HOME: refused, one line, nothing made" \
		[ "$?" = 2 -a "$(cat "$work/launch-relhome.err")" = "torchlet: the home folder 'rel' is not an absolute path: set HOME to yours" \
		-a -z "$(ls -A "$work/launch-relhome/cwd")" ]
	launch launch-relxdg HOME="$work/launch-relxdg" XDG_STATE_HOME=rel
	check "torchlet ignores a relative XDG_STATE_HOME" [ "$?" = 0 -a -d "$work/launch-relxdg/.local/state/torchlet/home" \
		-a -z "$(ls -A "$work/launch-relxdg/cwd")" ]
	# HOME unset or empty: the home is the password database's. Root gets a
	# mount namespace of its own with its own /etc/passwd (its home in
	# $work) and a fresh /tmp, where another user has made the folder the
	# launcher once fell back to; the suite's and the build's folders under
	# /tmp are bound back in.
	if [[ $(id -u) == 0 ]] && command -v unshare >/dev/null; then
		printf 'root:x:0:0:root:%s:/bin/sh\n' "$work/pwhome" >"$work/passwd"
		keep=
		for folder in "$work" "$(readlink -f "$(dirname "$sandbox")/..")"; do
			[[ $folder == /tmp/?* ]] && folder=${folder#/tmp/} && keep+=${folder%%/*}$'\n'
		done
		for how in unset empty; do
			env_args=(-u HOME)
			[[ $how == empty ]] && env_args=(HOME=)
			mkdir -p "$work/launch-$how"
			out=$(cd "$work/launch-$how" && unshare --mount --propagation private -- bash -c '
				passwd=$1 keep=$2 && shift 2
				exec 7</tmp
				mount --bind "$passwd" /etc/passwd && mount -t tmpfs -o mode=1777 private-tmp /tmp || exit 1
				while IFS= read -r top; do
					[[ -z $top ]] || { mkdir -p "/tmp/$top" && mount --no-canonicalize --rbind "/proc/self/fd/7/$top" "/tmp/$top"; } || exit 1
				done <<<"$keep"
				exec 7<&-
				mkdir -p /tmp/.local/state/torchlet && touch /tmp/.local/state/torchlet/theirs &&
					chown -R 65534:65534 /tmp/.local && chmod -R 777 /tmp/.local || exit 1
				"$@" </dev/null >/dev/null 2>>"$PWD/err"
				echo "status $?"
				ls -A /tmp/.local/state/torchlet' bash "$work/passwd" "$keep" timeout -k 5 60 env -u DISPLAY -u XDG_STATE_HOME \
				"${env_args[@]}" TORCHLET_SANDBOX_DEVICES="$work/empty" "$launcher" 2>&1)
			check "torchlet with HOME $how: the password database's home, not /tmp's folder" \
				[ "$out" = $'status 0\ntheirs' -a -d "$work/pwhome/.local/state/torchlet/home/Settings" ]
			rm -rf "$work/pwhome"
		done
	fi
	# A user with no entry at all: refused, one line.
	uid=
	for ((n = 64000; n < 64100; n++)); do
		getent passwd "$n" >/dev/null || getent group "$n" >/dev/null || { uid=$n; break; }
	done
	nobody() { setpriv --reuid="$uid" --regid="$uid" --clear-groups -- "$@"; }
	if [[ $(id -u) == 0 && -n $uid ]] && command -v setpriv >/dev/null && nobody test -x "$launcher"; then
		err=$(cd / && nobody env -u HOME -u DISPLAY "$launcher" </dev/null 2>&1 >/dev/null)
		check "torchlet with no HOME and no entry in the password database: refused, one line" \
			[ "$?" = 2 -a "$err" = "torchlet: HOME is not set and the password database has no entry for uid $uid" ]
	fi
fi

# --- the machine is as it was ----------------------------------------------------
check "no /usr/cdrtools on the machine" [ ! -e /usr/cdrtools ]
check "no /dev/disk/ata on the machine" [ ! -e /dev/disk/ata ]
check "no /Applications/ABrowse on the machine" [ ! -e /Applications/ABrowse ]

# --- the user-namespace mode -------------------------------------------------------
if [[ $(id -u) != 0 ]]; then
	check "a user is root inside" [ "$(sb --state "$work/uid" -- id -u)" = 0 ]
fi

echo "$passed passed, $failed failed"
((failed == 0))
