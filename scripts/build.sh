#!/usr/bin/env bash
# Configures and builds one preset (default: "default"). TORCHLET_WERROR=ON
# in the environment makes every compiler warning an error (CI sets it).
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
options=()
[ -z "${TORCHLET_WERROR:-}" ] || options+=("-DTORCHLET_WERROR=$TORCHLET_WERROR")
cmake --preset "$preset" "${options[@]}" >/dev/null
cmake --build --preset "$preset"
