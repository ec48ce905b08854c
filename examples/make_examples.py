#!/usr/bin/env python3
"""Writes the bundled example drawings of this folder (small .vsdx packages made by hand).

    python3 examples/make_examples.py [OUT_DIR]     (default: this folder)

- floor-plan.vsdx: one page recorded at 1:50 (walls, a door swing in a flipped shape, a
  dimension with its text, a picture);
- network.vsdx: two pages with groups, connectors, coloured and dashed lines and text; a rack unit
  master placed six times, each with its asset tag and model and a hyperlink, a gradient and a
  half-transparent fill;
- flowchart.vsdx: a flowchart whose shapes come from masters, coloured only through a theme and
  QuickStyle cells, connectors with several arrowheads, a rounded and a NURBS-curved shape, a note
  with a bold coloured title over a smaller left-aligned body, and named layers (one switched off).
Only the standard library is used, so the output is the same on every machine.
"""
import os
import struct
import sys
import zipfile
import zlib

NS = "http://schemas.microsoft.com/office/visio/2012/main"
RNS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
RELTYPE = "http://schemas.microsoft.com/visio/2010/relationships/"
FIXED_TIME = (2026, 1, 1, 0, 0, 0)


def cell(name, value):
    return f"<Cell N='{name}' V='{value}'/>"


def cells(**kw):
    return "".join(cell(k, v) for k, v in kw.items())


def row(kind, ix, **kw):
    return f"<Row T='{kind}' IX='{ix}'>{cells(**kw)}</Row>"


def geometry(rows, ix=0, no_fill=0, no_line=0):
    body = "".join(row(k, i + 1, **c) for i, (k, c) in enumerate(rows))
    return f"<Section N='Geometry' IX='{ix}'>{cell('NoFill', no_fill)}{cell('NoLine', no_line)}{body}</Section>"


def rect_rows(w, h):
    return [("MoveTo", dict(X=0, Y=0)), ("LineTo", dict(X=w, Y=0)), ("LineTo", dict(X=w, Y=h)),
            ("LineTo", dict(X=0, Y=h)), ("LineTo", dict(X=0, Y=0))]


def char_section(size=None, color=None):
    c = {}
    if size is not None:
        c["Size"] = size
    if color is not None:
        c["Color"] = color
    return f"<Section N='Character'><Row IX='0'>{cells(**c)}</Row></Section>"


def shape(sid, x, y, w, h, body="", text=None, kind="Shape", extra="", attrs="", **cellkw):
    base = dict(PinX=x, PinY=y, Width=w, Height=h, LocPinX=w / 2, LocPinY=h / 2)
    base.update(cellkw)
    txt = f"<Text>{text}</Text>" if text is not None else ""
    return f"<Shape ID='{sid}' Type='{kind}'{attrs}>{cells(**base)}{extra}{body}{txt}</Shape>"


def group(sid, x, y, w, h, members, text=None, **cellkw):
    inner = "<Shapes>" + "".join(members) + "</Shapes>"
    return shape(sid, x, y, w, h, body=inner, text=text, kind="Group", **cellkw)


def png(width, height, pixel):
    raw = b"".join(b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def compass_png():
    def pixel(x, y):
        cx, cy = x - 31.5, y - 31.5
        if cx * cx + cy * cy > 31 * 31:
            return (255, 255, 255)
        if abs(cx) < 6 - y * 0.0 and y < 32 and abs(cx) < (32 - y) * 0.3 + 1:
            return (200, 30, 30)
        return (40, 90, 160)
    return png(64, 64, pixel)


THEME = """<?xml version='1.0' encoding='utf-8' standalone='yes'?>
<a:theme xmlns:a='http://schemas.openxmlformats.org/drawingml/2006/main' name='Linaform'><a:themeElements>
<a:clrScheme name='Linaform'><a:dk1><a:srgbClr val='1F2933'/></a:dk1><a:lt1><a:srgbClr val='FFFFFF'/></a:lt1>
<a:dk2><a:srgbClr val='243B53'/></a:dk2><a:lt2><a:srgbClr val='E4E7EB'/></a:lt2>
<a:accent1><a:srgbClr val='2F80C0'/></a:accent1><a:accent2><a:srgbClr val='E07B39'/></a:accent2>
<a:accent3><a:srgbClr val='4CA35A'/></a:accent3><a:accent4><a:srgbClr val='F2C14E'/></a:accent4>
<a:accent5><a:srgbClr val='7E57C2'/></a:accent5><a:accent6><a:srgbClr val='D64545'/></a:accent6>
<a:hlink><a:srgbClr val='0563C1'/></a:hlink><a:folHlink><a:srgbClr val='954F72'/></a:folHlink></a:clrScheme>
<a:fontScheme name='Linaform'><a:majorFont><a:latin typeface='Calibri Light'/><a:ea typeface=''/><a:cs typeface=''/></a:majorFont>
<a:minorFont><a:latin typeface='Calibri'/><a:ea typeface=''/><a:cs typeface=''/></a:minorFont></a:fontScheme>
<a:fmtScheme name='Linaform'><a:fillStyleLst><a:solidFill><a:schemeClr val='phClr'/></a:solidFill>
<a:solidFill><a:schemeClr val='phClr'/></a:solidFill><a:solidFill><a:schemeClr val='phClr'/></a:solidFill></a:fillStyleLst>
<a:lnStyleLst><a:ln w='9525'><a:solidFill><a:schemeClr val='phClr'/></a:solidFill></a:ln>
<a:ln w='12700'><a:solidFill><a:schemeClr val='phClr'/></a:solidFill></a:ln>
<a:ln w='19050'><a:solidFill><a:schemeClr val='phClr'/></a:solidFill></a:ln></a:lnStyleLst>
<a:effectStyleLst><a:effectStyle><a:effectLst/></a:effectStyle><a:effectStyle><a:effectLst/></a:effectStyle>
<a:effectStyle><a:effectLst/></a:effectStyle></a:effectStyleLst>
<a:bgFillStyleLst><a:solidFill><a:schemeClr val='phClr'/></a:solidFill><a:solidFill><a:schemeClr val='phClr'/></a:solidFill>
<a:solidFill><a:schemeClr val='phClr'/></a:solidFill></a:bgFillStyleLst></a:fmtScheme></a:themeElements></a:theme>"""


def write_package(path, pages, masters=(), media=(), title="", theme=None):
    """pages: list of dicts with name, width, height, shapes (xml), sheet (extra cells), rels (list of (id, target, type))."""
    files = {}
    files["[Content_Types].xml"] = (
        "<?xml version='1.0' encoding='utf-8' standalone='yes'?>"
        "<Types xmlns='http://schemas.openxmlformats.org/package/2006/content-types'>"
        "<Default Extension='rels' ContentType='application/vnd.openxmlformats-package.relationships+xml'/>"
        "<Default Extension='xml' ContentType='application/xml'/>"
        "<Default Extension='png' ContentType='image/png'/>"
        "<Override PartName='/visio/document.xml' ContentType='application/vnd.ms-visio.drawing.main+xml'/>"
        "<Override PartName='/visio/pages/pages.xml' ContentType='application/vnd.ms-visio.pages+xml'/>"
        + "".join(f"<Override PartName='/visio/pages/page{i + 1}.xml' ContentType='application/vnd.ms-visio.page+xml'/>"
                  for i in range(len(pages)))
        + ("<Override PartName='/visio/masters/masters.xml' ContentType='application/vnd.ms-visio.masters+xml'/>"
           if masters else "")
        + ("<Override PartName='/visio/theme/theme1.xml' ContentType='application/vnd.openxmlformats-officedocument.theme+xml'/>"
           if theme else "")
        + "".join(f"<Override PartName='/visio/masters/master{i + 1}.xml' ContentType='application/vnd.ms-visio.master+xml'/>"
                  for i in range(len(masters)))
        + "</Types>")
    files["_rels/.rels"] = rels([("rId1", "visio/document.xml", RELTYPE + "document")])
    doc_rels = [("rId1", "pages/pages.xml", RELTYPE + "pages")]
    if masters:
        doc_rels.append(("rId2", "masters/masters.xml", RELTYPE + "masters"))
    if theme:
        doc_rels.append(("rId3", "theme/theme1.xml", RNS + "/theme"))
        files["visio/theme/theme1.xml"] = theme
    files["visio/_rels/document.xml.rels"] = rels(doc_rels)
    files["visio/document.xml"] = (
        f"<?xml version='1.0' encoding='utf-8' ?><VisioDocument xmlns='{NS}' xmlns:r='{RNS}'>"
        "<DocumentSettings/><Colors/><FaceNames/>"
        "<StyleSheets><StyleSheet ID='0' Name='No Style' NameU='No Style'>"
        + cells(LineWeight=0.01, LineColor="#000000", LinePattern=1, FillForegnd="#FFFFFF", FillPattern=1)
        + "</StyleSheet></StyleSheets></VisioDocument>")
    page_xml = "".join(
        f"<Page ID='{i}' Name='{p['name']}' NameU='{p['name']}'><PageSheet>"
        + cells(PageWidth=p["width"], PageHeight=p["height"], **p.get("sheet", {})) + layer_section(p.get("layers", []))
        + f"</PageSheet><Rel r:id='rId{i + 1}'/></Page>" for i, p in enumerate(pages))
    files["visio/pages/pages.xml"] = f"<?xml version='1.0' encoding='utf-8' ?><Pages xmlns='{NS}' xmlns:r='{RNS}'>{page_xml}</Pages>"
    files["visio/pages/_rels/pages.xml.rels"] = rels(
        [(f"rId{i + 1}", f"page{i + 1}.xml", RELTYPE + "page") for i in range(len(pages))])
    for i, p in enumerate(pages):
        files[f"visio/pages/page{i + 1}.xml"] = (
            f"<?xml version='1.0' encoding='utf-8' ?><PageContents xmlns='{NS}' xmlns:r='{RNS}'>"
            f"<Shapes>{''.join(p['shapes'])}</Shapes></PageContents>")
        if p.get("rels"):
            files[f"visio/pages/_rels/page{i + 1}.xml.rels"] = rels(p["rels"])
    if masters:
        files["visio/masters/masters.xml"] = (
            f"<?xml version='1.0' encoding='utf-8' ?><Masters xmlns='{NS}' xmlns:r='{RNS}'>"
            + "".join(f"<Master ID='{m['id']}' Name='{m['name']}' NameU='{m['name']}'><Rel r:id='rId{i + 1}'/></Master>"
                      for i, m in enumerate(masters)) + "</Masters>")
        files["visio/masters/_rels/masters.xml.rels"] = rels(
            [(f"rId{i + 1}", f"master{i + 1}.xml", RELTYPE + "master") for i in range(len(masters))])
        for i, m in enumerate(masters):
            files[f"visio/masters/master{i + 1}.xml"] = (
                f"<?xml version='1.0' encoding='utf-8' ?><MasterContents xmlns='{NS}' xmlns:r='{RNS}'>"
                f"<Shapes>{m['shape']}</Shapes></MasterContents>")
    for name, data in media:
        files[name] = data
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in files.items():
            info = zipfile.ZipInfo(name, FIXED_TIME)
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, data.encode("utf-8") if isinstance(data, str) else data)


def layer_section(names):
    """names: layer names, or (name, visible) pairs for a layer that is switched off."""
    if not names:
        return ""
    pairs = [(n, 1) if isinstance(n, str) else n for n in names]
    rows = "".join(f"<Row IX='{i}'>{cells(Name=n, NameUniv=n, Visible=v, Print=v, Active=0, Lock=0)}</Row>"
                   for i, (n, v) in enumerate(pairs))
    return f"<Section N='Layer'>{rows}</Section>"


def rels(items):
    # Relationship parts are written as Visio writes them: double quotes.
    body = "".join(f'<Relationship Id="{i}" Type="{t}" Target="{tg}"/>' for i, tg, t in items)
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
            f'<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">{body}</Relationships>')


def floor_plan(path):
    # A3 landscape at 1:50: the page cells hold drawing units (inches of the real building).
    k = 50.0
    wall = 0.2 / 0.0254  # 200 mm walls, in inches
    room_w, room_h = 8.0 / 0.0254, 5.0 / 0.0254
    ox, oy = 120.0, 100.0
    wall_style = dict(LineWeight=0.02, LineColor="#000000", FillForegnd="#808080", FillPattern=1)
    walls = [
        (ox + room_w / 2, oy, room_w + wall, wall),                   # south
        (ox + room_w / 2, oy + room_h, room_w + wall, wall),          # north
        (ox, oy + room_h / 2, wall, room_h - wall),                   # west
        (ox + room_w, oy + room_h * 0.75, wall, room_h / 2 - wall),   # east, above the door
        (ox + room_w, oy + room_h * 0.16, wall, room_h * 0.32 - wall),  # east, below the door
    ]
    shapes = [shape(i + 1, x, y, w, h, geometry(rect_rows(w, h)), **wall_style) for i, (x, y, w, h) in enumerate(walls)]
    door = 0.9 / 0.0254
    dx, dy = ox + room_w - wall / 2, oy + room_h * 0.32 + door / 2 - wall / 2
    # The leaf and its swing, drawn opening into the room; FlipX mirrors it like a door hung on
    # the other side, so the swing must bulge the other way on the page.
    swing = geometry([("MoveTo", dict(X=0, Y=0)), ("LineTo", dict(X=0, Y=door)),
                      ("ArcTo", dict(X=door, Y=0, A=-door * (1 - 0.70710678))) ], no_fill=1)
    shapes.append(shape(10, dx - door / 2, dy, door, door, swing, LineWeight=0.01, LineColor="#C00000",
                        FlipX=1, LayerMember=1))
    # Dimension line with ticks, and its text.
    dim_y = oy - 1.0 / 0.0254
    dim = geometry([("MoveTo", dict(X=0, Y=6)), ("LineTo", dict(X=room_w, Y=6)),
                    ("MoveTo", dict(X=0, Y=0)), ("LineTo", dict(X=0, Y=12)),
                    ("MoveTo", dict(X=room_w, Y=0)), ("LineTo", dict(X=room_w, Y=12))], no_fill=1)
    shapes.append(shape(11, ox + room_w / 2, dim_y, room_w, 12, dim, text="8.00 m", LineWeight=0.007,
                        LineColor="#0000FF", VerticalAlign=2, TxtPinY=18,
                        extra=char_section(size=0.14, color="#0000FF"), LayerMember=0))
    # Room label.
    shapes.append(shape(12, ox + room_w / 2, oy + room_h / 2, 80, 20, "", text="Office\n40 m²",
                        extra=char_section(size=0.2)))
    # A picture: the north arrow, 1 m across.
    pic = 1.0 / 0.0254
    shapes.append(shape(13, ox + room_w + 2.0 / 0.0254, oy + room_h - pic / 2, pic, pic,
                        "<ForeignData ForeignType='Bitmap' CompressionType='PNG'><Rel r:id='rId1'/></ForeignData>", kind="Foreign",
                        ImgWidth=pic, ImgHeight=pic, ImgOffsetX=0, ImgOffsetY=0))
    page = dict(name="Ground floor", width=16.54 * k, height=11.69 * k,
                sheet=dict(DrawingScale=k, PageScale=1, DrawingSizeType=0), layers=["Dimensions", "Doors"],
                shapes=shapes, rels=[("rId1", "../media/image1.png", RNS + "/image")])
    write_package(path, [page], media=[("visio/media/image1.png", compass_png())])


def data_row(name, label, value):
    """One named row of shape data (Property section)."""
    return (f"<Row N='{name}'><Cell N='Value' V='{value}' U='STR'/><Cell N='Prompt' V=''/><Cell N='Label' V='{label}'/>"
            "<Cell N='Format' V=''/><Cell N='SortKey' V=''/><Cell N='Type' V='0'/><Cell N='Invisible' V='0'/></Row>")


def network(path):
    def server(sid, x, y, name, color):
        box = shape(sid + 1, 0.5, 0.4, 1.0, 0.8, geometry(rect_rows(1.0, 0.8)), LineColor="#404040",
                    FillForegnd=color, FillPattern=1, LineWeight=0.014)
        slots = shape(sid + 2, 0.5, 0.55, 0.8, 0.2,
                      geometry([("MoveTo", dict(X=0, Y=0)), ("LineTo", dict(X=0.8, Y=0)),
                                ("MoveTo", dict(X=0, Y=0.1)), ("LineTo", dict(X=0.8, Y=0.1)),
                                ("MoveTo", dict(X=0, Y=0.2)), ("LineTo", dict(X=0.8, Y=0.2))], no_fill=1),
                      LineColor="#FFFFFF" if color != "#FFFFFF" else "#000000")
        label = shape(sid + 3, 0.5, -0.2, 1.4, 0.3, "", text=name, extra=char_section(size=0.125))
        return group(sid, x, y, 1.0, 0.8, [box, slots, label])

    def link(sid, x1, y1, x2, y2, color, pattern=1, weight=0.02, text=None):
        w = max(abs(x2 - x1), 1e-3)
        geo = geometry([("MoveTo", dict(X=0, Y=0)), ("LineTo", dict(X=x2 - x1, Y=y2 - y1))], no_fill=1)
        return shape(sid, x1, y1, w, 0.0, geo, text=text, LocPinX=0, LocPinY=0, LineColor=color,
                     LinePattern=pattern, LineWeight=weight, BeginX=x1, BeginY=y1, EndX=x2, EndY=y2,
                     TxtPinX=(x2 - x1) / 2, TxtPinY=(y2 - y1) / 2 + 0.12, TxtWidth=1.2, TxtHeight=0.2,
                     extra=char_section(size=0.1, color=color))

    page1 = [server(1, 2.0, 6.0, "core-sw-01", "#2E75B6"), server(10, 5.5, 6.0, "fw-01", "#C00000"),
             server(20, 2.0, 3.0, r"\\files\share", "#70AD47"), server(30, 5.5, 3.0, "web-01", "#FFC000"),
             link(40, 2.5, 6.0, 5.0, 6.0, "#2E75B6", text="10 GbE"),
             link(41, 2.0, 5.6, 2.0, 3.4, "#2E75B6"),
             link(42, 5.5, 5.6, 5.5, 3.4, "#C00000", pattern=2, text="DMZ"),
             link(43, 2.5, 3.0, 5.0, 3.0, "#7F7F7F", pattern=3, weight=0.01),
             shape(50, 4.25, 7.6, 5.0, 0.4, "", text="Site A — core network", extra=char_section(size=0.22))]
    # The second page: a rack elevation, tilted labels and a dashed zone boundary.
    zone = shape(60, 4.25, 4.5, 6.5, 5.0, geometry(rect_rows(6.5, 5.0), no_fill=1), LinePattern=4,
                 LineColor="#7030A0", LineWeight=0.015)
    # The rack units are one master placed many times; each placement carries its own shape data.
    unit = shape(5, 1.0, 0.2, 2.0, 0.4, geometry(rect_rows(2.0, 0.4)), FillForegnd="#D9D9D9", FillPattern=1,
                 LineColor="#404040", LineWeight=0.01, LinePattern=1,
                 extra=char_section(size=0.1)
                 + "<Section N='Property'>" + data_row("AssetTag", "Asset tag", "") + data_row("Model", "Model", "")
                 + "</Section><Section N='Hyperlink'><Row N='Row_1'>"
                 + "<Cell N='Description' V='Vendor data sheet'/><Cell N='Address' V='https://example.com/rack-unit'/>"
                 + "<Cell N='SubAddress' V=''/><Cell N='Default' V='1'/></Row></Section>")
    models = ["R650", "R650", "R750", "R750", "NAS-12", "UPS-2U"]
    units = [f"<Shape ID='{70 + i}' Type='Shape' Master='1'>{cells(PinX=2.5, PinY=2.5 + i * 0.45)}"
             f"<Section N='Property'><Row N='AssetTag'>{cell('Value', f'TLV-{1041 + i}')}</Row>"
             f"<Row N='Model'>{cell('Value', models[i])}</Row></Section><Text>U{i + 1}</Text></Shape>"
             for i in range(6)]
    rack = group(90, 2.5, 3.75, 2.4, 3.0, [shape(91, 1.2, 1.5, 2.4, 3.0, geometry(rect_rows(2.4, 3.0), no_fill=1),
                                                 LineWeight=0.03)], text=None)
    tilted = shape(95, 6.0, 4.0, 2.0, 0.3, "", text="cable tray", Angle=0.5235987756,
                   extra=char_section(size=0.12, color="#7030A0"))
    # A half-transparent coverage disc and a cooling zone shaded from blue to white.
    circle = shape(96, 6.0, 6.0, 1.0, 1.0,
                   f"<Section N='Geometry' IX='0'>{row('Ellipse', 1, X=0.5, Y=0.5, A=1.0, B=0.5, C=0.5, D=1.0)}</Section>",
                   text="WLAN", LineColor="#00B0F0", FillForegnd="#00B0F0", FillForegndTrans=0.5, FillPattern=1,
                   extra=char_section(size=0.1))
    cooling = shape(97, 6.0, 2.9, 2.0, 1.0, geometry(rect_rows(2.0, 1.0)), text="Cold aisle", LineColor="#2E75B6",
                    FillForegnd="#2E75B6", FillBkgnd="#FFFFFF", FillPattern=1, FillGradientEnabled=1,
                    FillGradientDir=0, FillGradientAngle=1.5707963268, LinePattern=1,
                    extra=char_section(size=0.1) + "<Section N='FillGradient'>"
                    + f"<Row IX='0'>{cells(GradientStopColor='#2E75B6', GradientStopColorTrans=0, GradientStopPosition=0)}</Row>"
                    + f"<Row IX='1'>{cells(GradientStopColor='#FFFFFF', GradientStopColorTrans=0, GradientStopPosition=1)}</Row>"
                    + "</Section>")
    page2 = [zone, rack] + units + [tilted, circle, cooling]
    write_package(path, [dict(name="Core", width=8.5, height=8.0, shapes=page1),
                         dict(name="Rack room", width=8.5, height=8.0, shapes=page2)],
                  masters=[dict(id=1, name="Rack unit", shape=unit)])


def quick_style(line=0, fill=2, font=0):
    # QuickStyle colours: 0 and 1 are the theme's dark and light colour, 2..7 its six accents. The
    # colour cells are themed, as Visio writes them, so Visio computes them from these numbers.
    return ("<Cell N='LineColor' V='Themed' F='THEMEVAL()'/><Cell N='FillForegnd' V='Themed' F='THEMEVAL()'/>"
            + cells(QuickStyleLineColor=line, QuickStyleFillColor=fill,
                                                       QuickStyleFontColor=font, QuickStyleVariation=0,
                                                       FillPattern=1, LinePattern=1))


def runs_section(kind, rows):
    body = "".join(f"<Row IX='{i}'>{cells(**r)}</Row>"
                   for i, r in enumerate(rows))
    return f"<Section N='{kind}'>{body}</Section>"


def nurbs(x, y, points, last_knot=1):
    """A NURBSTo row of degree 3 (knots 0, 0, 0, 0, last): points are (x, y) pairs relative to the shape's size."""
    ctrl = ", ".join(f"{px},{py},0,1" for px, py in points)
    return (f"<Row T='NURBSTo' IX='{{ix}}'>{cells(X=x, Y=y, A=0, B=1, C=0, D=1)}"
            f"<Cell N='E' V='NURBS({last_knot}, 3, 0, 0, {ctrl})' U='NURBS'/></Row>")


def flowchart(path):
    # Every colour comes from the theme through QuickStyle cells: no hex value on the page.
    font = runs_section("Character", [dict(Size=0.1111)])
    process = shape(5, 0.75, 0.375, 1.5, 0.75, geometry(rect_rows(1.5, 0.75)), LineWeight=0.01,
                    extra=quick_style(line=0, fill=2, font=1) + font)
    decision = shape(5, 0.75, 0.5, 1.5, 1.0,
                     geometry([("MoveTo", dict(X=0.75, Y=0)), ("LineTo", dict(X=1.5, Y=0.5)),
                               ("LineTo", dict(X=0.75, Y=1.0)), ("LineTo", dict(X=0, Y=0.5)),
                               ("LineTo", dict(X=0.75, Y=0))]),
                     LineWeight=0.01, extra=quick_style(line=0, fill=5, font=0) + font)
    # The terminator: a rectangle whose corners Visio rounds (Rounding cell).
    terminator = shape(5, 0.75, 0.25, 1.5, 0.5, geometry(rect_rows(1.5, 0.5)), LineWeight=0.01, Rounding=0.25,
                       extra=quick_style(line=0, fill=4, font=1) + font)
    # The document symbol: its lower edge is a NURBS wave.
    w, h = 1.5, 0.75
    wave = (f"<Section N='Geometry' IX='0'>{cell('NoFill', 0)}{cell('NoLine', 0)}"
            + row("MoveTo", 1, X=0, Y=0.12)
            + nurbs(w, 0.12, [(0.35, -0.25), (0.65, 0.55)]).replace("{ix}", "2")
            + row("LineTo", 3, X=w, Y=h) + row("LineTo", 4, X=0, Y=h) + row("LineTo", 5, X=0, Y=0.12)
            + "</Section>")
    document = shape(5, w / 2, h / 2, w, h, wave, LineWeight=0.01, extra=quick_style(line=0, fill=3, font=1) + font)
    masters = [dict(id=1, name="Process", shape=process), dict(id=2, name="Decision", shape=decision),
               dict(id=3, name="Terminator", shape=terminator), dict(id=4, name="Document", shape=document)]

    def inst(sid, master, x, y, text, layer=0):
        return (f"<Shape ID='{sid}' Type='Shape' Master='{master}'>{cells(PinX=x, PinY=y, LayerMember=layer)}"
                f"<Text>{text}</Text></Shape>")

    def arrow(sid, x1, y1, x2, y2, text=None, end=13, begin=0):
        geo = geometry([("MoveTo", dict(X=0, Y=0)), ("LineTo", dict(X=x2 - x1, Y=y2 - y1))], no_fill=1)
        return shape(sid, x1, y1, max(abs(x2 - x1), 1e-3), max(abs(y2 - y1), 1e-3), geo, text=text,
                     LocPinX=0, LocPinY=0, LineWeight=0.01, BeginArrow=begin, EndArrow=end, BeginArrowSize=2,
                     EndArrowSize=2, LayerMember=1, TxtPinX=(x2 - x1) / 2 + 0.15, TxtPinY=(y2 - y1) / 2,
                     extra=cells(QuickStyleLineColor=0, QuickStyleFontColor=0, LinePattern=1)
                     + runs_section("Character", [dict(Size=0.09)]))

    # A note in two sizes: a bold, coloured title centred over a left-aligned body.
    note_text = ("<cp IX='0'/><pp IX='0'/>How a drawing is converted\n"
                 "<cp IX='1'/><pp IX='1'/>Each page becomes one DXF.\nLayers, blocks and text keep their names.")
    note = shape(20, 1.75, 7.4, 2.6, 1.0, geometry(rect_rows(2.6, 1.0)), text=note_text, LineWeight=0.007,
                 LayerMember=2, VerticalAlign=0,
                 extra=cells(QuickStyleLineColor=2, QuickStyleFillColor=1, QuickStyleFontColor=2, FillPattern=1, LinePattern=1)
                 + runs_section("Character", [dict(Size=0.15, Style=1), dict(Size=0.1)])
                 + runs_section("Paragraph", [dict(HorzAlign=1), dict(HorzAlign=0)]))
    review = shape(21, 6.75, 9.5, 2.0, 0.5, geometry(rect_rows(2.0, 0.5)), text="Draft: check wording",
                   LayerMember=3, extra=quick_style(line=7, fill=1, font=7) + runs_section("Character", [dict(Size=0.1)]))
    shapes = [inst(1, 3, 4.25, 9.5, "Start"), inst(2, 1, 4.25, 8.2, "Read drawing"),
              inst(3, 2, 4.25, 6.7, "Scale\nrecorded?"), inst(4, 1, 6.5, 6.7, "Use 1:N"),
              inst(5, 1, 4.25, 5.2, "Convert pages"), inst(14, 4, 6.5, 3.9, "Report"),
              inst(6, 3, 4.25, 3.9, "End"),
              arrow(7, 4.25, 9.25, 4.25, 8.575), arrow(8, 4.25, 7.825, 4.25, 7.2, end=4),
              arrow(9, 5.0, 6.7, 5.75, 6.7, "yes", end=1), arrow(10, 4.25, 6.2, 4.25, 5.575, "no", end=5),
              arrow(11, 6.5, 6.325, 6.5, 5.2, end=20), arrow(12, 6.5, 5.2, 5.0, 5.2, end=13),
              arrow(13, 4.25, 4.825, 4.25, 4.15, end=13), arrow(15, 5.0, 3.9, 5.75, 3.9, begin=20, end=13),
              note, review]
    layers = ["Process steps", "Connectors", "Notes", ("Review", 0)]
    write_package(path, [dict(name="Flow", width=8.5, height=11.0, shapes=shapes, layers=layers)], masters=masters,
                  theme=THEME)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    os.makedirs(out, exist_ok=True)
    floor_plan(os.path.join(out, "floor-plan.vsdx"))
    network(os.path.join(out, "network.vsdx"))
    flowchart(os.path.join(out, "flowchart.vsdx"))


if __name__ == "__main__":
    main()
