#!/usr/bin/env python3
"""Opens a DXF file of two outlines with the readers a user has and checks
that each reads both, closed, at true size (1 unit = 1 mm whatever unit the
file is written in), with the arc where the outline has one.

The outlines, in millimetres: a rectangle from (5, 5) to (25, 15), and the
upper half of a disc of radius 4 round (40, 10), its arc counter-clockwise
from (44, 10) to (36, 10) and its straight side back.

usage: check_readers.py FILE.dxf INSUNITS  (4 millimetres, 1 inches)
Exit status 0 when every reader passes."""
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

import numpy

INKSCAPE_INPUT = "/usr/share/inkscape/extensions/dxf_input.py"
PX_PER_MM = 96 / 25.4


def check_ezdxf(path, insunits):
    from ezdxf import recover

    doc, auditor = recover.readfile(path)
    if auditor.has_errors:
        return f"audit errors: {[str(e) for e in auditor.errors]}"
    if doc.header.get("$INSUNITS") != insunits:
        return f"$INSUNITS is {doc.header.get('$INSUNITS')}"
    if "Outline" not in doc.layers:
        return "no layer Outline in the table"
    polylines = list(doc.modelspace().query("POLYLINE"))
    if len(polylines) != 2 or not all(p.is_closed and p.dxf.layer == "Outline" for p in polylines):
        return f"{len(polylines)} polylines, closed: {[p.is_closed for p in polylines]}"
    bulges = [sum(1 for v in p.vertices if v.dxf.get("bulge", 0) != 0) for p in polylines]
    if bulges != [0, 1]:
        return f"arcs per outline {bulges}, expected [0, 1]"
    scale = 25.4 if insunits == 1 else 1.0
    xs = [v.dxf.location.x * scale for p in polylines for v in p.vertices]
    if abs(min(xs) - 5) > 1e-3 or abs(max(xs) - 44) > 1e-3:
        return f"x from {min(xs)} to {max(xs)} mm, expected 5 to 44"
    return None


def check_inkscape(path):
    result = subprocess.run(["/usr/bin/python3", INKSCAPE_INPUT, "--scalemethod=file", path],
                            capture_output=True, text=True)
    if result.returncode != 0:
        return f"the importer failed: {result.stderr[-300:]}"
    root = ElementTree.fromstring(result.stdout)
    ns = {"svg": "http://www.w3.org/2000/svg"}
    paths = [p.get("d") for p in root.iter("{http://www.w3.org/2000/svg}path")
             if p.get("d") and "stroke:#000000" in (p.get("style") or "") and "marker" not in p.get("d")]
    outlines = [d for d in paths if d.strip().lower().endswith("z")]
    if len(outlines) != 2:
        return f"{len(outlines)} closed paths: {paths}"
    arcs = [d.count("A") for d in outlines]
    if sorted(arcs) != [0, 1]:
        return f"arcs per path {arcs}"
    rectangle = outlines[arcs.index(0)]
    xs = [float(x) for x in re.findall(r"(-?\d+\.\d+),", rectangle)]
    width = (max(xs) - min(xs)) / PX_PER_MM
    if abs(width - 20) > 0.01:
        return f"the rectangle is {width:.3f} mm wide, expected 20"
    return None


def read_pgm(path):
    with open(path, "rb") as f:
        data = f.read()
    magic, size, depth, pixels = data.split(b"\n", 3)
    width, height = map(int, size.split())
    return numpy.frombuffer(pixels, dtype=numpy.uint8)[: width * height].reshape(height, width)


def check_librecad(path, folder):
    # dxf2pdf prints FILE.dxf to FILE.pdf beside it.
    pdf = os.path.join(folder, "librecad.pdf")
    dxf = os.path.join(folder, "librecad.dxf")
    with open(path, "rb") as source, open(dxf, "wb") as copy:
        copy.write(source.read())
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=folder, HOME=folder)
    env.pop("DISPLAY", None)
    result = subprocess.run(["librecad", "dxf2pdf", "-s", "1", "-c", "-m", dxf],
                            capture_output=True, text=True, env=env, timeout=120)
    if result.returncode != 0 or not os.path.exists(pdf):
        return f"dxf2pdf wrote no PDF: {result.stdout[-300:]} {result.stderr[-300:]}"
    # At 254 dots per inch a millimetre on paper is ten pixels. The drawing
    # is centred on the page; for a drawing in inches dxf2pdf makes the page
    # as many inches as A4 is millimetres, so only the middle is rendered.
    info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True, check=True).stdout
    width_pt, height_pt = map(float, re.search(r"Page size:\s+([\d.]+) x ([\d.]+) pts", info).groups())
    middle_x, middle_y = int(width_pt / 72 * 254 / 2), int(height_pt / 72 * 254 / 2)
    subprocess.run(["pdftoppm", "-r", "254", "-gray", "-singlefile", "-x", str(middle_x - 500), "-y",
                    str(middle_y - 500), "-W", "1000", "-H", "1000", pdf, os.path.join(folder, "page")], check=True)
    page = read_pgm(os.path.join(folder, "page.pgm"))
    ys, xs = numpy.nonzero(page < 128)
    if len(xs) == 0:
        return "an empty page"
    width, height = (xs.max() - xs.min()) / 10, (ys.max() - ys.min()) / 10
    if abs(width - 39) > 0.3 or abs(height - 10) > 0.3:
        return f"printed {width:.2f} x {height:.2f} mm at 1:1, expected 39 x 10"

    def inked(x, y):  # a point of the drawing, in mm
        column, row = int(round(xs.min() + (x - 5) * 10)), int(round(ys.min() + (15 - y) * 10))
        return (page[row - 2:row + 3, column - 2:column + 3] < 128).any()

    checks = {"the rectangle's closing side": (5, 10, True), "the top of the arc": (40, 14, True),
              "the half disc's straight side": (40, 10, True), "an arc the wrong way round": (40, 6, False)}
    for what, (x, y, expected) in checks.items():
        if inked(x, y) != expected:
            return f"{what} at ({x}, {y}) is {'not ' if expected else ''}drawn"
    return None


def main(path, insunits):
    failures = 0
    with tempfile.TemporaryDirectory() as folder:
        for name, check in (("ezdxf", lambda: check_ezdxf(path, insunits)),
                            ("Inkscape", lambda: check_inkscape(path)),
                            ("LibreCAD", lambda: check_librecad(path, folder))):
            problem = check()
            print(f"{name}: {problem or 'read both outlines, closed, at true size, with the arc'}")
            failures += problem is not None
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], int(sys.argv[2])))
