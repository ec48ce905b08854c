#!/usr/bin/env python3
"""Colours and ink against Visio's own previews over a folder of drawings.

    bench/preview_corpus.py run --worker build/apps/linaform-worker --out /tmp/prev-new [--jobs 2]
                                [--corpus ../shared/corpus] [--only SUBSTRING] [--resume] [--keep]
                                [-- WORKER FLAGS...]
    bench/preview_corpus.py compare /tmp/prev-old/scores.json /tmp/prev-new/scores.json [--top 15]

`run` converts each drawing with a worker into OUT/<drawing>.out/, scores its DXFs with
vsdx-preview-check (the preview Visio stored in the package; drawings without a usable preview are
recorded as refused) and writes OUT/scores.json; `--keep` also keeps the tool's pictures beside
the DXFs. It prints the means of ink F1, fill colour (Visio's fills found in the DXF) and DXF fill
colour (the DXF's fills found in Visio). `compare` prints the drawings that changed most and the
means over the drawings scored in both runs.
"""
import argparse
import concurrent.futures
import json
import os
import pathlib
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
from fidelity_corpus import cached_score, shared_folder  # noqa: E402

DEFAULT_CORPUS = shared_folder() / "corpus"
CHECK = shared_folder() / "tools" / "vsdx-preview-check"
KINDS = (".vsdx", ".vsdm")
FIGURES = ("f1", "fill_colour", "dxf_fill_colour", "colour_agreement")


def drawings(corpus, only):
    found = sorted(p for p in corpus.rglob("*") if p.suffix.lower() in KINDS and p.is_file())
    return [p for p in found if not only or only in str(p)]


def pick(report):
    """The figures of the tool's report this bench compares, from the page it chose."""
    chosen = report["chosen"]
    ink = chosen.get("with_text") or {}
    out = {"page": chosen.get("page"), "f1": ink.get("f1"), "colour_agreement": ink.get("colour_agreement"),
           "f1_without_text": (chosen.get("without_text") or {}).get("f1"),
           "residual_px": (chosen.get("registration") or {}).get("residual_px")}
    for name, key in (("fill_colour", "fill_colour"), ("dxf_fill_colour", "candidate_fill_colour")):
        out[name] = (chosen.get(key) or {}).get("score")
    return out


def score_one(path, corpus, out, worker, flags, resume, keep):
    """One drawing's scores, {"refused": ...} or {"error": ...}; never raises."""
    return cached_score(path, corpus, out, resume, lambda target: convert_and_score(path, target, worker, flags, keep))


def convert_and_score(path, target, worker, flags, keep):
    target.mkdir(parents=True, exist_ok=True)
    for old in target.glob("*"):  # a page that is gone must not be scored from an earlier run
        if old.is_file():
            old.unlink()
    conv = subprocess.run([str(worker), str(path), str(target), "mm", *flags],
                          capture_output=True, text=True, timeout=600)
    if conv.returncode != 0:
        return {"error": "conversion: " + (conv.stderr.strip().splitlines() or ["?"])[-1]}
    dxfs = sorted(str(p) for p in target.glob("*.dxf"))
    if not dxfs:
        return {"error": "no DXF written"}
    extra = ["--keep", str(target / "pictures")] if keep else []
    chk = subprocess.run([str(CHECK), str(path), *dxfs, "--json", *extra], capture_output=True, text=True,
                         timeout=1200)
    try:
        report = json.loads(chk.stdout)
    except ValueError:
        return {"error": "check: " + (chk.stderr.strip().splitlines() or ["?"])[-1]}
    if "refused" in report:
        return {"refused": report["refused"]}
    if chk.returncode != 0:
        return {"error": "check: " + (chk.stderr.strip().splitlines() or ["?"])[-1]}
    return pick(report)


def fmt(value):
    return "-" if value is None else "%.3f" % value


def means(scores, names=None):
    names = names if names is not None else [n for n, s in scores.items() if "f1" in s]
    out = {}
    for k in FIGURES:
        values = [scores[n][k] for n in names if scores[n].get(k) is not None]
        if values:
            out[k] = (sum(values) / len(values), len(values))
    return out


def print_means(m, label=""):
    for k in FIGURES:
        if k in m:
            print("%smean %s %.4f over %d drawings" % (label, k, m[k][0], m[k][1]))


def run(args):
    corpus = pathlib.Path(args.corpus).resolve()
    out = pathlib.Path(args.out).resolve()
    out.mkdir(parents=True, exist_ok=True)
    worker = pathlib.Path(args.worker).resolve()
    todo = drawings(corpus, args.only)
    scores = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        futures = [pool.submit(score_one, p, corpus, out, worker, args.flags, args.resume, args.keep)
                   for p in todo]
        for done, fut in enumerate(concurrent.futures.as_completed(futures), 1):
            rel, result = fut.result()
            scores[rel] = result
            if "f1" in result:
                shown = "F1 %s fill %s dxf fill %s" % (fmt(result.get("f1")), fmt(result.get("fill_colour")),
                                                       fmt(result.get("dxf_fill_colour")))
            else:
                shown = result.get("error") or "refused"
            print("[%d/%d] %s: %s" % (done, len(todo), rel, shown), flush=True)
    (out / "scores.json").write_text(json.dumps(dict(sorted(scores.items())), indent=1))
    print("drawings scored: %d of %d" % (sum(1 for s in scores.values() if "f1" in s), len(todo)))
    print_means(means(scores))


def compare(args):
    old = json.loads(pathlib.Path(args.old).read_text())
    new = json.loads(pathlib.Path(args.new).read_text())
    both = sorted(n for n in old if n in new and "f1" in old[n] and "f1" in new[n])
    rows = []
    for n in both:
        change = sum(abs((new[n].get(k) or 0) - (old[n].get(k) or 0)) for k in ("f1", "fill_colour", "dxf_fill_colour"))
        rows.append((change, n))
    rows.sort(reverse=True)
    print("| drawing | F1 | fill colour | DXF fill colour |")
    print("|---|---|---|---|")
    for _, n in rows[:args.top]:
        o, w = old[n], new[n]
        cells = ["%s → %s" % (fmt(o.get(k)), fmt(w.get(k))) for k in ("f1", "fill_colour", "dxf_fill_colour")]
        print("| %s | %s |" % (n, " | ".join(cells)))
    mo, mn = means(old, both), means(new, both)
    print("\nover %d drawings scored in both:" % len(both))
    for k in FIGURES:
        if k in mo and k in mn:
            print("  mean %s %.4f -> %.4f (%d drawings with the figure)" % (k, mo[k][0], mn[k][0], mn[k][1]))
    for n in sorted(set(old) | set(new)):
        if ("f1" in old.get(n, {})) != ("f1" in new.get(n, {})):
            print("scored in one run only: %s" % n)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    r = sub.add_parser("run")
    r.add_argument("--worker", required=True)
    r.add_argument("--out", required=True)
    r.add_argument("--corpus", default=str(DEFAULT_CORPUS))
    r.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    r.add_argument("--only", default="")
    r.add_argument("--resume", action="store_true", help="reuse the scores a cut-short run saved")
    r.add_argument("--keep", action="store_true", help="keep the checker's pictures beside the DXFs")
    r.add_argument("flags", nargs="*", help="extra worker flags, after --")
    c = sub.add_parser("compare")
    c.add_argument("old")
    c.add_argument("new")
    c.add_argument("--top", type=int, default=15)
    args = parser.parse_args()
    if args.command == "run":
        if not CHECK.exists():
            sys.exit("vsdx-preview-check not found at %s" % CHECK)
        run(args)
    else:
        compare(args)


if __name__ == "__main__":
    main()
