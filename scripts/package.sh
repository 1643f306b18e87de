#!/usr/bin/env bash
# Builds the default preset and makes the Debian package from it:
# build/torchlet_<version>_<arch>.deb. Prints the package's path.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh default >&2
rm -f build/torchlet_*.deb
(cd build && cpack -G DEB >&2)
ls build/torchlet_*.deb
