#!/bin/bash
# Installs from Debian's packages whatever this machine lacks to build and test both targets.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config ccache libcli11-dev libcurl4-openssl-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libboost1.81-dev nlohmann-json3-dev
  clang-16 libfuzzer-16-dev libclang-rt-16-dev
  g++-mingw-w64-x86-64-posix wine wine64
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
