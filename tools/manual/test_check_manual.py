#!/usr/bin/env python3
"""Shows that check_manual.py catches the faults it is there for, on copies of a real manual:

    python3 tools/manual/test_check_manual.py build/manual

Each case breaks one thing in a fresh copy (a page, an image, a render, a plot) and expects the
check to name it; the untouched copy must pass."""

import json
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import check_manual  # noqa: E402


def copy_manual(source, into):
    with open(os.path.join(source, "manifest.json"), encoding="utf-8") as f:
        manifest = json.load(f)
    folder, work = os.path.join(into, "manual"), os.path.join(into, "renders")
    shutil.copytree(source, folder)
    shutil.copytree(manifest["work"], work)  # copies keep the renders' times
    manifest["work"] = work
    with open(os.path.join(folder, "manifest.json"), "w", encoding="utf-8") as f:
        json.dump(manifest, f)
    return folder, manifest


def first_plot(manifest):
    for product in manifest["products"]:
        if product["plots"]:
            return product, product["plots"][0]
    raise SystemExit("the manual has no plot to break")


def main():
    source = sys.argv[1]
    failures = 0

    def case(name, expected, breaks):
        nonlocal failures
        with tempfile.TemporaryDirectory() as scratch:
            folder, manifest = copy_manual(source, scratch)
            breaks(folder, manifest)
            faults = check_manual.check(folder, [p["id"] for p in manifest["products"]])
            found = [f for f in faults if expected in f] if expected else faults
            ok = bool(found) if expected else not faults
            print("%s: %s%s" % ("ok" if ok else "FAILED", name, "" if ok else " (faults: %s)" % faults))
            failures += 0 if ok else 1

    def nothing(folder, manifest):
        pass

    def remove_page(folder, manifest):
        os.remove(os.path.join(folder, manifest["products"][0]["page"]))

    def empty_faceplate(folder, manifest):
        open(os.path.join(folder, manifest["products"][0]["faceplate"]), "w").close()

    def other_run(folder, manifest):
        _, plot = first_plot(manifest)
        path = os.path.join(folder, plot["image"])
        with open(path, encoding="utf-8") as f:
            svg = f.read()
        with open(path, "w", encoding="utf-8") as f:
            f.write(svg.replace('data-kiv-run="%s"' % manifest["run"], 'data-kiv-run="0123"'))

    def changed_render(folder, manifest):
        _, plot = first_plot(manifest)
        with open(os.path.join(manifest["work"], plot["renders"][0]["file"]), "r+b") as f:
            f.seek(-4, 2)
            f.write(b"\x00\x00\x80\x3f")

    def old_render(folder, manifest):
        _, plot = first_plot(manifest)
        path = os.path.join(manifest["work"], plot["renders"][0]["file"])
        past = time.time() - 86400
        os.utime(path, (past, past))

    def edited_plot(folder, manifest):
        _, plot = first_plot(manifest)
        path = os.path.join(folder, plot["image"])
        with open(path, encoding="utf-8") as f:
            svg = f.read()
        with open(path, "w", encoding="utf-8") as f:
            f.write(svg.replace(' L', ' L1.0,1.0 L', 1))

    case("an untouched manual passes", None, nothing)
    case("a missing page", "is missing", remove_page)
    case("an empty faceplate", "missing or empty", empty_faceplate)
    case("a plot of another run", "not drawn in this run", other_run)
    case("a render changed after drawing", "changed since the plot was drawn", changed_render)
    case("a render older than the run", "older than the run", old_render)
    case("a plot that is not its renders' plot", "is not the plot of its renders", edited_plot)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
