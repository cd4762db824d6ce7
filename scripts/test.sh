#!/usr/bin/env bash
# Builds the tool and runs every test: the sanitizer build (ASan + UBSan) first,
# then a bounded fuzz run, then the normal build, whose test summary is the last
# thing printed.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_missing "${PACKAGES[@]}"
# Every tree this run will build, checked before the first of them.
check_tree build-asan
check_tree build-fuzz clang
check_tree build

echo "== sanitizer build (ASan + UBSan)"
configure_and_build build-asan -DCMAKE_BUILD_TYPE=Debug -DCORVANE_SANITIZE=ON -DCORVANE_TESTS=ON \
  -DCORVANE_WERROR=ON
# A tree without tests is a broken run, not a passing one.
ctest --test-dir "$ROOT/build-asan" --output-on-failure --no-tests=error -j"$(nproc)"

echo "== fuzzing (clang, libFuzzer), bounded"
bash "$ROOT/scripts/fuzz.sh" "${FUZZ_SECONDS:-60}"

echo "== normal build"
configure_and_build build "${NORMAL_BUILD[@]}"
ctest --test-dir "$ROOT/build" --output-on-failure --no-tests=error -j"$(nproc)"
