#!/bin/bash
# package_test.sh BUILD DEB
#
# Checks the Debian package DEB made from the build folder BUILD as a person
# who installs it would meet it: lintian passes it; `cmake --install` gives
# the same tree less the Debian files; every path a program holds is
# relative; and, unpacked into an empty folder with BUILD moved out of the
# way, its programs run from there alone: both --version lines, both manual
# pages, and a sandboxed session of the installed Dock with the installed
# plug-in that burns a sample image to drive c. Needs root or a user
# namespace for the sandbox. Ends with "N passed, N failed".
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
cleanup() {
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

# --- from the unpacked package alone ---------------------------------------
away=$build.away.$$
mv "$build" "$away" || { check "the build folder moves out of the way" false; finish; }
bin=$unpacked/usr/bin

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
for page in torchlet-dock torchlet-sandbox; do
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
	for option in $(grep -oE '^  --[a-z-]+' <<<"$help"); do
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
finish
