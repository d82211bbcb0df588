#!/usr/bin/env bash
# Set-up, build, and one label job on the shipped example data with the
# shipped layout. Prints where the PDF was written.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
./scripts/build.sh >/dev/null
mkdir -p "$root/out"
input="${1:-$root/examples/products.txt}"
# The layout names its pictures relative to the resource directory, so the
# job runs there (the window does the same).
cd "$root/build/bin"
./labelgen --input "$input" --layout layout.json --output "$root/out/labels.pdf"
pdf=$(ls -t "$root"/out/labels_*.pdf | head -n 1)
echo "PDF written: $pdf"
