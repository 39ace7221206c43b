#!/bin/bash
# Installs what is missing, builds everything and runs every test.
# First the script language, the parsers of outside data and the window
# system run under AddressSanitizer and UBSan, with a full collection at
# every collector check, and the fuzz targets run over their seeds: both
# from one clang build, so the libraries are compiled once for both; then
# the whole suite runs on the normal build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
jobs="$(nproc)"

sanitize=1 fuzz=1
[ "${SKV_SKIP_SANITIZE:-}" != 1 ] || sanitize=""
[ "${SKV_SKIP_FUZZ:-}" != 1 ] || fuzz=""
if [ -n "$sanitize$fuzz" ]; then
  # libFuzzer comes with clang, so this build is clang's; the libraries carry
  # the fuzzers' coverage marks too, which the tests do not notice.
  CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DSKV_SANITIZE=ON -DSKV_FUZZ=ON -DSKV_LUA_GC_STRESS=ON \
    -DSKV_BUILD_BENCH=OFF
  # The subset carries the CTest label "sanitize" (tests/CMakeLists.txt);
  # fuzz_targets builds the libFuzzer targets and nothing else.
  cmake --build build-asan --target ${sanitize:+sanitize_tests} ${fuzz:+fuzz_targets}
fi
if [ -n "$sanitize" ]; then
  ctest --test-dir build-asan -L sanitize -j"$jobs" --output-on-failure ||
    { bash tools/failed-summary.sh build-asan; exit 1; }
fi
if [ -n "$fuzz" ]; then
  # Each target runs once over its seed inputs, so that they keep building
  # and keep taking what they were written for. Every target has seeds.
  for source in tests/fuzz/*.cpp; do
    name="$(basename "$source" .cpp)"
    seeds=(tests/fuzz/seeds/"$name"/*)
    if [ ! -e "${seeds[0]}" ]; then
      echo "$name has no seed inputs in tests/fuzz/seeds/$name" >&2
      exit 1
    fi
    # Files as arguments: each runs once, no fuzzing.
    build-asan/tests/"$name" -timeout=60 -rss_limit_mb=2048 "${seeds[@]}"
  done
fi

# Line tables are enough to read a failing test's stack: full debug
# information costs a good part of the build's time.
cmake -S . -B build -G Ninja -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
cmake --build build
ctest --test-dir build --output-on-failure -j"$jobs" || { bash tools/failed-summary.sh build; exit 1; }
