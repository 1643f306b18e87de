#!/usr/bin/env bash
# Builds the libFuzzer targets (clang) and runs each for a fixed time on
# a copy of its seed corpus. Fails on any crash, leak or sanitizer report.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
./scripts/build.sh fuzz
status=0
for fuzzer in build-fuzz/fuzz/*_fuzz; do
  [ -x "$fuzzer" ] || continue
  name=$(basename "$fuzzer" _fuzz)
  work=$(mktemp -d)
  [ -d "fuzz/corpus/$name" ] && cp -r "fuzz/corpus/$name/." "$work/"
  echo "--- $name: ${seconds}s" >&2
  if ! "$fuzzer" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$work/" "$work" 2> "$work.log"; then
    status=1
    tail -n 40 "$work.log" >&2
  fi
  grep -E 'stat::number_of_executed_units|Done' "$work.log" | sed "s/^/$name: /" >&2 || true
  rm -rf "$work" "$work.log"
done
exit "$status"
