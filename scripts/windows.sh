#!/usr/bin/env bash
# The Windows build on a Debian 12 machine: installs the MinGW-w64 toolchain
# and Wine, cross-builds the libraries (scripts/windows/deps.sh), builds into
# build-windows/ and runs the tests under Wine. Arguments go to ctest.
# Exits with the tests' status.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
build="$top/build-windows"

# Each phase's wall time, for the record in docs/decisions.md.
phase_start=$SECONDS
phase_done() {
  echo "== $1: $((SECONDS - phase_start)) s"
  phase_start=$SECONDS
}

scripts/windows/deps.sh
phase_done dependencies

options=(-DCMAKE_TOOLCHAIN_FILE="$top/cmake/windows-x86_64.cmake"
         -DCMAKE_BUILD_TYPE=RelWithDebInfo)
if [ ! -f "$build/CMakeCache.txt" ]; then
  options+=(-G Ninja)
  if command -v ccache >/dev/null; then
    options+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
fi
cmake -S "$top" -B "$build" "${options[@]}" >/dev/null
phase_done configure
cmake --build "$build" -j "$(nproc)"
phase_done build

. scripts/windows/wine-env.sh "$build"
phase_done wine
cd "$build"
status=0
ctest --output-on-failure --timeout 300 -j "$(nproc)" "$@" || status=$?
phase_done tests
exit $status
