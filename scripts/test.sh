#!/usr/bin/env bash
# Set-up, build, and the whole test suite (fails when no test runs); then the
# unit and end-to-end tests once more under clang's AddressSanitizer and
# UndefinedBehaviorSanitizer (float-to-int overflow included) in build-asan/,
# without the window; then the tests of what runs on several threads (the
# worker pool and its pipeline, the job and its text in embedded fonts, the
# staged file's signal clean-up, the window's worker)
# under ThreadSanitizer in build-tsan/, with the command line on the shipped
# example.
set -euo pipefail
cd "$(dirname "$0")/.."
# The test builds take every compiler warning for an error.
./scripts/build.sh -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
# Every C++ source keeps the one format of .clang-format.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
fi
export QT_QPA_PLATFORM=offscreen
# The printing tests start a print server of their own under build/cups
# (tests/print/cups-server.sh, a CTest fixture) and stop it afterwards.
ctest --preset linux -j"$(nproc)"

cmake --preset linux-asan >/dev/null
cmake --build --preset linux-asan -j"$(nproc)"
export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --preset linux-asan -j"$(nproc)"

# ThreadSanitizer: only the programs these tests need are built. A report
# fails the test that made it (the program's exit status).
cmake --preset linux-tsan >/dev/null
cmake --build --preset linux-tsan -j"$(nproc)"
ctest --preset linux-tsan -j"$(nproc)" \
  -R '^(WorkerPool|StreamPipeline|StagedFile|Job|JobProgress|JobCancel|RenderPages|ThreadIdentity|EmbeddedFields)\.'
# The window's worker: Qt itself is not built for the sanitizer, so what
# happens inside its libraries is left out (a runtime option, not a list of
# suppressions); the window's own code and the engine are watched.
TSAN_OPTIONS=ignore_noninstrumented_modules=1 ctest --preset linux-tsan -j"$(nproc)" -R '^WindowAtWork\.'
# The shipped example's pages drawn on every core, from a folder without its
# pictures, so that every page's text is composed on the pool's threads.
root=$PWD
tsan_run=$(mktemp -d)
trap 'rm -rf "$tsan_run"' EXIT
(cd "$tsan_run" && "$root/build-tsan/bin/labelgen" --input "$root/examples/products.txt" \
  --layout "$root/resources/layout.json" --output labels.pdf >/dev/null)
