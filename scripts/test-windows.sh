#!/usr/bin/env bash
# The Windows build, proven on Linux: cross-builds labelgen for 64-bit Windows
# with MinGW-w64, runs the whole test suite under Wine, then a real job,
# checks the package for Windows users (only what the programs load, the
# licences), packs its ZIP and its installer, and installs, runs and
# uninstalls that in a fresh Wine prefix. The cross-built libraries come from
# Debian's own sources and are cached outside the checkout
# (scripts/windows/deps.sh and qt.sh; LABELS_CROSS_CACHE moves the cache).
set -euo pipefail
cd "$(dirname "$0")/.."
TOP=$PWD
source scripts/windows/common.sh
started=$SECONDS

./scripts/setup.sh
./scripts/windows/setup.sh

# The two dependency recipes build side by side when both are missing; Qt
# takes most of the cores.
qt_jobs=$((JOBS > 2 ? JOBS - JOBS / 3 : JOBS))
deps_jobs=$((JOBS > 2 ? JOBS / 3 : JOBS))
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
LABELS_JOBS=$deps_jobs ./scripts/windows/deps.sh >"$out/deps" &
deps_pid=$!
LABELS_JOBS=$qt_jobs ./scripts/windows/qt.sh >"$out/qt"
wait "$deps_pid"
DEPS=$(cat "$out/deps")
QT=$(cat "$out/qt")
log "dependencies ready after $((SECONDS - started)) s"

BUILD=${LABELS_WINDOWS_BUILD:-$TOP/build-windows}
mkdir -p "$BUILD"

# Wine: a prefix of this build's own (runs in other checkouts never share its
# server), a UTF-8 locale (non-ASCII paths and arguments), no prompts for
# Mono or Gecko, and one server kept running for the whole run.
export WINEPREFIX=${LABELS_WINEPREFIX:-$BUILD/wine}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LANG=C.UTF-8 LC_ALL=C.UTF-8
mkdir -p "$WINEPREFIX"
wineserver -p
trap 'wineserver -k 2>/dev/null || true; rm -rf "$out"' EXIT
wine wineboot --init >/dev/null 2>&1
# The faces a Windows system has: Wine's own (fonts-wine: Tahoma for the
# system's texts, Marlett for the caption buttons), which this Wine looks for
# in the prefix's Fonts folder only, and under the names of Arial, Times New
# Roman and Courier New their metric twins from fonts-urw-base35.
ln -sf /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/"
printf '%s\r\n' REGEDIT4 '' '[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]' \
  '"Arial"="Nimbus Sans"' '"Times New Roman"="Nimbus Roman"' '"Courier New"="Nimbus Mono PS"' >"$out/fonts.reg"
wine regedit /S "$(winepath -w "$out/fonts.reg")"

# pkg-config (where a find module asks it) sees the cross prefix only.
export PKG_CONFIG_LIBDIR=$DEPS/lib/pkgconfig PKG_CONFIG_PATH=

# A build folder configured against other prefixes (an older recipe) starts
# its configuration afresh: its cache names libraries that may be gone.
if [ -f "$BUILD/CMakeCache.txt" ] && [ "$(cat "$BUILD/cross-prefixes" 2>/dev/null)" != "$DEPS;$QT" ]; then
  rm -rf "$BUILD/CMakeCache.txt" "$BUILD/CMakeFiles"
fi
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$WIN_TOOLCHAIN" -DLABELS_CROSS_PREFIX="$DEPS;$QT" \
  -DCMAKE_PREFIX_PATH="$DEPS;$QT" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DLABELS_BUILD_BENCH=OFF >/dev/null
echo "$DEPS;$QT" >"$BUILD/cross-prefixes"
cmake --build "$BUILD" -j"$JOBS"
log "built after $((SECONDS - started)) s"

# How the job scales under Wine: 20,000 standard benchmark labels on one
# thread and on all the cores this shell may use, each rate the job's own
# (--verbose: the pages written over the time taken, without Wine's start).
bench=$(mktemp -d /tmp/labelgen-win-bench.XXXXXX)
bench_input=$(python3 bench/generate.py "$bench" 20000)
cores=$(nproc)
# wine_rate PIN...: the rate of one job run under the command prefix PIN
wine_rate() {
  (cd "$bench" && "$@" wine "$BUILD/bin/labelgen.exe" --input "$(winepath -w "$bench_input")" \
     --layout layout.json --output "$(winepath -w "$bench/labels.pdf")" --verbose 2>&1 >/dev/null) |
    sed -n 's/.*in [0-9.]* s (\([0-9]*\) labels\/s).*/\1/p'
}
one=$(wine_rate taskset -c "$(taskset -pc $$ | sed 's/.*: *//; s/[-,].*//')") || true
all=$(wine_rate env) || true
rm -rf "$bench"
[ -n "$one" ] && [ -n "$all" ] || { log "the Wine scaling jobs failed"; exit 1; }
scaling=$(awk -v o="$one" -v a="$all" -v c="$cores" 'BEGIN {
  printf "wine scaling: 20000 labels, 1 thread %d labels/s, %d threads %d labels/s: %.2fx", o, c, a, a / o }')
log "$scaling"

# The whole suite: platform, pdf, engine (console and end-to-end) and window,
# less the tests scripts/windows/wine-skip.txt names (each with its reason).
export QT_QPA_PLATFORM=offscreen
skip=$(grep -v '^#' scripts/windows/wine-skip.txt | sed '/^$/d' | paste -sd'|')
ctest --test-dir "$BUILD" --output-on-failure --no-tests=error -j"$JOBS" ${skip:+-E "^($skip)\$"} |
  tee "$out/ctest"
closing=$(grep -E 'tests passed|tests failed' "$out/ctest" | tail -1)

# A real job as a Windows user runs it: CRLF input and non-ASCII names,
# over an output that exists already (the same minute names the same file).
job=$(mktemp -d /tmp/labelgen-win-job.XXXXXX)
dir="$job/Étiquettes Ωμέγα 标签"
mkdir -p "$dir"
input="$dir/données é Δ 标签.txt"
sed 's/$/\r/' examples/products.txt >"$input"
stem="$dir/sortie é Ω 标签"
planted=()
for t in now "+1 minute" "+2 minutes"; do
  f="${stem}_$(date -d "$t" +%d%m%y%H%M).pdf"
  echo "old contents" >"$f"
  planted+=("$f")
done
(cd "$BUILD/bin" && wine labelgen.exe --input "$(winepath -w "$input")" --layout layout.json \
   --output "$(winepath -w "$stem.pdf")") || { log "the job failed"; exit 1; }
replaced=""
for f in "${planted[@]}"; do
  if [ "$(head -c 5 "$f")" = "%PDF-" ]; then replaced=$f; fi
done
[ -n "$replaced" ] || { log "the existing output was not replaced"; exit 1; }
qpdf --check "$replaced" >/dev/null
pages=$(qpdf --show-npages "$replaced")
want=$(grep -c . examples/products.txt)
[ "$pages" = "$want" ] || { log "expected $want pages, got $pages"; exit 1; }
pdftotext "$replaced" - | grep -q "Café Crème" || { log "the labels lack their text"; exit 1; }
log "real job: $pages pages over an existing output in $(basename "$dir")"
rm -rf "$job"

# The folder for Windows users: only what the programs load, the licences,
# the notes; then its ZIP and its installer, which installs, runs a job and
# uninstalls cleanly in a fresh Wine prefix.
rm -rf "$BUILD/stage" "$BUILD"/labelgen-*-win64.zip "$BUILD"/labelgen-*-win64-setup.exe
cmake --install "$BUILD" --prefix "$BUILD/stage" --strip >/dev/null
./scripts/windows/check-package.sh "$BUILD/stage" "$BUILD"
(cd "$BUILD" && cpack -G ZIP >/dev/null && cpack -G NSIS >/dev/null)
zip=$(ls "$BUILD"/labelgen-*-win64.zip)
setup=$(ls "$BUILD"/labelgen-*-win64-setup.exe)
log "package: $zip ($(du -k "$zip" | cut -f1) KiB), $setup ($(du -k "$setup" | cut -f1) KiB)"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD/CMakeCache.txt")
./scripts/windows/test-installer.sh "$setup" "$BUILD/stage" "$version"

# The window on Qt's windows platform, as a user sees it (Xvfb), and the
# preview of the example records opened from it.
./scripts/windows/screenshot.sh "$BUILD" "$BUILD/window-windows.png" examples/products.txt \
  "$BUILD/window-preview-windows.png"
log "window shown: $BUILD/window-windows.png, $BUILD/window-preview-windows.png"
log "whole run: $((SECONDS - started)) s"
echo "$scaling"
echo "$closing"
