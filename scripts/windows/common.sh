# Shared by the Windows cross-build scripts (sourced, not run).
# Cache: built prefixes live outside the checkout, so a fresh clone on the same
# machine reuses them; each is keyed by a hash of the recipe that made it.
LABELS_CROSS_CACHE=${LABELS_CROSS_CACHE:-/var/cache/labelgen-cross}
WIN_SCRIPTS=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
WIN_TOP=$(cd "$WIN_SCRIPTS/../.." && pwd)
WIN_TOOLCHAIN=$WIN_TOP/cmake/toolchains/mingw-w64-x86_64.cmake
WIN_HOST=x86_64-w64-mingw32
JOBS=${LABELS_JOBS:-$(n=$(nproc); echo $((n < 8 ? n : 8)))}

log() { echo "[windows] $*" >&2; }

# The cache key of a recipe: its own text, this file and the toolchain file.
recipe_key() {
  cat "$@" "$WIN_SCRIPTS/common.sh" "$WIN_TOOLCHAIN" | sha256sum | cut -c1-16
}

# Unpacks Debian's source of package $1 into the current folder (with
# Debian's patches applied) and prints the folder. When the newest version's
# files are missing on the mirror, older versions it lists are tried.
fetch_source() {
  local pkg=$1 v
  if ! apt-get source -qq "$pkg" >/dev/null 2>&1; then
    for v in $(apt-cache showsrc "$pkg" | sed -n 's/^Version: //p'); do
      apt-get source -qq "$pkg=$v" >/dev/null 2>&1 && break
    done
  fi
  local dir
  dir=$(find . -mindepth 1 -maxdepth 1 -type d -name "${2:-$pkg}-*" | head -1)
  [ -n "$dir" ] || { log "cannot fetch the source of $pkg"; return 1; }
  echo "$dir"
}

# A CMake configure for the cross target into $2 from source $1, extra args after.
cross_cmake() {
  local src=$1 build=$2
  shift 2
  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$WIN_TOOLCHAIN" -DCMAKE_INSTALL_PREFIX="$PREFIX" \
    -DLABELS_CROSS_PREFIX="$PREFIX" "$@" >/dev/null
}
