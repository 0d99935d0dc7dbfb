#!/usr/bin/env bash
# Builds the fuzz targets (clang, ASan + UBSan) and runs them one after another, each for
# SECONDS (default 600), on one core each. New inputs collect in the build tree
# (build/fuzz/fuzz/corpus/<target>), crashes as crash-*/timeout-*/leak-* in fuzz/findings/.
#
#   fuzz/run.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_frames fuzz_replies fuzz_api_replies fuzz_sim_dispatch fuzz_file_transfer)
build=${QOR_BUILD_ROOT:-build}/fuzz

cmake -S . -B "${build}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DQOR_FUZZ=ON \
  -DQOR_BUILD_TESTS=OFF -DQOR_BUILD_PYTHON=OFF -DQOR_BUILD_BENCH=OFF -DQOR_BUILD_EXAMPLES=OFF
cmake --build "${build}" -j"$(nproc)" --target "${targets[@]}"

# Allocation stacks are not recorded during long runs: the sanitizer's store of them grew to
# gigabytes on the deeply nested inputs (the targets themselves hold no memory from input to
# input) and slowed every allocation. A finding replayed on its own shows them again.
export ASAN_OPTIONS="${ASAN_OPTIONS:-malloc_context_size=0}"

mkdir -p fuzz/findings
status=0
for target in "${targets[@]}"; do
  echo "=== ${target}: ${seconds} s"
  mkdir -p "${build}/fuzz/corpus/${target}"
  "${build}/fuzz/${target}" -max_total_time="${seconds}" -max_len=8192 -timeout=10 -close_fd_mask=3 \
    -dict=fuzz/qor.dict -print_final_stats=1 -artifact_prefix=fuzz/findings/"${target}"- \
    "${build}/fuzz/corpus/${target}" "fuzz/corpus/${target}" || status=1
done
exit "${status}"
