#!/usr/bin/env python3
"""Wall-clock and CPU time of linaform-batch over the corpus .vsdx files, for several --jobs.

    bench/batch_jobs.py [--batch build/apps/linaform-batch] [--corpus ../shared/corpus]
                        [--jobs 1 2] [--rounds 1]

Each run converts the same list (every .vsdx below the corpus, given through --files-from) into
a fresh output folder. Printed per run: wall seconds, CPU seconds of the batch and its workers
(user + system), and the load average before and after, since other programs on the machine
change the wall-clock figures. The last lines give each jobs count's best wall time against
the first count's.
"""
import argparse
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def run_once(batch, corpus, files, jobs):
    out = Path(tempfile.mkdtemp(prefix="linaform-bench-"))
    try:
        load_before = os.getloadavg()[0]
        cpu_before = children_cpu()
        start = time.monotonic()
        done = subprocess.run([str(batch), str(corpus), str(out / "out"), "--jobs", str(jobs), "--files-from", "-"],
                              input="\n".join(files) + "\n", text=True, capture_output=True)
        wall = time.monotonic() - start
        cpu = children_cpu() - cpu_before
        load_after = os.getloadavg()[0]
        summary = [line for line in done.stdout.splitlines() if line.startswith("Complete:")]
        return wall, cpu, load_before, load_after, done.returncode, summary[-1] if summary else done.stderr.strip()
    finally:
        shutil.rmtree(out, ignore_errors=True)


def main():
    root = Path(__file__).resolve().parent.parent
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--batch", type=Path, default=root / "build" / "apps" / "linaform-batch")
    parser.add_argument("--corpus", type=Path, default=root.parent / "shared" / "corpus")
    parser.add_argument("--jobs", type=int, nargs="+", default=[1, 2])
    parser.add_argument("--rounds", type=int, default=1)
    args = parser.parse_args()
    if not args.batch.exists():
        sys.exit(f"no batch program at {args.batch}: build linaform-batch first")
    if not args.corpus.is_dir():
        sys.exit(f"no corpus at {args.corpus}")

    files = sorted(str(p.relative_to(args.corpus)) for p in args.corpus.rglob("*") if p.suffix.lower() == ".vsdx")
    print(f"{len(files)} .vsdx files below {args.corpus}, {os.cpu_count()} cores")
    best = {}
    for round_no in range(args.rounds):
        for jobs in args.jobs:
            wall, cpu, load0, load1, status, summary = run_once(args.batch, args.corpus, files, jobs)
            best[jobs] = min(best.get(jobs, wall), wall)
            print(f"round {round_no + 1}  --jobs {jobs}: {wall:7.2f} s wall, {cpu:7.2f} s CPU, "
                  f"load {load0:.2f} -> {load1:.2f}, status {status}: {summary}")
    first = args.jobs[0]
    for jobs in args.jobs:
        print(f"--jobs {jobs}: best {best[jobs]:.2f} s = {best[jobs] / best[first]:.2f} x --jobs {first}")


if __name__ == "__main__":
    main()
