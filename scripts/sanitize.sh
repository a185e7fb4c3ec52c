#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UBSan in build-asan/ and runs
# the whole suite there; any finding fails its test:
#   scripts/sanitize.sh [ctest arguments...]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
. "$top/scripts/setup.sh"
install_missing "${PACKAGES[@]}"

build="$top/build-asan"
cmake -S "$top" -B "$build" -DAUTOUNPACK_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)"
cd "$build"
# Children inherit these: the programs the tests start are checked as well.
export LSAN_OPTIONS="suppressions=$top/tests/sanitizer/lsan.supp:print_suppressions=0"
# Instrumented code runs a few times slower: the same limits, doubled.
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 600 -j "$(nproc)" "$@"
