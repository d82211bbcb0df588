#!/usr/bin/env bash
# A picture of the window as Windows draws it: labelgen-gui.exe of the cross
# build on Qt's windows platform, under Wine on a virtual X display, in a
# Wine desktop a little larger than the window. Fails when no window shows
# within a minute.
#   scripts/windows/screenshot.sh <build folder> <png>
# Needs the Wine environment test-windows.sh sets up (WINEPREFIX, ...); ends
# that prefix's Wine server.
set -euo pipefail
build=$(cd "$1" && pwd)
png=$(realpath -m "$2")
unset QT_QPA_PLATFORM
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  set -euo pipefail
  cd "$1/bin"
  wine explorer /desktop=labelgen,600x320 labelgen-gui.exe >/dev/null 2>&1 &
  shown=0
  for _ in $(seq 30); do
    sleep 2
    import -window root -crop 600x320+0+0 +repage "$2"
    # The empty Wine desktop is one colour; the window brings text and frames.
    if [ "$(identify -format %k "$2")" -gt 16 ]; then shown=1; break; fi
  done
  sleep 3
  import -window root -crop 600x320+0+0 +repage "$2"
  wineserver -k 2>/dev/null || true
  [ "$shown" = 1 ]
' shot "$build" "$png"
