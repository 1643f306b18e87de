#!/usr/bin/env bash
# The test command: set up, build and run the whole suite in the default,
# asan and tsan presets, build the Debian package and test it as installed
# (tests/package/package_test.sh), then the fuzzers for a fixed time. Options:
#   --quick       default preset only
#   --no-fuzz     skip the fuzzers
#   --help        show this and exit
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  cat <<'EOF_USAGE'
usage: scripts/test.sh [--quick] [--no-fuzz] [--help]
Sets up, builds and runs the whole suite in the default, asan and tsan
presets, then the fuzzers for TORCHLET_FUZZ_SECONDS (default 60) seconds.
  --quick       default preset only (no sanitizers, no fuzzers)
  --no-fuzz     skip the fuzzers
  --help        show this and exit
EOF_USAGE
}

quick=0 fuzz=1
for arg in "$@"; do
  case "$arg" in
    --quick) quick=1 ;;
    --no-fuzz) fuzz=0 ;;
    --help | -h) usage; exit 0 ;;
    *) echo "test.sh: unknown option $arg (see --help)" >&2; exit 2 ;;
  esac
done

./scripts/setup.sh

presets=(default)
[ "$quick" -eq 1 ] || presets+=(asan tsan)
passed=0 failed=0 skipped=0
log=$(mktemp)
trap 'rm -f "$log"' EXIT
for preset in "${presets[@]}"; do
  echo "=== $preset: build" >&2
  ./scripts/build.sh "$preset"
  echo "=== $preset: test" >&2
  status=0
  ctest --preset "$preset" 2>&1 | tee "$log" || status=1
  # "100% tests passed, 0 tests failed out of 135"
  summary=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$summary")
  bad=$(sed -E 's/.*passed, ([0-9]+) tests failed.*/\1/' <<<"$summary")
  # ctest counts a skipped test among the passed ones; here it is a skip.
  skips=$(grep -c '\*\*\*Skipped' "$log" || true)
  passed=$((passed + ${total:-0} - ${bad:-0} - skips)) failed=$((failed + ${bad:-0})) skipped=$((skipped + skips))
  [ "$status" -eq 0 ] || { echo "ctest: $passed passed, $((failed > 0 ? failed : 1)) failed, $skipped skipped"; exit 1; }
done

echo "=== package" >&2
deb=$(./scripts/package.sh)
bash tests/package/package_test.sh build "$deb" || { echo "ctest: $passed passed, $failed failed"; exit 1; }

if [ "$quick" -eq 0 ] && [ "$fuzz" -eq 1 ]; then
  echo "=== fuzz" >&2
  ./scripts/fuzz.sh "${TORCHLET_FUZZ_SECONDS:-60}"
fi
echo "ctest: $passed passed, $failed failed, $skipped skipped"
