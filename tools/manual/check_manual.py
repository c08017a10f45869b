#!/usr/bin/env python3
"""Checks a manual written by make_manual.py:

    python3 tools/manual/check_manual.py build/manual [--ids 2,9,16]

  * every product listed (or every ID given) has its page, linked from index.html;
  * every image a page shows exists and is not empty, and every page shows its faceplate;
  * every plot names this run's token, each render it was drawn from exists in the run's render
    folder with the recorded SHA-256 and was written after the run started, and drawing the plot
    again from those renders gives the same SVG, byte for byte.
Exits 1 with one line per fault.
"""

import argparse
import hashlib
import json
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import plots  # noqa: E402


def check(folder, ids):
    faults = []
    with open(os.path.join(folder, "manifest.json"), encoding="utf-8") as f:
        manifest = json.load(f)
    token, started, work = manifest["run"], manifest["started"], manifest["work"]
    with open(os.path.join(folder, "index.html"), encoding="utf-8") as f:
        index = f.read()
    products = {p["id"]: p for p in manifest["products"]}
    for wanted in ids or []:
        if wanted not in products:
            faults.append("ID %d: no page in the manual" % wanted)

    for pid, product in sorted(products.items()):
        page = os.path.join(folder, product["page"])
        if not os.path.isfile(page):
            faults.append("ID %d: %s is missing" % (pid, product["page"]))
            continue
        if 'href="%s"' % product["page"] not in index:
            faults.append("ID %d: index.html does not link %s" % (pid, product["page"]))
        with open(page, encoding="utf-8") as f:
            text = f.read()
        images = re.findall(r'<img src="([^"]+)"', text)
        if product["faceplate"] not in images:
            faults.append("ID %d: the page does not show its faceplate" % pid)
        for image in images:
            path = os.path.join(folder, image)
            if not os.path.isfile(path) or os.path.getsize(path) == 0:
                faults.append("ID %d: image %s is missing or empty" % (pid, image))
        faceplate = os.path.join(folder, product["faceplate"])
        if os.path.isfile(faceplate):
            with open(faceplate, "rb") as f:
                if f.read(8) != b"\x89PNG\r\n\x1a\n":
                    faults.append("ID %d: the faceplate is not a PNG file" % pid)

        for plot in product["plots"]:
            svg_path = os.path.join(folder, plot["image"])
            if plot["image"] not in images:
                faults.append("ID %d: the page does not show %s" % (pid, plot["image"]))
            if not os.path.isfile(svg_path):
                continue
            with open(svg_path, encoding="utf-8") as f:
                svg = f.read()
            if 'data-kiv-run="%s"' % token not in svg:
                faults.append("ID %d: %s was not drawn in this run" % (pid, plot["image"]))
            stale = False
            for render in plot["renders"]:
                path = os.path.join(work, render["file"])
                if not os.path.isfile(path):
                    faults.append("ID %d: render %s is missing" % (pid, render["file"]))
                    stale = True
                    continue
                with open(path, "rb") as f:
                    digest = hashlib.sha256(f.read()).hexdigest()
                if digest != render["sha256"]:
                    faults.append("ID %d: render %s changed since the plot was drawn" % (pid, render["file"]))
                    stale = True
                if os.path.getmtime(path) < started - 1.0:
                    faults.append("ID %d: render %s is older than the run" % (pid, render["file"]))
                if "%s=%s" % (os.path.basename(render["file"]), render["sha256"]) not in svg:
                    faults.append("ID %d: %s does not name render %s" % (pid, plot["image"], render["file"]))
            if not stale:
                again, _ = plots.draw({"kind": plot["kind"], "series": plot["series"]}, token, work)
                if again != svg:
                    faults.append("ID %d: %s is not the plot of its renders" % (pid, plot["image"]))
    return faults


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder")
    parser.add_argument("--ids", help="catalogue IDs that must have a page, comma-separated")
    args = parser.parse_args()
    ids = [int(i) for i in args.ids.split(",")] if args.ids else []
    faults = check(args.folder, ids)
    for fault in faults:
        print("manual: " + fault)
    if faults:
        sys.exit(1)
    print("manual: every page, image and plot checked")


if __name__ == "__main__":
    main()
