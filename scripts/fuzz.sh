#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) into build-fuzz/ and runs
# each for the given number of seconds (default 60), all six at once, each
# on a core of its own (one job each, at most 2 GB). Corpora start from the
# seeds in fuzz/seeds/ (a layout for every key and symbology, inputs in
# several encodings), the examples and the test fixtures, and grow in
# build-fuzz/corpus/<target>; the targets that read a layout use the
# dictionary fuzz/layout.dict. Crashes land in build-fuzz/findings/<target>/.
# Prints each target's executions, coverage and findings; fails when any
# target found one.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds="${1:-60}"
./scripts/setup.sh
cmake --preset linux-fuzz >/dev/null
cmake --build --preset linux-fuzz -j"${FUZZ_BUILD_JOBS:-8}"
out="$root/build-fuzz"
bin="$out/bin"
targets=(fuzz_layout fuzz_records fuzz_picture fuzz_render fuzz_check fuzz_font)

seed() {  # target file [prefix-byte-octal]
  local dir="$out/corpus/$1" f="$2"
  mkdir -p "$dir"
  if [ $# -ge 3 ]; then
    { printf "\\$3"; cat "$f"; } >"$dir/seed-$3-$(basename "$f")"
  else
    cp "$f" "$dir/seed-$(basename "$f")"
  fi
}
for f in resources/layout.json examples/*.json fuzz/seeds/layouts/*.json; do seed fuzz_layout "$f"; done
for f in examples/products.txt examples/products_with_varline.txt examples/products.csv fuzz/seeds/inputs/*; do
  seed fuzz_records "$f" 000   # utf-8, headerless
  seed fuzz_records "$f" 110   # utf-8, header mode, ",", row variables
  seed fuzz_records "$f" 003   # UTF-7
  seed fuzz_records "$f" 004   # cp1252, headerless
  seed fuzz_records "$f" 001   # utf-16, headerless
done
for f in tests/fixtures/pictures/* resources/*.png; do seed fuzz_picture "$f"; done
pair() {  # target name layout input: the layout, a NUL byte, the start of the input
  mkdir -p "$out/corpus/$1"
  { cat "$3"; printf '\0'; head -c 2000 "$4"; } >"$out/corpus/$1/seed-$2"
}
for t in fuzz_render fuzz_check; do
  pair $t header examples/layout_header.json examples/products.csv
  pair $t carton examples/layout_carton.json examples/cartons.csv
  pair $t shipped resources/layout.json examples/products.txt
  pair $t unicode examples/layout_unicode.json examples/names_unicode.csv
  for f in fuzz/seeds/layouts/*.json; do
    input=fuzz/seeds/inputs/headerless.txt
    case "$f" in *header*) input=fuzz/seeds/inputs/header.csv ;; esac
    pair $t "$(basename "$f" .json)" "$f" "$input"
  done
  { printf '{"fields":[{"name":"VAR1","x_mm":5,"y_mm":5,"max_width_mm":20}],"qr":{"field":"VAR3","size_mm":20},"barcode":{"field":"VAR4","rotate_deg":30}}'
    printf '\0'; head -c 2000 examples/products.txt; } >"$out/corpus/$t/seed-headerless"
done
cp fuzz/seeds/layouts/page.json "$out/corpus/fuzz_check/seed-layout-alone"

# Fonts: small subsets of TrueType, CFF and collection faces.
"$bin/make_font_seeds" "$out/corpus/fuzz_font" resources/fonts/DejaVuSans.ttf \
  /usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf /usr/share/fonts/truetype/wqy/wqy-microhei.ttc:1

cores=$(nproc)
pids=()
i=0
for t in "${targets[@]}"; do
  mkdir -p "$out/findings/$t"
  core=$(( (cores - 1 - i % cores + cores) % cores ))
  dict=()
  case "$t" in fuzz_layout|fuzz_render|fuzz_check) dict=(-dict="$root/fuzz/layout.dict") ;; esac
  # One job, run from a folder of its own (libFuzzer writes the job's log, fuzz-0.log, there).
  mkdir -p "$out/run/$t"
  (cd "$out/run/$t" && rm -f fuzz-0.log &&
    taskset -c "$core" "$bin/$t" "$out/corpus/$t" "${dict[@]}" -jobs=1 -max_total_time="$seconds" -timeout=20 \
      -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 -artifact_prefix="$out/findings/$t/" \
      >"$out/$t.log" 2>&1) &
  pids+=($!)
  i=$(( i + 1 ))
done
status=0
for k in "${!targets[@]}"; do
  wait "${pids[$k]}" || status=1
done
for t in "${targets[@]}"; do
  log="$out/run/$t/fuzz-0.log"
  runs=$(grep -Eo 'stat::number_of_executed_units: *[0-9]+' "$log" | grep -Eo '[0-9]+$' || echo "?")
  last=$(grep -E '^#[0-9]+' "$log" | tail -1)
  cov=$(echo "$last" | grep -Eo 'cov: [0-9]+' | grep -Eo '[0-9]+' || echo "?")
  ft=$(echo "$last" | grep -Eo 'ft: [0-9]+' | grep -Eo '[0-9]+' || echo "?")
  found=$(find "$out/findings/$t" -type f | wc -l)
  echo "$t: $runs executions, coverage $cov edges, $ft features, $found findings"
done
exit $status
