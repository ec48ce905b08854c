#!/usr/bin/env python3
"""The worker over whole .vsdx files against the floor process, side by side, one process per file.

    bench/worker_floor.py [--worker build/apps/linaform-worker] [--floor build/bench/bench_inflate_parse]
                          [--corpus ../shared/corpus] [--other-worker PATH] [--rounds 1]

For every .vsdx below the corpus that is a ZIP package, in turn: the floor process
(bench_inflate_parse: inflates every member and parses the XML parts, nothing else) and the
worker (`linaform-worker FILE OUT mm`, the whole conversion with its DXFs and pictures written),
and with --other-worker a second worker (say, the programs of an earlier commit) on the same file.
Each run's wall time and peak resident memory come from the operating system (wait4). Printed:
the totals and the worker's total as a multiple of the floor's, the load average before and
after, and the files with the highest peak memory for each program. With --rounds N every file
is run N times and the fastest run of each counts, so a moment of load on the shared machine
weighs less.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent


def packages(corpus):
    out = []
    for path in sorted(corpus.rglob("*")):
        if path.is_file() and path.suffix.lower() == ".vsdx":
            with open(path, "rb") as f:
                if f.read(2) == b"PK":  # the old-XML files would only measure a failure
                    out.append(path)
    return out


def run(command):
    """Wall seconds, peak resident kilobytes and exit status of one process."""
    start = time.monotonic()
    proc = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    return time.monotonic() - start, usage.ru_maxrss, proc.returncode


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--worker", type=Path, default=ROOT / "build" / "apps" / "linaform-worker")
    parser.add_argument("--floor", type=Path, default=ROOT / "build" / "bench" / "bench_inflate_parse")
    parser.add_argument("--corpus", type=Path, default=ROOT.parent / "shared" / "corpus")
    parser.add_argument("--other-worker", type=Path)
    parser.add_argument("--rounds", type=int, default=1)
    args = parser.parse_args()
    files = packages(args.corpus)
    if not files:
        sys.exit(f"no .vsdx packages below {args.corpus}")
    programs = {"floor": lambda f, out: [str(args.floor), str(f)],
                "worker": lambda f, out: [str(args.worker), str(f), str(out), "mm"]}
    if args.other_worker:
        programs["other worker"] = lambda f, out: [str(args.other_worker), str(f), str(out), "mm"]
    wall = {name: 0.0 for name in programs}
    peaks = {name: [] for name in programs}
    failed = {name: 0 for name in programs}
    load_before = os.getloadavg()[0]
    work = Path(tempfile.mkdtemp(prefix="linaform-worker-floor-"))
    try:
        for f in files:
            for name, command in programs.items():
                best, peak, status = None, 0, 0
                for _ in range(args.rounds):
                    out = work / "out"
                    shutil.rmtree(out, ignore_errors=True)
                    seconds, rss, status = run(command(f, out))
                    best = seconds if best is None else min(best, seconds)
                    peak = max(peak, rss)
                wall[name] += best
                peaks[name].append((peak, f.relative_to(args.corpus)))
                failed[name] += status != 0
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"{len(files)} packages, one process per file and program; load average "
          f"{load_before:.1f} before, {os.getloadavg()[0]:.1f} after")
    for name in programs:
        print(f"{name:>13}: {wall[name]:8.2f} s wall, {failed[name]} failed, "
              f"{wall[name] / wall['floor']:.2f} x the floor")
    for name in programs:
        top = sorted(peaks[name], reverse=True)[:3]
        print(f"{name:>13} peak memory: " + ", ".join(f"{kb / 1024:.1f} MB {path}" for kb, path in top))


if __name__ == "__main__":
    main()
