#!/usr/bin/env python3
"""Where our MTEXT lines land against where LibreOffice lays out the same text.

    bench/text_layout.py run --worker build/apps/linaform-worker --out /tmp/tl-new [--jobs 2]
                             [--corpus ../shared/corpus] [--only SUBSTRING] [--svg-dir DIR]
                             [--tolerance 2] [--worst 20] [-- WORKER FLAGS...]
    bench/text_layout.py compare /tmp/tl-old/texts.json /tmp/tl-new/texts.json
    bench/text_layout.py preview --out /tmp/tl-new [--corpus ../shared/corpus] [--svg-dir DIR]

`run` converts every corpus .vsdx/.vsdm with the worker (millimetres, scale 1, so the DXF holds
page millimetres) and exports the same drawing to SVG with LibreOffice (`soffice --headless
--convert-to svg`, a private user profile per job so parallel runs do not clash). LibreOffice
applies alignment, margins and wrapping when it imports a drawing, which libvisio's own SVG
output does not, so its SVG serves as the reference layout.

What LibreOffice 7.4 exports: every page of the drawing in one SVG, each foreground page a
`g.Slide` in page order, background pages as `g.Master_Slide` groups. The SVG is sized to the
first page; each slide's y still counts down from its own page's top edge. Foreground pages are
compared with the slides in order; background pages are left out (their text would count twice),
and so is the text LibreOffice draws inside pictures (`g.Graphic`: EMF/WMF labels).

For each text, the lines of both sides are laid out on a baseline from a start point to an end
point in page millimetres:
- LibreOffice: each `TextPosition` span gives the start of a line (fragments with the same y
  are one line); the end adds the line's advance width from the glyphs LibreOffice embeds.
- Ours: the MTEXT's insertion point, attachment, rotation, character height, line spacing and
  reference width, laid out the way AutoCAD does (cap height at the top, baselines 5/3 of the
  height times the spacing factor apart, lines wrapped at the reference width with the same
  glyph widths, the em taken as the character height over the style face's capital height, as the converter
  writes it).
Texts are matched by their characters (blanks and bullets aside); a text counts as within the
tolerance when both have the same number of lines and every line's start and end lie within it.
`run` writes OUT/texts.json and prints the share within the tolerance and the worst texts.
Only MTEXT and TEXT in the model space are read, not those inside blocks, and every page must
be a DXF of its own: the figures in docs/known-gaps.md come from
`run ... -- --no-blocks --background-pages separate`.

`preview` takes the DXFs of an earlier `run` and compares their lines with Visio's own: the
preview picture (`docProps/thumbnail.emf`) Visio draws of the first page when it saves, where
that picture holds its text as text records rather than a bitmap. Previews of packages another
program rewrote afterwards (any ZIP date other than Visio's 1980-01-01) and those listed in
`../shared/tools/preview-stale-hashes.txt` are refused. LibreOffice turns the EMF into SVG; its
text pieces on one baseline that touch are one line. The preview is the page scaled and cut to
what it draws, so a scale and offset (no rotation) are fitted by least squares to the lines
whose characters occur once on each side, once more without lines 5 tolerances off; then each
line is paired by its characters (repeated ones by nearness) and its start and end compared in
page millimetres. The DXF page that pairs the most lines is taken. Writes OUT/preview.json.
"""
import argparse
import concurrent.futures
import hashlib
import json
import math
import os
import pathlib
import queue
import re
import shutil
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET
import zipfile

try:
    from fontTools.ttLib import TTFont
except ImportError:  # Debian's python3-fonttools is in the system Python, not always the first on PATH
    if sys.executable != "/usr/bin/python3" and os.path.exists("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3", *sys.argv])
    sys.exit("text_layout.py needs fontTools (Debian: python3-fonttools)")

HERE = pathlib.Path(__file__).resolve().parent
DEFAULT_CORPUS = HERE.parent.parent / "shared" / "corpus"
KINDS = (".vsdx", ".vsdm")
SVG_NS = "{http://www.w3.org/2000/svg}"
VISIO_NS = "{http://schemas.microsoft.com/office/visio/2012/main}"
REL_NS = "{http://schemas.openxmlformats.org/package/2006/relationships}"
IGNORED_LAYERS = {"CONVERSION_REPORT"}
BULLETS = "\u2022\u25cf\u25aa\u25a0\u2013\u2794\u27a2\u2713\uf0a7\uf0b7\uf0d8\uf0fc"
# The converter's character height per em: the capital height of the MTEXT's style face, as
# converter/fonts.cpp gives it (Arial's for any face it does not list).
CAPITALS = {"arial": 1467, "arial narrow": 1467, "calibri": 1294, "cambria": 1365, "candara": 1308,
            "consolas": 1307, "courier new": 1170, "georgia": 1419, "segoe ui": 1434, "tahoma": 1489,
            "times new roman": 1356, "trebuchet ms": 1465, "verdana": 1489, "palatino linotype": 1466}


def cap_per_em(style):
    return CAPITALS.get((style or "").strip().lower(), 1467) / 2048.0
MTEXT_PITCH = 5.0 / 3.0    # AutoCAD's single line spacing in character heights


# --------------------------------------------------------------------------------------------
# Geometry
def mat_mul(a, b):
    """The product a·b of two affine matrices (a, b, c, d, e, f): b applies first."""
    return (a[0] * b[0] + a[2] * b[1], a[1] * b[0] + a[3] * b[1],
            a[0] * b[2] + a[2] * b[3], a[1] * b[2] + a[3] * b[3],
            a[0] * b[4] + a[2] * b[5] + a[4], a[1] * b[4] + a[3] * b[5] + a[5])


IDENTITY = (1.0, 0.0, 0.0, 1.0, 0.0, 0.0)


def apply(m, x, y):
    return (m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5])


def parse_transform(text):
    m = IDENTITY
    for name, args in re.findall(r"(matrix|translate|scale|rotate|skewX|skewY)\s*\(([^)]*)\)", text or ""):
        v = [float(a) for a in re.split(r"[\s,]+", args.strip()) if a]
        if name == "matrix" and len(v) == 6:
            t = tuple(v)
        elif name == "translate":
            t = (1, 0, 0, 1, v[0], v[1] if len(v) > 1 else 0)
        elif name == "scale":
            t = (v[0], 0, 0, v[1] if len(v) > 1 else v[0], 0, 0)
        elif name == "rotate":
            a = math.radians(v[0])
            c, s = math.cos(a), math.sin(a)
            t = (c, s, -s, c, 0, 0)
            if len(v) == 3:
                cx, cy = v[1], v[2]
                t = mat_mul((1, 0, 0, 1, cx, cy), mat_mul(t, (1, 0, 0, 1, -cx, -cy)))
        elif name == "skewX":
            t = (1, 0, math.tan(math.radians(v[0])), 1, 0, 0)
        else:
            t = (1, math.tan(math.radians(v[0])), 0, 1, 0, 0)
        m = mat_mul(m, t)
    return m


# --------------------------------------------------------------------------------------------
# Advance widths from the font fontconfig picks for a family, as LibreOffice does. (The glyphs
# LibreOffice embeds in its SVG carry their ink widths, not their advances.)
class Font:
    def __init__(self, path=None):
        self.upem, self.default_adv, self.adv = 2048.0, 1024.0, {}
        if not path:
            return
        tt = TTFont(path, lazy=True)
        self.upem = float(tt["head"].unitsPerEm)
        metrics = tt["hmtx"].metrics
        cmap = tt.getBestCmap() or {}
        self.adv = {chr(code): float(metrics[name][0]) for code, name in cmap.items() if name in metrics}
        self.default_adv = self.adv.get("n", self.upem / 2)

    def width(self, text, em):
        return sum(self.adv.get(ch, self.default_adv) for ch in text) * em / self.upem


FALLBACK_FONT = Font()
FONTS = {}


def pick_font(family, bold, italic):
    fam = (family or "").split(",")[0].strip().strip("'\"")
    key = (fam.lower(), bold, italic)
    if key not in FONTS:
        pattern = fam + (":weight=bold" if bold else "") + (":slant=italic" if italic else "")
        done = subprocess.run(["fc-match", "-f", "%{file}", pattern], capture_output=True, text=True)
        path = done.stdout.strip() if done.returncode == 0 else ""
        try:
            FONTS[key] = Font(path) if path.lower().endswith((".ttf", ".otf")) else FALLBACK_FONT
        except Exception:  # a font fontTools cannot read: half an em per character
            FONTS[key] = FALLBACK_FONT
    return FONTS[key]


# --------------------------------------------------------------------------------------------
# Matching texts by their characters
def content_key(text):
    return "".join(ch for ch in text if not ch.isspace() and ch not in BULLETS and ch != "\u00ad")


# --------------------------------------------------------------------------------------------
# LibreOffice's SVG: per slide, texts as lines in page millimetres
def length_mm(value):
    m = re.match(r"\s*([0-9.eE+-]+)\s*([a-z%]*)", value or "")
    if not m:
        return None
    v, unit = float(m.group(1)), m.group(2)
    return v * {"mm": 1, "cm": 10, "in": 25.4, "pt": 25.4 / 72, "px": 25.4 / 96, "": 25.4 / 96}.get(unit, 1)


def svg_pages(path, pictures=False):
    """A list per foreground page of texts: {key, font, lines: [(start, end, text)]} in page mm,
    y up from the page's bottom edge is applied later (the page height is needed). With
    `pictures`, the text inside pictures counts too (a preview picture is nothing else)."""
    root = ET.parse(path).getroot()
    vb = [float(v) for v in re.split(r"[\s,]+", root.get("viewBox", "0 0 0 0").strip())]
    w_mm = length_mm(root.get("width"))
    per_unit = w_mm / vb[2] if w_mm and vb[2] else 0.01
    base = (per_unit, 0, 0, per_unit, -vb[0] * per_unit, -vb[1] * per_unit)

    pages = []

    def classes(el):
        return el.get("class", "").split()

    def walk(el, m, page):
        own = parse_transform(el.get("transform")) if el.get("transform") else IDENTITY
        outer = m
        m = mat_mul(m, own) if own is not IDENTITY else m
        tag = el.tag.replace(SVG_NS, "")
        if tag == "g" and ("Master_Slide" in classes(el) or ("Graphic" in classes(el) and not pictures)):
            return  # background pages; the text of pictures (EMF, WMF) is no Visio text
        if tag == "g" and "Slide" in classes(el):
            page = []
            pages.append(page)
        if tag == "text":
            if page is not None:
                t = svg_text(el, m, outer)
                if t:
                    page.append(t)
            return
        if tag in ("defs", "font", "clipPath"):
            return
        for child in el:
            walk(child, m, page)

    walk(root, base, None)
    return pages


def inherited(chain, name, default=""):
    for el in reversed(chain):
        v = el.get(name)
        if v:
            return v
    return default


def svg_text(text_el, m, outer=None):
    """The text's lines. LibreOffice 7.4 writes a rotated text as a <text> turned about its first
    line's start, but the positions of the lines after the first already turned (where its
    layout puts them on the page), so those take the transform outside the text (`outer`)."""
    rotated = outer is not None and "rotate" in (text_el.get("transform") or "")
    lines = []  # [y, [(x, runs)]] with runs [(text, size, font)]
    for para in text_el.iter(SVG_NS + "tspan"):
        if "TextParagraph" not in para.get("class", ""):
            continue
        for pos in para:
            if pos.tag != SVG_NS + "tspan" or "TextPosition" not in pos.get("class", ""):
                continue
            x, y = float(pos.get("x", "0")), float(pos.get("y", "0"))
            runs = []

            def collect(el, chain):
                chain = chain + [el]
                if el.text:
                    size = float(re.sub(r"[a-z]+$", "", inherited(chain, "font-size", "0") or "0") or 0)
                    bold = inherited(chain, "font-weight", "400") in ("bold", "700", "800", "900")
                    italic = inherited(chain, "font-style", "normal") in ("italic", "oblique")
                    font = pick_font(inherited(chain, "font-family"), bold, italic)
                    runs.append((el.text, size, font))
                for child in el:
                    collect(child, chain)
                    if child.tail and child.tail.strip():
                        runs.append((child.tail, runs[-1][1] if runs else 0, runs[-1][2] if runs else FALLBACK_FONT))

            collect(pos, [text_el, para])
            if not runs:
                continue
            if lines and abs(lines[-1][0] - y) < 1e-6 and lines[-1][2] is para:
                lines[-1][1].append((x, runs))
            else:
                lines.append([y, [(x, runs)], para])
    out = []
    text = ""
    font = FALLBACK_FONT
    for y, frags, _ in lines:
        line_text = "".join(t for _, runs in frags for t, _, _ in runs)
        if not line_text.strip():
            continue
        text += line_text + "\n"
        x0 = frags[0][0]
        # the line's visible end: the last fragment's start plus its width, trailing blanks aside
        xl, runs = frags[-1]
        joined = [(t, s, f) for t, s, f in runs]
        while joined and not joined[-1][0].rstrip():
            joined.pop()
        if joined:
            t, s, f = joined[-1]
            joined[-1] = (t.rstrip(), s, f)
        end = xl + sum(f.width(t, s) for t, s, f in joined)
        lead = len(line_text) - len(line_text.lstrip())
        if lead:
            t, s, f = frags[0][1][0]
            x0 += f.width(line_text[:lead], s)
        font = frags[0][1][0][2] if font is FALLBACK_FONT else font
        if rotated and out:  # a line after the first: its start is on the page, its run turned
            start = apply(outer, x0, y)
            turned = (m[0], m[1], m[2], m[3], 0.0, 0.0)
            run = apply(turned, end - x0, 0.0)
            out.append((start, (start[0] + run[0], start[1] + run[1]), line_text.strip()))
            continue
        out.append((apply(m, x0, y), apply(m, end, y), line_text.strip()))
    if not out:
        return None
    return {"key": content_key(text), "text": text.strip(), "lines": out, "font": font}


# --------------------------------------------------------------------------------------------
# Our DXF: MTEXT (and fallback TEXT) as lines in page millimetres
def dxf_entities(path):
    raw = pathlib.Path(path).read_text(encoding="utf-8", errors="replace").split("\n")
    tags = [(raw[i].strip(), raw[i + 1].rstrip("\r")) for i in range(0, len(raw) - 1, 2)]
    in_entities = False
    i = 0
    while i < len(tags):
        code, value = tags[i]
        if code == "2" and i > 0 and tags[i - 1] == ("0", "SECTION"):
            in_entities = value == "ENTITIES"
        if code == "0" and in_entities and value in ("MTEXT", "TEXT"):
            j = i + 1
            ent = []
            while j < len(tags) and tags[j][0] != "0":
                ent.append(tags[j])
                j += 1
            yield value, ent
            i = j
            continue
        i += 1


def first(ent, code, default=None):
    for c, v in ent:
        if c == code:
            return v
    return default


def mtext_paragraphs(content, height):
    """Paragraphs of [(text, char height)] runs and their alignment code ('' = the attachment's)."""
    paragraphs = [{"runs": [], "align": "", "indent_first": 0.0, "indent_left": 0.0}]
    stack = [height]
    h = height
    buf = ""

    def flush():
        nonlocal buf
        if buf:
            paragraphs[-1]["runs"].append((buf, h))
            buf = ""

    i = 0
    n = len(content)
    while i < n:
        c = content[i]
        if c == "\\" and i + 1 < n:
            d = content[i + 1]
            if d in "\\{}":
                buf += d
                i += 2
            elif d == "P":
                flush()
                prev = paragraphs[-1]
                paragraphs.append({"runs": [], "align": prev["align"], "indent_first": prev["indent_first"],
                                   "indent_left": prev["indent_left"]})
                i += 2
            elif d in "LlKkOo":
                i += 2
            elif d == "S":
                end = content.find(";", i)
                end = n if end < 0 else end
                flush()
                part = re.sub(r"[\^/#]", "", content[i + 2:end])
                paragraphs[-1]["runs"].append((part, h * 0.7))
                i = end + 1
            elif d == "U" and content[i + 2:i + 3] == "+":
                buf += chr(int(content[i + 3:i + 7], 16))
                i += 7
            elif d in "fFHcCWQTAp":
                end = content.find(";", i)
                end = n if end < 0 else end
                arg = content[i + 2:end]
                if d == "H":
                    flush()
                    if arg.endswith("x"):
                        h = h * float(arg[:-1])
                    else:
                        h = float(arg)
                if d == "p":
                    for item in arg.split(","):
                        item = item.strip()
                        if item.startswith("xq"):
                            paragraphs[-1]["align"] = item[2:3]
                        elif item.startswith("q"):
                            paragraphs[-1]["align"] = item[1:2]
                        elif item.startswith("xi") or item.startswith("i"):
                            paragraphs[-1]["indent_first"] = float(item.lstrip("xi") or 0)
                        elif item.startswith("l"):
                            paragraphs[-1]["indent_left"] = float(item[1:] or 0)
                i = end + 1
            else:
                i += 2
        elif c == "{":
            flush()
            stack.append(h)
            i += 1
        elif c == "}":
            flush()
            h = stack.pop() if len(stack) > 1 else height
            i += 1
        elif c == "^" and i + 1 < n:
            buf += "\t" if content[i + 1] == "I" else ("^" if content[i + 1] == " " else "")
            i += 2
        else:
            buf += c
            i += 1
    flush()
    return paragraphs


def plain(paragraphs):
    return "\n".join("".join(t for t, _ in p["runs"]) for p in paragraphs)


def our_texts(dxf):
    texts = []
    for kind, ent in dxf_entities(dxf):
        if first(ent, "8", "") in IGNORED_LAYERS or first(ent, "67", "0") == "1":
            continue
        if kind == "MTEXT":
            content = "".join(v for c, v in ent if c == "3") + first(ent, "1", "")
            h = float(first(ent, "40", "1"))
            t = {"kind": kind, "x": float(first(ent, "10", "0")), "y": float(first(ent, "20", "0")), "h": h,
                 "width": float(first(ent, "41", "0")), "attach": int(first(ent, "71", "1")),
                 "factor": float(first(ent, "44", "1")), "paragraphs": mtext_paragraphs(content, h)}
            dx, dy = first(ent, "11"), first(ent, "21")
            t["angle"] = math.atan2(float(dy), float(dx)) if dx is not None else math.radians(
                float(first(ent, "50", "0")))
        else:
            h = float(first(ent, "40", "1"))
            align, valign = int(first(ent, "72", "0")), int(first(ent, "73", "0"))
            at = ("11", "21") if (align or valign) else ("10", "20")
            text = first(ent, "1", "")
            t = {"kind": kind, "x": float(first(ent, at[0], "0")), "y": float(first(ent, at[1], "0")), "h": h,
                 "width": 0.0, "attach": {0: 7, 1: 8, 2: 9}.get(align, 7) - {2: 3, 3: 6}.get(valign, 0),
                 "factor": 1.0, "angle": math.radians(float(first(ent, "50", "0"))),
                 "paragraphs": [{"runs": [(text, h)], "align": "", "indent_first": 0, "indent_left": 0}],
                 "baseline": valign == 0}
        t["style"] = first(ent, "7", "")
        t["cap"] = cap_per_em(t["style"])
        t["text"] = plain(t["paragraphs"])
        t["key"] = content_key(t["text"])
        if t["key"]:
            texts.append(t)
    return texts


def wrap(runs, limit, font, cap):
    """Lines of [(text, height)] as AutoCAD wraps a paragraph at `limit` (0: no wrapping)."""
    words = []  # (text, height) pieces ending after blanks
    for text, h in runs:
        for piece in re.findall(r"\S*\s*", text):
            if piece:
                words.append((piece, h))
    lines, line = [], []

    def width(pieces):
        if not pieces:
            return 0.0
        total = sum(font.width(t, h / cap) for t, h in pieces[:-1])
        t, h = pieces[-1]
        return total + font.width(t.rstrip(), h / cap)

    for w in words:
        # a word that follows another without a blank stays with it
        if line and limit > 0 and line[-1][0][-1:].isspace() and width(line + [w]) > limit + 1e-9:
            lines.append(line)
            line = []
        line.append(w)
    lines.append(line)
    return [(l, width(l)) for l in lines]


def our_lines(t, font):
    """(start, end, text) per line in page millimetres."""
    laid = []  # (pieces, width, align, para_first, indent)
    column = (t["attach"] - 1) % 3
    for p in t["paragraphs"]:
        align = {"l": 0, "c": 1, "r": 2, "j": 0, "d": 0}.get(p["align"], column)
        lines = wrap(p["runs"], t["width"], font, t["cap"]) if p["runs"] else [([], 0.0)]
        for k, (pieces, w) in enumerate(lines):
            laid.append((pieces, w, align, (p["indent_left"] + (p["indent_first"] if k == 0 else 0)) * t["h"]))
    heights = [max([h for _, h in pieces] or [t["h"]]) for pieces, _, _, _ in laid]
    box_w = t["width"] if t["width"] > 0 else max(w for _, w, _, _ in laid)
    baselines = [-heights[0]]
    for k in range(1, len(laid)):
        baselines.append(baselines[-1] - MTEXT_PITCH * t["factor"] * heights[k])
    total = -baselines[-1]
    row = (t["attach"] - 1) // 3
    if t.get("baseline"):
        top = heights[0]
    else:
        top = (0.0, total / 2, total)[row]
    left = -box_w * (0.0, 0.5, 1.0)[column]
    c, s = math.cos(t["angle"]), math.sin(t["angle"])
    out = []
    for (pieces, w, align, indent), base in zip(laid, baselines):
        text = "".join(p for p, _ in pieces)
        lead = len(text) - len(text.lstrip())
        stripped = text.strip()
        # a bullet is drawn by LibreOffice apart from the line's characters
        bullet = 0.0
        while stripped and (stripped[0] in BULLETS):
            stripped = stripped[1:].lstrip()
        if stripped != text.strip():
            bullet = font.width(text.strip()[:len(text.strip()) - len(stripped)], t["h"] / t["cap"])
        if not stripped:
            continue
        x0 = left + indent + (0.0, (box_w - indent - w) / 2, box_w - indent - w)[align]
        x0 += bullet + (font.width(text[:lead], t["h"] / t["cap"]) if lead else 0.0)
        x1 = left + indent + (0.0, (box_w - indent - w) / 2, box_w - indent - w)[align] + w
        y = top + base
        start = (t["x"] + x0 * c - y * s, t["y"] + x0 * s + y * c)
        end = (t["x"] + x1 * c - y * s, t["y"] + x1 * s + y * c)
        out.append((start, end, stripped))
    return out


# --------------------------------------------------------------------------------------------
# The drawing's pages: name, background, paper height in millimetres
def visio_pages(path):
    with zipfile.ZipFile(path) as z:
        root = ET.fromstring(z.read("visio/pages/pages.xml"))
    pages = []
    for page in root.iter(VISIO_NS + "Page"):
        cells = {}
        sheet = page.find(VISIO_NS + "PageSheet")
        if sheet is not None:
            for cell in sheet.findall(VISIO_NS + "Cell"):
                cells[cell.get("N")] = cell.get("V")

        def num(name, default):
            try:
                return float(cells.get(name, default))
            except (TypeError, ValueError):
                return default

        ratio = num("PageScale", 1.0) / (num("DrawingScale", 1.0) or 1.0)
        pages.append({"name": page.get("NameU") or page.get("Name") or "",
                      "background": page.get("Background") in ("1", "true"),
                      "height_mm": num("PageHeight", 11.0) * ratio * 25.4})
    return pages


# --------------------------------------------------------------------------------------------
def dist(a, b):
    return math.hypot(a[0] - b[0], a[1] - b[1])


def centre(lines):
    pts = [p for s, e, _ in lines for p in (s, e)]
    return (sum(p[0] for p in pts) / len(pts), sum(p[1] for p in pts) / len(pts))


def compare_page(ours, theirs, page_name, tolerance):
    records = []
    by_key = {}
    for t in theirs:
        by_key.setdefault(t["key"], []).append(t)
    pending = []
    for o in ours:
        cands = by_key.get(o["key"], [])
        if not cands:
            records.append({"page": page_name, "text": o["text"][:60], "status": "ours only"})
            continue
        pending.append(o)
    # Same characters more than once on a page: the nearest pairs first.
    pairs = []
    for oi, o in enumerate(pending):
        guess = our_lines(o, by_key[o["key"]][0]["font"])
        oc = centre(guess) if guess else (o["x"], o["y"])
        for ti, t in enumerate(by_key[o["key"]]):
            pairs.append((dist(oc, centre(t["lines"])), oi, id(t), t))
    pairs.sort(key=lambda p: p[0])
    used_o, used_t = set(), set()
    for _, oi, tid, t in pairs:
        if oi in used_o or tid in used_t:
            continue
        used_o.add(oi)
        used_t.add(tid)
        o = pending[oi]
        mine = our_lines(o, t["font"])
        theirs_l = t["lines"]
        errs = []
        for a, b in zip(mine, theirs_l):
            errs.append(max(dist(a[0], b[0]), dist(a[1], b[1])))
        worst = max(errs) if errs else float("inf")
        same = len(mine) == len(theirs_l)
        rec = {"page": page_name, "text": o["text"][:60].replace("\n", " | "), "status": "matched",
               "lines_ours": len(mine), "lines_lo": len(theirs_l), "error_mm": round(worst, 3),
               "within": same and worst <= tolerance, "attach": o["attach"], "kind": o["kind"],
               "angle_deg": round(math.degrees(o["angle"]), 2), "height": round(o["h"], 3),
               "width": round(o["width"], 3)}
        if mine and theirs_l:
            # the first line's offset in the text's own frame: along the baseline and across it
            c, s = math.cos(o["angle"]), math.sin(o["angle"])
            for label, idx in (("start", 0), ("end", 1)):
                dx = mine[0][idx][0] - theirs_l[0][idx][0]
                dy = mine[0][idx][1] - theirs_l[0][idx][1]
                rec["d_" + label] = [round(dx * c + dy * s, 3), round(-dx * s + dy * c, 3)]
        records.append(rec)
    for ti, t in enumerate(theirs):
        if id(t) not in used_t and not any(t["key"] == o["key"] for o in pending):
            records.append({"page": page_name, "text": t["text"][:60], "status": "LibreOffice only"})
    return records


def export_svg(path, svg_dir, profile):
    target = svg_dir / (path.stem + ".svg")
    if target.exists() and target.stat().st_mtime >= path.stat().st_mtime:
        return target, None
    svg_dir.mkdir(parents=True, exist_ok=True)
    try:
        done = subprocess.run(["soffice", "-env:UserInstallation=file://" + str(profile), "--headless",
                               "--convert-to", "svg", "--outdir", str(svg_dir), str(path)],
                              capture_output=True, text=True, timeout=900)
    except subprocess.TimeoutExpired:
        return None, "LibreOffice took more than 15 minutes"
    if not target.exists():
        return None, "LibreOffice wrote no SVG: " + (done.stderr.strip().splitlines() or ["?"])[-1]
    return target, None


def measure_one(path, corpus, out, svg_root, worker, flags, profiles, tolerance):
    rel = str(path.relative_to(corpus))
    target = out / (rel + ".out")
    if target.exists():
        shutil.rmtree(target)
    target.mkdir(parents=True)
    conv = subprocess.run([str(worker), str(path), str(target), "mm", *flags], capture_output=True, text=True,
                          timeout=600)
    if conv.returncode != 0:
        return rel, {"error": "conversion: " + (conv.stderr.strip().splitlines() or ["?"])[-1]}
    try:
        outputs = json.loads(conv.stdout.strip().splitlines()[-1])["outputs"]
    except (ValueError, KeyError, IndexError):
        return rel, {"error": "no summary line from the worker"}
    profile = profiles.get()
    try:
        svg, err = export_svg(path, svg_root / pathlib.Path(rel).parent, profile)
    finally:
        profiles.put(profile)
    if err:
        return rel, {"error": err}
    try:
        slides = svg_pages(svg)
        pages = visio_pages(path)
    except (ET.ParseError, KeyError, zipfile.BadZipFile) as e:
        return rel, {"error": "unreadable: %s" % e}
    dxfs = [o for o in outputs if o.lower().endswith(".dxf")]
    notes = []
    if len(dxfs) != len(pages):
        return rel, {"error": "%d DXF files for %d pages" % (len(dxfs), len(pages))}
    foreground = [(p, d) for p, d in zip(pages, dxfs) if not p["background"]]
    if len(foreground) != len(slides):
        notes.append("%d foreground pages, %d slides: the first %d compared"
                     % (len(foreground), len(slides), min(len(foreground), len(slides))))
    records = []
    for (page, dxf), slide in zip(foreground, slides):
        theirs = []
        for t in slide:
            flipped = [((s[0], page["height_mm"] - s[1]), (e[0], page["height_mm"] - e[1]), x)
                       for s, e, x in t["lines"]]
            theirs.append(dict(t, lines=flipped))
        records += compare_page(our_texts(target / dxf), theirs, page["name"], tolerance)
    return rel, {"records": records, "notes": notes}


# --------------------------------------------------------------------------------------------
# Visio's own preview: the picture Visio draws of the first page when it saves a package. Where
# it holds its text as text records (not a bitmap), its lines show where Visio itself put them.
STALE_PREVIEWS = HERE.parent.parent / "shared" / "tools" / "preview-stale-hashes.txt"


def stale_hashes(path):
    try:
        lines = pathlib.Path(path).read_text().splitlines()
    except OSError:
        return []
    return [l.split("#")[0].strip().lower() for l in lines if l.split("#")[0].strip()]


def emf_has_text(data):
    """Whether an EMF holds text records: EXTTEXTOUTA/W, or EMF+ DrawString in its comments."""
    off = 0
    while off + 8 <= len(data):
        kind, size = struct.unpack_from("<II", data, off)
        if size < 8:
            break
        if kind in (83, 84):
            return True
        if kind == 70 and data[off + 12:off + 16] == b"EMF+":
            o, end = off + 16, min(len(data), off + size)
            while o + 12 <= end:
                plus, _, plus_size = struct.unpack_from("<HHI", data, o)
                if plus == 0x401C:
                    return True
                if plus_size < 12:
                    break
                o += plus_size
        off += size
    return False


def usable_preview(path, stale):
    """(EMF bytes, None) or (None, why not). Visio dates every package member 1980-01-01; any
    other date means a program rewrote the package after Visio drew the preview."""
    try:
        with zipfile.ZipFile(path) as z:
            try:
                info = z.getinfo("docProps/thumbnail.emf")
            except KeyError:
                return None, "no preview"
            if any(i.date_time[:3] != (1980, 1, 1) for i in z.infolist()):
                return None, "stale preview"
            data = z.read(info)
    except zipfile.BadZipFile:
        return None, "no package"
    digest = hashlib.sha1(data).hexdigest()
    if any(digest.startswith(h) for h in stale):
        return None, "listed as stale"
    if not emf_has_text(data):
        return None, "no text records"
    return data, None


def preview_lines(svg):
    """The preview's text lines [(start, end, text)] in preview millimetres, y down. Visio writes
    a line in several records where its runs differ; runs on one baseline that touch are one line."""
    frags = []
    for page in svg_pages(svg, pictures=True):
        for t in page:
            for start, end, text in t["lines"]:
                frags.append((start, end, text, t["font"]))
    frags.sort(key=lambda f: (round(f[0][1], 1), f[0][0]))
    lines = []
    for start, end, text, font in frags:
        if lines:
            s0, e0, t0 = lines[-1]
            height = abs(e0[0] - s0[0]) / max(len(t0), 1)  # about an average character
            if abs(s0[1] - start[1]) < 0.05 and -height <= start[0] - e0[0] <= 1.5 * height:
                gap = " " if start[0] - e0[0] > 0.2 * height else ""
                lines[-1] = (s0, end, t0 + gap + text)
                continue
        lines.append((start, end, text))
    return lines


def fit_similarity(pairs):
    """Scale s and offset t with preview = s * (x, -y) + t, least squares over the point pairs."""
    if len(pairs) < 2:
        return None
    ps = [(p[0], -p[1]) for p, _ in pairs]
    qs = [q for _, q in pairs]
    mp = (sum(p[0] for p in ps) / len(ps), sum(p[1] for p in ps) / len(ps))
    mq = (sum(q[0] for q in qs) / len(qs), sum(q[1] for q in qs) / len(qs))
    var = sum((p[0] - mp[0]) ** 2 + (p[1] - mp[1]) ** 2 for p in ps)
    if var < 1e-9:
        return None
    cov = sum((p[0] - mp[0]) * (q[0] - mq[0]) + (p[1] - mp[1]) * (q[1] - mq[1]) for p, q in zip(ps, qs))
    scale = cov / var
    return scale, (mq[0] - scale * mp[0], mq[1] - scale * mp[1])


def preview_error(ours, theirs, fit):
    """The larger of the start and end distances of a line, in page millimetres."""
    scale, (tx, ty) = fit

    def back(q):
        return ((q[0] - tx) / scale, -(q[1] - ty) / scale)
    return max(dist(ours[0], back(theirs[0])), dist(ours[1], back(theirs[1])))


def match_preview(ours, theirs, tolerance):
    """Pairs our lines with the preview's by their characters, fits the preview's scale and
    offset on the lines whose characters occur once on each side, then pairs repeated lines by
    nearness. Returns the records and the fit."""
    by_key_o, by_key_t = {}, {}
    for line in ours:
        by_key_o.setdefault(content_key(line[2]), []).append(line)
    for line in theirs:
        by_key_t.setdefault(content_key(line[2]), []).append(line)
    unique = [(by_key_o[k][0], by_key_t[k][0]) for k in by_key_o
              if k and len(by_key_o[k]) == 1 and len(by_key_t.get(k, [])) == 1]
    fit = fit_similarity([pt for o, t in unique for pt in ((o[0], t[0]), (o[1], t[1]))])
    if fit is None or fit[0] <= 0:
        return [], None
    # one refit without the lines far off (another page's text, a line Visio wrapped otherwise)
    near = [(o, t) for o, t in unique if preview_error(o, t, fit) <= 5 * tolerance]
    if len(near) >= max(2, len(unique) // 2):
        fit = fit_similarity([pt for o, t in near for pt in ((o[0], t[0]), (o[1], t[1]))]) or fit
    records = []
    for k, mine in by_key_o.items():
        cands = list(by_key_t.get(k, []))
        for o in mine:
            if not cands:
                records.append({"text": o[2][:60], "status": "ours only"})
                continue
            t = min(cands, key=lambda c: preview_error(o, c, fit))
            cands.remove(t)
            err = preview_error(o, t, fit)
            records.append({"text": o[2][:60], "status": "matched", "error_mm": round(err, 3),
                            "within": err <= tolerance})
        records += [{"text": t[2][:60], "status": "preview only"} for t in cands]
    return records, fit


def export_preview(path, data, svg_dir, profile):
    svg_dir.mkdir(parents=True, exist_ok=True)
    emf = svg_dir / (path.stem + ".preview.emf")
    if not emf.exists() or emf.read_bytes() != data:
        emf.write_bytes(data)
    return export_svg(emf, svg_dir, profile)


def preview_one(path, corpus, out, svg_root, profile, stale, tolerance):
    rel = str(path.relative_to(corpus))
    data, why = usable_preview(path, stale)
    if why:
        return rel, {"skipped": why}
    dxfs = sorted((out / (rel + ".out")).glob("*.dxf"))
    if not dxfs:
        return rel, {"error": "no DXF from `run` in " + str(out)}
    svg, err = export_preview(path, data, svg_root / pathlib.Path(rel).parent, profile)
    if err:
        return rel, {"error": err}
    theirs = preview_lines(svg)
    best = None
    for dxf in dxfs:  # the preview shows one page, mostly the first: the page that matches best
        ours = []
        for t in our_texts(dxf):
            font = pick_font(t["style"], False, False)
            ours += [(s, e, x) for s, e, x in our_lines(t, font)]
        records, fit = match_preview(ours, theirs, tolerance)
        score = sum(r["status"] == "matched" for r in records)
        if fit and (best is None or score > best[0]):
            best = (score, dxf.name, records, fit)
    if best is None:
        return rel, {"error": "no line of the preview matches a page's"}
    _, name, records, fit = best
    return rel, {"page": name, "scale": round(fit[0], 4), "records": records}


def preview(args):
    corpus = pathlib.Path(args.corpus).resolve()
    out = pathlib.Path(args.out).resolve()
    svg_root = pathlib.Path(args.svg_dir).resolve() if args.svg_dir else out / "svg"
    stale = stale_hashes(args.stale_hashes)
    profile = pathlib.Path("/tmp") / ("lo-text-preview-%d" % os.getpid())
    results = {}
    todo = sorted(p for p in corpus.rglob("*") if p.suffix.lower() in KINDS and p.is_file()
                  and (not args.only or args.only in str(p)))
    for p in todo:
        rel, res = preview_one(p, corpus, out, svg_root, profile, stale, args.tolerance)
        results[rel] = res
        if "records" in res:
            m = [r for r in res["records"] if r["status"] == "matched"]
            print("%s [%s, scale %.3f]: %d of %d lines within %g mm (ours only %d, preview only %d)"
                  % (rel, res["page"], res["scale"], sum(r["within"] for r in m), len(m), args.tolerance,
                     sum(r["status"] == "ours only" for r in res["records"]),
                     sum(r["status"] == "preview only" for r in res["records"])), flush=True)
            for r in m:
                if not r["within"]:
                    print("    %r: %.2f mm" % (r["text"], r["error_mm"]))
        elif "error" in res:
            print("%s: %s" % (rel, res["error"]), flush=True)
    shutil.rmtree(profile, ignore_errors=True)
    matched = [r for res in results.values() for r in res.get("records", []) if r["status"] == "matched"]
    errors = sorted(r["error_mm"] for r in matched)
    within = sum(r["within"] for r in matched)
    skipped = {}
    for res in results.values():
        if "skipped" in res:
            skipped[res["skipped"]] = skipped.get(res["skipped"], 0) + 1
    summary_ = {"drawings": sum("records" in r for r in results.values()), "lines_matched": len(matched),
                "within": within, "share": within / len(matched) if matched else 0.0,
                "median_mm": errors[len(errors) // 2] if errors else 0.0,
                "p90_mm": errors[min(len(errors) - 1, int(0.9 * len(errors)))] if errors else 0.0,
                "ours_only": sum(r["status"] == "ours only" for res in results.values() for r in res.get("records", [])),
                "preview_only": sum(r["status"] == "preview only" for res in results.values()
                                    for r in res.get("records", [])),
                "skipped": skipped}
    (out / "preview.json").write_text(json.dumps({"summary": summary_, "drawings": results}, indent=1))
    print("\npreviews with text compared: %d drawings (skipped: %s)" % (
        summary_["drawings"], ", ".join("%s %d" % kv for kv in sorted(skipped.items()))))
    print("lines within %g mm of Visio's: %d of %d = %.1f %%; median %.2f mm, 90th percentile %.2f mm; "
          "lines ours only %d, preview only %d"
          % (args.tolerance, within, len(matched), 100 * summary_["share"], summary_["median_mm"],
             summary_["p90_mm"], summary_["ours_only"], summary_["preview_only"]))


def summary(results):
    matched = [r for res in results.values() for r in res.get("records", []) if r["status"] == "matched"]
    within = sum(1 for r in matched if r["within"])
    ours_only = sum(1 for res in results.values() for r in res.get("records", []) if r["status"] == "ours only")
    lo_only = sum(1 for res in results.values() for r in res.get("records", [])
                  if r["status"] == "LibreOffice only")
    wraps = sum(1 for r in matched if r["lines_ours"] != r["lines_lo"])
    errors = sorted(r["error_mm"] for r in matched if r.get("error_mm") is not None)

    def quantile(q):
        return errors[min(len(errors) - 1, int(q * len(errors)))] if errors else 0.0

    return {"matched": len(matched), "within": within, "share": within / len(matched) if matched else 0.0,
            "lines_differ": wraps, "median_mm": quantile(0.5), "p90_mm": quantile(0.9),
            "ours_only": ours_only, "libreoffice_only": lo_only,
            "drawings": sum(1 for r in results.values() if "records" in r),
            "errors": sum(1 for r in results.values() if "error" in r)}


def run(args):
    corpus = pathlib.Path(args.corpus).resolve()
    out = pathlib.Path(args.out).resolve()
    out.mkdir(parents=True, exist_ok=True)
    svg_root = pathlib.Path(args.svg_dir).resolve() if args.svg_dir else out / "svg"
    worker = pathlib.Path(args.worker).resolve()
    todo = sorted(p for p in corpus.rglob("*") if p.suffix.lower() in KINDS and p.is_file()
                  and (not args.only or args.only in str(p)))
    profiles = queue.Queue()
    for k in range(args.jobs):
        profiles.put(pathlib.Path("/tmp") / ("lo-text-layout-%d-%d" % (os.getpid(), k)))
    results = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        futures = [pool.submit(measure_one, p, corpus, out, svg_root, worker, args.flags, profiles,
                               args.tolerance) for p in todo]
        for done, fut in enumerate(concurrent.futures.as_completed(futures), 1):
            rel, result = fut.result()
            results[rel] = result
            if "error" in result:
                shown = result["error"]
            else:
                m = [r for r in result["records"] if r["status"] == "matched"]
                shown = "%d of %d texts within %g mm" % (sum(r["within"] for r in m), len(m), args.tolerance)
                if result["notes"]:
                    shown += " (" + "; ".join(result["notes"]) + ")"
            print("[%d/%d] %s: %s" % (done, len(todo), rel, shown), flush=True)
    for k in range(args.jobs):
        shutil.rmtree(profiles.get(), ignore_errors=True)
    s = summary(results)
    (out / "texts.json").write_text(json.dumps({"summary": s, "tolerance": args.tolerance,
                                                "drawings": dict(sorted(results.items()))}, indent=1))
    matched = sorted(((r["error_mm"] if r["lines_ours"] == r["lines_lo"] else 1e9, rel, r)
                      for rel, res in results.items() for r in res.get("records", [])
                      if r["status"] == "matched" and not r["within"]), key=lambda x: -x[0])
    if args.worst:
        print("\nworst texts:")
        for err, rel, r in matched[:args.worst]:
            print("  %s [%s] %r: %s mm, lines %d/%d, attach %d, angle %s, first line start %s end %s"
                  % (rel, r["page"], r["text"][:40], r["error_mm"], r["lines_ours"], r["lines_lo"], r["attach"],
                     r["angle_deg"], r.get("d_start"), r.get("d_end")))
    print("\ndrawings compared: %d (%d not); texts matched: %d (ours only %d, LibreOffice only %d)"
          % (s["drawings"], s["errors"], s["matched"], s["ours_only"], s["libreoffice_only"]))
    print("within %g mm: %d of %d = %.1f %%; of the others, %d wrap into a different number of lines"
          % (args.tolerance, s["within"], s["matched"], 100 * s["share"], s["lines_differ"]))
    print("line error: median %.2f mm, 90th percentile %.2f mm" % (s["median_mm"], s["p90_mm"]))


def compare(args):
    old = json.loads(pathlib.Path(args.old).read_text())
    new = json.loads(pathlib.Path(args.new).read_text())

    def per_drawing(data):
        out = {}
        for rel, res in data["drawings"].items():
            m = [r for r in res.get("records", []) if r["status"] == "matched"]
            if m:
                out[rel] = (sum(r["within"] for r in m), len(m))
        return out

    a, b = per_drawing(old), per_drawing(new)
    print("| drawing | within before | within after |")
    print("|---|---|---|")
    for rel in sorted(set(a) | set(b)):
        if a.get(rel) != b.get(rel):
            fa, fb = a.get(rel, (0, 0)), b.get(rel, (0, 0))
            print("| %s | %d/%d | %d/%d |" % (rel, fa[0], fa[1], fb[0], fb[1]))
    so, sn = old["summary"], new["summary"]
    print("\nwithin %g mm: %d of %d (%.1f %%) -> %d of %d (%.1f %%)"
          % (new.get("tolerance", 2), so["within"], so["matched"], 100 * so["share"], sn["within"], sn["matched"],
             100 * sn["share"]))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    r = sub.add_parser("run")
    r.add_argument("--worker", required=True)
    r.add_argument("--out", required=True)
    r.add_argument("--corpus", default=str(DEFAULT_CORPUS))
    r.add_argument("--svg-dir", default="", help="LibreOffice's SVGs, kept between runs (default OUT/svg)")
    r.add_argument("--jobs", type=int, default=1)
    r.add_argument("--only", default="")
    r.add_argument("--tolerance", type=float, default=2.0, help="millimetres on the page")
    r.add_argument("--worst", type=int, default=20, help="texts outside the tolerance to list")
    r.add_argument("flags", nargs="*", help="extra worker flags, after --")
    v = sub.add_parser("preview", help="line positions against Visio's own preview, on the DXFs of a `run`")
    v.add_argument("--out", required=True, help="the OUT of an earlier `run`")
    v.add_argument("--corpus", default=str(DEFAULT_CORPUS))
    v.add_argument("--svg-dir", default="")
    v.add_argument("--only", default="")
    v.add_argument("--tolerance", type=float, default=2.0)
    v.add_argument("--stale-hashes", default=str(STALE_PREVIEWS), help="previews to refuse (SHA-1 prefixes)")
    c = sub.add_parser("compare")
    c.add_argument("old")
    c.add_argument("new")
    args = parser.parse_args()
    if args.command == "run":
        if not shutil.which("soffice"):
            sys.exit("soffice (LibreOffice) not found")
        run(args)
    elif args.command == "preview":
        if not shutil.which("soffice"):
            sys.exit("soffice (LibreOffice) not found")
        preview(args)
    else:
        compare(args)


if __name__ == "__main__":
    main()
