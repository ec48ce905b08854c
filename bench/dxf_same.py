#!/usr/bin/python3
"""Whether two folders of DXFs hold the same drawings, tag by tag, handles and time stamps aside.

    bench/dxf_same.py OLD_DIR NEW_DIR [--show N]

Both folders are walked for *.dxf; files are paired by their path relative to the folder. Each
file is read as (group code, value) pairs; handle values (codes 5, 105, 320-369, 390-399, 480,
481, 1005) are replaced by their order of first appearance in the file, so a document whose
handles are numbered differently but point at the same objects compares equal, and the header's
clocks and GUIDs ($TDCREATE, $TDUPDATE, ..., $FINGERPRINTGUID, $VERSIONGUID) are left out. Prints
one line per file that differs (the first differing pair and its position) and per file present
on one side only, then a total. Exit 0 when every file matches, 1 otherwise.

Use it to show that a change which should not alter output did not: convert the corpus before and
after (`linaform-batch ../shared/corpus OUT --recursive`, once with `--no-blocks` too) and compare.
"""
import argparse
import pathlib
import sys

HANDLE_CODES = {5, 105, 480, 481, 1005} | set(range(320, 370)) | set(range(390, 400))
VOLATILE_HEADER = {"$TDCREATE", "$TDUCREATE", "$TDUPDATE", "$TDUUPDATE", "$TDINDWG",
                   "$TDUSRTIMER", "$FINGERPRINTGUID", "$VERSIONGUID", "$HANDSEED"}


def pairs(path):
    """The file's (code, value) pairs, handles renumbered by first appearance, clocks dropped."""
    lines = path.read_text(encoding="utf-8", errors="surrogateescape").splitlines()
    out = []
    handles = {}
    skip_value_of = None
    for i in range(0, len(lines) - 1, 2):
        code_text, value = lines[i].strip(), lines[i + 1]
        try:
            code = int(code_text)
        except ValueError:
            out.append((code_text, value))
            continue
        if code == 9:
            skip_value_of = value if value in VOLATILE_HEADER else None
            out.append((code, value))
            continue
        if code == 0:  # a header variable's values end at the next variable or the section's end
            skip_value_of = None
        if skip_value_of is not None:
            out.append((code, "<" + skip_value_of + ">"))
            continue
        if code in HANDLE_CODES:
            key = value.strip().upper()
            if key not in ("0", ""):
                value = "h%d" % handles.setdefault(key, len(handles) + 1)
        out.append((code, value))
    return out


def first_difference(a, b):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return i, x, y
    if len(a) != len(b):
        n = min(len(a), len(b))
        return n, a[n] if n < len(a) else None, b[n] if n < len(b) else None
    return None


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("old", type=pathlib.Path)
    ap.add_argument("new", type=pathlib.Path)
    args = ap.parse_args()
    old = {p.relative_to(args.old): p for p in args.old.rglob("*.dxf")}
    new = {p.relative_to(args.new): p for p in args.new.rglob("*.dxf")}
    differ = 0
    for rel in sorted(old.keys() | new.keys()):
        if rel not in new or rel not in old:
            print("only in %s: %s" % ("old" if rel in old else "new", rel))
            differ += 1
            continue
        diff = first_difference(pairs(old[rel]), pairs(new[rel]))
        if diff:
            i, x, y = diff
            print("differs: %s at pair %d: %r -> %r" % (rel, i, x, y))
            differ += 1
    print("%d file(s) compared, %d differ" % (len(old.keys() | new.keys()), differ))
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
