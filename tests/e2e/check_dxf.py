#!/usr/bin/env python3
"""Opens a DXF file with ezdxf, audits it, and checks that it holds closed
polylines on layer "Outline" that enclose an area: three vertices or more,
or two joined by arcs. Exit status 0 when it does."""
import sys

import ezdxf
from ezdxf import recover


def main(path, minimum_outlines):
    doc, auditor = recover.readfile(path)
    if auditor.has_errors:
        print(f"{path}: audit errors: {[str(e) for e in auditor.errors]}")
        return 1
    polylines = list(doc.modelspace().query("POLYLINE"))
    if len(polylines) < minimum_outlines:
        print(f"{path}: {len(polylines)} polylines, expected at least {minimum_outlines}")
        return 1
    for p in polylines:
        vertices = list(p.vertices)
        arcs = sum(1 for v in vertices if v.dxf.get("bulge", 0) != 0)
        if p.dxf.layer != "Outline" or len(vertices) < 3 - min(arcs, 1) or not p.is_closed:
            print(f"{path}: polyline on {p.dxf.layer} with {len(vertices)} vertices, closed={p.is_closed}")
            return 1
    print(f"{path}: {len(polylines)} closed polylines, {sum(len(list(p.points())) for p in polylines)} vertices")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 1))
