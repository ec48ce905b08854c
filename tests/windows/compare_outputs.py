#!/usr/bin/env python3
"""Compares two output folders of linaform-batch (the Linux build's and the Windows build's).

Every file must be on both sides. DXF files are compared tag by tag: the same group codes in the
same order with the same values, except handles (which only identify objects) and time stamps;
numbers of the floating-point group codes agree within a relative 1e-9. Any other file (a picture
taken from a drawing) must be byte for byte the same. The batch's record of its inputs
(.linaform-record.jsonl at the top of the folder) holds absolute paths by design and is left out.

  compare_outputs.py LINUX_DIR WINDOWS_DIR

Prints each file that differs with its first differences; exit status 0 when none does.
"""
import math
import os
import sys

RELATIVE_TOLERANCE = 1e-9
SHOWN_PER_FILE = 5

# The batch's record of converted inputs: absolute paths, different on each system by design.
RECORD_FILE = ".linaform-record.jsonl"

# Group codes whose value is a handle or a pointer to one.
HANDLE_CODES = {5, 105, 1005} | set(range(320, 370)) | set(range(390, 400)) | set(range(480, 482))
# Header variables whose value is a handle or a time.
IGNORED_HEADER_VARIABLES = {"$HANDSEED", "$TDCREATE", "$TDUCREATE", "$TDUPDATE", "$TDUUPDATE",
                            "$TDINDWG", "$TDUSRTIMER", "$FINGERPRINTGUID", "$VERSIONGUID"}


def is_float_code(code):
    return (10 <= code <= 59 or 110 <= code <= 149 or 210 <= code <= 239 or 460 <= code <= 469
            or 1010 <= code <= 1059)


def read_tags(path):
    """The (code, value) pairs of a DXF file; line ends (LF or CRLF) do not count."""
    with open(path, "rb") as f:
        lines = f.read().decode("utf-8").split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    lines = [line[:-1] if line.endswith("\r") else line for line in lines]
    if len(lines) % 2:
        raise ValueError("odd number of lines")
    return [(int(lines[i].strip()), lines[i + 1]) for i in range(0, len(lines), 2)]


def same_number(a, b):
    x, y = float(a), float(b)
    if math.isnan(x) or math.isnan(y):
        return False
    return x == y or abs(x - y) <= RELATIVE_TOLERANCE * max(abs(x), abs(y))


def dxf_differences(left, right):
    try:
        a, b = read_tags(left), read_tags(right)
    except (ValueError, UnicodeDecodeError) as e:
        return ["not readable as DXF: %s" % e]
    found = []
    variable = None
    for i, ((ca, va), (cb, vb)) in enumerate(zip(a, b)):
        if ca == 9:
            variable = va  # a header variable's value runs up to the next variable or section end
        elif ca == 0:
            variable = None
        if ca != cb:
            found.append("tag %d: group code %d against %d" % (i, ca, cb))
        elif ca in HANDLE_CODES or (variable in IGNORED_HEADER_VARIABLES and ca != 9):
            continue
        elif is_float_code(ca):
            try:
                if not same_number(va, vb):
                    found.append("tag %d (code %d): %s against %s" % (i, ca, va, vb))
            except ValueError:
                found.append("tag %d (code %d): %r against %r, not both numbers" % (i, ca, va, vb))
        elif va != vb:
            found.append("tag %d (code %d): %r against %r" % (i, ca, va, vb))
        if len(found) >= SHOWN_PER_FILE:
            return found
    if len(a) != len(b):
        found.append("%d tags against %d" % (len(a), len(b)))
    return found


def files_under(root):
    out = set()
    for folder, _, names in os.walk(root):
        for name in names:
            out.add(os.path.relpath(os.path.join(folder, name), root))
    out.discard(RECORD_FILE)
    return out


def compare(linux_dir, windows_dir):
    """{relative file name: [differences]} for every file that differs."""
    left, right = files_under(linux_dir), files_under(windows_dir)
    report = {}
    for name in sorted(left - right):
        report[name] = ["only in the Linux output"]
    for name in sorted(right - left):
        report[name] = ["only in the Windows output"]
    for name in sorted(left & right):
        a, b = os.path.join(linux_dir, name), os.path.join(windows_dir, name)
        if name.lower().endswith(".dxf"):
            found = dxf_differences(a, b)
        else:
            with open(a, "rb") as fa, open(b, "rb") as fb:
                found = [] if fa.read() == fb.read() else ["the bytes differ"]
        if found:
            report[name] = found
    return report, len(left | right)


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().split("\n\n")[2], file=sys.stderr)
        return 2
    report, count = compare(argv[1], argv[2])
    for name, found in report.items():
        print("DIFFERS: %s" % name)
        for line in found:
            print("    " + line)
    if count == 0:
        print("no files to compare", file=sys.stderr)
        return 1
    print("%d file(s) compared, %d differ" % (count, len(report)))
    return 1 if report else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
