#!/usr/bin/env bash
# Runs labelgen on the standard label at 1,000 to 100,000 records (and
# 1,000,000 with --million), on one core and on all cores, and prints a
# table: records, cores, wall seconds, labels per second, peak RSS and
# output bytes per label. A row runs the same label as a 100,000-row
# header-mode table; the sheet rows run the same records on a 70 x 37 mm
# version of the label, one a page ("small") and 24 to an A4 sheet
# ("sheet", a4-3x8-70x37), at 100,000 labels (and 1,000,000 with
# --million); the serial rows run the standard label with a serial number
# per label, 100,000 labels as 100,000 records ("serial") and as 10,000
# records of 10 copies each ("copies"); the font rows run the standard
# label with its fields in an embedded font (the shipped DejaVu Sans:
# "fonts") and with the standard fonts embedded ("embedded"). Then the
# scaling table: 100,000 standard labels on 1, 2, 4, 8 and all the cores
# this shell may use (taskset to the first N of them), each the median of
# --repeat runs (3 unless given), with the rate per core. The machine may
# be shared: compare tables made back to back.
#
# --vs OTHER_LABELGEN adds the paired table: this build and the other
# program run the same 100,000 standard labels in turns (this one first in
# one pair, the other first in the next), on one core and on all cores,
# --pairs times each (5 unless given); each pair gives the ratio of the two
# rates, and the table shows the median of the ratios with each program's
# median rate, bytes per label and peak RSS. Alternating in one run keeps
# what the other users of a shared machine do out of the ratio, which
# absolute figures do not. --paired-only prints that table alone.
#
# After the scaling table, the ceiling table: the same 100,000 labels split
# among 1, 2, 4, 8 and all-cores single-thread jobs run side by side, one a
# core, and the threaded rate as a share of theirs (see ceiling below).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
./scripts/build.sh >/dev/null
work="$root/bench/out"
mkdir -p "$work"
sizes=(1000 10000 100000)
repeat=3
vs=""
pairs=5
paired_only=0
while [ $# -gt 0 ]; do
  case "$1" in
    --million) sizes+=(1000000) ;;
    --repeat) repeat=$2; shift ;;
    --repeat=*) repeat=${1#--repeat=} ;;
    --vs) vs=$2; shift ;;
    --vs=*) vs=${1#--vs=} ;;
    --pairs) pairs=$2; shift ;;
    --pairs=*) pairs=${1#--pairs=} ;;
    --paired-only) paired_only=1 ;;
    *) echo "bench/run.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
if [ -n "$vs" ]; then
  vs=$(realpath "$vs")
  [ -x "$vs" ] || { echo "bench/run.sh: --vs $vs is not a program" >&2; exit 2; }
fi
if [ "$paired_only" = 1 ] && [ -z "$vs" ]; then
  echo "bench/run.sh: --paired-only needs --vs OTHER_LABELGEN" >&2; exit 2
fi
# The cores this shell may run on, one number each.
read -r -a cpus <<<"$(taskset -pc $$ | sed 's/.*: *//' | tr ',' '\n' |
  awk -F- '{ if (NF == 2) { for (c = $1; c <= $2; ++c) printf "%d ", c } else printf "%d ", $1 }')"
all_cores=${#cpus[@]}

# pinned CORES: the taskset prefix for the first CORES cores (nothing for all)
pinned() {
  local n=$1
  [ "$n" -ge "$all_cores" ] && return 0
  local list
  list=$(IFS=,; echo "${cpus[*]:0:$n}")
  echo "taskset -c $list"
}

# The program measure runs: this build's labelgen, or the other one of a pair.
program=$root/build/bin/labelgen

# measure INPUT LAYOUT CORES [OPTION...]: runs the job once with $program;
# sets secs, rss_kb, bytes
measure() {
  local input=$1 layout=$2 cores=$3 pin
  shift 3
  pin=$(pinned "$cores")
  rm -f "$work"/labels_*.pdf
  # shellcheck disable=SC2086
  (cd "$work" && $pin /usr/bin/time -f "%e %M" -o "$work/time.txt" "$program" \
    --input "$input" --layout "$layout" --output "$work/labels.pdf" "$@" >/dev/null)
  read -r secs rss_kb < "$work/time.txt"
  local pdf
  pdf=$(ls -t "$work"/labels_*.pdf | head -n 1)
  bytes=$(stat -c %s "$pdf")
  rm -f "$pdf"
}

# run INPUT LAYOUT LABELS CORES MODE [OPTION...]
run() {
  local input=$1 layout=$2 n=$3 cores=$4 mode=$5
  shift 5
  measure "$input" "$layout" "$cores" "$@"
  awk -v n="$n" -v c="$cores" -v m="$mode" -v s="$secs" -v r="$rss_kb" -v b="$bytes" \
    'BEGIN { printf "%10d %6s %-10s %9.2f %10.0f %12.1f %12.0f\n", n, c, m, s, (s > 0 ? n / s : 0), r / 1024, b / n }'
}

# The tables of this build alone.
tables() {
  printf "%10s %6s %-10s %9s %10s %12s %12s\n" labels cores input seconds labels/s "peak RSS MB" bytes/label
  for n in "${sizes[@]}"; do
    input=$(python3 "$root/bench/generate.py" "$work" "$n")
    for cores in 1 "$all_cores"; do run "$input" layout.json "$n" "$cores" lines; done
  done
  table=$(python3 "$root/bench/generate.py" "$work" 100000 1 --table)
  for cores in 1 "$all_cores"; do run "$table" layout_table.json 100000 "$cores" table; done
  for n in "${sizes[@]}"; do
    [ "$n" -lt 100000 ] && continue
    input=$(python3 "$root/bench/generate.py" "$work" "$n")
    for cores in 1 "$all_cores"; do
      run "$input" layout_small.json "$n" "$cores" small
      run "$input" layout_sheet.json "$n" "$cores" sheet
    done
  done
  # Copies: 100,000 labels with a serial number as 100,000 records, and as
  # 10,000 records of 10 copies each.
  serial_input=$(python3 "$root/bench/generate.py" "$work" 100000)
  copies_input=$(python3 "$root/bench/generate.py" "$work" 10000)
  for cores in 1 "$all_cores"; do
    run "$serial_input" layout_serial.json 100000 "$cores" serial
    run "$copies_input" layout_serial.json 100000 "$cores" copies --copies 10
  done
  input=$(python3 "$root/bench/generate.py" "$work" 100000)
  for cores in 1 "$all_cores"; do run "$input" layout_fonts.json 100000 "$cores" fonts; done
  for cores in 1 "$all_cores"; do run "$input" layout_embedded.json 100000 "$cores" embedded; done

  echo
  echo "scaling: 100000 standard labels, median of $repeat runs"
  printf "%7s %9s %10s %14s %12s\n" threads seconds labels/s "labels/s/core" "peak RSS MB"
  input=$(python3 "$root/bench/generate.py" "$work" 100000)
  declare -gA threaded=()
  counts=()
  for c in 1 2 4 8; do [ "$c" -lt "$all_cores" ] && counts+=("$c"); done
  counts+=("$all_cores")
  for cores in "${counts[@]}"; do
    runs=()
    for ((i = 0; i < repeat; ++i)); do
      measure "$input" layout.json "$cores"
      runs+=("$secs $rss_kb")
    done
    printf "%s\n" "${runs[@]}" | sort -n | awk -v c="$cores" -v n=100000 '
      { s[NR] = $1; if ($2 > r) r = $2 }
      END { m = s[int((NR + 1) / 2)];
            printf "%7d %9.2f %10.0f %14.0f %12.1f\n", c, m, n / m, n / m / c, r / 1024 }'
    threaded[$cores]=$(printf "%s\n" "${runs[@]}" | sort -n |
      awk '{ s[NR] = $1 } END { printf "%.1f", 100000 / s[int((NR + 1) / 2)] }')
  done
  ceiling
}

# ceiling: what the machine gives several cores of this work without
# threads: the same 100,000 labels split among N single-thread jobs run side
# by side, each pinned to a core of its own, for the same counts as the
# scaling table (medians of --repeat runs); the last column is the threaded
# rate of the scaling table as a share of it. A share near 100 % means the
# fall of the per-core rate is the machine's (shared caches, memory, the
# host), not the job's.
ceiling() {
  local cores i k secs_all per part
  echo
  echo "ceiling: 100000 standard labels in N single-thread jobs side by side, median of $repeat runs"
  printf "%7s %9s %10s %14s %16s\n" jobs seconds labels/s "labels/s/core" "threads of it"
  for cores in "${counts[@]}"; do
    per=$((100000 / cores))
    part=$(python3 "$root/bench/generate.py" "$work" "$per")
    runs=()
    for ((k = 0; k < repeat; ++k)); do
      rm -rf "$work/ceiling" && mkdir -p "$work/ceiling"
      local start end
      start=$(date +%s.%N)
      for ((i = 0; i < cores; ++i)); do
        (cd "$work" && taskset -c "${cpus[$i]}" "$program" --input "$part" --layout layout.json \
          --output "$work/ceiling/labels_$i.pdf" >/dev/null) &
      done
      wait
      end=$(date +%s.%N)
      runs+=("$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')")
    done
    rm -rf "$work/ceiling"
    secs_all=$(printf "%s\n" "${runs[@]}" | sort -n | awk '{ s[NR] = $1 } END { print s[int((NR + 1) / 2)] }')
    awk -v c="$cores" -v n=$((per * cores)) -v s="$secs_all" -v t="${threaded[$cores]}" 'BEGIN {
      printf "%7d %9.2f %10.0f %14.0f %15.0f%%\n", c, s, n / s, n / s / c, 100 * t / (n / s) }'
  done
}

# paired: the paired table against $vs (see the top).
paired() {
  local input n=100000 cores i a b ratios
  input=$(python3 "$root/bench/generate.py" "$work" "$n")
  echo
  echo "paired: $n standard labels, this build against $vs, median of $pairs pairs run in turns"
  printf "%6s %12s %12s %9s %12s %12s %12s %12s\n" cores "this lab/s" "other lab/s" ratio \
    "this B/lab" "other B/lab" "this RSS MB" "other RSS MB"
  for cores in 1 "$all_cores"; do
    ratios=()
    for ((i = 0; i < pairs; ++i)); do
      if ((i % 2 == 0)); then
        measure "$input" layout.json "$cores"; a="$secs $rss_kb $bytes"
        program=$vs measure "$input" layout.json "$cores"; b="$secs $rss_kb $bytes"
      else
        program=$vs measure "$input" layout.json "$cores"; b="$secs $rss_kb $bytes"
        measure "$input" layout.json "$cores"; a="$secs $rss_kb $bytes"
      fi
      ratios+=("$a $b")
    done
    # per pair: this secs, rss, bytes, other secs, rss, bytes; the ratio of
    # the rates is other secs / this secs
    printf "%s\n" "${ratios[@]}" | awk -v c="$cores" -v n="$n" '
      function median(v, k,   i, j, t) {
        for (i = 2; i <= k; ++i) for (j = i; j > 1 && v[j - 1] > v[j]; --j) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
        return k % 2 ? v[(k + 1) / 2] : (v[k / 2] + v[k / 2 + 1]) / 2
      }
      { r[NR] = $4 / $1; ta[NR] = n / $1; oa[NR] = n / $4
        if ($2 > tr) tr = $2; if ($5 > orr) orr = $5; tb = $3 / n; ob = $6 / n }
      END { printf "%6d %12.0f %12.0f %8.2fx %12.0f %12.0f %12.1f %12.1f\n",
                   c, median(ta, NR), median(oa, NR), median(r, NR), tb, ob, tr / 1024, orr / 1024 }'
  done
}

[ "$paired_only" = 1 ] || tables
[ -z "$vs" ] || paired
