#!/usr/bin/env bash
# The pictures of the window in docs/: the idle window, the window in the
# middle of a build and after it with the line of its warnings, the list of
# those warnings, the preview, the print dialog (with a label printer of the
# tests' own print server), and a build that fails on a file in another
# encoding, as Qt draws them on a virtual X display (Xvfb). The input is a
# 200,000-record bench input, so the build lasts long enough, with two
# barcode values that give no code; the layout is the shipped one with a
# picture that is not there.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
./scripts/setup.sh >/dev/null
cmake --preset linux >/dev/null
cmake --build build -j8 --target labelgen-gui window_shots >/dev/null
work=$(mktemp -d)
chmod 755 "$work"  # the print server's filters run as lp
trap '"$root/tests/print/cups-server.sh" stop "$work/cups"; rm -rf "$work"' EXIT
"$root/tests/print/cups-server.sh" start "$work/cups"
"$root/tests/print/cups-server.sh" queue "$work/cups" Label-Printer-203dpi 203
export CUPS_SERVER=$work/cups/cups.sock
python3 bench/generate.py "$work" 200000 >/dev/null
input="$work/records_200000.txt"
# Record 3 and record 7 (line 8, after a blank line) lose their barcode.
python3 - "$input" <<'PY'
import sys
path = sys.argv[1]
with open(path, encoding="utf-8") as f:
    lines = f.read().split("\n")
def spoil(line, value):
    parts = line.split(",")
    parts[2] = value
    return ",".join(parts)
lines[2] = spoil(lines[2], "40063813X")
lines[6] = spoil(lines[6], "n/a")
lines.insert(6, "")
with open(path, "w", encoding="utf-8") as f:
    f.write("\n".join(lines))
PY
# The shipped resources, the layout with a stamp that is missing.
mkdir "$work/resources"
cp build/bin/layout.json build/bin/*.png build/bin/varnellequillan.ico "$work/resources/"
python3 - "$work/resources/layout.json" <<'PY'
import json, sys
path = sys.argv[1]
layout = json.load(open(path, encoding="utf-8"))
layout["images"].append({"file": "stamp.png", "x_mm": 80, "y_mm": 30, "width_mm": 12})
json.dump(layout, open(path, "w", encoding="utf-8"), indent=2)
PY
# A file in Windows-1252, read as UTF-8.
printf 'PRD-100001          Caf\xe9 cr\xe8me,LOT7,400638133393,3.49 EUR,2026-12-31,Made here,\n' > "$work/cp1252.txt"
unset QT_QPA_PLATFORM
# (The job's [WARN] lines on standard output, one a page, are left out.)
xvfb-run -a -s "-screen 0 1280x900x24" \
  "$root/build/bin/window_shots" "$input" "$work/cp1252.txt" "$work/resources" "$root/docs" | { grep -v '^\[WARN\] ' || true; }
ls -l docs/window.png docs/window-building.png docs/window-built.png docs/window-problems.png \
  docs/window-preview.png docs/print-dialog.png docs/window-failed.png
