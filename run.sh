#!/usr/bin/env bash
# Installs what is missing, builds a release build into build/ and starts Sonvexa with the given
# arguments: ./run.sh recording.wav opens that recording.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DSONVEXA_BUILD_TESTS=OFF -DSONVEXA_BUILD_BENCH=OFF \
  -DSONVEXA_SANITIZE=OFF
cmake --build build

exec build/sonvexa "$@"
