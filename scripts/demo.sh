#!/usr/bin/env bash
# Builds the tool and runs it against a simulated controller (a fake PCI device
# and a file standing in for /dev/mem, in a private mount namespace), so that
# its output can be seen without the hardware. Options go to the tool; without
# any it lists the controllers. Needs root, like the tool itself.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_missing "${PACKAGES[@]}"
check_tree build

demo="$ROOT/build/simulator/corvane-demo"
if [ ! -x "$demo" ]; then
  echo "demo: building the tool and the simulated controller (the first run takes less than half a minute)" >&2
fi
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
# Only what the demo runs: the tool and the demo runner, not the tests.
if ! { configure build "${NORMAL_BUILD[@]}" &&
       cmake --build "$ROOT/build" --parallel "$(nproc)" --target corvane-vcmd corvane-demo; } \
       >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  echo "demo: the build failed; the end of its log is above" >&2
  exit 1
fi
rm -f "$log"
trap - EXIT
exec "$demo" "$@"
