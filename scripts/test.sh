#!/usr/bin/env bash
# Installs what is missing, builds Quorval with its tests and runs them all.
# Without a display the tests get their own Xvfb. Standard containers check
# their indices (QUORVAL_CHECKED). SANITIZE=1 builds with
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh --tests
# Includes against the layer order fail the run before anything is built.
./scripts/check-layers.sh

build=build-tests
flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVAL_TESTS=ON -DQUORVAL_CHECKED=ON)
if [ "${SANITIZE:-0}" = 1 ]; then
  build=build-sanitize
  flags+=(-DQUORVAL_SANITIZE=ON -DQUORVAL_BENCH=OFF)
  # llvmpipe's JIT memory shows up as leaks from unknown modules, so the
  # suite runs without leak detection; the LeakCheck test repeats a whole
  # engine life with leak detection on softpipe, which has no JIT.
  export ASAN_OPTIONS=detect_leaks=0
  export UBSAN_OPTIONS=print_stacktrace=1
fi
cmake -S . -B "$build" "${flags[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)"

# The tests need a display: an Xvfb of our own when there is none.
source scripts/own-display.sh

cd "$build"
ctest --output-on-failure -j2
