#!/usr/bin/env bash
# Set-up, build, and the whole test suite (fails when no test runs).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh
export QT_QPA_PLATFORM=offscreen
ctest --preset linux -j"$(nproc)"
