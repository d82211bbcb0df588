#!/usr/bin/env bash
# Collects the licence texts of everything the Windows package ships into
# packaging/windows/LICENSES/, from Debian 12's own sources of the very
# packages the cross-build compiles (scripts/windows/deps.sh and qt.sh) and
# from the MinGW-w64 toolchain's Debian packages. Run it by hand when a
# shipped component changes; the texts are kept in the repository. (The
# fonts in resources/fonts/ keep their licence beside them; the package
# copies it into LICENSES\.)
#   packaging/windows/collect-licences.sh [folder with the unpacked sources]
# Without a folder, the sources are fetched with apt-get source (deb-src
# entries are needed: scripts/windows/setup.sh adds them).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/windows/common.sh"
out=$here/LICENSES

if [ $# -ge 1 ]; then
  src=$(cd "$1" && pwd)
else
  src=$(mktemp -d)
  trap 'rm -rf "$src"' EXIT
  (cd "$src" && for p in qt6-base icu zint libjpeg-turbo giflib libspng libdeflate zlib harfbuzz nlohmann-json3 \
      cli11 xxhash mimalloc mingw-w64; do fetch_source "$p" >/dev/null; done)
fi
# The unpacked folder of a source package (Debian's or upstream's name).
tree() {
  local d
  for pattern in "$@"; do
    d=$(find "$src" -mindepth 1 -maxdepth 1 -type d -name "$pattern" | head -1)
    [ -n "$d" ] && { echo "$d"; return; }
  done
  log "no unpacked source matches $*"
  return 1
}
rm -rf "$out"
mkdir -p "$out"

qt=$(tree 'qt6-base-*' 'qtbase-everywhere-src-*')
cp "$qt/LICENSES/LGPL-3.0-only.txt" "$out/LGPL-3.0.txt"
cp "$qt/LICENSES/GPL-3.0-only.txt" "$out/GPL-3.0.txt"

# The code of other projects compiled into the shipped Qt DLLs, as Qt's own
# attribution files name it: Qt Core and Qt GUI with the features qt.sh
# leaves on (no JPEG, network, D-Bus, OpenGL or Vulkan; Windows only).
python3 - "$qt" "$out/Qt-bundled.txt" <<'PY'
import glob, json, os, sys
qt, target = sys.argv[1], sys.argv[2]
wanted = [
    # Qt Core
    "doubleconversion", "easing", "blake2", "md4", "md5", "sha1", "sha3_endian", "sha3_keccak",
    "rfc6234", "siphash", "pcre2", "pcre2-sljit", "tinycbor", "zlib",
    "unicode-character-database", "unicode-cldr",
    # Qt GUI
    "freetype", "freetype-zlib", "freetype-bdf", "freetype-pcf", "grayraster", "harfbuzz-ng",
    "libpng", "md4c", "icc-sRGB-color-profile", "smooth-scaling-algorithm", "xserverhelper", "aglfn",
]
found = {}
for f in glob.glob(os.path.join(qt, "src", "**", "qt_attribution.json"), recursive=True):
    entries = json.loads(open(f, encoding="utf-8").read(), strict=False)
    for e in entries if isinstance(entries, list) else [entries]:
        found[e["Id"]] = (os.path.dirname(f), e)
missing = [i for i in wanted if i not in found]
if missing:
    sys.exit("Qt's attributions lack: " + ", ".join(missing))
version = open(os.path.join(qt, ".cmake.conf")).read().split('QT_REPO_MODULE_VERSION "')[1].split('"')[0]
lines = [
    f"Code of other projects inside the Qt {version} DLLs",
    "=" * 60,
    "",
    "Qt6Core.dll and Qt6Gui.dll hold the following parts of other projects, as",
    "Qt's own attribution files (qt_attribution.json in its source) name them;",
    "each is followed by its licence text. Last, the one part of Qt that is",
    "linked into labelgen-gui.exe itself, under its own licence.",
    "",
]
for ident in wanted:
    folder, e = found[ident]
    files = e.get("LicenseFiles") or ([e["LicenseFile"]] if e.get("LicenseFile") else [])
    if ident == "freetype":
        files.append("docs/FTL.TXT")
    head = e["Name"] + (f" {e['Version']}" if e.get("Version") else "")
    lines += ["-" * 72, head, "Qt's note: " + " ".join(e.get("QtUsage", "").split()),
              "Licence: " + (e.get("License") or e.get("LicenseId") or "none")]
    if e.get("Copyright"):
        lines += ["Copyright:"] + ["  " + c.strip() for c in e["Copyright"].strip().splitlines()]
    lines += ["-" * 72, ""]
    for name in files:
        text = open(os.path.join(folder, name), encoding="utf-8", errors="replace").read()
        lines += [text.rstrip(), ""]
    if not files:
        lines += ["(No licence text: the authors placed it in the public domain.)", ""]
# Qt's WinMain, linked statically into the window's program.
entry = os.path.join(qt, "src", "entrypoint", "qtentrypoint_win.cpp")
header = open(entry, encoding="utf-8").read().splitlines()[:2]
if "BSD-3-Clause" not in header[1]:
    sys.exit("qtentrypoint_win.cpp is no longer under BSD-3-Clause: " + header[1])
lines += ["-" * 72, "Qt's entry point of Windows programs (src/entrypoint/qtentrypoint_win.cpp)",
          "Used: its WinMain, linked into labelgen-gui.exe (the library Qt6EntryPoint)",
          "Licence: BSD 3-Clause (Qt offers it under that licence or its commercial one)",
          "Copyright:", "  " + header[0].lstrip("/ "), "-" * 72, "",
          open(os.path.join(qt, "LICENSES", "BSD-3-Clause.txt"), encoding="utf-8").read().rstrip(), ""]
open(target, "w", encoding="utf-8").write("\n".join(lines))
PY

# The compiler's runtime: libstdc++, libgcc (the GCC Runtime Library
# Exception to the GPL 3) and MinGW-w64's runtime and winpthreads.
{
  echo "libstdc++-6.dll and libgcc_s_seh-1.dll, the runtime of the GCC compiler, are under the GNU"
  echo "General Public License version 3 (GPL-3.0.txt) with this exception, as"
  echo "Debian's gcc-mingw-w64 packages state:"
  echo
  sed -n '/^GCC RUNTIME LIBRARY EXCEPTION$/,/^2\. No Weakening of GCC Copyleft\./p' /usr/share/doc/gcc-mingw-w64-base/copyright
  echo
  echo "The availability of this Exception does not imply any general"
  echo "presumption that third-party software is unaffected by the copyleft"
  echo "requirements of the license of GCC."
} >"$out/GCC-runtime-library-exception.txt"
grep -q 'Eligible Compilation Process' "$out/GCC-runtime-library-exception.txt"
mingw=$(tree 'mingw-w64-*')
{
  cat "$mingw/COPYING.MinGW-w64-runtime/COPYING.MinGW-w64-runtime.txt"
  printf '\n\n==== winpthreads (libwinpthread-1.dll) ====\n\n'
  cat "$mingw/mingw-w64-libraries/winpthreads/COPYING"
} >"$out/MinGW-w64-runtime.txt"

cp "$(tree 'icu' 'icu-*')/LICENSE" "$out/ICU.txt"
cp "$(tree 'zint-*')/LICENSE" "$out/zint.txt"
jpeg=$(tree 'libjpeg-turbo-*')
{ cat "$jpeg/LICENSE.md"; printf '\n\n==== README.ijg ====\n\n'; cat "$jpeg/README.ijg"; } >"$out/libjpeg-turbo.txt"
cp "$(tree 'giflib-*')/COPYING" "$out/giflib.txt"
cp "$(tree 'libspng-*')/LICENSE" "$out/libspng.txt"
cp "$(tree 'libdeflate-*')/COPYING" "$out/libdeflate.txt"
cp "$(tree 'zlib-*')/LICENSE" "$out/zlib.txt"
cp "$(tree 'harfbuzz-*')/COPYING" "$out/HarfBuzz.txt"
cp "$(tree 'nlohmann-json3-*' 'json-*')/LICENSE.MIT" "$out/nlohmann-json.txt"
cp "$(tree 'cli11-*' 'CLI11-*')/LICENSE" "$out/CLI11.txt"
cp "$(tree 'xxhash-*' 'xxHash-*')/LICENSE" "$out/xxHash.txt"
cp "$(tree 'mimalloc-*')/LICENSE" "$out/mimalloc.txt"
ls -l "$out"
