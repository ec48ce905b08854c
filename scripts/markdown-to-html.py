#!/usr/bin/env python3
"""Writes the user guide as one HTML page from the small part of Markdown it uses (the same as
markdown-to-docx.py reads): headings (#, ##, ###), paragraphs, bulleted and numbered lists,
indented example lines, **bold** and `code`. Standard library only; the page holds its own
style, so it opens in any browser without other files."""
import html
import re
import sys

STYLE = """body { font-family: "Segoe UI", "DejaVu Sans", sans-serif; color: #232436; background: #ffffff;
  max-width: 52em; margin: 2em auto; padding: 0 1.5em; line-height: 1.45; }
h1, h2, h3 { color: #4A4380; } h1 { font-size: 1.8em; } h2 { font-size: 1.35em; margin-top: 1.6em; }
h3 { font-size: 1.1em; } code, pre { font-family: Consolas, "DejaVu Sans Mono", monospace; font-size: 0.92em; }
pre { background: #f3f4f9; border: 1px solid #e2e3ee; padding: 0.4em 0.8em; white-space: pre-wrap; }
li { margin: 0.2em 0; }"""


def inline(text):
    out = []
    for part in re.split(r"(\*\*[^*]+\*\*|`[^`]+`)", text):
        if part.startswith("**") and part.endswith("**") and len(part) > 4:
            out.append(f"<b>{html.escape(part[2:-2])}</b>")
        elif part.startswith("`") and part.endswith("`") and len(part) > 2:
            out.append(f"<code>{html.escape(part[1:-1])}</code>")
        else:
            out.append(html.escape(part))
    return "".join(out)


def convert(lines):
    body, para, items, code = [], [], [], []
    kind = None  # "ul" or "ol" while items are gathered

    def flush():
        nonlocal para, items, code, kind
        if para:
            body.append(f"<p>{inline(' '.join(para))}</p>")
        if items:
            body.append(f"<{kind}>" + "".join(f"<li>{inline(t)}</li>" for t in items) + f"</{kind}>")
        if code:
            body.append("<pre>" + html.escape("\n".join(code)) + "</pre>")
        para, items, code, kind = [], [], [], None

    title = "User Manual"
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
            level = len(heading.group(1))
            if level == 1:
                title = heading.group(2)
            body.append(f"<h{level}>{inline(heading.group(2))}</h{level}>")
        elif line.startswith("      "):
            if para or items:
                flush()
            code.append(line[6:])
        elif bullet or numbered:
            wanted = "ul" if bullet else "ol"
            if para or code or (items and kind != wanted):
                flush()
            kind = wanted
            items.append((bullet or numbered).group(1 if bullet else 2))
        elif items and line.startswith("  "):
            items[-1] += " " + line.strip()
        else:
            if items or code:
                flush()
            para.append(line.strip())
    flush()
    return title, body


def main():
    source, target = sys.argv[1], sys.argv[2]
    with open(source, encoding="utf-8") as f:
        title, body = convert(f.readlines())
    page = ("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
            f"<title>{html.escape(title)}</title><style>{STYLE}</style></head><body>\n"
            + "\n".join(body) + "\n</body></html>\n")
    with open(target, "w", encoding="utf-8", newline="\n") as f:
        f.write(page)


if __name__ == "__main__":
    main()
