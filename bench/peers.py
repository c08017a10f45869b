#!/usr/bin/env python3
"""Our LV2 bundles beside Debian's LV2 plug-ins of the same kinds, through one lilv host
(bench/peers/Lv2PeerHost.cpp): instructions per frame under callgrind and thread-CPU time per frame
from alternating rounds, each plug-in at settings where it does its job. See bench/README.md.

    python3 bench/peers.py --build build-peers [--jobs 8] [--write bench/RESULTS.md] [KIND...]

The build tree needs -DKIV_BUILD_BENCHMARKS=ON and the LV2 bundles of the products below
(-DKIV_PRODUCTS=all, or the IDs of PRODUCTS); the peers come from Debian's packages
(tools/install-deps.sh --peers). On demand only, never in CI.
"""
import argparse
import concurrent.futures
import os
import pathlib
import re
import subprocess
import sys
import tempfile

BENCH = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(BENCH))
import kivbench  # noqa: E402  (the callgrind arithmetic is the same as the processor's counts)

BLOCKS = 48  # 24576 frames per half: two whole re-strike periods of the drum pattern
BLOCK_SIZE = 512


def ours(product, settings="", midi="none"):
    return (f"Kiv {product}", f"https://kivaudio.com/plugins/product{product}", midi, settings)


# Twelve bells of 6 dB each, at frequencies spread over the range, as "every band at a non-zero
# gain" asks of an equaliser.
LSP_BELLS = " ".join(f"ft_{i}=1 f_{i}={60 * 1.6 ** i:.0f} g_{i}={2.0 if i % 2 == 0 else 0.5}" for i in range(12))
OUR_BELLS = " ".join(f"gain{i}={3.0 if i % 2 else -3.0}" for i in range(1, 13))

# kind, our lines, the peers' lines: (name, URI, MIDI, "symbol=value ...").
KINDS = [
    ("mid-side width", [ours(46)], [
        ("mda Image", "http://drobilla.net/plugins/mda/Image", "none", "s_width=0.9"),
        ("x42 balance", "http://gareus.org/oss/lv2/balance", "none", "balance=0.2"),
    ]),
    ("compressor", [ours(2), ours(3)], [
        ("SWH SC4", "http://plugin.org.uk/swh-plugins/sc4", "none", "threshold=-30 ratio=4 attack=10 release=100"),
        ("x42 darc", "http://gareus.org/oss/lv2/darc#stereo", "none", "threshold=-40 Ratio=0.6"),
        ("Ardour a-comp", "urn:ardour:a-comp#stereo", "none", "thr=-30 rat=4"),
    ]),
    ("limiter (+18 dB in)", [ours(9, "input=18")], [
        ("LSP Limiter", "http://lsp-plug.in/plugins/lv2/limiter_stereo", "none", "g_in=7.943"),
        ("SWH fast lookahead limiter", "http://plugin.org.uk/swh-plugins/fastLookaheadLimiter", "none", "ingain=18"),
        ("x42 dpl", "http://gareus.org/oss/lv2/dpl#stereo", "none", "gain=18"),
    ]),
    ("12-band EQ", [ours(16, OUR_BELLS)], [
        ("LSP Para EQ x16, 12 bells", "http://lsp-plug.in/plugins/lv2/para_equalizer_x16_stereo", "none", LSP_BELLS),
    ]),
    ("ladder filter", [ours(19)], [
        ("fomp Moog VCF", "http://drobilla.net/plugins/fomp/mvclpf4", "none", "freq=0.05 res=0.5"),
        ("mda RezFilter", "http://drobilla.net/plugins/mda/RezFilter", "none", ""),
    ]),
    ("tape echo / stereo delay", [ours(36), ours(38)], [
        ("LSP Slap Delay", "http://lsp-plug.in/plugins/lv2/slap_delay_stereo", "none", "dm0=1 dt0=250 dm1=1 dt1=375"),
        ("Calf Vintage Delay", "http://calf.sourceforge.net/plugins/VintageDelay", "none", ""),
    ]),
    ("flanger", [ours(42)], [
        ("mda ThruZero", "http://drobilla.net/plugins/mda/ThruZero", "none", ""),
    ]),
    ("rotary", [ours(44)], [
        ("mda Leslie", "http://drobilla.net/plugins/mda/Leslie", "none", ""),
    ]),
    ("frequency shifter", [ours(48)], [
        ("mda RingMod (a ring modulator)", "http://drobilla.net/plugins/mda/RingMod", "none", ""),
    ]),
    ("reverb", [ours(31), ours(32)], [
        ("Ardour a-reverb", "urn:ardour:a-reverb", "none", ""),
        ("Dragonfly Plate", "urn:dragonfly:plate", "none", ""),
    ]),
    ("cabinet (default response)", [ours(53)], [
        ("guitarix Cabinet", "http://guitarix.sourceforge.net/plugins/gx_cabinet#CABINET", "none", ""),
    ]),
    ("FM, 16 notes", [ours(57, midi="notes16")], [
        ("mda DX10 (8 voices)", "http://drobilla.net/plugins/mda/DX10", "notes16", ""),
    ]),
    ("subtractive, 16 notes", [ours(55, midi="notes16"), ours(56, midi="notes16")], [
        ("mda JX10 (8 voices)", "http://drobilla.net/plugins/mda/JX10", "notes16", ""),
    ]),
    ("tonewheels, 16 notes", [ours(60, midi="notes16")], [
        ("setBfree (rotary included)", "http://gareus.org/oss/lv2/b_synth", "notes16", ""),
        ("Calf Organ", "http://calf.sourceforge.net/plugins/Organ", "notes16", ""),
    ]),
    ("drums, notes 36-51 every 256 ms", [ours(61, midi="drums16")], [
        ("AVL Drums", "http://gareus.org/oss/lv2/avldrums#BlackPearl", "drums16", ""),
    ]),
    ("wavetable, 16 notes", [ours(58, midi="notes16")], [
        ("Calf Wavetable", "http://calf.sourceforge.net/plugins/Wavetable", "notes16", ""),
    ]),
    ("other instruments, 16 notes", [ours(59, midi="notes16"), ours(62, midi="notes16")], []),
]

MARKER_BEGIN = "<!-- peers: begin -->"
MARKER_END = "<!-- peers: end -->"


def host(build):
    path = pathlib.Path(build) / "bench" / "kiv_lv2_peer_host"
    if not path.exists():
        sys.exit(f"peers: {path} is missing; configure with -DKIV_BUILD_BENCHMARKS=ON and build kiv_lv2_peer_host")
    return path


def lv2_path(build):
    return os.pathsep.join([str((pathlib.Path(build) / "lv2").resolve()), "/usr/lib/lv2"])


def count(build, specs, name):
    with tempfile.TemporaryDirectory(prefix="kivpeers-") as folder:
        out = pathlib.Path(folder) / "callgrind.out"
        command = ["valgrind", "--tool=callgrind", "--collect-atstart=no", f"--callgrind-out-file={out}",
                   str(host(build)), str(specs), "count", name, str(BLOCKS)]
        result = subprocess.run(command, capture_output=True, text=True, env=dict(os.environ, LV2_PATH=lv2_path(build)))
        if result.returncode != 0 or not pathlib.Path(f"{out}.2").exists():
            return None, (result.stderr.strip().splitlines() or ["failed"])[-1]
        return kivbench.total_instructions(f"{out}.2") / (BLOCKS * BLOCK_SIZE), ""


def times(build, specs, rounds):
    result = subprocess.run([str(host(build)), str(specs), "time", str(rounds)], capture_output=True, text=True,
                            env=dict(os.environ, LV2_PATH=lv2_path(build)))
    figures = {}
    for line in result.stdout.splitlines():
        fields = line.split("\t")
        if len(fields) == 3 and fields[0] == "ns per frame":
            figures[fields[1]] = float(fields[2])
    return figures, result.stderr


def table(kinds, counts, ns):
    lines = ["| kind | plug-in | Ir/frame | ns/frame | ours / cheapest peer (Ir) |", "|---|---|---:|---:|---:|"]
    for kind, our_lines, peer_lines in kinds:
        peer_counts = [counts[p[0]][0] for p in peer_lines if counts.get(p[0], (None,))[0] is not None]
        cheapest = min(peer_counts) if peer_counts else None
        for spec in our_lines + peer_lines:
            figure, why = counts.get(spec[0], (None, "not run"))
            is_ours = spec in our_lines
            ratio = f"{figure / cheapest:.2f}" if is_ours and figure is not None and cheapest else ""
            ir = f"{figure:,.0f}" if figure is not None else f"n/a ({why})"
            time = f"{ns[spec[0]]:.1f}" if spec[0] in ns else ""
            label = f"**{spec[0]}**" if is_ours else spec[0]
            lines.append(f"| {kind} | {label} | {ir} | {time} | {ratio} |")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build-peers")
    parser.add_argument("--jobs", type=int, default=max(1, (os.cpu_count() or 2) // 2))
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--write", help="replace the peers table between its markers in this Markdown file")
    parser.add_argument("kinds", nargs="*", help="kinds to run (words of their names); all when none given")
    args = parser.parse_args()

    kinds = [k for k in KINDS if not args.kinds or any(word.lower() in k[0].lower() for word in args.kinds)]
    lines = [spec for _, our_lines, peer_lines in kinds for spec in our_lines + peer_lines]
    with tempfile.TemporaryDirectory(prefix="kivpeers-") as folder:
        specs = pathlib.Path(folder) / "specs.txt"
        specs.write_text("".join(f"{name}\t{uri}\t{midi}\t{settings}\n" for name, uri, midi, settings in lines))
        with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
            futures = {pool.submit(count, args.build, specs, spec[0]): spec[0] for spec in lines}
            counts = {futures[f]: f.result() for f in concurrent.futures.as_completed(futures)}
        ns, complaints = times(args.build, specs, args.rounds)

    text = table(kinds, counts, ns)
    print(text)
    if complaints.strip():
        print(complaints.strip(), file=sys.stderr)
    if args.write:
        path = pathlib.Path(args.write)
        document = path.read_text()
        block = f"{MARKER_BEGIN}\n{text}\n{MARKER_END}"
        if MARKER_BEGIN in document:
            document = re.sub(re.escape(MARKER_BEGIN) + ".*?" + re.escape(MARKER_END), lambda _: block, document, flags=re.S)
        else:
            document += f"\n{block}\n"
        path.write_text(document)
    return 0


if __name__ == "__main__":
    sys.exit(main())
