#!/usr/bin/env bash
# Installs what is needed, then builds and runs the tests in four builds:
#   1. a plain build: all C++ and Python tests;
#   2. AddressSanitizer + UndefinedBehaviorSanitizer: all C++ tests;
#   3. ThreadSanitizer: the unit, transport and callback-adapter tests;
#   4. libFuzzer (clang): each fuzz target for a few seconds from its seeds.
#   then the fuzz targets of fuzz/, each for 20 s (clang, ASan + UBSan).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=$(nproc)
build_root=${QOR_BUILD_ROOT:-build}
# Tests mostly wait on sockets and timeouts, so more run at once than there are cores.
test_jobs=$((jobs * 2))

run_suite() {  # name, ctest selection, cmake options...
  local name=$1 selection=$2
  shift 2
  echo "=== ${name} build"
  cmake -S . -B "${build_root}/${name}" "$@"
  cmake --build "${build_root}/${name}" -j"${jobs}"
  echo "=== ${name} tests"
  # shellcheck disable=SC2086
  ctest --test-dir "${build_root}/${name}" -j"${test_jobs}" --output-on-failure ${selection}
}

run_suite release "" -DCMAKE_BUILD_TYPE=RelWithDebInfo

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_suite asan "-LE python" -DCMAKE_BUILD_TYPE=Debug -DQOR_SANITIZE=address,undefined \
  -DQOR_BUILD_PYTHON=OFF -DQOR_BUILD_BENCH=OFF -DQOR_BUILD_EXAMPLES=OFF

export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
run_suite tsan "-L unit|transport|adapters" -DCMAKE_BUILD_TYPE=Debug -DQOR_SANITIZE=thread \
  -DQOR_BUILD_PYTHON=OFF -DQOR_BUILD_BENCH=OFF -DQOR_BUILD_EXAMPLES=OFF -DQOR_BUILD_SIM=OFF
# The library and qor-sim once more, with clang's coverage hooks; then each target runs for
# QOR_FUZZ_SECONDS (20) from its seeds (about 3 min of building and 1 min of fuzzing on 2 cores).
run_suite fuzz "-L fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DQOR_FUZZ=ON \
  -DQOR_BUILD_TESTS=OFF -DQOR_BUILD_PYTHON=OFF -DQOR_BUILD_BENCH=OFF -DQOR_BUILD_EXAMPLES=OFF
echo "All test suites passed."
