#!/usr/bin/env bash
# Runs labelgen on the standard label at 1,000 to 100,000 records (and
# 1,000,000 with --million), on one core and on all cores, and prints a
# table: records, cores, wall seconds, labels per second, peak RSS and
# output bytes per label. A last row runs the same label as a 100,000-row
# header-mode table.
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
all_cores=$(nproc)
first_core=$(taskset -pc $$ | sed 's/.*: *//; s/[-,].*//')

# run INPUT LAYOUT RECORDS CORES MODE
run() {
  local input=$1 layout=$2 n=$3 cores=$4 mode=$5 pin=()
  [ "$cores" = 1 ] && pin=(taskset -c "$first_core")
  rm -f "$work"/labels_*.pdf
  (cd "$work" && "${pin[@]}" /usr/bin/time -f "%e %M" -o "$work/time.txt" "$root/build/bin/labelgen" \
    --input "$input" --layout "$layout" --output "$work/labels.pdf" >/dev/null)
  read -r secs rss_kb < "$work/time.txt"
  local pdf bytes
  pdf=$(ls -t "$work"/labels_*.pdf | head -n 1)
  bytes=$(stat -c %s "$pdf")
  awk -v n="$n" -v c="$cores" -v m="$mode" -v s="$secs" -v r="$rss_kb" -v b="$bytes" \
    'BEGIN { printf "%10d %6s %-10s %9.2f %10.0f %12.1f %12.0f\n", n, c, m, s, (s > 0 ? n / s : 0), r / 1024, b / n }'
  rm -f "$pdf"
}

printf "%10s %6s %-10s %9s %10s %12s %12s\n" records cores input seconds labels/s "peak RSS MB" bytes/label
for n in "${sizes[@]}"; do
  input=$(python3 "$root/bench/generate.py" "$work" "$n")
  for cores in 1 "$all_cores"; do run "$input" layout.json "$n" "$cores" lines; done
done
table=$(python3 "$root/bench/generate.py" "$work" 100000 1 --table)
for cores in 1 "$all_cores"; do run "$table" layout_table.json 100000 "$cores" table; done
