#!/usr/bin/env python3
"""Writes the user guide as a .docx (WordprocessingML in a ZIP) from the small part of Markdown
it uses: headings (#, ##, ###), paragraphs, bulleted and numbered lists, indented example lines,
**bold** and `code`. Only the standard library is needed, so no word processor has to be
installed to regenerate the guide."""
import re
import sys
import zipfile
from xml.sax.saxutils import escape

W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
FONT, MONO = "Segoe UI", "Consolas"
BLUE_DARK, TEXT = "4A4380", "232436"

CONTENT_TYPES = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>
<Default Extension="xml" ContentType="application/xml"/>
<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>
<Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/>
<Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>
</Types>"""

ROOT_RELS = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>
<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties" Target="docProps/core.xml"/>
</Relationships>"""

DOC_RELS = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>
</Relationships>"""

CORE = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" xmlns:dc="http://purl.org/dc/elements/1.1/">
<dc:title>Talvik Linaform User Manual</dc:title><dc:creator>Talvik Linaform</dc:creator>
</cp:coreProperties>"""


def _style(sid, name, size, bold=False, color=TEXT, before=0, after=120, font=FONT, outline=None):
    level = f'<w:outlineLvl w:val="{outline}"/>' if outline is not None else ""
    return (f'<w:style w:type="paragraph" w:styleId="{sid}"><w:name w:val="{name}"/>'
            f'<w:basedOn w:val="Normal"/><w:pPr><w:keepNext w:val="{1 if outline is not None else 0}"/>'
            f'<w:spacing w:before="{before}" w:after="{after}"/>{level}</w:pPr>'
            f'<w:rPr><w:rFonts w:ascii="{font}" w:hAnsi="{font}" w:cs="{font}"/>{"<w:b/>" if bold else ""}'
            f'<w:color w:val="{color}"/><w:sz w:val="{size}"/></w:rPr></w:style>')


STYLES = (f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:styles xmlns:w="{W}">'
          f'<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii="{FONT}" w:hAnsi="{FONT}" w:cs="{FONT}"/>'
          f'<w:sz w:val="21"/><w:color w:val="{TEXT}"/></w:rPr></w:rPrDefault></w:docDefaults>'
          '<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/>'
          '<w:pPr><w:spacing w:after="120" w:line="276" w:lineRule="auto"/></w:pPr></w:style>'
          + _style("Title", "Title", 40, True, BLUE_DARK, 0, 240, outline=0)
          + _style("Heading1", "heading 1", 30, True, BLUE_DARK, 360, 120, outline=0)
          + _style("Heading2", "heading 2", 24, True, BLUE_DARK, 240, 80, outline=1)
          + _style("Code", "Example", 18, False, TEXT, 0, 0, MONO)
          + "</w:styles>")


def runs(text):
    """Runs of plain, **bold** and `code` text."""
    out = []
    for part in re.split(r"(\*\*[^*]+\*\*|`[^`]+`)", text):
        if not part:
            continue
        props = ""
        if part.startswith("**"):
            part, props = part[2:-2], "<w:b/>"
        elif part.startswith("`"):
            part, props = part[1:-1], f'<w:rFonts w:ascii="{MONO}" w:hAnsi="{MONO}" w:cs="{MONO}"/><w:sz w:val="19"/>'
        out.append(f'<w:r><w:rPr>{props}</w:rPr><w:t xml:space="preserve">{escape(part)}</w:t></w:r>')
    return "".join(out)


def paragraph(text, style=None, indent=None, hanging=None):
    props = f'<w:pStyle w:val="{style}"/>' if style else ""
    if indent is not None:
        props += f'<w:ind w:left="{indent}" w:hanging="{hanging or 0}"/>'
    return f"<w:p><w:pPr>{props}</w:pPr>{runs(text) if style != 'Code' else code_run(text)}</w:p>"


def code_run(text):
    return f'<w:r><w:t xml:space="preserve">{escape(text)}</w:t></w:r>'


def convert(lines):
    body, para, items = [], [], []   # items: (marker, text)

    def flush():
        nonlocal para, items
        if para:
            body.append(paragraph(" ".join(para)))
        for marker, text in items:
            body.append(paragraph(f"{marker}\t{text}", indent=720, hanging=360))
        para, items = [], []

    number = 0
    for raw in lines:
        line = raw.rstrip("\n")
        heading = re.match(r"(#{1,3}) (.*)", line)
        bullet = re.match(r"- (.*)", line)
        numbered = re.match(r"(\d+)\. (.*)", line)
        if not line.strip():
            if not items:
                flush()
        elif heading:
            flush()
            body.append(paragraph(heading.group(2), ["Title", "Heading1", "Heading2"][len(heading.group(1)) - 1]))
        elif line.startswith("      "):
            flush()
            body.append(paragraph(line[6:], "Code", indent=1080))
        elif bullet or numbered:
            if para:
                flush()
            if bullet:
                items.append(("\u2022", bullet.group(1)))
            else:
                items.append((numbered.group(1) + ".", numbered.group(2)))
        elif items and line.startswith("  "):
            marker, text = items[-1]
            items[-1] = (marker, text + " " + line.strip())
        else:
            if items:
                flush()
            para.append(line.strip())
    flush()
    return body


def main():
    source, target = sys.argv[1], sys.argv[2]
    with open(source, encoding="utf-8") as f:
        body = convert(f.readlines())
    document = (f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:document xmlns:w="{W}"><w:body>'
                + "".join(body)
                + '<w:sectPr><w:pgSz w:w="11906" w:h="16838"/>'
                '<w:pgMar w:top="1247" w:right="1247" w:bottom="1247" w:left="1247" w:header="567" w:footer="567" w:gutter="0"/>'
                "</w:sectPr></w:body></w:document>")
    with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in [("[Content_Types].xml", CONTENT_TYPES), ("_rels/.rels", ROOT_RELS),
                           ("word/_rels/document.xml.rels", DOC_RELS), ("word/document.xml", document),
                           ("word/styles.xml", STYLES), ("docProps/core.xml", CORE)]:
            # A fixed time stamp keeps the file identical when the guide has not changed.
            info = zipfile.ZipInfo(name, date_time=(2026, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, data)


if __name__ == "__main__":
    main()
