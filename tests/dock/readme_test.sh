#!/bin/bash
# readme_test.sh BUILD_DIR README: the README's sample session, run as
# scripts/run.sh runs it (the Dock in the sandbox with drives a and c, the
# state in build/session), gives only the Dock's lines on standard output,
# and the check the README gives after it passes as written.
set -u
build=$1
readme=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/readme-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failed=0
fail() { echo "FAIL $*" >&2; failed=1; }

# The session: the first fenced block after "A short session:".
awk '/A short session:/ { at = 1 } at == 1 && /^```$/ { at = 2; next } at == 2 && /^```$/ { exit } at == 2' \
	"$readme" >session.txt
[[ -s session.txt ]] || { echo "FAIL no session in the README" >&2; exit 1; }
# The check: the first `cmp ...` the README gives.
check=$(grep -o '`cmp [^`]*`' "$readme" | head -n 1 | tr -d '`')
[[ -n $check ]] || fail "no cmp check in the README"

mkdir -p build/sample
head -c 300000 /dev/urandom >build/sample/sample.iso
timeout -k 5 120 "$build/bin/torchlet-sandbox" --drives ac --state "$work/build/session" -- \
	"$build/bin/torchlet-dock" <session.txt >out.txt 2>err.txt
rc=$?
((rc == 0)) || fail "the session ended with $rc: $(tail -n 5 err.txt)"
# Every line of standard output is one of the Dock's: an event's short line.
bad=$(grep -vE '^(job [0-9]+ (started|ended): |[a-z]+\.[a-z_]+( |$)|(alert|notice|state|error)( |$))' out.txt)
[[ -z $bad ]] || fail "lines on standard output that are not the Dock's: $bad"
grep -q '^job [0-9]* ended: status 0 ' out.txt || fail "no job ended with status 0: $(cat out.txt)"
eval "$check" || fail "the README's check failed: $check"
((failed == 0)) && echo "readme: passed"
exit "$failed"
