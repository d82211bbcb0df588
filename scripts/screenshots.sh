#!/usr/bin/env bash
# The pictures of the window in docs/: the idle window, the window in the
# middle of a build and after it, and the preview, as Qt draws them on a virtual X display
# (Xvfb), with a 200,000-record bench input so the build lasts long enough;
# and the print dialog, with a label printer of the tests' own print server.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
./scripts/build.sh >/dev/null
cmake --build build -j8 --target window_shots >/dev/null
work=$(mktemp -d)
chmod 755 "$work"  # the print server's filters run as lp
trap '"$root/tests/print/cups-server.sh" stop "$work/cups"; rm -rf "$work"' EXIT
"$root/tests/print/cups-server.sh" start "$work/cups"
"$root/tests/print/cups-server.sh" queue "$work/cups" Label-Printer-203dpi 203
export CUPS_SERVER=$work/cups/cups.sock
python3 bench/generate.py "$work" 200000 >/dev/null
unset QT_QPA_PLATFORM
xvfb-run -a -s "-screen 0 1280x900x24" \
  "$root/build/bin/window_shots" "$work/records_200000.txt" "$root/build/bin" "$root/docs"
ls -l docs/window.png docs/window-building.png docs/window-built.png docs/window-preview.png docs/print-dialog.png
