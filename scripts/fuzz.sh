#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) and runs each one
# for a bounded time from its committed corpus. A crash fails the run; the
# crashing input is written to tests/fuzz/regressions/<target>/, where the
# normal build replays it once it is committed.
# Usage: scripts/fuzz.sh [seconds per target, default 60]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

SECONDS_PER_TARGET="${1:-60}"
# The unversioned packages follow the distribution's default clang.
install_missing clang libclang-rt-dev "${PACKAGES[@]}"
check_tree build-fuzz clang
CC=clang CXX=clang++ configure_and_build build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_FUZZ=ON \
  -DCORVANE_WERROR=ON

# Each target's scratch corpus and log go here, removed on any exit.
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

status=0
for corpus in "$ROOT"/tests/fuzz/corpus/*/; do
  name="$(basename "$corpus")"
  target="$ROOT/build-fuzz/tests/fuzz/fuzz_$name"
  [ -x "$target" ] || { echo "no fuzz target for corpus $name" >&2; exit 1; }
  work="$WORK/$name"
  mkdir -p "$work"
  artifacts="$ROOT/tests/fuzz/regressions/$name"
  mkdir -p "$artifacts"
  echo "== fuzz_$name for ${SECONDS_PER_TARGET}s"
  if ! "$target" -max_total_time="$SECONDS_PER_TARGET" -print_final_stats=1 \
      -artifact_prefix="$artifacts/" "$work" "$corpus" >"$work.log" 2>&1; then
    tail -n 60 "$work.log"
    echo "fuzz_$name found a crash; the input is in $artifacts" >&2
    status=1
  else
    grep -E '^stat::number_of_executed_units|^Done' "$work.log" || true
  fi
done
exit "$status"
