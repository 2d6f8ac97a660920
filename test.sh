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
ctest --test-dir build-test --output-on-failure -j "$(nproc)"
status=$?

if [ $status -eq 0 ] && [ -x scripts/fuzz ] && [ -z "${SONVEXA_SKIP_FUZZ:-}" ]; then
  ./scripts/fuzz all 20 || status=$?
fi
exit $status
