#!/usr/bin/env python3
"""Generates the standard benchmark label: its layout, its pictures and
headerless inputs of any size, deterministically from a seed.

Usage: bench/generate.py OUT_DIR RECORDS [SEED] [--table]
Writes OUT_DIR/layout.json, OUT_DIR/background.png (1181 x 709 RGB),
OUT_DIR/logo.png (400 x 200 RGBA) and OUT_DIR/records_<RECORDS>.txt; the
same label's elements on 70 x 37 mm, one a page (OUT_DIR/layout_small.json)
and on A4 sheets of 3 x 8 (OUT_DIR/layout_sheet.json, sheet a4-3x8-70x37);
the standard label with a serial number per label (OUT_DIR/layout_serial.json);
with --table, the standard label in header mode: OUT_DIR/layout_table.json
and OUT_DIR/table_<RECORDS>.csv. Every run also writes the standard label
with its fields in an embedded font, the shipped DejaVu Sans
(OUT_DIR/layout_fonts.json, the fonts copied to OUT_DIR/fonts), and with
the standard fonts embedded (OUT_DIR/layout_embedded.json).
"""
import json
import os
import random
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

LAYOUT = {
    "page": {"width_mm": 100, "height_mm": 60, "orientation": "landscape", "margin_mm": 2,
             "background_image": "background.png"},
    "fields": [
        {"name": "VAR1", "x_mm": 23, "y_mm": 5, "font_size": 11, "bold": True},
        {"name": "VAR2", "x_mm": 23, "y_mm": 10.5, "font_size": 9, "max_width_mm": 50},
        {"name": "VAR3", "x_mm": 0, "y_mm": 17, "font_size": 8, "prefix": "Lot: "},
        {"name": "VAR5", "x_mm": 94, "y_mm": 5, "font_size": 12, "bold": True, "align": "right"},
        {"name": "VAR6", "x_mm": 48, "y_mm": 21.5, "font_size": 8, "align": "center"},
        {"name": "VAR7", "x_mm": 0, "y_mm": 26, "font_size": 7, "uppercase": True},
    ],
    "qrs": [{"value_template": "https://example.com/p/{VAR1}?lot={VAR3}", "x_mm": 74, "y_mm": 2,
             "size_mm": 20, "error_correction": "M"}],
    "barcodes": [{"field": "VAR4", "x_mm": 2, "y_mm": 6, "width_mm": 40, "height_mm": 12}],
    "images": [{"file": "logo.png", "x_mm": 0, "y_mm": 0, "width_mm": 20, "keep_aspect": True,
                "anchor": "top-left"}],
}

# The standard label's elements fitted to 70 x 37 mm: the same fields, QR
# code, EAN-13, logo and background, smaller.
SMALL = {
    "page": {"width_mm": 70, "height_mm": 37, "orientation": "landscape", "margin_mm": 2,
             "background_image": "background.png"},
    "fields": [
        {"name": "VAR1", "x_mm": 16, "y_mm": 3.5, "font_size": 8, "bold": True},
        {"name": "VAR2", "x_mm": 16, "y_mm": 7, "font_size": 6.5, "max_width_mm": 30},
        {"name": "VAR3", "x_mm": 0, "y_mm": 11, "font_size": 6, "prefix": "Lot: "},
        {"name": "VAR5", "x_mm": 47, "y_mm": 11, "font_size": 8, "bold": True, "align": "right"},
        {"name": "VAR6", "x_mm": 33, "y_mm": 14.5, "font_size": 6, "align": "center"},
        {"name": "VAR7", "x_mm": 0, "y_mm": 17.5, "font_size": 5, "uppercase": True},
    ],
    "qrs": [{"value_template": "https://example.com/p/{VAR1}?lot={VAR3}", "x_mm": 50, "y_mm": 0,
             "size_mm": 16, "error_correction": "M"}],
    "barcodes": [{"field": "VAR4", "x_mm": 0, "y_mm": 3, "width_mm": 36, "height_mm": 7}],
    "images": [{"file": "logo.png", "x_mm": 0, "y_mm": 0, "width_mm": 14, "keep_aspect": True,
                "anchor": "top-left"}],
}
SHEET = dict(SMALL, sheet={"template": "a4-3x8-70x37"})
# The standard label with a serial number in its text, counted per label.
SERIAL = dict(LAYOUT, counters=[{"name": "SERIAL", "width": 6, "per": "label"}],
              fields=LAYOUT["fields"] + [{"name": "SERIAL", "x_mm": 48, "y_mm": 26, "font_size": 7,
                                          "prefix": "S/N "}])

NAMES = ["Café Crème", "Pâte à tartiner", "Bœuf séché", "Jamón ibérico", "Grüner Tee", "Smørrebrød mix",
         "Crème brûlée", "Ølandsk pølse", "Queso añejo", "Żurek instant", "Čokoláda hořká", "Fårikål kit"]
UNITS = ["250g", "400g", "1kg", "50 Beutel", "6 x 33cl", "500ml", "100g"]
ORIGINS = ["Made in Portugal", "Produit de France", "Hergestellt in Österreich", "Elaborado en España",
           "Wyprodukowano w Polsce", "Tillverkad i Sverige"]


def record(rnd, i):
    code = "PRD-%06d" % (i % 1000000)
    name = "%s %s" % (rnd.choice(NAMES), rnd.choice(UNITS))
    lot = "LOT%02d%02d%s" % (rnd.randint(20, 27), rnd.randint(1, 12), chr(65 + rnd.randint(0, 25)))
    ean = "%012d" % rnd.randint(0, 10**12 - 1)
    price = "%d.%02d EUR" % (rnd.randint(0, 99), rnd.randint(0, 99))
    date = "%04d-%02d-%02d" % (rnd.randint(2026, 2029), rnd.randint(1, 12), rnd.randint(1, 28))
    return "%-20s%s,%s,%s,%s,%s,%s,\n" % (code, name, lot, ean, price, date, rnd.choice(ORIGINS))


COLUMNS = ["CODE", "NAME", "LOT", "EAN", "PRICE", "BEST_BEFORE", "ORIGIN"]


def table_layout():
    names = {"VAR1": "CODE", "VAR2": "NAME", "VAR3": "LOT", "VAR4": "EAN", "VAR5": "PRICE",
             "VAR6": "BEST_BEFORE", "VAR7": "ORIGIN"}
    d = json.loads(json.dumps(LAYOUT))
    d["has_header"] = True
    d["vars_mode"] = "file"
    for f in d["fields"]:
        f["name"] = names[f["name"]]
    d["qrs"][0]["value_template"] = "https://example.com/p/{CODE}?lot={LOT}"
    d["barcodes"][0]["field"] = "EAN"
    return d


def fonts_layout():
    d = json.loads(json.dumps(LAYOUT))
    d["fonts"] = {"body": {"file": "fonts/DejaVuSans.ttf", "bold_file": "fonts/DejaVuSans-Bold.ttf"}}
    for f in d["fields"]:
        f["font"] = "body"
    return d


def embedded_layout():
    d = json.loads(json.dumps(LAYOUT))
    d["embed_standard_fonts"] = True
    return d


def csv_row(values):
    out = []
    for v in values:
        out.append('"%s"' % v.replace('"', '""') if ("," in v or '"' in v) else v)
    return ",".join(out) + "\n"


def main():
    args = [a for a in sys.argv[1:] if a != "--table"]
    table = "--table" in sys.argv
    out, count = args[0], int(args[1])
    seed = int(args[2]) if len(args) > 2 else 1
    os.makedirs(out, exist_ok=True)
    for name, layout in (("layout.json", LAYOUT), ("layout_small.json", SMALL), ("layout_sheet.json", SHEET),
                         ("layout_serial.json", SERIAL)):
        with open(os.path.join(out, name), "w", encoding="utf-8") as f:
            json.dump(layout, f, ensure_ascii=False, indent=1)
    if not os.path.exists(os.path.join(out, "background.png")):
        subprocess.run([sys.executable, os.path.join(HERE, "..", "scripts", "make_pictures.py"), out, "1181", "709"],
                       check=True)
    os.makedirs(os.path.join(out, "fonts"), exist_ok=True)
    for name in ("DejaVuSans.ttf", "DejaVuSans-Bold.ttf"):
        shutil.copyfile(os.path.join(HERE, "..", "resources", "fonts", name), os.path.join(out, "fonts", name))
    for name, layout in (("layout_fonts.json", fonts_layout()), ("layout_embedded.json", embedded_layout())):
        with open(os.path.join(out, name), "w", encoding="utf-8") as f:
            json.dump(layout, f, ensure_ascii=False, indent=1)
    if table:
        with open(os.path.join(out, "layout_table.json"), "w", encoding="utf-8") as f:
            json.dump(table_layout(), f, ensure_ascii=False, indent=1)
    path = os.path.join(out, ("table_%d.csv" if table else "records_%d.txt") % count)
    if not os.path.exists(path):
        rnd = random.Random(seed)
        with open(path + ".part", "w", encoding="utf-8") as f:
            if table:
                f.write(csv_row(COLUMNS))
            for i in range(count):
                line = record(rnd, i)
                if table:
                    code, rest = line[:20].strip(), line[20:].rstrip(",\n").split(",")
                    f.write(csv_row([code] + rest))
                else:
                    f.write(line)
        os.replace(path + ".part", path)
    print(path)


main()
