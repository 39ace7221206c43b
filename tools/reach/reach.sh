#!/bin/bash
# The reach report: which functions of the program the real-program tests
# run. A build with gcc's coverage counters in a folder of its own, the
# tests that start skyvolt and drive it with clicks and keys (labels
# "smoke" and "campaign", the longer campaign runs), then
# tools/reach/reach.py reads the counters and writes the
# tables. For people, not a gate: it ends with 1 when a test failed (the
# report is written still) and with 2 when it cannot measure.
#
#   bash tools/reach/reach.sh [--build-dir DIR] [--label LABEL]... [--exclude REGEX]
#                             [--out DIR] [--jobs N] [--timeout-factor F] [--report-only]
#
#   --build-dir DIR  the coverage build (default: build-cov in the source tree)
#   --label LABEL    a CTest label whose tests run; give it again for more
#                    labels (default: smoke and campaign)
#   --exclude REGEX  leave out the tests whose names match (ctest -E)
#   --out DIR        where report.md goes (default: DIR/reach of the build)
#   --jobs N         build and test jobs (default: 4)
#   --timeout-factor F  the tests' time-outs times F (default: 4): the
#                    instrumented program is slower
#   --report-only    read the counters the last run left; build and run nothing
set -euo pipefail

src="$(cd "$(dirname "$0")/../.." && pwd)"
build="$src/build-cov"
labels=()
exclude=""
out=""
jobs=4
report_only=0
timeout_factor=4
target=skyvolt
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) build="$2"; shift 2 ;;
    --label) labels+=("$2"); shift 2 ;;
    --exclude) exclude="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    --timeout-factor) timeout_factor="$2"; shift 2 ;;
    --report-only) report_only=1; shift ;;
    -h|--help) sed -n '2,20s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) echo "reach.sh: unknown argument: $1 (--help lists them)" >&2; exit 2 ;;
  esac
done
[ ${#labels[@]} -gt 0 ] || labels=(smoke campaign)
mkdir -p "$build"
build="$(cd "$build" && pwd -P)"
out="${out:-$build/reach}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
gcov="${GCOV:-gcov}"
command -v "$gcov" >/dev/null || { echo "reach.sh: $gcov is missing" >&2; exit 2; }

started=$(date +%s)
stamp() { echo "reach.sh: $* ($(( $(date +%s) - started )) s)"; }
test_rc=0
if [ "$report_only" = 0 ]; then
  # -O0: nothing is inlined away, so every function keeps its own counters.
  # -DNDEBUG as in the program players get. The tests are configured (their
  # CTest entries) but only what the program needs is built.
  stamp "configuring $build"
  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O0 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O0 -DNDEBUG" \
    -DCMAKE_C_FLAGS="--coverage -fprofile-abs-path" -DCMAKE_CXX_FLAGS="--coverage -fprofile-abs-path" \
    -DCMAKE_EXE_LINKER_FLAGS="--coverage" -DSKV_BUILD_BENCH=OFF -DSKV_CAMPAIGN_TESTS=ON >"$build/reach-configure.log" ||
    { cat "$build/reach-configure.log" >&2; exit 2; }
  # A helper a test starts (the lobby server) ran wrapped last time: the
  # build sees its own file again.
  find "$build" -name '*.reach-real' -print0 | while IFS= read -r -d '' real; do mv -f "$real" "${real%.reach-real}"; done
  regex="^($(IFS='|'; echo "${labels[*]}"))\$"
  mapfile -t needs < <(python3 "$src/tools/reach/reach.py" prepare --build-dir "$build" --label-regex "$regex" \
    ${exclude:+--exclude "$exclude"} --timeout-factor "$timeout_factor" --timeouts "$build/reach-timeouts.cmake")
  [ ${#needs[@]} -gt 0 ] || { echo "reach.sh: the tests labelled $regex run nothing of the build" >&2; exit 2; }
  stamp "building ${needs[*]#$build/}"
  rel=()
  for n in "${needs[@]}"; do rel+=("${n#$build/}"); done
  ninja -C "$build" -j "$jobs" "${rel[@]}"
  # The helpers' runs (a server the tests start) would count as the
  # program's: their counters go to a folder of their own.
  for n in "${needs[@]}"; do
    [ "$n" = "$build/$target" ] && continue
    mv -f "$n" "$n.reach-real"
    printf '#!/bin/sh\nGCOV_PREFIX="%s" exec "$0.reach-real" "$@"\n' "$build/reach-helpers" >"$n"
    chmod +x "$n"
  done
  # The build's own tools (font converter, script compiler) ran with
  # counters too: only the tests' runs count.
  find "$build" -name '*.gcda' -delete
  # The instrumented -O0 program is several times slower than the usual
  # build: the tests' time-outs stretch by --timeout-factor.
  grep -q reach-timeouts.cmake "$build/CTestTestfile.cmake" ||
    echo "include(\"$build/reach-timeouts.cmake\")" >>"$build/CTestTestfile.cmake"
  stamp "running the tests labelled $regex"
  args=(--test-dir "$build" -L "$regex" -j "$jobs" --output-on-failure)
  [ -n "$exclude" ] && args+=(-E "$exclude")
  ctest "${args[@]}" || test_rc=$?
fi
stamp "reading the counters"
failed="$build/Testing/Temporary/LastTestsFailed.log"
python3 "$src/tools/reach/reach.py" report --source-dir "$src" --build-dir "$build" --out "$out/report.md" \
  --target "$target" --gcov "$gcov" --labels "${labels[*]}" ${exclude:+--exclude "$exclude"} \
  $([ "$test_rc" != 0 ] && [ -f "$failed" ] && echo --failed "$failed")
stamp "done: $out/report.md"
if [ "$test_rc" != 0 ]; then
  echo "reach.sh: some tests failed (listed in the report); their runs count up to where they stopped" >&2
  exit 1
fi
