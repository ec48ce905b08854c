#!/usr/bin/env python3
"""Pixel agreement of our metafile pictures with an independent renderer.

    bench/metafile_agreement.py IN OUT [--work DIR] [--only SUBSTRING] [--keep-emfplus] [--keep-bitmaps]

IN is the folder of drawings a batch run converted into OUT (linaform-batch IN OUT). For every
picture block (PICTURE_<stem>) in OUT's DXFs, the metafile <stem>.emf/.wmf of the drawing's
package is drawn by LibreOffice (as SVG, rasterised at the picture's own box) and the block alone (one INSERT in a fresh DXF) by
../shared/tools/dxf-render. Both pictures are reduced to their ink (anything clearly darker than
white), cut to the ink's box and brought to one size; the score is the F1 of ink pixels that
find ink in the other picture within 2 pixels. Prints one line per picture and the mean.

Visio's stencil EMFs are "dual": EMF+ records in comments beside plain records that draw the
same. We read the plain ones; LibreOffice prefers the EMF+ ones and leaves out what it cannot do
there (path gradients: whole server faces). By default the EMF+ comments are taken out of the
copy LibreOffice gets, so both draw the same records; --keep-emfplus compares with LibreOffice's
EMF+ rendering instead.

dxf-render draws no IMAGE entities, so the bitmaps a picture holds (placed as IMAGE beside our
vector geometry) are missing from our side whatever we do. By default the bitmap records are
taken out of the reference's copy as well, so both sides show the vector part only, and a
picture that is nothing but bitmaps is listed as "raster only" and left out of the mean (how
many, is printed). --keep-bitmaps scores against the whole picture instead (bitmaps then count
against us).
"""
import argparse
import importlib.machinery
import importlib.util
import logging
import pathlib
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile

import ezdxf
import numpy as np
from ezdxf.addons import Importer
from PIL import Image
from scipy import ndimage

HERE = pathlib.Path(__file__).resolve().parent
RENDER = HERE.parent.parent / "shared" / "tools" / "dxf-render"
SIZE = 300        # the longer side both pictures are compared at, in pixels
TOLERANCE = 2     # pixels
INK = 235         # a pixel darker than this in any channel is ink


# Records that always carry a bitmap (SETDIBITSTODEVICE, STRETCHDIBITS, MASKBLT, PLGBLT,
# ALPHABLEND, TRANSPARENTBLT), and those that carry one when their source header is not empty
# (BITBLT, STRETCHBLT: without a source they fill with the brush), with that header's size offset.
BITMAP_RECORDS = {78, 79, 80, 81, 114, 116}
BLIT_SOURCE_SIZE = {76: 88, 77: 88}


def carries_bitmap(data, at, kind, size):
    if kind in BITMAP_RECORDS:
        return True
    off = BLIT_SOURCE_SIZE.get(kind)
    return off is not None and off + 4 <= size and struct.unpack_from("<I", data, at + off)[0] > 0


def filtered(data, emfplus=True, bitmaps=True):
    """The EMF without its EMF+ comment records and/or bitmap records (header counts kept right)."""
    if len(data) < 88 or struct.unpack_from("<I", data, 40)[0] != 0x464D4520:
        return data
    out, at, records = bytearray(), 0, 0
    while at + 8 <= len(data):
        kind, size = struct.unpack_from("<II", data, at)
        if size < 8 or at + size > len(data):
            break
        drop = (emfplus and kind == 70 and data[at + 12:at + 16] == b"EMF+") or \
               (bitmaps and carries_bitmap(data, at, kind, size))
        if not drop:
            out += data[at:at + size]
            records += 1
        at += size
    struct.pack_into("<II", out, 48, len(out), records)
    return bytes(out)


def reference_png(svg, target, work):
    """LibreOffice's SVG of one metafile drawn at SIZE * 2 pixels along the picture's longer side.

    LibreOffice places a picture at its own size on an A4 page: a stencil icon a few millimetres
    wide would come out some 15 pixels wide in a page-sized PNG, far too coarse to compare with.
    The page is drawn once to find where the picture lies, then that box alone at full size."""
    text = svg.read_text(encoding="utf-8")
    root = re.search(r"<svg\b[^>]*>", text)
    box = re.search(r'viewBox="([-\d.]+) ([-\d.]+) ([-\d.]+) ([-\d.]+)"', root.group(0)) if root else None
    if not box:
        return False
    vx, vy, vw, vh = map(float, box.groups())
    page = work / (svg.stem + "-page.png")
    subprocess.run(["rsvg-convert", "-w", "2400", "-h", str(round(2400 * vh / vw)), "-o", str(page), str(svg)],
                   check=True, capture_output=True, timeout=300)
    mask = ink(page)
    ys, xs = np.nonzero(mask)
    if len(xs) == 0:
        return False
    h, w = mask.shape
    x0, x1 = vx + (xs.min() - 2) / w * vw, vx + (xs.max() + 3) / w * vw
    y0, y1 = vy + (ys.min() - 2) / h * vh, vy + (ys.max() + 3) / h * vh
    k = 2 * SIZE / max(x1 - x0, y1 - y0)
    tag = root.group(0)
    tag = re.sub(r'\bwidth="[^"]*"', f'width="{round((x1 - x0) * k)}"', tag, count=1)
    tag = re.sub(r'\bheight="[^"]*"', f'height="{round((y1 - y0) * k)}"', tag, count=1)
    tag = tag.replace(box.group(0), f'viewBox="{x0} {y0} {x1 - x0} {y1 - y0}"')
    cut = work / (svg.stem + "-cut.svg")
    cut.write_text(text[:root.start()] + tag + text[root.end():], encoding="utf-8")
    subprocess.run(["rsvg-convert", "-o", str(target), str(cut)], check=True, capture_output=True, timeout=300)
    return True


def ink(path):
    img = np.asarray(Image.open(path).convert("RGBA")).astype(int)
    alpha = img[:, :, 3] > 0
    return alpha & (img[:, :, :3].min(axis=2) < INK)


def normalised(mask, shape=None):
    ys, xs = np.nonzero(mask)
    if len(xs) == 0:
        return None
    cut = mask[ys.min():ys.max() + 1, xs.min():xs.max() + 1]
    if shape is None:
        h, w = cut.shape
        k = SIZE / max(h, w)
        shape = (max(1, round(h * k)), max(1, round(w * k)))
    img = Image.fromarray((cut * 255).astype(np.uint8)).resize((shape[1], shape[0]), Image.BILINEAR)
    return np.asarray(img) > 64


def f1(ours, theirs):
    a = normalised(theirs)
    if a is None:
        return None
    b = normalised(ours, a.shape)
    if b is None:
        return 0.0
    grow = np.ones((2 * TOLERANCE + 1, 2 * TOLERANCE + 1), bool)
    near_a, near_b = ndimage.binary_dilation(a, grow), ndimage.binary_dilation(b, grow)
    precision = (b & near_a).sum() / max(b.sum(), 1)
    recall = (a & near_b).sum() / max(a.sum(), 1)
    return 0.0 if precision + recall == 0 else 2 * precision * recall / (precision + recall)


def renderer():
    """dxf-render loaded once, so each picture costs a drawing and not an interpreter start."""
    loader = importlib.machinery.SourceFileLoader("dxf_render", str(RENDER))
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader("dxf_render", loader))
    loader.exec_module(module)
    logging.getLogger("matplotlib.font_manager").setLevel(logging.ERROR)
    return module


def block_alone(dxf, name, target):
    src = ezdxf.readfile(dxf)
    doc = ezdxf.new(src.dxfversion)
    imp = Importer(src, doc)
    imp.import_block(name)
    imp.finalize()
    doc.modelspace().add_blockref(name, (0, 0))
    doc.saveas(target)


def pictures(in_dir, out_dir, only):
    """(package, member, dxf, block) for the first DXF that holds each picture block."""
    packages = {p.stem: p for p in in_dir.iterdir() if p.suffix.lower() in (".vsdx", ".vsdm")}
    seen = set()
    for dxf in sorted(out_dir.glob("*.dxf")):
        base = dxf.stem.split("__")[0]
        pkg = packages.get(base)
        if not pkg or (only and only not in str(pkg)):
            continue
        names = zipfile.ZipFile(pkg).namelist()
        for block in ezdxf.readfile(dxf).blocks:
            if not block.name.startswith("PICTURE_"):
                continue
            stem = block.name[len("PICTURE_"):]
            member = next((n for n in names if pathlib.PurePosixPath(n).stem == stem
                           and n.lower().endswith((".emf", ".wmf"))), None)
            if member and (pkg, member) not in seen:
                seen.add((pkg, member))
                yield pkg, member, dxf, block.name


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("in_dir", type=pathlib.Path)
    ap.add_argument("out_dir", type=pathlib.Path)
    ap.add_argument("--work", type=pathlib.Path)
    ap.add_argument("--only")
    ap.add_argument("--keep-emfplus", action="store_true")
    ap.add_argument("--keep-bitmaps", action="store_true")
    args = ap.parse_args()
    work = args.work or pathlib.Path(tempfile.mkdtemp(prefix="metafile-agreement-"))
    work.mkdir(parents=True, exist_ok=True)
    jobs = list(pictures(args.in_dir, args.out_dir, args.only))
    # LibreOffice once for every metafile: one process start, not one per picture.
    metafiles = []
    for i, (pkg, member, dxf, block) in enumerate(jobs):
        f = work / f"p{i}{pathlib.PurePosixPath(member).suffix.lower()}"
        data = zipfile.ZipFile(pkg).read(member)
        f.write_bytes(filtered(data, not args.keep_emfplus, not args.keep_bitmaps))
        metafiles.append(f)
    if metafiles:
        # A profile of its own: a LibreOffice already running under the user's profile would
        # otherwise take the job over (or wait for it).
        profile = (work / "lo-profile").resolve().as_uri()
        subprocess.run(["soffice", f"-env:UserInstallation={profile}", "--headless", "--norestore",
                        "--convert-to", "svg", "--outdir", str(work)]
                       + [str(m) for m in metafiles], check=False, capture_output=True, timeout=1800)
    render = renderer()
    scores, raster_only = [], 0
    for i, (pkg, member, dxf, block) in enumerate(jobs):
        theirs = work / f"p{i}.png"
        ours_dxf, ours = work / f"ours{i}.dxf", work / f"ours{i}.png"
        try:
            svg = work / f"p{i}.svg"
            if not (svg.exists() and reference_png(svg, theirs, work)):
                theirs.unlink(missing_ok=True)
            block_alone(dxf, block, ours_dxf)
            render.render(render.load(str(ours_dxf)), str(ours), dpi=100, size=4.0)
            score = f1(ink(ours), ink(theirs)) if theirs.exists() else None
        except Exception as e:  # one picture that fails to render ends no run
            print(f"  {pkg.name} {member}: {e}", file=sys.stderr)
            score = None
        # Without its bitmaps the reference drew nothing: a picture made of bitmaps alone.
        raster = score is None and not args.keep_bitmaps and \
            filtered(zipfile.ZipFile(pkg).read(member), True, True) != \
            filtered(zipfile.ZipFile(pkg).read(member), True, False)
        raster_only += raster
        label = "n/a (raster only)" if raster else "n/a (reference drew nothing)" if score is None else f"{score:.3f}"
        print(f"{label}  {pkg.name}  {member}  p{i}")
        if score is not None:
            scores.append(score)
    if scores:
        good = sum(s >= 0.9 for s in scores)
        print(f"\n{len(scores)} pictures scored, mean F1 {np.mean(scores):.3f}, median {np.median(scores):.3f}, "
              f"{good} at 0.9 or above")
    if raster_only:
        print(f"{raster_only} pictures made of bitmaps alone not scored (dxf-render draws no IMAGE)")
    if not args.work:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
