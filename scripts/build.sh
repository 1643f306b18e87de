#!/usr/bin/env bash
# Configures and builds one preset (default: "default"). TORCHLET_WERROR=ON
# in the environment makes every compiler warning an error (CI sets it);
# TORCHLET_RUN_ONLY=ON builds only what running needs (no tests), which a
# build without it undoes.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
options=()
[ -z "${TORCHLET_WERROR:-}" ] || options+=("-DTORCHLET_WERROR=$TORCHLET_WERROR")
options+=("-DTORCHLET_RUN_ONLY=${TORCHLET_RUN_ONLY:-OFF}")
cmake --preset "$preset" "${options[@]}" >/dev/null
cmake --build --preset "$preset"
