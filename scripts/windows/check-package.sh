#!/usr/bin/env bash
# Checks the installed folder of the Windows package (`cmake --install`):
# - bin\ holds the three programs and, of DLLs, exactly those that the
#   programs and the plugins of cmake/windows/qt-plugins.txt import, followed
#   from DLL to DLL (objdump's import tables), and of plugins exactly those;
#   every other import is a DLL of Windows itself (one of Wine's);
# - labelgen.exe loads no Qt DLL, directly or through another DLL (printing
#   is labelgen-print.exe's);
# - every library archive linked into the programs belongs to a component
#   that THIRD-PARTY.txt names, every licence text in LICENSES\ is named
#   there, and the texts for Windows users have Windows line ends.
#   scripts/windows/check-package.sh <installed folder> <build folder>
# Needs the Wine prefix test-windows.sh sets up (WINEPREFIX). Prints the
# package's files; fails with a line for each problem.
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
bin=$dir/bin
system=$WINEPREFIX/drive_c/windows/system32
objdump=x86_64-w64-mingw32-objdump
problems=()

mapfile -t plugins < <(sed -n 's|^\([a-z][^ ]*\).*|plugins/\1.dll|p' cmake/windows/qt-plugins.txt)

# The DLLs the shipped programs load: the closure of the imports.
declare -A loaded=()   # lower-case name -> "package" or "system"
declare -A imports=()  # file -> the DLL names it imports, a line each
declare -A path_of=()  # lower-case name -> its file in bin\, for the package's DLLs
queue=("$bin/labelgen.exe" "$bin/labelgen-print.exe" "$bin/labelgen-gui.exe")
for p in "${plugins[@]}"; do
  if [ -f "$bin/$p" ]; then queue+=("$bin/$p"); else problems+=("bin\\$p, which the window needs, is missing"); fi
done
while [ ${#queue[@]} -gt 0 ]; do
  file=${queue[0]}
  queue=("${queue[@]:1}")
  [ -f "$file" ] || { problems+=("${file#"$dir"/} is missing"); continue; }
  imports[$file]=$($objdump -p "$file" | sed -n 's/^[[:space:]]*DLL Name: //p')
  while read -r dll; do
    [ -n "$dll" ] || continue
    key=${dll,,}
    [ -n "${loaded[$key]:-}" ] && continue
    here=$(find "$bin" -maxdepth 1 -iname "$dll" | head -1)
    if [ -n "$here" ]; then
      loaded[$key]=package
      path_of[$key]=$here
      queue+=("$here")
    elif [[ $key == api-ms-win-* || $key == ext-ms-win-* ]] ||
         [ -n "$(find "$system" -maxdepth 1 -iname "$dll" | head -1)" ]; then
      # Windows' own: a DLL of the system, or an API set, which the loader
      # maps to one.
      loaded[$key]=system
    else
      problems+=("$(basename "$file") imports $dll, which neither the package nor Windows has")
      loaded[$key]=missing
    fi
  done <<<"${imports[$file]}"
done

# What labelgen.exe loads, followed from DLL to DLL of the package (the
# imports read above): no Qt.
console=("$bin/labelgen.exe")
declare -A console_seen=()
while [ ${#console[@]} -gt 0 ]; do
  file=${console[0]}
  console=("${console[@]:1}")
  while read -r dll; do
    [ -n "$dll" ] || continue
    key=${dll,,}
    [ -n "${console_seen[$key]:-}" ] && continue
    console_seen[$key]=1
    if [[ $key == qt* ]]; then
      problems+=("labelgen.exe loads $dll (imported by $(basename "$file")): printing's Qt belongs in labelgen-print.exe")
    fi
    if [ -n "${path_of[$key]:-}" ]; then console+=("${path_of[$key]}"); fi
  done <<<"${imports[$file]:-}"
done

# What bin\ holds beyond that.
while read -r file; do
  rel=${file#"$bin"/}
  shown=${rel//\//\\}
  case ${rel,,} in
    plugins/*)
      printf '%s\n' "${plugins[@]}" | grep -qxF "$rel" || problems+=("bin\\$shown is a plugin no shipped program needs")
      ;;
    *.dll)
      [ "${loaded[${rel,,}]:-}" = package ] || problems+=("bin\\$shown is loaded by no shipped program")
      ;;
    *.exe)
      case $rel in labelgen.exe | labelgen-print.exe | labelgen-gui.exe) ;; *) problems+=("bin\\$shown is no shipped program") ;; esac
      ;;
  esac
done < <(find "$bin" -type f)

# Every library archive of the cross-built prefixes linked into the programs
# is named in THIRD-PARTY.txt (the static ones leave no import to follow).
component() {
  case $1 in
    libicu*) echo "ICU" ;;
    libzint*) echo "zint" ;;
    libjpeg* | libturbojpeg*) echo "libjpeg-turbo" ;;
    libgif*) echo "giflib" ;;
    libspng*) echo "libspng" ;;
    libz.a) echo "zlib" ;;
    libdeflate*) echo "libdeflate" ;;
    libharfbuzz*) echo "HarfBuzz" ;;
    libmimalloc*) echo "mimalloc" ;;
    libQt6*) echo "Qt" ;;
    *) echo "" ;;
  esac
}
prefixes=$(tr ';' '\n' <"$build/cross-prefixes" | sed 's|[.[\*^$]|\\&|g; s|^|^|; s|$|/|' | paste -sd'|')
for program in labelgen labelgen-print labelgen-gui; do
  while read -r archive; do
    name=$(component "$archive")
    if [ -z "$name" ]; then
      problems+=("$program.exe links $archive: name its component in THIRD-PARTY.txt (cmake/WindowsThirdParty.cmake) and here")
    elif ! grep -q "^$name [0-9]" "$dir/THIRD-PARTY.txt"; then
      problems+=("$program.exe links $archive, but THIRD-PARTY.txt names no $name")
    fi
  done < <(ninja -C "$build" -t commands "bin/$program.exe" | tail -1 | tr ' ' '\n' |
           grep -E "($prefixes).*\.a\$" | xargs -rn1 basename | sort -u)
done

for f in "$dir"/LICENSES/*.txt; do
  grep -qF "LICENSES\\$(basename "$f")" "$dir/THIRD-PARTY.txt" ||
    problems+=("LICENSES\\$(basename "$f") is named in no THIRD-PARTY.txt entry")
done
for f in "$dir/README.txt" "$dir/THIRD-PARTY.txt" "$dir"/LICENSES/*.txt; do
  lines=$(wc -l <"$f")
  [ "$lines" -gt 0 ] && [ "$(grep -c $'\r$' "$f")" = "$lines" ] ||
    problems+=("${f#"$dir"/} lacks Windows line ends")
done

(cd "$dir" && find . -type f | sed 's|^\./||' | sort)
if [ ${#problems[@]} -gt 0 ]; then
  printf '[package] %s\n' "${problems[@]}" >&2
  exit 1
fi
echo "[package] $(printf '%s\n' "${loaded[@]}" | grep -c package) DLLs and ${#plugins[@]} plugins, as the programs load them" >&2
