#!/usr/bin/python3
"""Blocks made over a corpus, and whether they draw what the loose entities draw.

    bench/blocks_on_off.py ON_DIR OFF_DIR [--corpus ../shared/corpus] [--only SUBSTRING]

ON_DIR and OFF_DIR are two `bench/fidelity_corpus.py run` folders of the same build, the second
run with `-- --no-blocks` (each holds <drawing>.out/*.dxf). Prints per DXF the blocks and INSERTs
of the blocks-on file and the largest distance between its geometry, every INSERT exploded, and
the blocks-off file's: per (kind, layer, colour, lineweight, linetype) group, each point of one,
sampled every 0.02 drawing units, must lie near the other. Then the totals: blocks, INSERTs,
attributes, how often each block is inserted, and the share of the drawings' master instances
(shapes with a master of their own, at any depth) and top-level shapes that became INSERTs.
Needs ezdxf, numpy and scipy (python3-ezdxf, python3-numpy, python3-scipy).
"""
import argparse
import collections
import pathlib
import re
import sys
import xml.etree.ElementTree as ET
import zipfile

import ezdxf
import numpy as np
from ezdxf import path as epath
from scipy.spatial import cKDTree

HERE = pathlib.Path(__file__).resolve().parent
VISIO = "{http://schemas.microsoft.com/office/visio/2012/main}"
KIND = {"LWPOLYLINE": "curve", "POLYLINE": "curve", "LINE": "curve", "ARC": "curve", "CIRCLE": "curve",
        "ELLIPSE": "curve", "SPLINE": "curve", "HATCH": "fill", "SOLID": "fill"}
STEP = 0.02
NOT_DRAWN = {"ATTRIB", "ATTDEF", "SEQEND"}


def dense(points):
    """The flattened points with extra points so that no two neighbours lie more than STEP apart."""
    out = points[:1]
    for (x0, y0), (x1, y1) in zip(points, points[1:]):
        n = max(1, min(5000, int(((x1 - x0) ** 2 + (y1 - y0) ** 2) ** 0.5 / STEP)))
        out.extend((x0 + (x1 - x0) * i / n, y0 + (y1 - y0) * i / n) for i in range(1, n + 1))
    return out


def drawn(path):
    """Sampled points per group and the placed texts of one DXF, INSERTs exploded."""
    doc = ezdxf.readfile(str(path))
    groups = collections.defaultdict(list)
    texts = collections.Counter()

    def visit(e, insert=None):
        kind = e.dxftype()
        if kind in NOT_DRAWN:
            return
        if kind == "INSERT":
            for inner in e.virtual_entities():
                visit(inner, e)
            return
        layer = e.dxf.get("layer", "0")
        if insert is not None and layer == "0":
            layer = insert.dxf.layer  # content on layer 0 follows its INSERT
        if layer.upper() == "CONVERSION_REPORT":
            return  # placed from the extents, which a block's box may widen a little
        if kind in ("TEXT", "MTEXT", "IMAGE"):
            texts[(kind, layer, round(e.dxf.insert.x, 3), round(e.dxf.insert.y, 3))] += 1
            return
        key = (KIND.get(kind, kind), layer.upper(), e.dxf.get("color", 256), e.dxf.get("true_color"),
               e.dxf.get("lineweight", -1), e.dxf.get("linetype", "BYLAYER").upper())
        if kind == "HATCH":
            paths = [epath.from_hatch_boundary_path(b, ocs=e.ocs(), elevation=0) for b in e.paths]
        else:
            paths = [epath.make_path(e)]
        for p in paths:
            groups[key].extend(dense([(v.x, v.y) for v in p.flattening(distance=STEP / 2, segments=8)]))

    for e in doc.modelspace():
        visit(e)
    return groups, texts, doc


def distance(a, b):
    if not a or not b:
        return float("inf") if (a or b) else 0.0
    ta, tb = cKDTree(np.array(a)), cKDTree(np.array(b))
    return max(tb.query(np.array(a))[0].max(), ta.query(np.array(b))[0].max())


def shape_counts(drawing):
    """(top-level shapes, master instances) over the drawing's pages; (0, 0) when unreadable."""
    top = instances = 0
    try:
        with zipfile.ZipFile(drawing) as z:
            for name in z.namelist():
                if not re.match(r"visio/pages/page\d+\.xml$", name):
                    continue
                root = ET.fromstring(z.read(name))
                shapes = root.find(VISIO + "Shapes")
                top += 0 if shapes is None else len(shapes.findall(VISIO + "Shape"))
                instances += sum(1 for s in root.iter(VISIO + "Shape") if "Master" in s.attrib)
    except (zipfile.BadZipFile, ET.ParseError, OSError):
        pass
    return top, instances


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("on")
    ap.add_argument("off")
    ap.add_argument("--corpus", default=str(HERE.parent.parent / "shared" / "corpus"))
    ap.add_argument("--only", default="")
    args = ap.parse_args()
    on_dir, off_dir, corpus = pathlib.Path(args.on), pathlib.Path(args.off), pathlib.Path(args.corpus)

    totals = collections.Counter()
    per_block = collections.Counter()
    worst_files = []
    for out in sorted(on_dir.rglob("*.out")):
        if args.only not in str(out) or not out.is_dir():
            continue
        rel = out.relative_to(on_dir)
        dxfs = sorted(out.glob("*.dxf"))
        if not dxfs:
            continue
        top, instances = shape_counts(corpus / str(rel)[: -len(".out")])
        totals["top-level shapes"] += top
        totals["master instances"] += instances
        for on in dxfs:
            off = off_dir / rel / on.name
            if not off.exists():
                print("%s: no blocks-off file" % on.relative_to(on_dir))
                continue
            a, text_a, doc = drawn(on)
            b, text_b, _ = drawn(off)
            blocks = [blk.name for blk in doc.blocks if not blk.name.startswith("*")]
            inserts = doc.modelspace().query("INSERT")
            for e in inserts:
                per_block[(str(on), e.dxf.name)] += 1
            totals["DXF files"] += 1
            totals["blocks"] += len(blocks)
            totals["INSERTs"] += len(inserts)
            totals["attributes"] += sum(len(e.attribs) for e in inserts)
            worst, where = 0.0, ""
            for key in set(a) | set(b):
                d = distance(a.get(key, []), b.get(key, []))
                if d > worst:
                    worst, where = d, str(key)
            if text_a != text_b:
                worst, where = float("inf"), "texts placed differently"
            print("%s: %d blocks, %d INSERTs, largest distance %.3g %s"
                  % (on.relative_to(on_dir), len(blocks), len(inserts), worst, where if worst > 2 * STEP else ""))
            if worst > 2 * STEP:
                worst_files.append(str(on.relative_to(on_dir)))
    used = collections.Counter(per_block.values())
    print()
    for k in ("DXF files", "blocks", "INSERTs", "attributes", "master instances", "top-level shapes"):
        print("%-18s %d" % (k, totals[k]))
    if per_block:
        print("blocks inserted once %d, twice or more %d, most inserts of one block %d"
              % (used[1], len(per_block) - used[1], max(per_block.values())))
    if totals["master instances"]:
        print("INSERTs per master instance %.1f%%, per top-level shape %.1f%%"
              % (100.0 * totals["INSERTs"] / totals["master instances"],
                 100.0 * totals["INSERTs"] / max(1, totals["top-level shapes"])))
    print("DXF files drawing differently with blocks: %d %s" % (len(worst_files), " ".join(worst_files)))
    return 1 if worst_files else 0


if __name__ == "__main__":
    sys.exit(main())
