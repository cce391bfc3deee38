#!/bin/bash
# Builds and runs every test: the Linux build with AddressSanitizer and UBSan, the same suite under
# ThreadSanitizer (the session's threads are where races hide), the fuzzers for 30 seconds each on
# the seed corpus, then the Windows build, whose tests run under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

cmake --preset linux-asan
cmake --build --preset linux-asan -j "$(nproc)"
ctest --preset linux-asan -j "$(nproc)"

cmake --preset linux-tsan
cmake --build --preset linux-tsan -j "$(nproc)"
ctest --preset linux-tsan -j "$(nproc)"

cmake --preset fuzz
cmake --build --preset fuzz -j "$(nproc)"
fuzz/run.sh 30

cmake --preset windows
cmake --build --preset windows -j "$(nproc)"
ctest --preset windows
