#!/usr/bin/env bash
# A picture of the window as Windows draws it: labelgen-gui.exe of the cross
# build on Qt's windows platform, under Wine on a virtual X display, in a
# Wine desktop of the window's size plus its frame.
#   scripts/windows/screenshot.sh <build folder> <png>
# Needs the environment test-windows.sh sets up (WINEPREFIX and the server).
set -euo pipefail
build=$(cd "$1" && pwd)
png=$2
unset QT_QPA_PLATFORM
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  cd "$1/bin"
  wine explorer /desktop=labelgen,600x320 labelgen-gui.exe >/dev/null 2>&1 &
  sleep "${LABELS_SHOT_WAIT:-12}"
  import -window root -crop 600x320+0+0 +repage "$2"
  wineserver -k 2>/dev/null || true
' shot "$build" "$png"
