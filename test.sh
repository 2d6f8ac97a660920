#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UBSan into build-test/ and runs every
# test through CTest. Exits with CTest's status.
set -uo pipefail
cd "$(dirname "$0")"

./scripts/install-deps || exit 1

cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSONVEXA_SANITIZE=ON \
  -DSONVEXA_BUILD_TESTS=ON -DSONVEXA_BUILD_BENCH=ON || exit 1
cmake --build build-test || exit 1

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
log=$(mktemp)
ctest --test-dir build-test --output-on-failure -j "$(nproc)" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}

if [ $status -eq 0 ] && [ -x scripts/fuzz ] && [ -z "${SONVEXA_SKIP_FUZZ:-}" ]; then
  ./scripts/fuzz all 20 || status=$?
fi

# The unit-test summary again as the closing line, after the fuzz runs' output.
summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -1)
rm -f "$log"
if [[ $summary =~ ([0-9]+)\ tests\ failed\ out\ of\ ([0-9]+) ]]; then
  failed=${BASH_REMATCH[1]}
  total=${BASH_REMATCH[2]}
  echo "ctest: $((total - failed)) passed, $failed failed"
fi
exit $status
