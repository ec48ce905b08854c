#!/usr/bin/env python3
"""Fidelity over a folder of Visio drawings: convert each with a worker, score it with vsdx-fidelity.

    bench/fidelity_corpus.py run --worker build/apps/linaform-worker --out /tmp/fid-new [--jobs 2]
                                 [--corpus ../shared/corpus] [--only SUBSTRING] [--resume]
                                 [--with-background] [-- WORKER FLAGS...]
    bench/fidelity_corpus.py score OUT [--outlines] [--with-background] [--changed-against OTHER_OUT] [--jobs 2]
    bench/fidelity_corpus.py compare /tmp/fid-old/scores.json /tmp/fid-new/scores.json [--top 15]

`run` writes OUT/<drawing>.out/ (the DXFs) and OUT/scores.json (per drawing: F1, colour agreement,
precision, recall, or the error) and prints the means. `score` scores the DXFs a run (of this
bench or of bench/preview_corpus.py) left in OUT without converting again, into
OUT/fidelity.json (OUT/fidelity-outlines.json with `--outlines`, geometry alone); with
`--changed-against` only the drawings whose DXF files differ from the other folder's.
`--with-background` scores each page against libvisio's page with its background pages drawn
beneath it (the converter draws them there unless the worker is given `--background-pages
separate`). `compare` prints the drawings that changed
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
sys.path.insert(0, str(HERE))


def shared_folder():
    """The shared folder beside the repository (or beside a worktree's parent folder)."""
    for up in HERE.parents:
        if (up / "shared" / "tools").is_dir():
            return up / "shared"
    return HERE.parent.parent / "shared"


DEFAULT_CORPUS = shared_folder() / "corpus"
FIDELITY = shared_folder() / "tools" / "vsdx-fidelity"
KINDS = (".vsdx", ".vsdm")


def drawings(corpus, only):
    found = sorted(p for p in corpus.rglob("*") if p.suffix.lower() in KINDS and p.is_file())
    return [p for p in found if not only or only in str(p)]


def cached_score(path, corpus, out, resume, score):
    """(relative name, score(target folder)) for one drawing, kept in OUT/<drawing>.out/score.json
    and reused with `resume`; {"error": ...} instead of raising, so one bad drawing ends no run."""
    rel = str(path.relative_to(corpus))
    target = out / (rel + ".out")
    saved = target / "score.json"
    if resume and saved.exists():
        return rel, json.loads(saved.read_text())
    try:
        result = score(target)
    except (subprocess.SubprocessError, OSError, ValueError, KeyError) as e:
        result = {"error": "%s: %s" % (type(e).__name__, e)}
    saved.write_text(json.dumps(result))
    return rel, result


def score_one(path, corpus, out, worker, flags, resume, fidelity_flags=()):
    """One drawing's scores, or {"error": ...}."""
    return cached_score(path, corpus, out, resume,
                        lambda target: convert_and_score(path, target, worker, flags, fidelity_flags))


def convert_and_score(path, target, worker, flags, fidelity_flags=()):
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
    fid = subprocess.run([str(FIDELITY), str(path), *dxfs, *fidelity_flags, "--json"], capture_output=True, text=True,
                         timeout=1200)
    if fid.returncode != 0:
        return {"error": "fidelity: " + (fid.stderr.strip().splitlines() or ["?"])[-1]}
    overall = json.loads(fid.stdout)["overall"]
    return {k: overall.get(k) for k in ("f1", "colour_agreement", "precision", "recall")}


def same_files(a, b):
    """Whether two drawing folders hold the same DXF files, byte for byte but for the header's clocks."""
    def dxfs(folder):
        return sorted(p.name for p in folder.glob("*.dxf"))
    if dxfs(a) != dxfs(b):
        return False
    import dxf_same
    return all(dxf_same.pairs(a / n) == dxf_same.pairs(b / n) for n in dxfs(a))


def score(args):
    out = pathlib.Path(args.out).resolve()
    other = pathlib.Path(args.changed_against).resolve() if args.changed_against else None
    folders = sorted(p for p in out.rglob("*.out") if p.is_dir() and any(p.glob("*.dxf")))
    corpus = pathlib.Path(args.corpus).resolve()
    todo = []
    for folder in folders:
        rel = str(folder.relative_to(out))[:-len(".out")]
        if other and (other / (rel + ".out")).is_dir() and same_files(folder, other / (rel + ".out")):
            continue
        todo.append((rel, folder))
    extra = (["--outlines"] if args.outlines else []) + (["--with-background"] if args.with_background else [])

    def one(item):
        rel, folder = item
        dxfs = sorted(str(p) for p in folder.glob("*.dxf"))
        fid = subprocess.run([str(FIDELITY), str(corpus / rel), *dxfs, "--json", *extra], capture_output=True,
                             text=True, timeout=1200)
        if fid.returncode != 0:
            return rel, {"error": "fidelity: " + (fid.stderr.strip().splitlines() or ["?"])[-1]}
        overall = json.loads(fid.stdout)["overall"]
        return rel, {k: overall.get(k) for k in ("f1", "colour_agreement", "precision", "recall")}

    scores = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for done, (rel, result) in enumerate(pool.map(one, todo), 1):
            scores[rel] = result
            print("[%d/%d] %s: %s" % (done, len(todo), rel, result.get("error") or "F1 %s" % fmt(result["f1"])),
                  flush=True)
    name = "fidelity-outlines.json" if args.outlines else "fidelity.json"
    (out / name).write_text(json.dumps(dict(sorted(scores.items())), indent=1))
    print("scored %d drawings into %s" % (len(scores), out / name))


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
        fidelity_flags = ("--with-background",) if args.with_background else ()
        futures = [pool.submit(score_one, p, corpus, out, worker, args.flags, args.resume, fidelity_flags)
                   for p in todo]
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
    r.add_argument("--with-background", action="store_true",
                   help="score pages with their background pages in the reference")
    r.add_argument("flags", nargs="*", help="extra worker flags, after --")
    s = sub.add_parser("score")
    s.add_argument("out")
    s.add_argument("--outlines", action="store_true")
    s.add_argument("--with-background", action="store_true",
                   help="score pages with their background pages in the reference")
    s.add_argument("--changed-against", default="")
    s.add_argument("--corpus", default=str(DEFAULT_CORPUS))
    s.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    c = sub.add_parser("compare")
    c.add_argument("old")
    c.add_argument("new")
    c.add_argument("--top", type=int, default=15)
    args = parser.parse_args()
    if args.command in ("run", "score") and not FIDELITY.exists():
        sys.exit("vsdx-fidelity not found at %s" % FIDELITY)
    if args.command == "run":
        run(args)
    elif args.command == "score":
        score(args)
    else:
        compare(args)


if __name__ == "__main__":
    main()
