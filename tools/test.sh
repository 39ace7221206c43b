#!/bin/bash
# Installs what is missing, builds everything and runs every test.
# First the script language, the parsers of outside data and the window
# system run under AddressSanitizer and UBSan, with a full collection at
# every collector check; then the fuzz targets run over their seeds; then
# the whole suite runs on the normal build.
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

if [ "${SKV_SKIP_FUZZ:-}" != 1 ]; then
  # The libFuzzer targets, built with clang (only they, not the tests) and
  # run once over their seed inputs, so that they keep building and keep
  # taking what they were written for. Every target has seeds.
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DSKV_FUZZ=ON -DSKV_BUILD_BENCH=OFF
  cmake --build build-fuzz --target fuzz_targets
  for source in tests/fuzz/*.cpp; do
    name="$(basename "$source" .cpp)"
    seeds=(tests/fuzz/seeds/"$name"/*)
    if [ ! -e "${seeds[0]}" ]; then
      echo "$name has no seed inputs in tests/fuzz/seeds/$name" >&2
      exit 1
    fi
    # Files as arguments: each runs once, no fuzzing.
    build-fuzz/tests/"$name" -timeout=60 -rss_limit_mb=2048 "${seeds[@]}"
  done
fi

cmake -S . -B build -G Ninja
cmake --build build
ctest --test-dir build --output-on-failure -j"$jobs"
