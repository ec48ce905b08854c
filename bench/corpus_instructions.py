#!/usr/bin/env python3
"""ConvertAll against InflateAndParseAll of bench_corpus, in instructions counted by callgrind.

    bench/corpus_instructions.py [--bench build/bench/bench_corpus] [--corpus ../shared/corpus]
                                 [--keep FILE] [--top N]

Runs both benchmarks once under `valgrind --tool=callgrind` (Debian: valgrind) and reads the
instructions each benchmark's body took, everything it called included (callgrind_annotate
--inclusive=yes), so the program's start and the corpus listing count for neither. Prints both,
their ratio, and the N functions of the conversion with the most instructions of their own and
everything they call, as a profile to read where the instructions go. Instructions, unlike
seconds, do not depend on the load of the machine. --keep FILE keeps callgrind's output.
"""
import argparse
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
# Each benchmark body is a lambda of bench/corpus.cpp's main: InflateAndParseAll is the first.
OWN_SOURCE = re.compile(r"/(common|converter|dxf|engine|metafile|platform|svg|vsd_converter|vsdx)/[^/]+\.[ch]pp$")
BODY = re.compile(r"^\s*([\d,]+) .*LambdaBenchmark<main::\{lambda\(benchmark::State&\)#(\d)\}>::Run")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bench", type=Path, default=ROOT / "build" / "bench" / "bench_corpus")
    parser.add_argument("--corpus", type=Path, default=ROOT.parent / "shared" / "corpus")
    parser.add_argument("--keep", type=Path)
    parser.add_argument("--top", type=int, default=25)
    args = parser.parse_args()
    if not shutil.which("valgrind") or not shutil.which("callgrind_annotate"):
        sys.exit("valgrind and callgrind_annotate are needed (Debian: valgrind)")
    with tempfile.TemporaryDirectory(prefix="linaform-callgrind-") as tmp:
        out = args.keep or Path(tmp) / "callgrind.out"
        subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", str(args.bench),
                        "--corpus", str(args.corpus), "--benchmark_filter=^(InflateAndParseAll|ConvertAll)$"],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        text = subprocess.run(["callgrind_annotate", "--inclusive=yes", str(out)], check=True,
                              capture_output=True, text=True).stdout
    bodies = {}
    for line in text.splitlines():
        m = BODY.match(line)
        if m:
            bodies.setdefault(m.group(2), int(m.group(1).replace(",", "")))
    if set(bodies) != {"1", "2"}:
        sys.exit("the benchmark bodies were not found in callgrind's output")
    floor, convert = bodies["1"], bodies["2"]
    print(f"InflateAndParseAll: {floor:>15,} instructions")
    print(f"ConvertAll:         {convert:>15,} instructions")
    print(f"ConvertAll / InflateAndParseAll = {convert / floor:.2f}")
    print(f"\nThe conversion's own functions with the most instructions, everything they call included "
          f"(% of ConvertAll):")
    shown = 0
    seen = set()
    for line in text.splitlines():
        m = re.match(r"^\s*([\d,]+) \([\s\d.]+%\)\s+(\S.*?):(.*?) \[", line)
        # Only the program's own functions: a library's figure also holds InflateAndParseAll's part.
        if not m or not OWN_SOURCE.search(m.group(2)) or m.group(3) in seen:
            continue
        seen.add(m.group(3))
        count = int(m.group(1).replace(",", ""))
        if count > convert:
            continue
        print(f"  {100 * count / convert:5.1f} %  {m.group(3)[:110]}")
        shown += 1
        if shown >= args.top:
            break


if __name__ == "__main__":
    main()
