#!/usr/bin/env python3
"""The corpus's .vsd files through linaform-batch, one LibreOffice start per file against one per group.

    bench/vsd_groups.py [--batch build/apps/linaform-batch] [--corpus ../shared/corpus]
                        [--jobs 1 2] [--baseline DIR] [--keep DIR]

For each --jobs count the same list (every .vsd below the corpus, any case, given through
--files-from, so the output keeps the corpus's folders) is converted twice into fresh folders:
with --vsd-group 1 (LibreOffice started for every file, as before groups) and with the default
groups. Printed per run: wall seconds, CPU seconds of the batch, its workers and LibreOffice
(user + system), the load average before and after; then each count's grouped time against
its one-start-per-file time. The DXFs of the two runs are compared tag by tag (bench/dxf_same.py,
handles and clocks aside), and, when BASELINE/../READY exists, the grouped run's DXFs against
the same files there. When libvisio's vsd2xhtml is installed (Debian: libvisio-tools), it reads
the same files one process each, and every run is also given as a multiple of its time (a
floor: vsd2xhtml parses the drawing and writes XHTML, with no LibreOffice and no DXF). Exit 1
when any comparison differs.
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

HERE = Path(__file__).resolve().parent


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def convert(batch, corpus, files, out, jobs, group):
    extra = ["--vsd-group", str(group)] if group else []
    load_before = os.getloadavg()[0]
    cpu_before = children_cpu()
    start = time.monotonic()
    done = subprocess.run([str(batch), str(corpus), str(out), "--units", "mm", "--jobs", str(jobs),
                           "--files-from", "-"] + extra,
                          input="\n".join(files) + "\n", text=True, capture_output=True)
    wall = time.monotonic() - start
    cpu = children_cpu() - cpu_before
    summary = [line for line in done.stdout.splitlines() if line.startswith("Complete:")]
    return wall, cpu, load_before, os.getloadavg()[0], summary[-1] if summary else done.stderr.strip()


def vsd2xhtml_time(corpus, files):
    program = shutil.which("vsd2xhtml")
    if not program:
        return None
    start = time.monotonic()
    for name in files:
        subprocess.run([program, str(corpus / name)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.monotonic() - start


def same(old, new, label):
    done = subprocess.run([sys.executable, str(HERE / "dxf_same.py"), str(old), str(new)],
                          text=True, capture_output=True)
    last = done.stdout.strip().splitlines()[-1:] or [done.stderr.strip()]
    print(f"  {label}: {'same' if done.returncode == 0 else 'DIFFERENT'} ({last[0]})")
    if done.returncode != 0:
        print(done.stdout)
    return done.returncode == 0


def baseline_view(baseline, new, view):
    """The baseline's files at the paths the new run wrote, so the two folders pair one to one."""
    for dxf in new.rglob("*.dxf"):
        rel = dxf.relative_to(new)
        target = view / rel
        target.parent.mkdir(parents=True, exist_ok=True)
        if (baseline / rel).exists():
            target.symlink_to(baseline / rel)


def main():
    root = HERE.parent
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--batch", type=Path, default=root / "build" / "apps" / "linaform-batch")
    parser.add_argument("--corpus", type=Path, default=root.parent / "shared" / "corpus")
    parser.add_argument("--jobs", type=int, nargs="+", default=[1, 2])
    parser.add_argument("--baseline", type=Path, help="a folder of DXFs an earlier build wrote from the same corpus")
    parser.add_argument("--keep", type=Path, help="keep the output folders here")
    args = parser.parse_args()
    if not args.batch.exists():
        sys.exit(f"no batch program at {args.batch}: build linaform-batch first")
    if not args.corpus.is_dir():
        sys.exit(f"no corpus at {args.corpus}")

    files = sorted(str(p.relative_to(args.corpus)) for p in args.corpus.rglob("*")
                   if p.is_file() and p.suffix.lower() == ".vsd")
    print(f"{len(files)} .vsd files below {args.corpus}, {os.cpu_count()} cores")
    work = Path(tempfile.mkdtemp(prefix="linaform-vsd-groups-"))
    ok = True
    floor = vsd2xhtml_time(args.corpus, files)
    if floor is None:
        print("no vsd2xhtml (Debian: libvisio-tools): its figures are left out")
    else:
        print(f"vsd2xhtml, one process per file: {floor:7.2f} s wall")
    try:
        for jobs in args.jobs:
            walls = {}
            for label, group in (("one start per file", 1), ("grouped", 0)):
                out = work / f"jobs{jobs}-{'single' if group else 'grouped'}"
                wall, cpu, load0, load1, summary = convert(args.batch, args.corpus, files, out, jobs, group)
                walls[label] = wall
                print(f"--jobs {jobs}, {label:18}: {wall:7.2f} s wall, {cpu:7.2f} s CPU, "
                      f"load {load0:.2f} -> {load1:.2f}: {summary.strip()}")
            ratio = walls["grouped"] / walls["one start per file"]
            print(f"--jobs {jobs}: grouped = {ratio:.3f} x one start per file")
            if floor:
                print(f"--jobs {jobs}: one start per file = {walls['one start per file'] / floor:.1f} x vsd2xhtml, "
                      f"grouped = {walls['grouped'] / floor:.1f} x vsd2xhtml")
            single, grouped = work / f"jobs{jobs}-single", work / f"jobs{jobs}-grouped"
            ok &= same(single, grouped, "DXFs, one start per file against grouped")
            if args.baseline:
                view = work / f"baseline-view-{jobs}"
                baseline_view(args.baseline, grouped, view)
                ok &= same(view, grouped, f"DXFs against {args.baseline}")
        if args.keep:
            shutil.copytree(work, args.keep, dirs_exist_ok=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
