#!/usr/bin/env python3
"""Writes the section 1 manual pages of the packages: kivrender's from its own --help text, and
one per standalone program from the catalogue.

    python3 tools/packaging/make_man_pages.py --kivrender build/tools/kivrender \
        --catalogue catalogue.json --programs stage/usr/bin --out stage/usr/share/man/man1 [--version 0.4.0]

A page is written for every product whose standalone program is in the --programs folder.
"""

import argparse
import gzip
import json
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "manual"))

import controls  # noqa: E402

DATE = "2027-01-01"


def roff(text):
    """Text safe inside a roff paragraph: backslashes and hyphens escaped, no leading dot."""
    text = text.replace("\\", "\\e").replace("-", "\\-")
    if text.startswith(".") or text.startswith("'"):
        text = "\\&" + text
    return text


def command_name(name):
    """The program's command name, as the build makes it: "Kiv Parvel" -> "kiv-parvel"."""
    return re.sub(r"^-|-$", "", re.sub(r"[^a-z0-9]+", "-", ("Kiv " + name.replace("/", "-")).lower()))


def header(name, version, summary):
    return [".TH %s 1 \"%s\" \"Kiv plug-in suite %s\" \"User Commands\"" % (name.upper(), DATE, version),
            ".SH NAME", "%s \\- %s" % (roff(name), roff(summary))]


def kivrender_page(help_text, version):
    lines = header("kivrender", version, "render audio offline through a VST3 plug-in")
    usage = [l for l in help_text.splitlines() if l.strip().startswith(("usage:", "kivrender"))]
    lines += [".SH SYNOPSIS"]
    for u in usage:
        lines += [".B kivrender", roff(u.split("kivrender", 1)[1].strip()), ".br"]
    lines += [".SH DESCRIPTION",
              roff("kivrender loads a VST3 bundle exactly as a host does and renders a sound file through it: "
                   "an audio file through an effect, a MIDI file through an instrument, or a generated test "
                   "signal. The installed bundles of the suite are in /usr/lib/vst3."),
              ".SH OPTIONS"]
    current = None
    for raw in help_text.splitlines():
        match = re.match(r"^  (\S.*?)\s{2,}(\S.*)$", raw)
        if match:
            current = [match.group(1), match.group(2)]
            lines += [".TP", ".B " + roff(current[0]), roff(current[1])]
        elif current is not None and raw.startswith("    ") and raw.strip():
            lines.append(roff(raw.strip()))
        elif raw.strip() and not raw.strip().startswith(("usage:", "kivrender")):
            lines += [".PP", roff(raw.strip())]
    lines += [".SH EXAMPLES",
              ".nf",
              roff("kivrender --bundle \"/usr/lib/vst3/Kiv Parvel.vst3\" --signal noise --seconds 5 --set width=1.5 -o out.wav"),
              roff("kivrender --bundle \"/usr/lib/vst3/Kiv Parvel.vst3\" --list"),
              ".fi",
              ".SH EXIT STATUS", roff("0 when the file was written, 2 for a usage error, 1 for any other failure."),
              ".SH SEE ALSO", roff("The manual in /usr/share/doc/kiv-suite/manual/index.html.")]
    return "\n".join(lines) + "\n"


def standalone_page(entry, version):
    name = command_name(entry["name"])
    lines = header(name, version, "Kiv %s, %s (standalone program)" % (entry["name"], entry["description"].lower()))
    lines += [".SH SYNOPSIS", ".B " + roff(name),
              ".SH DESCRIPTION",
              roff("%s runs the Kiv %s plug-in as a program of its own: its faceplate in a window, "
                   "played through the audio device chosen in the Options menu%s. The same product is "
                   "installed as a VST3 plug-in in /usr/lib/vst3 and as an LV2 plug-in in /usr/lib/lv2."
                   % (name, entry["name"],
                      ", with notes from the MIDI inputs chosen there" if entry["family"] == "instrument" else "")),
              ".SH CONTROLS"]
    for param in entry["parameters"]:
        lines += [".TP", ".B " + roff(param["name"]), roff(controls.sentence(param, entry["family"]))]
    lines += [".SH FILES", ".TP", ".I \"~/.config/Kiv %s.settings\"" % roff(entry["name"].replace("/", "-")),
              roff("The audio and MIDI settings and the product's state, kept between runs."),
              ".SH SEE ALSO", ".BR kivrender (1),",
              roff("the manual page of the product in /usr/share/doc/kiv-suite/manual/.")]
    return "\n".join(lines) + "\n"


def write(folder, name, text):
    # Debian's packages carry their manual pages compressed, with a fixed time stamp.
    with open(os.path.join(folder, name + ".1.gz"), "wb") as raw:
        with gzip.GzipFile(filename="", mode="wb", fileobj=raw, compresslevel=9, mtime=0) as f:
            f.write(text.encode("utf-8"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--kivrender", required=True)
    parser.add_argument("--catalogue", required=True)
    parser.add_argument("--programs", required=True, help="folder holding the standalone programs")
    parser.add_argument("--out", required=True)
    parser.add_argument("--version", default="0.4.0")
    args = parser.parse_args()

    os.makedirs(args.out, exist_ok=True)
    help_text = subprocess.run([args.kivrender, "--help"], stdout=subprocess.PIPE, text=True, check=True).stdout
    write(args.out, "kivrender", kivrender_page(help_text, args.version))
    with open(args.catalogue, encoding="utf-8") as f:
        catalogue = json.load(f)
    programs = set(os.listdir(args.programs))
    for entry in catalogue:
        if command_name(entry["name"]) in programs:
            write(args.out, command_name(entry["name"]), standalone_page(entry, args.version))


if __name__ == "__main__":
    main()
