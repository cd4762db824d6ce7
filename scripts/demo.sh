#!/usr/bin/env bash
# Builds the tool and runs it against a simulated controller (a fake PCI device
# and a file standing in for /dev/mem, in a private mount namespace), so that
# its output can be seen without the hardware. Options go to the tool; without
# any it lists the controllers. Needs root, like the tool itself.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_missing "${PACKAGES[@]}"
configure_and_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
exec "$ROOT/build/simulator/corvane-demo" "$@"
