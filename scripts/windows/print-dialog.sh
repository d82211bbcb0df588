#!/usr/bin/env bash
# The picture of the print dialog as Windows draws it (docs/print-dialog-windows.png):
# labelgen-gui.exe of the cross build under Wine on a virtual X display, a
# label printer of the tests' own print server (Wine lists the printers of
# CUPS), the shipped example chosen with Ctrl+O and "Print…" pressed with
# Alt+R; the dialog is closed with Escape, so nothing is printed.
#   scripts/windows/print-dialog.sh <build folder> <png>
# Needs the Wine prefix test-windows.sh made (<build folder>/wine); ends
# that prefix's Wine server.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
png=$(realpath -m "$2")
work=$(mktemp -d)
chmod 755 "$work"  # the print server's filters run as lp
trap '"$root/tests/print/cups-server.sh" stop "$work/cups"; rm -rf "$work"' EXIT
"$root/tests/print/cups-server.sh" start "$work/cups"
"$root/tests/print/cups-server.sh" queue "$work/cups" Label-Printer-203dpi 203
export CUPS_SERVER=$work/cups/cups.sock
export WINEPREFIX=${LABELS_WINEPREFIX:-$build/wine} WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset QT_QPA_PLATFORM
records=$(winepath -w "$root/examples/products.txt")
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  set -euo pipefail
  cd "$1/bin"
  wine explorer /desktop=labelgen,800x600 labelgen-gui.exe >/dev/null 2>&1 &
  sleep 12
  xdotool mousemove 300 150 click 1   # the window takes the keys
  xdotool key ctrl+o
  sleep 4
  xdotool type --delay 20 "$2"
  xdotool key Return
  sleep 3
  xdotool key alt+r
  sleep 8
  import -window root -crop 600x400+100+140 +repage "$3"
  xdotool key Escape
  sleep 2
  wineserver -k 2>/dev/null || true
' shot "$build" "$records" "$png"
ls -l "$png"
