#!/bin/bash
# Installs what is missing, builds everything and runs every test.
# First the script language, the parsers of outside data and the window
# system run under AddressSanitizer and UBSan, with a full collection at
# every collector check; then the whole suite runs on the normal build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
jobs="$(nproc)"

if [ "${SKV_SKIP_SANITIZE:-}" != 1 ]; then
  cmake -S . -B build-asan -G Ninja -DSKV_SANITIZE=ON -DSKV_LUA_GC_STRESS=ON -DSKV_BUILD_BENCH=OFF
  # The subset carries the CTest label "sanitize" (tests/CMakeLists.txt).
  cmake --build build-asan --target sanitize_tests
  ctest --test-dir build-asan -L sanitize -j"$jobs" --output-on-failure
fi

cmake -S . -B build -G Ninja
cmake --build build
ctest --test-dir build --output-on-failure -j"$jobs"
