#!/usr/bin/env bash
# The test command: set up, build and run the whole suite in the default,
# asan and tsan presets, then the fuzzers for a fixed time. Options:
#   --quick       default preset only
#   --no-fuzz     skip the fuzzers
set -euo pipefail
cd "$(dirname "$0")/.."

quick=0 fuzz=1
for arg in "$@"; do
  case "$arg" in
    --quick) quick=1 ;;
    --no-fuzz) fuzz=0 ;;
    *) echo "test.sh: unknown option $arg" >&2; exit 2 ;;
  esac
done

./scripts/setup.sh

presets=(default)
[ "$quick" -eq 1 ] || presets+=(asan tsan)
for preset in "${presets[@]}"; do
  echo "=== $preset: build" >&2
  ./scripts/build.sh "$preset"
  echo "=== $preset: test" >&2
  ctest --preset "$preset"
done

if [ "$quick" -eq 0 ] && [ "$fuzz" -eq 1 ]; then
  echo "=== fuzz" >&2
  ./scripts/fuzz.sh "${TORCHLET_FUZZ_SECONDS:-60}"
fi
