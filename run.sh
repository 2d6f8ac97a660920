#!/usr/bin/env bash
# Installs what is missing, builds a release build into build/ and starts Sonvexa with the given
# arguments: ./run.sh recording.wav opens that recording.
set -euo pipefail

# Paths given relative to the caller's folder must survive the change of folder below: an argument
# that names something there, or looks like a file name, is made absolute. Options, their values
# ("-platform offscreen") and absolute paths pass unchanged.
args=()
for arg in "$@"; do
  if [[ -n "$arg" && "$arg" != /* && "$arg" != -* && ( -e "$arg" || "$arg" == */* || "$arg" == *.* ) ]]; then
    args+=("$PWD/$arg")
  else
    args+=("$arg")
  fi
done

cd "$(dirname "$0")"

./scripts/install-deps

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DSONVEXA_BUILD_TESTS=OFF -DSONVEXA_BUILD_BENCH=OFF \
  -DSONVEXA_SANITIZE=OFF
cmake --build build

exec build/sonvexa ${args[@]+"${args[@]}"}
