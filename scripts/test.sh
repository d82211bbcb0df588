#!/usr/bin/env bash
# Set-up, build, and the whole test suite (fails when no test runs); then the
# unit and end-to-end tests once more under clang's AddressSanitizer and
# UndefinedBehaviorSanitizer (float-to-int overflow included) in build-asan/,
# without the window.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh
# Every C++ source keeps the one format of .clang-format.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
fi
export QT_QPA_PLATFORM=offscreen
ctest --preset linux -j"$(nproc)"

cmake --preset linux-asan >/dev/null
cmake --build --preset linux-asan -j"$(nproc)"
export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --preset linux-asan -j"$(nproc)"
