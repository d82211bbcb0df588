#!/usr/bin/env bash
# Prints the standard label at 1,000, 5,000 and 20,000 records (more with
# --sizes "N ..."), with labelgen --print, on a 203 dpi PDF printer of a
# print server of its own (tests/print/cups-server.sh, under bench/out/cups,
# stopped afterwards), and prints a table: labels, wall seconds (drawn and
# handed to the server), labels per second, peak RSS of labelgen, and the
# printed bytes per label. The peak RSS stays flat as the job grows: pages
# are spooled as they are drawn.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
./scripts/build.sh >/dev/null
work="$root/bench/out"
mkdir -p "$work"
sizes=(1000 5000 20000)
if [ "${1:-}" = --sizes ]; then read -r -a sizes <<<"$2"; fi
server="$work/cups"
trap '"$root/tests/print/cups-server.sh" stop "$server"' EXIT
"$root/tests/print/cups-server.sh" start "$server"
"$root/tests/print/cups-server.sh" queue "$server" bench203 203
export CUPS_SERVER=$server/cups.sock QT_QPA_PLATFORM=offscreen
printf "%10s %9s %10s %12s %12s\n" labels seconds labels/s "peak RSS MB" bytes/label
for n in "${sizes[@]}"; do
  input=$(python3 "$root/bench/generate.py" "$work" "$n")
  rm -f "$server/out/bench203.pdf"
  (cd "$work" && /usr/bin/time -f "%e %M" -o "$work/time.txt" "$root/build/bin/labelgen" \
    --print bench203 --input "$input" --layout layout.json >/dev/null 2>&1)
  read -r secs rss_kb <"$work/time.txt"
  for _ in $(seq 600); do
    [ -z "$(lpstat -W not-completed -o bench203 2>/dev/null)" ] && [ -f "$server/out/bench203.pdf" ] && break
    sleep 0.1
  done
  pages=$(pdfinfo "$server/out/bench203.pdf" | awk '/^Pages:/ { print $2 }')
  [ "$pages" = "$n" ] || { echo "printed $pages pages of $n" >&2; exit 1; }
  bytes=$(stat -c %s "$server/out/bench203.pdf")
  awk -v n="$n" -v s="$secs" -v r="$rss_kb" -v b="$bytes" \
    'BEGIN { printf "%10d %9.2f %10.0f %12.1f %12.0f\n", n, s, (s > 0 ? n / s : 0), r / 1024, b / n }'
done
