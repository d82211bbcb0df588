#!/usr/bin/env bash
# Cross-builds the libraries of the engine and its tests for 64-bit Windows
# from Debian's own sources into a cached prefix, and prints the prefix.
#   static: zlib, libdeflate, zint, ICU (trimmed data: icu-data.txt),
#           googletest, libspng, libjpeg-turbo, giflib, HarfBuzz (with its
#           subsetter), mimalloc (the console program's allocator)
#   header-only, from Debian's -dev packages: nlohmann-json, CLI11, stb, xxHash
# A failed run resumes at the first library it had not finished.
set -euo pipefail
source "$(dirname "$0")/common.sh"

KEY=$(recipe_key "$WIN_SCRIPTS/deps.sh" "$WIN_SCRIPTS/icu-data.txt")
PREFIX=$LABELS_CROSS_CACHE/deps-$KEY
if [ -f "$PREFIX/.complete" ]; then echo "$PREFIX"; exit 0; fi
mkdir -p "$LABELS_CROSS_CACHE"
exec 9>"$LABELS_CROSS_CACHE/deps-$KEY.lock"
flock 9
if [ -f "$PREFIX/.complete" ]; then echo "$PREFIX"; exit 0; fi

WORK=$(mktemp -d /var/tmp/labelgen-cross.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$PREFIX/include" "$PREFIX/lib/pkgconfig" "$PREFIX/share/cmake"

step() {
  local name=$1
  shift
  [ -f "$PREFIX/.done-$name" ] && return 0
  log "building $name"
  local t=$SECONDS rc=0
  # In the background so that errexit holds inside; its output goes to a log
  # shown when it fails.
  (cd "$WORK" && "$@") >"$WORK/$name.log" 2>&1 &
  wait $! || rc=$?
  if [ "$rc" != 0 ]; then
    tail -40 "$WORK/$name.log" >&2
    log "$name failed"
    exit 1
  fi
  touch "$PREFIX/.done-$name"
  log "$name done in $((SECONDS - t)) s"
}

build_zlib() {
  local d
  d=$(fetch_source zlib)
  cross_cmake "$d" "$d/b"
  cmake --build "$d/b" --target zlibstatic -j"$JOBS" >/dev/null
  cp "$d/zlib.h" "$d/b/zconf.h" "$PREFIX/include/"
  cp "$d/b/libzlibstatic.a" "$PREFIX/lib/libz.a"
}

build_libdeflate() {
  local d
  d=$(fetch_source libdeflate)
  make -C "$d" CC="$WIN_HOST-gcc" AR="$WIN_HOST-ar" -j"$JOBS" libdeflatestatic.lib >/dev/null
  cp "$d/libdeflate.h" "$PREFIX/include/"
  cp "$d/libdeflatestatic.lib" "$PREFIX/lib/libdeflate.a"
}

build_zint() {
  local d
  d=$(fetch_source zint)
  cross_cmake "$d" "$d/b" -DZINT_STATIC=ON -DZINT_USE_PNG=OFF -DZINT_USE_QT=OFF
  cmake --build "$d/b" --target zint-static -j"$JOBS" >/dev/null
  cp "$d/backend/zint.h" "$PREFIX/include/"
  cp "$d/b/backend/libzint-static.a" "$PREFIX/lib/"
}

build_googletest() {
  local d
  d=$(fetch_source googletest)
  cross_cmake "$d" "$d/b" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
  cmake --build "$d/b" -j"$JOBS" >/dev/null
  cmake --install "$d/b" >/dev/null
}

# ICU cross-builds against a native build of the same source (its tools make
# the data). The data is Debian's prebuilt package, trimmed with icupkg.
build_icu() {
  local d src
  d=$(fetch_source icu)
  src=$(cd "$d/source" && pwd)
  local common=(--disable-tests --disable-samples --disable-extras --disable-icuio --disable-layoutex)
  mkdir -p native cross
  (cd native && "$src/configure" "${common[@]}" >/dev/null && make -j"$JOBS" >/dev/null)
  local dat
  dat=$(ls "$src"/data/in/icudt*l.dat)
  LD_LIBRARY_PATH=$PWD/native/lib native/bin/icupkg -l "$dat" | sort >all.lst
  grep -v '^#' "$WIN_SCRIPTS/icu-data.txt" | sed '/^$/d' | sort >keep.lst
  comm -23 all.lst keep.lst >remove.lst
  if [ -n "$(comm -13 all.lst keep.lst)" ]; then
    log "ICU data lacks: $(comm -13 all.lst keep.lst | tr '\n' ' ')"
    return 1
  fi
  # The package's item names start with the output file's name: keep it.
  # The root break rules name every break iterator's data; only the
  # character rules are kept, so the names of the others go unmet.
  mkdir -p trimmed
  LD_LIBRARY_PATH=$PWD/native/lib native/bin/icupkg --ignore-deps -r remove.lst "$dat" "trimmed/${dat##*/}"
  cp "trimmed/${dat##*/}" "$dat"
  # The data build unpacks the package with icupkg again: it too must let
  # the root break rules name what is not there.
  sed -i 's|/icupkg -d $(BUILDDIR) --list|/icupkg --ignore-deps -d $(BUILDDIR) --list|' "$src/data/Makefile.in"
  grep -q 'icupkg --ignore-deps -d' "$src/data/Makefile.in"
  (cd cross && "$src/configure" "${common[@]}" --host="$WIN_HOST" --with-cross-build="$WORK/native" \
     --prefix="$PREFIX" --enable-static --disable-shared --disable-tools \
     CC="$WIN_HOST-gcc-posix" CXX="$WIN_HOST-g++-posix" CPPFLAGS=-DU_STATIC_IMPLEMENTATION >/dev/null &&
   make -j"$JOBS" >/dev/null && mkdir -p "$PREFIX/bin" && make install >/dev/null)
  rm -rf "$PREFIX/bin"  # the data library's copy there, nothing else
  # The installed data library is a stub; the real one stays in the build
  # folder. CMake's FindICU knows the plain names (icuuc, icuin, icudt).
  local f
  for f in "$PREFIX"/lib/libsicu*.a; do mv "$f" "${f/libsicu/libicu}"; done
  cp cross/lib/sicudt.a "$PREFIX/lib/libicudt.a"
  rm -f "$PREFIX"/lib/pkgconfig/icu-*.pc
  # The prefix holds static ICU only: its headers say so for every user.
  sed -i 's|^#define __UCONFIG_H__$|&\n\n/* This installation holds the static libraries only. */\n#ifndef U_STATIC_IMPLEMENTATION\n#define U_STATIC_IMPLEMENTATION\n#endif|' \
    "$PREFIX/include/unicode/uconfig.h"
  grep -q 'define U_STATIC_IMPLEMENTATION' "$PREFIX/include/unicode/uconfig.h"
}

build_libspng() {
  local d
  d=$(fetch_source libspng)
  # Its CMake file configures the static library only beside the shared one.
  cross_cmake "$d" "$d/b" -DSPNG_SHARED=ON -DSPNG_STATIC=ON -DBUILD_EXAMPLES=OFF \
    -DZLIB_LIBRARY="$PREFIX/lib/libz.a" -DZLIB_INCLUDE_DIR="$PREFIX/include"
  cmake --build "$d/b" --target spng_static -j"$JOBS" >/dev/null
  cp "$d/spng/spng.h" "$PREFIX/include/"
  cp "$d/b/libspng_static.a" "$PREFIX/lib/libspng.a"
  rm -f "$PREFIX"/lib/pkgconfig/libspng*.pc
  cat >"$PREFIX/lib/pkgconfig/spng.pc" <<PC
prefix=$PREFIX
Name: spng
Description: PNG decoding and encoding (static)
Version: $(basename "$d" | sed 's/^libspng-//')
Cflags: -I\${prefix}/include -DSPNG_STATIC
Libs: -L\${prefix}/lib -lspng -lz
PC
  cp "$PREFIX/lib/pkgconfig/spng.pc" "$PREFIX/lib/pkgconfig/libspng.pc"
}

build_libjpeg_turbo() {
  local d
  d=$(fetch_source libjpeg-turbo)
  # Its install folders are taken relative to the working folder unless absolute.
  cross_cmake "$d" "$d/b" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DCMAKE_INSTALL_LIBDIR="$PREFIX/lib" \
    -DCMAKE_ASM_NASM_COMPILER=nasm
  cmake --build "$d/b" -j"$JOBS" >/dev/null
  cmake --install "$d/b" >/dev/null
  rm -rf "$PREFIX/bin" "$PREFIX/share/man" "$PREFIX/share/doc"
  [ -f "$PREFIX/lib/libjpeg.a" ] && [ -f "$PREFIX/lib/libturbojpeg.a" ]
}

build_giflib() {
  local d
  d=$(fetch_source giflib)
  make -C "$d" CC="$WIN_HOST-gcc" AR="$WIN_HOST-ar" -j"$JOBS" libgif.a >/dev/null
  cp "$d/gif_lib.h" "$PREFIX/include/"
  cp "$d/libgif.a" "$PREFIX/lib/"
}

build_harfbuzz() {
  local d
  d=$(fetch_source harfbuzz)
  # Shaping and subsetting only: no FreeType, GLib or ICU callbacks (the
  # engine gives HarfBuzz the font bytes and does its own bidi with ICU).
  cross_cmake "$d" "$d/b" -DBUILD_SHARED_LIBS=OFF -DHB_BUILD_SUBSET=ON \
    -DHB_HAVE_FREETYPE=OFF -DHB_HAVE_GLIB=OFF -DHB_HAVE_ICU=OFF -DHB_HAVE_GOBJECT=OFF
  cmake --build "$d/b" -j"$JOBS" >/dev/null
  cmake --install "$d/b" >/dev/null
  [ -f "$PREFIX/lib/libharfbuzz.a" ] && [ -f "$PREFIX/lib/libharfbuzz-subset.a" ]
}

# The allocator alone, without its own override of malloc (which it offers
# on Windows only as a DLL with a redirecting DLL Debian does not ship): the
# console program puts malloc and free on it itself.
build_mimalloc() {
  local d
  d=$(fetch_source mimalloc)
  cross_cmake "$d" "$d/b" -DMI_BUILD_SHARED=OFF -DMI_BUILD_STATIC=ON -DMI_BUILD_OBJECT=OFF \
    -DMI_BUILD_TESTS=OFF -DMI_OVERRIDE=OFF -DMI_WIN_REDIRECT=OFF
  cmake --build "$d/b" --target mimalloc-static -j"$JOBS" >/dev/null
  cp "$d/include/mimalloc.h" "$PREFIX/include/"
  cp "$d/b/libmimalloc-static.a" "$PREFIX/lib/libmimalloc.a"
}

# Header-only libraries: the headers and CMake configs of Debian's packages
# (their configs locate the headers relative to themselves).
copy_headers() {
  cp -r /usr/include/nlohmann /usr/include/CLI /usr/include/stb "$PREFIX/include/"
  cp /usr/include/xxhash.h /usr/include/xxh3.h "$PREFIX/include/"
  cp -r /usr/share/cmake/nlohmann_json /usr/share/cmake/CLI11 "$PREFIX/share/cmake/"
}

step zlib build_zlib
step libdeflate build_libdeflate
step zint build_zint
step googletest build_googletest
step libspng build_libspng
step libjpeg-turbo build_libjpeg_turbo
step giflib build_giflib
step harfbuzz build_harfbuzz
step mimalloc build_mimalloc
step headers copy_headers
step icu build_icu
touch "$PREFIX/.complete"
log "cross dependencies ready in $PREFIX"
echo "$PREFIX"
