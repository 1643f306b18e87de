#!/usr/bin/env bash
# Builds the default preset and runs every benchmark once, each beside its
# baseline. Run it on a quiet machine; see bench/README.md for the figures.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh default
for bench in build/bench/*_bench; do
  echo "=== $(basename "$bench")"
  "$bench" --benchmark_min_time=0.5 "$@"
done
