#!/usr/bin/env python3
"""Writes the user manual: one page per product, from the catalogue and the built product.

    python3 tools/manual/make_manual.py --build build --out build/manual [--ids 2,9,16]
                                        [--markdown docs/manual]

For every product whose VST3 bundle the build tree holds (or the IDs given):
  * the faceplate, drawn by kivfaceplate from the plug-in's own editor;
  * one sentence per control, and the factory presets when the catalogue lists them;
  * plots drawn from renders of the built bundle by kivrender, made in this run: frequency
    responses of the equalisers and filters, static curves of the compressors, gate and limiter,
    the decay of the reverbs, transfer curves of the saturators and the spectrum of one note of
    each instrument.

The HTML manual goes to --out (index.html, one page per product, images/); --markdown writes the
same pages as Markdown with their images. The renders stay in --work (default: <out>-renders)
and manifest.json in --out records this run's token, each render's SHA-256 and what each plot
was drawn from, so that tools/manual/check_manual.py can tell a plot of this run from a stale
one. Standard library only.
"""

import argparse
import glob
import hashlib
import html
import json
import math
import os
import shutil
import subprocess
import sys
import time
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import controls  # noqa: E402
import plots  # noqa: E402
import signals  # noqa: E402

RATE = 48000

FAMILY_TITLES = {
    "dynamics": "Dynamics, equalisers and filters",
    "colour": "Colour: tape, saturation, amplifiers and cabinets",
    "time": "Time: reverbs, delays, modulation and stereo",
    "instrument": "Instruments",
}

FALLBACK_NAMES = {"Dynamics / EQ", "Unknown", "Time / Space", "Unknown Instrument"}

# Which plots a product's page carries, by catalogue name.
RESPONSE = {"Rundel", "Mireth", "Yaskel", "Gorvan", "Tessar", "Palomb", "Vintro", "Essary",
            "Drovel", "Kaspen", "Tamsel"}
STATIC = {"Torvik", "Bramel", "Quillon", "Calveth", "Lumiro", "Ostrel"}
DECAY = {"Alvern", "Brisel", "Corwyl", "Delvane", "Elmora", "Jovane"}
TRANSFER = {"Xandel", "Yorvel", "Zelmar", "Aubrel", "Belmic", "Quessel", "Sorvel", "Epsel",
            "Yallim", "Ulvane", "Hathel"}

# Settings for the frequency-response plots where the general rule (below) says too little.
RESPONSE_SETTINGS = {
    "Tamsel": [("defaults", {}), ("low cut 200 Hz, high cut 3 kHz", {"lowcut": 200, "highcut": 3000})],
    "Kaspen": [("vowel 0", {"vowel": 0}), ("vowel 2", {"vowel": 2}), ("vowel 4", {"vowel": 4})],
}
LEVEL_CONTROLS = {"output", "makeup", "master", "input", "threshold"}


def slug(entry):
    return "%d-%s" % (entry["id"], entry["name"].lower().replace(" ", "-").replace("/", "-"))


def clamp(param, value):
    return max(param["min"], min(param["max"], value))


def response_settings(entry):
    if entry["name"] in RESPONSE_SETTINGS:
        return RESPONSE_SETTINGS[entry["name"]]
    params = entry["parameters"]
    cutoff = next((p for p in params if p["id"] == "cutoff"), None)
    if cutoff is not None:
        return [("cutoff %s Hz" % controls.number(f), {"cutoff": clamp(cutoff, f)}) for f in (250, 1000, 4000)]
    gains = [p for p in params if p["unit"] == "dB" and p["id"] not in LEVEL_CONTROLS]
    settings = [("defaults", {})]
    if gains:
        settings.append(("every gain +6 dB", {p["id"]: clamp(p, 6.0) for p in gains}))
        if len(gains) > 1:
            settings.append(("gains alternating +6 / -6 dB",
                             {p["id"]: clamp(p, 6.0 if i % 2 == 0 else -6.0) for i, p in enumerate(gains)}))
    return settings


def sha256(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            h.update(chunk)
    return h.hexdigest()


class Run:
    """One manual build: the tools, the folders and what it rendered."""

    def __init__(self, args):
        self.build = os.path.abspath(args.build)
        self.out = os.path.abspath(args.out)
        self.work = os.path.abspath(args.work or self.out.rstrip("/") + "-renders")
        self.kivrender = os.path.join(self.build, "tools", "kivrender")
        self.kivfaceplate = os.path.join(self.build, "tools", "kivfaceplate")
        self.token = uuid.uuid4().hex
        self.started = time.time()
        self.log = args.verbose

    def bundle(self, entry):
        found = glob.glob(os.path.join(self.build, "kiv_product_%d_artefacts" % entry["id"], "*", "VST3", "*.vst3"))
        found += glob.glob(os.path.join(self.build, "kiv_product_%d_artefacts" % entry["id"], "VST3", "*.vst3"))
        return found[0] if found else None

    def run(self, command):
        if self.log:
            print("  $ " + " ".join(command), flush=True)
        result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        if result.returncode != 0:
            raise RuntimeError("%s failed (%d): %s" % (command[0], result.returncode, result.stderr.strip()))
        return result.stdout

    def render(self, bundle, output, source, settings, extra=()):
        """Renders through the bundle with kivrender; `source` is a file or a list of options."""
        command = [self.kivrender, "--bundle", bundle]
        command += source if isinstance(source, list) else [source]
        command += ["-o", output, "--bits", "32", "--rate", str(RATE)]
        for key, value in sorted(settings.items()):
            command += ["--set", "%s=%s" % (key, controls.number(float(value)))]
        command += list(extra)
        self.run(command)
        return output


def make_plots(run, entry, bundle, work):
    """The plots of one product (what to render and how to draw it), each rendered in this run."""
    name = entry["name"]
    specs = []
    if name in RESPONSE:
        series = []
        for i, (label, settings) in enumerate(response_settings(entry)):
            wav = run.render(bundle, os.path.join(work, "response-%d.wav" % i),
                             ["--signal", "impulse", "--level", "-20", "--seconds", "0.2"], settings)
            series.append({"label": label, "wav": wav})
        specs.append({"kind": "response", "file": "response.svg", "series": series,
                      "caption": "Frequency response, measured from impulse renders of the built plug-in"})
    if name in STATIC:
        steps = plots.static_steps()
        stimulus = os.path.join(work, "static-in.wav")
        signals.write_wav(stimulus, RATE, plots.static_stimulus(steps, RATE))
        wav = run.render(bundle, os.path.join(work, "static.wav"), stimulus, {}, ["--tail", "0"])
        specs.append({"kind": "static", "file": "static.svg", "series": [{"label": "defaults", "wav": wav, "input": stimulus}],
                      "caption": "Static curve: output level against input level of a 1 kHz tone, at the defaults"})
    if name in DECAY:
        decay = next((p["default"] for p in entry["parameters"] if p["id"] == "decay"), 3.0)
        # Fully wet, so that the curve is the reverb's own and not the dry impulse's.
        wet = {p["id"]: p["max"] for p in entry["parameters"] if p["id"] == "mix"}
        wav = run.render(bundle, os.path.join(work, "decay.wav"),
                         ["--signal", "impulse", "--level", "-6", "--seconds", "0.01"], wet,
                         ["--tail", controls.number(float(min(2.0 * decay + 1.0, 20.0)))])
        specs.append({"kind": "decay", "file": "decay.svg", "series": [{"label": "defaults, fully wet", "wav": wav}],
                      "caption": "Decay of the reverb after an impulse, at the defaults with the mix fully wet (energy decay curve)"})
    if name in TRANSFER:
        stimulus = os.path.join(work, "transfer-in.wav")
        signals.write_wav(stimulus, RATE, plots.transfer_stimulus(RATE))
        series = []
        drive = next((p for p in entry["parameters"] if p["id"] in ("drive", "fuzz", "fold", "gain")), None)
        settings = [("defaults", {})]
        if drive is not None:
            settings.append(("%s at maximum" % drive["name"].lower(), {drive["id"]: drive["max"]}))
        for i, (label, setting) in enumerate(settings):
            wav = run.render(bundle, os.path.join(work, "transfer-%d.wav" % i), stimulus, setting, ["--tail", "0"])
            series.append({"label": label, "wav": wav, "input": stimulus})
        specs.append({"kind": "transfer", "file": "transfer.svg", "series": series,
                      "caption": "Transfer curve: output sample against input sample over one cycle of a full-scale 50 Hz sine"})
    if entry["family"] == "instrument":
        midi = os.path.join(work, "note.mid")
        note = 36 if name == "Orsel" else 60
        signals.write_midi_note(midi, note, 100, 1.0)
        wav = run.render(bundle, os.path.join(work, "note.wav"), midi, {}, ["--tail", "1"])
        specs.append({"kind": "spectrum", "file": "spectrum.svg", "series": [{"label": "MIDI note %d" % note, "wav": wav}],
                      "caption": "Spectrum of one note (MIDI note %d, velocity 100) at the defaults" % note})
    return specs


def html_page(entry, facts, version):
    e = html.escape
    parts = ["<!DOCTYPE html>", "<html lang=\"en\">", "<head>", "<meta charset=\"utf-8\">",
             "<title>Kiv %s</title>" % e(entry["name"]),
             "<link rel=\"stylesheet\" href=\"manual.css\">", "</head>", "<body>",
             "<p class=\"nav\"><a href=\"index.html\">All products</a></p>",
             "<h1>Kiv %s</h1>" % e(entry["name"]),
             "<p class=\"lead\">%s. %s, catalogue ID %d.</p>" % (e(entry["description"]), e(facts["family_title"]), entry["id"]),
             "<figure><img src=\"%s\" alt=\"The faceplate of Kiv %s\" width=\"%d\"></figure>" % (
                 e(facts["faceplate"]), e(entry["name"]), facts["faceplate_width"]),
             "<h2>Controls</h2>", "<ul class=\"controls\">"]
    for sentence in facts["sentences"]:
        parts.append("<li>%s</li>" % e(sentence))
    parts.append("</ul>")
    parts.append("<h2>Factory presets</h2>")
    if facts["presets"]:
        parts.append("<table><tr><th>Preset</th><th>Settings</th></tr>")
        for preset in facts["presets"]:
            parts.append("<tr><td>%s</td><td>%s</td></tr>" % (e(preset["name"]), e(preset["settings"])))
        parts.append("</table>")
    else:
        parts.append("<p>This build of the product carries no factory presets; Default on the faceplate returns every control to its start value.</p>")
    if facts["plots"]:
        parts.append("<h2>Measurements</h2>")
        for plot in facts["plots"]:
            parts.append("<figure><img src=\"%s\" alt=\"%s\"><figcaption>%s</figcaption></figure>" % (
                e(plot["image"]), e(plot["caption"]), e(plot["caption"] + "."
                                                         + (" " + plot["note"] if plot.get("note") else ""))))
    parts.append("<p class=\"foot\">Kiv Audio, suite version %s.</p>" % e(version))
    parts += ["</body>", "</html>", ""]
    return "\n".join(parts)


def markdown_page(entry, facts, version):
    lines = ["# Kiv %s" % entry["name"], "",
             "%s. %s, catalogue ID %d." % (entry["description"], facts["family_title"], entry["id"]), "",
             "![The faceplate of Kiv %s](%s)" % (entry["name"], facts["faceplate"]), "",
             "## Controls", ""]
    lines += ["- " + s for s in facts["sentences"]]
    lines += ["", "## Factory presets", ""]
    if facts["presets"]:
        lines += ["| Preset | Settings |", "|---|---|"]
        lines += ["| %s | %s |" % (p["name"].replace("|", "\\|"), p["settings"].replace("|", "\\|")) for p in facts["presets"]]
    else:
        lines.append("This build of the product carries no factory presets; Default on the faceplate returns every control to its start value.")
    if facts["plots"]:
        lines += ["", "## Measurements", ""]
        for plot in facts["plots"]:
            lines += ["![%s](%s)" % (plot["caption"], plot["image"]), "",
                      "*%s.%s*" % (plot["caption"], (" " + plot["note"]) if plot.get("note") else ""), ""]
    lines += ["", "Kiv Audio, suite version %s." % version, ""]
    return "\n".join(lines)


def preset_rows(entry):
    rows = []
    params = {p["id"]: p for p in entry["parameters"]}
    for preset in entry.get("presets", []) or []:
        values = preset.get("values", {})
        text = ", ".join("%s %s" % (params[k]["name"] if k in params else k,
                                    controls.with_unit(v, params[k]["unit"] if k in params else ""))
                         for k, v in values.items())
        rows.append({"name": str(preset.get("name", "")), "settings": text})
    return rows


CSS = """body { font-family: "DejaVu Sans", sans-serif; max-width: 1140px; margin: 2em auto; padding: 0 1em;
       color: #222; background: #fafafa; line-height: 1.45; }
h1 { margin-bottom: 0.2em; } .lead { color: #555; margin-top: 0; }
figure { margin: 1.2em 0; } figure img { max-width: 100%; height: auto; border: 1px solid #ccc; background: #fff; }
figcaption { color: #555; font-size: 0.9em; }
ul.controls li { margin: 0.25em 0; }
table { border-collapse: collapse; } td, th { border: 1px solid #ccc; padding: 0.3em 0.6em; text-align: left; }
.nav, .foot { font-size: 0.9em; color: #666; }
"""


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="the build tree with kivrender, kivfaceplate and the bundles")
    parser.add_argument("--out", required=True, help="folder of the HTML manual")
    parser.add_argument("--work", help="folder of this run's renders (default <out>-renders)")
    parser.add_argument("--ids", help="catalogue IDs, comma-separated (default: every bundle of the tree)")
    parser.add_argument("--markdown", help="also write the pages as Markdown into this folder")
    parser.add_argument("--catalogue", help="kivcatalogue's JSON (default: run the tree's kivcatalogue)")
    parser.add_argument("--version", default="0.4.0")
    parser.add_argument("--verbose", action="store_true")
    args = parser.parse_args()

    run = Run(args)
    if args.catalogue:
        with open(args.catalogue, encoding="utf-8") as f:
            catalogue = json.load(f)
    else:
        catalogue = json.loads(run.run([os.path.join(run.build, "tools", "kivcatalogue")]))
    entries = [e for e in catalogue if e["name"] not in FALLBACK_NAMES]
    if args.ids:
        wanted = {int(i) for i in args.ids.split(",") if i.strip()}
        entries = [e for e in entries if e["id"] in wanted]
        missing = wanted - {e["id"] for e in entries}
        if missing:
            sys.exit("no catalogue product for ID %s" % ", ".join(map(str, sorted(missing))))

    for folder in (run.out, run.work):
        shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(os.path.join(run.out, "images"))
    os.makedirs(run.work)

    manifest = {"run": run.token, "started": run.started, "version": args.version, "products": []}
    pages = []
    for entry in entries:
        bundle = run.bundle(entry)
        if bundle is None:
            if args.ids:
                sys.exit("the tree %s holds no VST3 bundle of ID %d" % (run.build, entry["id"]))
            continue
        print("manual: Kiv %s (ID %d)" % (entry["name"], entry["id"]), flush=True)
        page_slug = slug(entry)
        work = os.path.join(run.work, page_slug)
        os.makedirs(work)

        faceplate = "images/%s-faceplate.png" % page_slug
        size = run.run([run.kivfaceplate, str(entry["id"]), os.path.join(run.out, faceplate)]).split()
        facts = {
            "family_title": FAMILY_TITLES.get(entry["family"], entry["family"]),
            "faceplate": faceplate,
            "faceplate_width": int(size[0]),
            "sentences": [controls.sentence(p, entry["family"]) for p in entry["parameters"]],
            "presets": preset_rows(entry),
            "plots": [],
        }
        record = {"id": entry["id"], "name": entry["name"], "page": page_slug + ".html",
                  "faceplate": faceplate, "plots": []}
        for spec in make_plots(run, entry, bundle, work):
            image = "images/%s-%s" % (page_slug, spec["file"])
            svg, note = plots.draw(spec, run.token)
            with open(os.path.join(run.out, image), "w", encoding="utf-8") as f:
                f.write(svg)
            facts["plots"].append({"image": image, "caption": spec["caption"], "note": note})
            inputs = []
            for series in spec["series"]:
                for key in ("wav", "input"):
                    if key in series:
                        inputs.append({"file": os.path.relpath(series[key], run.work), "sha256": sha256(series[key])})
            record["plots"].append({"image": image, "kind": spec["kind"],
                                    "series": [{k: (os.path.relpath(v, run.work) if k in ("wav", "input") else v)
                                                for k, v in s.items()} for s in spec["series"]],
                                    "renders": inputs})
        with open(os.path.join(run.out, page_slug + ".html"), "w", encoding="utf-8") as f:
            f.write(html_page(entry, facts, args.version))
        manifest["products"].append(record)
        pages.append((entry, facts, page_slug))

    with open(os.path.join(run.out, "manual.css"), "w", encoding="utf-8") as f:
        f.write(CSS)
    with open(os.path.join(run.out, "index.html"), "w", encoding="utf-8") as f:
        f.write(index_html(pages, args.version))
    manifest["work"] = run.work
    with open(os.path.join(run.out, "manifest.json"), "w", encoding="utf-8") as f:
        json.dump(manifest, f, indent=1)

    if args.markdown:
        write_markdown(args.markdown, pages, run, args.version)
    print("manual: %d pages in %s (%.1f s)" % (len(pages), run.out, time.time() - run.started))


def index_html(pages, version):
    e = html.escape
    parts = ["<!DOCTYPE html>", "<html lang=\"en\">", "<head>", "<meta charset=\"utf-8\">",
             "<title>Kiv plug-in suite: manual</title>", "<link rel=\"stylesheet\" href=\"manual.css\">",
             "</head>", "<body>", "<h1>Kiv plug-in suite</h1>",
             "<p class=\"lead\">One page per product: its faceplate, what each control does, the factory presets and measurements of the built plug-in.</p>"]
    for family, title in FAMILY_TITLES.items():
        members = [(entry, page_slug) for entry, _, page_slug in pages if entry["family"] == family]
        if not members:
            continue
        parts.append("<h2>%s</h2>" % e(title))
        parts.append("<ul>")
        parts += ["<li><a href=\"%s.html\">Kiv %s</a>: %s</li>" % (e(s), e(entry["name"]), e(entry["description"]))
                  for entry, s in members]
        parts.append("</ul>")
    parts += ["<p class=\"foot\">Kiv Audio, suite version %s.</p>" % e(version), "</body>", "</html>", ""]
    return "\n".join(parts)


def write_markdown(folder, pages, run, version):
    """The same pages as Markdown, with copies of their plots, and an index (README.md). The
    faceplates are drawn again as JPEG files, a fifth of the PNG's size, for the repository."""
    html_folder = run.out
    images = os.path.join(folder, "images")
    shutil.rmtree(images, ignore_errors=True)
    os.makedirs(images)
    for old in glob.glob(os.path.join(folder, "*.md")):
        os.remove(old)
    index = ["# Kiv plug-in suite: manual", "",
             "One page per product: its faceplate, what each control does, the factory presets and measurements of the built plug-in. "
             "Generated by `tools/manual/make_manual.py` from the catalogue and a build of the products.", ""]
    for family, title in FAMILY_TITLES.items():
        members = [(entry, facts, s) for entry, facts, s in pages if entry["family"] == family]
        if not members:
            continue
        index += ["## " + title, ""]
        for entry, facts, page_slug in members:
            index.append("- [Kiv %s](%s.md): %s" % (entry["name"], page_slug, entry["description"]))
            jpeg = os.path.splitext(facts["faceplate"])[0] + ".jpg"
            run.run([run.kivfaceplate, str(entry["id"]), os.path.join(folder, jpeg)])
            with open(os.path.join(folder, page_slug + ".md"), "w", encoding="utf-8") as f:
                f.write(markdown_page(entry, dict(facts, faceplate=jpeg), version))
            for plot in facts["plots"]:
                shutil.copy(os.path.join(html_folder, plot["image"]), os.path.join(folder, plot["image"]))
        index.append("")
    with open(os.path.join(folder, "README.md"), "w", encoding="utf-8") as f:
        f.write("\n".join(index))


if __name__ == "__main__":
    main()
