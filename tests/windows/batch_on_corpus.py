#!/usr/bin/env python3
"""linaform-batch.exe under Wine against the Linux build's linaform-batch, over corpus drawings.

  batch_on_corpus.py LINUX_BATCH WINDOWS_BATCH_EXE CORPUS_DIR WORK_DIR

1. The sample below (pictures, several pages, a recorded scale) and one drawing copied under a
   name outside ASCII go into an input folder whose name holds blanks and non-ASCII characters.
   Both programs convert it with --scale detected, into output folders named likewise; their
   progress lines and every output file must agree (compare_outputs.py).
2. A few of them are converted again by the Windows program into an output folder whose path is
   longer than 260 characters, given as \\\\?\\ with an absolute, backslash-only path, and compared
   with the Linux program's output of the same files.

Skips (status 0, with a message) when the corpus folder is absent. Wine must be usable as
`wine` with its prefix in WINEPREFIX.
"""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import compare_outputs  # noqa: E402

SAMPLE = [
    # pictures
    "wijnberg-net__vsdx-go/test_foreign_topology.vsdx",
    "aspose-diagram__Aspose.Diagram-for-Java/RetrieveActiveXControl_out.vsdx",
    "aspose-diagram__Aspose.Diagram-for-Java/Drawing1.vsdx",
    "microsoft__powerplatform-build-tools/architecture.vsdx",
    "aspose-diagram__Aspose.Diagram-for-.NET/Working-Shapes__Drawing1.vsdx",
    # several pages
    "wijnberg-net__vsdx-go/comprehensive-features.vsdx",
    "dave-howard__vsdx/test4_connectors.vsdx",
    "aspose-diagram__Aspose.Diagram-for-.NET/BFlowcht.vsdx",
    "aspose-diagram__Aspose.Diagram-for-.NET/InsertBlankPage_Out.vsdx",
    "aspose-diagram__Aspose.Diagram-for-.NET/Working-with-Pages__Drawing1.vsdx",
    "aspose-diagram__Aspose.Diagram-for-Java/modified.vsdx",
    "dave-howard__vsdx/test7_with_connector.vsdx",
    # a recorded scale (1:12), and a blank in the name
    "aspose-diagram__Aspose.Diagram-for-.NET/Network Diagram_start.vsdx",
    # styles, text, gradients, groups, mirrored and rotated shapes, layers
    "LibreOffice__libvisio/bgcolor.vsdx",
    "LibreOffice__libvisio/tdf136564-WhiteTextBackground.vsdx",
    "LibreOffice__libvisio/Visio15ShapeGrouped.vsdx",
    "LibreOffice__libvisio/color-boxes.vsdx",
    "aspose-diagram__Aspose.Diagram-for-.NET/ShapewithGradientFill.vsdx",
    "aspose-diagram__Aspose.Diagram-for-.NET/Working-with-Geometry-Section__Drawing1.vsdx",
    "jgreywolf__vsdx-js/DiagramWithStyles.vsdx",
    "mmacy__osrlib-dotnet/diagrams.vsdx",
    "wijnberg-net__vsdx-go/flipx-shape-mirrored.vsdx",
    "wijnberg-net__vsdx-go/txtangle-vertical-90deg.vsdx",
    "wijnberg-net__vsdx-go/test11_rotate.vsdx",
    "dave-howard__vsdx/test13_layers.vsdx",
]
# Copied a second time under this name: the corpus has no file named outside ASCII.
NON_ASCII_COPY = ("wijnberg-net__vsdx-go/test3_house.vsdx",
                  "Grundri\u00df Stra\u00dfe \u00e4\u00f6\u00fc \u2013 \u56f3\u9762 \u043f\u043b\u0430\u043d.vsdx")
# Converted again into the long output path: pictures, several pages, the non-ASCII name.
LONG_PATH_SAMPLE = ["test_foreign_topology.vsdx", "comprehensive-features.vsdx", NON_ASCII_COPY[1]]

INPUT_FOLDER = "Zeichnungen \u00e4\u00f6\u00fc \u56f3\u9762"
OUTPUT_FOLDER = "Ausgabe \u00e9t\u00e9 \u51fa\u529b"
LONG_SEGMENT = "Ein recht langer Ordnername mit Leerzeichen und \u00c4\u00d6\u00dc 0123456789"
TIME_LIMIT = 1800  # seconds for one batch: far above a normal run
FONT_DIR = "/usr/share/fonts"


def windows_path(path):
    """The Windows name of a Linux path under Wine (drive Z: is the Linux root)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def run(argv, wine=False):
    env = dict(os.environ)
    # Wine turns its Unix arguments into UTF-16 by the locale's character set.
    env["LC_ALL"] = "C.UTF-8"
    # Line breaks follow the widths of the font files found: both programs read the same ones
    # (Wine's own font folder holds other faces than the Linux system's).
    env["LINAFORM_FONT_DIRS"] = windows_path(FONT_DIR) if wine else FONT_DIR
    if wine:
        argv = ["wine"] + argv
    r = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, env=env, timeout=TIME_LIMIT)
    return r.returncode, r.stdout.decode("utf-8", "replace").replace("\r\n", "\n"), \
        r.stderr.decode("utf-8", "replace")


def batch(linux_batch, windows_batch, in_dir, linux_out, windows_out):
    """Runs both programs; returns the failures found (empty when they agree)."""
    failures = []
    outcomes = []
    for name, argv, wine in (("Linux", [linux_batch, in_dir, linux_out], False),
                             ("Windows", [windows_batch, windows_path(in_dir),
                                          windows_out if windows_out.startswith("\\\\?\\")
                                          else windows_path(windows_out)], True)):
        status, out, err = run(argv + ["--scale", "detected"], wine)
        if status != 0:
            failures.append("%s batch: status %d\n%s%s" % (name, status, out, err))
        outcomes.append(out)
    # Workers run side by side, so the lines come in any order: the same lines must come.
    if not failures and sorted(outcomes[0].splitlines()) != sorted(outcomes[1].splitlines()):
        failures.append("the progress texts differ:\n--- Linux\n%s--- Windows\n%s" % tuple(outcomes))
    return failures


def compared(linux_out, windows_out):
    report, count = compare_outputs.compare(linux_out, windows_out)
    failures = []
    for name, found in report.items():
        failures.append("DIFFERS: %s\n    %s" % (name, "\n    ".join(found)))
    print("  %d file(s) compared, %d differ" % (count, len(report)))
    if count == 0:
        failures.append("no output files")
    return failures


def main(argv):
    if len(argv) != 5:
        print(__doc__.strip().split("\n\n")[1], file=sys.stderr)
        return 2
    linux_batch, windows_batch, corpus, work = argv[1:]
    if not os.path.isdir(corpus):
        print("SKIPPED: no corpus folder at %s" % corpus)
        return 0
    missing = [p for p in SAMPLE + [NON_ASCII_COPY[0]] if not os.path.isfile(os.path.join(corpus, p))]
    if missing:
        print("corpus files missing: %s" % ", ".join(missing), file=sys.stderr)
        return 1
    shutil.rmtree(work, ignore_errors=True)
    in_dir = os.path.join(work, INPUT_FOLDER)
    os.makedirs(in_dir)
    for p in SAMPLE + [NON_ASCII_COPY[0]]:
        shutil.copyfile(os.path.join(corpus, p), os.path.join(in_dir, os.path.basename(p)))
    shutil.copyfile(os.path.join(corpus, NON_ASCII_COPY[0]), os.path.join(in_dir, NON_ASCII_COPY[1]))
    failures = []

    print("-- %d drawings through both programs" % len(os.listdir(in_dir)))
    linux_out = os.path.join(work, OUTPUT_FOLDER, "Linux")
    windows_out = os.path.join(work, OUTPUT_FOLDER, "Windows")
    failures += batch(linux_batch, windows_batch, in_dir, linux_out, windows_out)
    if not failures:
        failures += compared(linux_out, windows_out)

    print("-- an output folder on a path over 260 characters, through \\\\?\\")
    long_in = os.path.join(work, "lange Pfade \u00e4")
    os.makedirs(long_in)
    for name in LONG_PATH_SAMPLE:
        shutil.copyfile(os.path.join(in_dir, name), os.path.join(long_in, name))
    long_out = os.path.join(work, *([LONG_SEGMENT] * 5))
    long_windows = "\\\\?\\" + windows_path(long_out)
    length = len(long_windows) - len("\\\\?\\")
    print("  %d characters without the prefix" % length)
    if length <= 260:
        failures.append("the long output path has only %d characters" % length)
    long_linux_out = os.path.join(work, "long-Linux")
    long_failures = batch(linux_batch, windows_batch, long_in, long_linux_out, long_windows)
    if not long_failures:
        long_failures += compared(long_linux_out, long_out)
    failures += long_failures

    for f in failures:
        print(f)
    if failures:
        print("FAILED: linaform-batch.exe under Wine differs from the Linux build (output in %s)" % work)
        return 1
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
