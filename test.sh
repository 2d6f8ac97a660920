#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UBSan into build-test/, runs every
# test through CTest and every fuzz target for 20 s. Exits with CTest's (or the fuzzing's) status.
set -uo pipefail
cd "$(dirname "$0")"

# Each phase's wall time, printed at the end (CI must fit a two-core machine).
phases=()
phase_start=$SECONDS
phase_done() {
  phases+=("$1 $((SECONDS - phase_start)) s")
  phase_start=$SECONDS
}

./scripts/install-deps || exit 1
phase_done install

# clang compiles the sanitizer tree much faster than g++ and builds the fuzz targets in the same tree,
# on the same core libraries. Line tables (-g1) are all the sanitizers' reports need.
cmake -S . -B build-test -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-g1" -DSONVEXA_SANITIZE=ON -DSONVEXA_FUZZ_TARGETS=ON \
  -DSONVEXA_BUILD_TESTS=ON -DSONVEXA_BUILD_BENCH=ON || exit 1
cmake --build build-test || exit 1
phase_done build

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
log=$(mktemp)
ctest --test-dir build-test --output-on-failure -j "$(nproc)" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
phase_done tests

if [ $status -eq 0 ] && [ -x scripts/fuzz ] && [ -z "${SONVEXA_SKIP_FUZZ:-}" ]; then
  SONVEXA_FUZZ_BUILD=build-test ./scripts/fuzz all 20 || status=$?
  phase_done fuzz
fi

echo "phases: ${phases[*]}"

# The unit-test summary again as the closing line, after the fuzz runs' output.
summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -1)
rm -f "$log"
if [[ $summary =~ ([0-9]+)\ tests\ failed\ out\ of\ ([0-9]+) ]]; then
  failed=${BASH_REMATCH[1]}
  total=${BASH_REMATCH[2]}
  echo "ctest: $((total - failed)) passed, $failed failed"
fi
exit $status
