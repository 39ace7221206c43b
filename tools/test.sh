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
  cmake --build build-asan --target skvlua test_core test_data test_os test_hiscore test_http test_lua test_scriptengine test_windows
  export SKYVOLT_HOST=sim
  ./build-asan/tests/test_core --gtest_brief=1
  ./build-asan/tests/test_data --gtest_brief=1
  ./build-asan/tests/test_os --gtest_brief=1
  ./build-asan/tests/test_hiscore --gtest_brief=1
  ./build-asan/tests/test_http --gtest_brief=1
  ./build-asan/tests/lua/test_lua --gtest_brief=1
  ./build-asan/tests/test_scriptengine --gtest_brief=1
  ./build-asan/tests/test_windows --gtest_brief=1
  ctest --test-dir build-asan -R '^script_' -j"$jobs" --output-on-failure
  unset SKYVOLT_HOST
fi

cmake -S . -B build -G Ninja
cmake --build build
ctest --test-dir build --output-on-failure -j"$jobs"
