#!/usr/bin/env python3
"""Decode rates of QR codes and EAN-13 symbols by size, as scanners see them.

Writes label jobs with labelgen (one code per page), renders every page with
poppler (pdftoppm, anti-aliasing off and on), mupdf (mutool draw, -A 0 and
its default) and Ghostscript (alpha bits 1 and 4) at 203 and 300 dpi, with
and without the layout's printer_dpi set to the rendering resolution, and
decodes every page with zbarimg. A page decodes when its own value comes
back; a misread is any other value read from it.

    bench/decode_rates.py build/bin/labelgen /tmp/decode [--jobs 4] [--quick]

Prints Markdown tables on standard output; the work folder keeps the PDFs.
"""

import argparse
import concurrent.futures as futures
import csv
import glob
import json
import os
import random
import re
import shutil
import subprocess
import sys
from collections import defaultdict

QR_SIZES_MM = [10, 12, 15, 20, 25]
QR_LEVELS = ["L", "M", "Q", "H"]
QR_BORDERS = [0, 2, 4]
QR_LENGTHS = [10, 30, 100, 300]
QR_VALUES_PER_LENGTH = 2
EAN_WIDTHS_MM = [20, 25, 30, 40, 60]
EAN_ANGLES = [0, 90, 180, 270]
EAN_VALUES = 8
DPIS = [203, 300]
QR_PAGE_MM = 50.8  # 2 inches: whole printer dots at 203 and 300 dpi
EAN_PAGE_MM = 76.2  # 3 inches

RENDERERS = [
    # name, command maker (pdf, dpi, out_dir) -> argv, file pattern
    ("poppler aa no", lambda pdf, dpi, d: ["pdftoppm", "-gray", "-png", "-r", str(dpi), "-aa", "no", "-aaVector", "no",
                                           pdf, os.path.join(d, "p")]),
    ("poppler aa yes", lambda pdf, dpi, d: ["pdftoppm", "-gray", "-png", "-r", str(dpi), "-aa", "yes", "-aaVector", "yes",
                                            pdf, os.path.join(d, "p")]),
    ("mupdf -A 0", lambda pdf, dpi, d: ["mutool", "draw", "-q", "-r", str(dpi), "-A", "0", "-c", "gray",
                                        "-o", os.path.join(d, "p-%d.png"), pdf]),
    ("mupdf default", lambda pdf, dpi, d: ["mutool", "draw", "-q", "-r", str(dpi), "-c", "gray",
                                           "-o", os.path.join(d, "p-%d.png"), pdf]),
    ("gs aa off", lambda pdf, dpi, d: ["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pnggray", f"-r{dpi}",
                                       "-dTextAlphaBits=1", "-dGraphicsAlphaBits=1",
                                       "-sOutputFile=" + os.path.join(d, "p-%d.png"), pdf]),
    ("gs aa 4", lambda pdf, dpi, d: ["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pnggray", f"-r{dpi}",
                                     "-dTextAlphaBits=4", "-dGraphicsAlphaBits=4",
                                     "-sOutputFile=" + os.path.join(d, "p-%d.png"), pdf]),
]

FILLER = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~/:?=&"


def ean_check(base12):
    s = sum(int(d) * (1 if i % 2 == 0 else 3) for i, d in enumerate(base12))
    return base12 + str((10 - s % 10) % 10)


def qr_value(rng, tag, length):
    s = tag + "-"
    while len(s) < length:
        s += rng.choice(FILLER)
    return s[:length]


def run(argv, cwd=None):
    r = subprocess.run(argv, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if r.returncode != 0:
        raise RuntimeError(" ".join(argv) + ": " + r.stdout[-2000:])
    return r.stdout


def labelgen_job(labelgen, work, name, layout, rows):
    """Writes layout and table, runs labelgen, returns the PDF path."""
    d = os.path.join(work, name)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "layout.json"), "w") as f:
        json.dump(layout, f)
    with open(os.path.join(d, "input.csv"), "w", newline="") as f:
        csv.writer(f, lineterminator="\n").writerows(rows)
    for old in glob.glob(os.path.join(d, "out_*.pdf")):
        os.remove(old)
    run([labelgen, "--input", "input.csv", "--layout", "layout.json", "--output", "out.pdf"], cwd=d)
    (pdf,) = glob.glob(os.path.join(d, "out_*.pdf"))
    return pdf


def qr_cases(rng, quick):
    cases = []  # (size, level, border, length, value)
    for size in QR_SIZES_MM:
        for level in QR_LEVELS:
            for border in QR_BORDERS:
                for length in QR_LENGTHS:
                    for v in range(1 if quick else QR_VALUES_PER_LENGTH):
                        tag = f"{size}{level}{border}x{length}v{v}"
                        cases.append((size, level, border, length, qr_value(rng, tag, length)))
    return cases


def qr_side(labelgen, work, cases):
    """The modules per side of each case's symbol, without quiet zone, as labelgen --check reports them."""
    d = os.path.join(work, "qr_sides")
    os.makedirs(d, exist_ok=True)
    layout = {"page": {"width_mm": 100, "height_mm": 100},
              "qrs": [{"value_template": c[4], "size_mm": 1, "error_correction": c[1], "border": 0} for c in cases]}
    path = os.path.join(d, "layout.json")
    with open(path, "w") as f:
        json.dump(layout, f)
    out = subprocess.run([labelgen, "--check", "--layout", path], stdout=subprocess.PIPE, text=True).stdout
    sides = {}
    for m in re.finditer(r"qrs\[(\d+)\] \(QRConfig\): a module is .*?\((\d+) modules with the quiet zone", out):
        sides[int(m.group(1))] = int(m.group(2))
    return [sides.get(i) for i in range(len(cases))]


def qr_layout(cases_by_entry, printer_dpi):
    page = {"width_mm": QR_PAGE_MM, "height_mm": QR_PAGE_MM}
    if printer_dpi:
        page["printer_dpi"] = printer_dpi
    qrs = []
    for i, (size, level, border) in enumerate(cases_by_entry):
        off = (QR_PAGE_MM - size) / 2
        qrs.append({"field": f"Q{i}", "x_mm": off, "y_mm": off, "size_mm": size, "error_correction": level,
                    "border": border})
    return {"page": page, "has_header": True, "qrs": qrs}


def ean_layout(entries, printer_dpi):
    page = {"width_mm": EAN_PAGE_MM, "height_mm": EAN_PAGE_MM}
    if printer_dpi:
        page["printer_dpi"] = printer_dpi
    bars = []
    for i, (width, angle) in enumerate(entries):
        upright = angle in (0, 180)
        bw, bh = (width, 12) if upright else (12, width)
        bars.append({"field": f"E{i}", "x_mm": (EAN_PAGE_MM - bw) / 2, "y_mm": (EAN_PAGE_MM - bh) / 2,
                     "width_mm": width, "height_mm": 12, "rotate_deg": angle})
    return {"page": page, "has_header": True, "barcodes": bars}


def table_rows(columns, pages):
    """The header row and one row per page: the page's column holds its value."""
    rows = [columns]
    for col, value in pages:
        row = [""] * len(columns)
        row[col] = value
        rows.append(row)
    return rows


def render_and_decode(pdf, renderer, dpi, work, symbology):
    """Decoded values per page number (1-based)."""
    name, make = renderer
    d = os.path.join(work, "render", re.sub(r"\W+", "_", f"{os.path.basename(os.path.dirname(pdf))}_{name}_{dpi}"))
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(d)
    run(make(pdf, dpi, d))
    pngs = sorted(glob.glob(os.path.join(d, "*.png")))
    got = defaultdict(list)
    chunk = 200
    for i in range(0, len(pngs), chunk):
        r = subprocess.run(["zbarimg", "--quiet", "--xml", "-Sdisable", f"-S{symbology}.enable"] + pngs[i:i + chunk],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        for src in re.finditer(r"<source href='([^']*)'>(.*?)</source>", r.stdout, re.S):
            page = int(re.search(r"(\d+)\.png$", src.group(1)).group(1))
            for data in re.finditer(r"<data[^>]*><!\[CDATA\[(.*?)\]\]></data>", src.group(2), re.S):
                got[page].append(data.group(1))
    shutil.rmtree(d, ignore_errors=True)
    return got


def pct(ok, n):
    return "-" if n == 0 else (f"{100.0 * ok / n:.0f}" if ok in (0, n) else f"{100.0 * ok / n:.1f}")


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("labelgen")
    ap.add_argument("work")
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--quick", action="store_true", help="one value per QR length")
    args = ap.parse_args()
    labelgen = os.path.abspath(args.labelgen)
    work = os.path.abspath(args.work)
    os.makedirs(work, exist_ok=True)
    renderers = [r for r in RENDERERS if shutil.which(r[1]("x", 1, "x")[0])]
    rng = random.Random(17)

    # QR: one layout entry per size, level and border; one page per value.
    cases = qr_cases(rng, args.quick)
    sides = qr_side(labelgen, work, cases)
    entries = sorted({(c[0], c[1], c[2]) for c in cases}, key=lambda e: (e[0], QR_LEVELS.index(e[1]), e[2]))
    entry_of = {e: i for i, e in enumerate(entries)}
    qr_pages = [(entry_of[(c[0], c[1], c[2])], c[4]) for c in cases]
    qr_rows = table_rows([f"Q{i}" for i in range(len(entries))], qr_pages)

    # EAN-13: one layout entry per width and angle; one page per code.
    ean_entries = [(w, a) for w in EAN_WIDTHS_MM for a in EAN_ANGLES]
    ean_cases = []  # (width, angle, full code)
    ean_pages = []
    for i, (w, a) in enumerate(ean_entries):
        for _ in range(EAN_VALUES):
            full = ean_check("".join(rng.choice("0123456789") for _ in range(12)))
            ean_cases.append((w, a, full))
            ean_pages.append((i, full[:12]))
    ean_rows = table_rows([f"E{i}" for i in range(len(ean_entries))], ean_pages)

    pdfs = {}
    for pd in [None] + DPIS:
        tag = f"dpi{pd}" if pd else "nodpi"
        pdfs[("qr", pd)] = labelgen_job(labelgen, work, "qr_" + tag, qr_layout(entries, pd), qr_rows)
        pdfs[("ean", pd)] = labelgen_job(labelgen, work, "ean_" + tag, ean_layout(ean_entries, pd), ean_rows)

    jobs = []
    for dpi in DPIS:
        for pd in (None, dpi):
            for kind in ("qr", "ean"):
                for r in renderers:
                    jobs.append((kind, dpi, pd, r))
    results = {}
    with futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        todo = {pool.submit(render_and_decode, pdfs[(kind, pd)], r, dpi, work,
                            "qrcode" if kind == "qr" else "ean13"): (kind, dpi, pd, r[0])
                for kind, dpi, pd, r in jobs}
        for f in futures.as_completed(todo):
            results[todo[f]] = f.result()
            print(f"done {todo[f]}", file=sys.stderr)

    names = [r[0] for r in renderers]
    misreads = set()

    def tally(kind, dpi, pd, expected, group):
        stats = defaultdict(lambda: defaultdict(lambda: [0, 0]))
        for name in names:
            got = results[(kind, dpi, pd, name)]
            for page, (key, want) in enumerate(zip(group, expected), start=1):
                values = got.get(page, [])
                s = stats[key][name]
                s[1] += 1
                if want in values:
                    s[0] += 1
                for v in values:
                    if v != want:
                        misreads.add((kind, dpi, pd, name, page, want, v))
        return stats

    def print_table(title, stats, keys, key_label):
        print(f"\n{title}\n")
        print(f"| {key_label} | " + " | ".join(names) + " |")
        print("|---|" + "---:|" * len(names))
        for k in keys:
            print(f"| {k} | " + " | ".join(pct(*stats[k][n]) for n in names) + " |")
        tot = [sum(stats[k][n][0] for k in keys) for n in names], [sum(stats[k][n][1] for k in keys) for n in names]
        print("| all | " + " | ".join(pct(o, t) for o, t in zip(*tot)) + " |")

    qr_expected = [c[4] for c in cases]
    print(f"QR: {len(cases)} codes per rendering ({len(QR_SIZES_MM)} sizes x {len(QR_LEVELS)} levels x "
          f"{len(QR_BORDERS)} borders x {len(QR_LENGTHS)} lengths x {1 if args.quick else QR_VALUES_PER_LENGTH} "
          f"values), {len(names)} renderings x {len(DPIS)} resolutions x 2; decode rate in %.")
    for dpi in DPIS:
        for pd in (None, dpi):
            st = tally("qr", dpi, pd, qr_expected, [c[0] for c in cases])
            print_table(f"QR at {dpi} dpi, printer_dpi {pd or 'not set'}: by size (mm)", st, QR_SIZES_MM, "size")
    # Module size in printer dots decides: by dots a module, across sizes, levels and lengths.
    for dpi in DPIS:
        for pd in (None, dpi):
            groups = []
            for c, side in zip(cases, sides):
                n = (side or 0) + 2 * c[2]
                dots = c[0] / 25.4 * dpi / n if n else 0
                if pd:
                    dots = max(1, int(dots + 1e-9))
                groups.append("< 2" if dots < 2 else "2 to 3" if dots < 3 else "3 to 4" if dots < 4 else ">= 4")
            st = tally("qr", dpi, pd, qr_expected, groups)
            print_table(f"QR at {dpi} dpi, printer_dpi {pd or 'not set'}: by printer dots a module", st,
                        ["< 2", "2 to 3", "3 to 4", ">= 4"], "dots")
    ean_expected = [c[2] for c in ean_cases]
    print(f"\nEAN-13: {len(ean_cases)} symbols per rendering ({len(EAN_WIDTHS_MM)} widths x {len(EAN_ANGLES)} angles x "
          f"{EAN_VALUES} codes), 12 mm high; decode rate in %.")
    for dpi in DPIS:
        for pd in (None, dpi):
            st = tally("ean", dpi, pd, ean_expected, [c[0] for c in ean_cases])
            print_table(f"EAN-13 at {dpi} dpi, printer_dpi {pd or 'not set'}: by width (mm)", st, EAN_WIDTHS_MM,
                        "width")
    print(f"\nMisreads: {len(misreads)}")
    for m in sorted(misreads, key=str)[:50]:
        print("- " + " ".join(str(x) for x in m))
    return 0


if __name__ == "__main__":
    sys.exit(main())
