#!/usr/bin/env bash
# Runs labelgen on the standard label at 1,000 to 100,000 records (and
# 1,000,000 with --million) and prints a table: records, wall seconds,
# labels per second, peak RSS and output bytes per label.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
./scripts/build.sh >/dev/null
work="$root/bench/out"
mkdir -p "$work"
sizes=(1000 10000 100000)
for arg in "$@"; do
  [ "$arg" = "--million" ] && sizes+=(1000000)
done
printf "%10s %10s %12s %12s %12s\n" records seconds labels/s "peak RSS MB" bytes/label
for n in "${sizes[@]}"; do
  input=$(python3 "$root/bench/generate.py" "$work" "$n")
  rm -f "$work"/labels_*.pdf
  cd "$work"
  /usr/bin/time -f "%e %M" -o "$work/time.txt" "$root/build/bin/labelgen" \
    --input "$input" --layout layout.json --output "$work/labels.pdf" >/dev/null
  cd "$root"
  read -r secs rss_kb < "$work/time.txt"
  pdf=$(ls -t "$work"/labels_*.pdf | head -n 1)
  bytes=$(stat -c %s "$pdf")
  awk -v n="$n" -v s="$secs" -v r="$rss_kb" -v b="$bytes" \
    'BEGIN { printf "%10d %10.2f %12.0f %12.1f %12.0f\n", n, s, (s > 0 ? n / s : 0), r / 1024, b / n }'
  rm -f "$pdf"
done
