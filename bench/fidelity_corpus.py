#!/usr/bin/env python3
"""Fidelity over a folder of Visio drawings: convert each with a worker, score it with vsdx-fidelity.

    bench/fidelity_corpus.py run --worker build/apps/linaform-worker --out /tmp/fid-new [--jobs 2]
                                 [--corpus ../shared/corpus] [--only SUBSTRING] [--resume]
                                 [-- WORKER FLAGS...]
    bench/fidelity_corpus.py compare /tmp/fid-old/scores.json /tmp/fid-new/scores.json [--top 15]

`run` writes OUT/<drawing>.out/ (the DXFs) and OUT/scores.json (per drawing: F1, colour agreement,
precision, recall, or the error) and prints the means. `compare` prints the drawings that changed
most, and both means over the drawings scored in both runs.
"""
import argparse
import concurrent.futures
import json
import os
import pathlib
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
DEFAULT_CORPUS = HERE.parent.parent / "shared" / "corpus"
FIDELITY = HERE.parent.parent / "shared" / "tools" / "vsdx-fidelity"
KINDS = (".vsdx", ".vsdm")


def drawings(corpus, only):
    found = sorted(p for p in corpus.rglob("*") if p.suffix.lower() in KINDS and p.is_file())
    return [p for p in found if not only or only in str(p)]


def score_one(path, corpus, out, worker, flags, resume):
    """One drawing's scores, or {"error": ...}; never raises, so one bad drawing ends no run."""
    rel = str(path.relative_to(corpus))
    target = out / (rel + ".out")
    saved = target / "score.json"
    if resume and saved.exists():
        return rel, json.loads(saved.read_text())
    try:
        result = convert_and_score(path, target, worker, flags)
    except (subprocess.SubprocessError, OSError, ValueError, KeyError) as e:
        result = {"error": "%s: %s" % (type(e).__name__, e)}
    saved.write_text(json.dumps(result))
    return rel, result


def convert_and_score(path, target, worker, flags):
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
    fid = subprocess.run([str(FIDELITY), str(path), *dxfs, "--json"], capture_output=True, text=True,
                         timeout=1200)
    if fid.returncode != 0:
        return {"error": "fidelity: " + (fid.stderr.strip().splitlines() or ["?"])[-1]}
    overall = json.loads(fid.stdout)["overall"]
    return {k: overall.get(k) for k in ("f1", "colour_agreement", "precision", "recall")}


def fmt(value):
    """A score, or "-" where the page gave none (no ink on either side)."""
    return "-" if value is None else "%.3f" % value


def means(scores, names=None):
    """Mean of each score over the named drawings that have it."""
    names = names if names is not None else [n for n, s in scores.items() if "f1" in s]
    out = {}
    for k in ("f1", "colour_agreement"):
        values = [scores[n][k] for n in names if scores[n].get(k) is not None]
        if values:
            out[k] = sum(values) / len(values)
    return out


def run(args):
    corpus = pathlib.Path(args.corpus).resolve()
    out = pathlib.Path(args.out).resolve()
    out.mkdir(parents=True, exist_ok=True)
    worker = pathlib.Path(args.worker).resolve()
    todo = drawings(corpus, args.only)
    scores = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        futures = [pool.submit(score_one, p, corpus, out, worker, args.flags, args.resume) for p in todo]
        for done, fut in enumerate(concurrent.futures.as_completed(futures), 1):
            rel, result = fut.result()
            scores[rel] = result
            shown = result.get("error") or "F1 %s colour %s" % (fmt(result["f1"]), fmt(result["colour_agreement"]))
            print("[%d/%d] %s: %s" % (done, len(todo), rel, shown), flush=True)
    (out / "scores.json").write_text(json.dumps(dict(sorted(scores.items())), indent=1))
    m = means(scores)
    scored = sum(1 for s in scores.values() if "f1" in s)
    print("drawings scored: %d of %d; mean F1 %.4f, mean colour agreement %.4f"
          % (scored, len(todo), m.get("f1", 0), m.get("colour_agreement", 0)))


def compare(args):
    old = json.loads(pathlib.Path(args.old).read_text())
    new = json.loads(pathlib.Path(args.new).read_text())
    both = sorted(n for n in old if n in new and "f1" in old[n] and "f1" in new[n])
    rows = []
    for n in both:
        df = (new[n]["f1"] or 0) - (old[n]["f1"] or 0)
        dc = (new[n]["colour_agreement"] or 0) - (old[n]["colour_agreement"] or 0)
        rows.append((abs(df) + abs(dc), n, old[n], new[n], df, dc))
    rows.sort(reverse=True)
    print("| drawing | F1 before | F1 after | colour before | colour after |")
    print("|---|---|---|---|---|")
    for _, n, o, w, df, dc in rows[:args.top]:
        print("| %s | %s | %s | %s | %s |" % (n, fmt(o["f1"]), fmt(w["f1"]), fmt(o["colour_agreement"]),
                                              fmt(w["colour_agreement"])))
    mo, mn = means(old, both), means(new, both)
    print("\nover %d drawings scored in both: mean F1 %.4f -> %.4f, mean colour %.4f -> %.4f"
          % (len(both), mo.get("f1", 0), mn.get("f1", 0), mo.get("colour_agreement", 0),
             mn.get("colour_agreement", 0)))
    for n in sorted(set(old) | set(new)):
        if ("f1" in old.get(n, {})) != ("f1" in new.get(n, {})):
            print("scored in one run only: %s (%s / %s)" % (n, old.get(n, {}).get("error", "ok"),
                                                             new.get(n, {}).get("error", "ok")))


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
    r.add_argument("flags", nargs="*", help="extra worker flags, after --")
    c = sub.add_parser("compare")
    c.add_argument("old")
    c.add_argument("new")
    c.add_argument("--top", type=int, default=15)
    args = parser.parse_args()
    if args.command == "run":
        if not FIDELITY.exists():
            sys.exit("vsdx-fidelity not found at %s" % FIDELITY)
        run(args)
    else:
        compare(args)


if __name__ == "__main__":
    main()
