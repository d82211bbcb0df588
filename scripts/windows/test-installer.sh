#!/usr/bin/env bash
# The installer as Windows users meet it, in a fresh Wine prefix of its own:
# silently for the current user with bin\ on the PATH, then the files (the
# same as the installed folder's), the Start menu entries, the entry of the
# "Apps" list and the PATH; once more over itself; --version through the
# installed labelgen-print.exe, and a job with the installed labelgen.exe
# on records in a folder named with accents and CJK; the silent
# uninstaller, after which no installed file, entry or PATH change is left.
# Then the same for everyone (Program Files, HKLM) through the uninstall
# entry's own command.
#   scripts/windows/test-installer.sh <setup.exe> <installed folder> <version>
set -euo pipefail
cd "$(dirname "$0")/../.."
top=$PWD
setup=$(realpath "$1")
stage=$(cd "$2" && pwd)
version=$3
product="Varnelle Label Generator"
key='Software\Microsoft\Windows\CurrentVersion\Uninstall\VarnelleLabelGenerator'

fail() {
  echo "[installer] $*" >&2
  exit 1
}
# A step that fails without a word of its own is named, with its line.
trap 'echo "[installer] failed at line $LINENO: $BASH_COMMAND" >&2' ERR
export WINEPREFIX
WINEPREFIX=$(mktemp -d /tmp/labelgen-wine-setup.XXXXXX)
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LANG=C.UTF-8 LC_ALL=C.UTF-8
unset QT_QPA_PLATFORM
trap 'wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT
# No lasting server here: "wineserver -w" waits for the prefix's last
# process (an uninstaller runs as a copy of itself that outlives the call).
wine wineboot --init >/dev/null 2>&1

c=$WINEPREFIX/drive_c
user_dir=$(find "$c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public | head -1)
win() { winepath -w "$1" 2>/dev/null; }
# The value of a registry entry (reg's table: name, type, value).
reg_value() {
  wine reg query "$1" /v "$2" /reg:64 2>/dev/null | tr -d '\r' | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}
# The installed files match the installed folder's, byte for byte.
same_files() {
  diff <(cd "$stage" && find . -type f | sort) <(cd "$1" && find . -type f ! -name Uninstall.exe | sort) >&2 ||
    fail "the installed files differ from the package's"
  (cd "$stage" && find . -type f -exec cmp -s {} "$1/{}" \; -o -print) | grep -q . &&
    fail "installed files differ in content" || true
  [ -f "$1/Uninstall.exe" ] || fail "no uninstaller in $1"
}
gone() {
  if [ -e "$1" ]; then
    find "$1" | head >&2
    fail "$2"
  fi
}

# For the current user, bin\ on the PATH.
t=$SECONDS
wine "$setup" /S /AddToPath || fail "the silent installation failed (status $?)"
wineserver -w
dir="$user_dir/AppData/Local/Programs/$product"
menu="$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/$product"
[ -d "$dir" ] || fail "nothing was installed in $dir"
same_files "$dir"
# The shortcuts start the window, and a console, in bin\.
strings -el "$menu/$product.lnk" 2>/dev/null | grep -qF "$(win "$dir/bin")\labelgen-gui.exe" ||
  fail "the Start menu lacks the window"
console=$(strings -el "$menu/$product command prompt.lnk" 2>/dev/null)
grep -q 'cmd\.exe$' <<<"$console" && grep -F "$(win "$dir/bin")" <<<"$console" | grep -q 'bin$' ||
  fail "the Start menu lacks the command prompt in bin\\"
[ "$(reg_value "HKCU\\$key" DisplayName)" = "$product" ] || fail "the Apps list has no entry for the user"
[ "$(reg_value "HKCU\\$key" DisplayVersion)" = "$version" ] || fail "the Apps list entry names another version"
[ "$(reg_value "HKCU\\$key" Publisher)" = "Varnelle Quillan" ] || fail "the Apps list entry names another publisher"
uninstall=$(reg_value "HKCU\\$key" UninstallString)
[ "$uninstall" = "\"$(win "$dir")\\Uninstall.exe\"" ] || fail "the uninstall command is $uninstall"
reg_value 'HKCU\Environment' Path | tr ';' '\n' | grep -qixF "$(win "$dir/bin")" || fail "bin\\ is not on the user's PATH"
log_install=$((SECONDS - t))

# Installed again over itself: the same files, one PATH entry.
wine "$setup" /S /AddToPath || fail "the second installation failed"
wineserver -w
same_files "$dir"
[ "$(reg_value 'HKCU\Environment' Path | tr ';' '\n' | grep -cixF "$(win "$dir/bin")")" = 1 ] ||
  fail "a second installation doubled the PATH entry"

# A job with the installed program: found on the PATH from any folder; run
# in bin\ (the pictures are named relative to it), records and PDF under
# Documents.
job="$user_dir/Documents/Étiquettes Ωμέγα 标签"
mkdir -p "$job"
(cd "$job" && wine cmd /c labelgen --help) | grep -q -- --input || fail "labelgen is not found on the PATH"
# --version is told by labelgen-print.exe, Qt's line with it.
(cd "$job" && wine cmd /c labelgen --version) | tr -d '\r' | grep -q '^Qt [0-9]' ||
  fail "the installed labelgen.exe does not hand --version over to labelgen-print.exe"
sed 's/$/\r/' examples/products.txt >"$job/données 标签.txt"
(cd "$dir/bin" && wine cmd /c labelgen --input "$(win "$job/données 标签.txt")" --layout layout.json \
   --output "$(win "$job/sortie.pdf")") >/dev/null || fail "the installed labelgen.exe failed the job"
pdf=$(ls "$job"/sortie_*.pdf)
qpdf --check "$pdf" >/dev/null || fail "the PDF is damaged"
[ "$(qpdf --show-npages "$pdf")" = "$(grep -c . examples/products.txt)" ] || fail "the PDF has the wrong number of pages"
pdftotext "$pdf" - | grep -q "Café Crème" || fail "the labels lack their text"
rm -rf "$job"

t=$SECONDS
wine "$dir/Uninstall.exe" /S || fail "the silent uninstaller failed"
wineserver -w
gone "$dir" "the uninstaller left files behind"
gone "$menu" "the uninstaller left the Start menu entries"
[ -z "$(reg_value "HKCU\\$key" DisplayName)" ] || fail "the Apps list entry stayed"
! reg_value 'HKCU\Environment' Path | tr ';' '\n' | grep -qixF "$(win "$dir/bin")" || fail "bin\\ stayed on the PATH"
log_uninstall=$((SECONDS - t))

# For everyone, removed through the quiet uninstall command the entry names.
wine "$setup" /S /AllUsers || fail "the installation for everyone failed"
wineserver -w
dir="$c/Program Files/$product"
menu="$c/ProgramData/Microsoft/Windows/Start Menu/Programs/$product"
same_files "$dir"
[ -f "$menu/$product.lnk" ] || fail "the common Start menu lacks the window"
[ "$(reg_value "HKLM\\$key" DisplayName)" = "$product" ] || fail "the Apps list has no entry for everyone"
[ -z "$(reg_value "HKCU\\$key" DisplayName)" ] || fail "an installation for everyone wrote the user's entry"
quiet=$(reg_value "HKLM\\$key" QuietUninstallString)
[ "$quiet" = "\"$(win "$dir")\\Uninstall.exe\" /S /AllUsers" ] || fail "the quiet uninstall command is $quiet"
wine "$(win "$dir")\\Uninstall.exe" /S /AllUsers || fail "the uninstaller for everyone failed"
wineserver -w
gone "$dir" "the uninstaller for everyone left files behind"
gone "$menu" "the uninstaller for everyone left the Start menu entries"
[ -z "$(reg_value "HKLM\\$key" DisplayName)" ] || fail "the Apps list entry for everyone stayed"

echo "[installer] $(basename "$setup"): installed in ${log_install} s and removed in ${log_uninstall} s" \
  "for the user (Start menu, Apps list, PATH, a job on $(grep -c . "$top/examples/products.txt") records), and for everyone" >&2
