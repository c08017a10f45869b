#!/usr/bin/env python3
"""Benchmarks of Processor's block routine: instruction counts under callgrind, the CI gate on
them, and the wall-clock table. See bench/README.md.

    kivbench.py count [IDS...]       instructions per frame (callgrind), every scenario
    kivbench.py gate                 fails when a figure exceeds its limit in
                                     bench/instruction-limits.txt by more than 15 %
    kivbench.py results [IDS...]     counts and wall-clock times as the Markdown table of
                                     bench/RESULTS.md
    kivbench.py worst [IDS...]       the worst 512-frame block of the products whose work comes
                                     in bursts (50, 51, 53)

IDS are catalogue IDs (2 to 62), "shell" (the block routine around a pass-through engine) or
"all" (the shell and every product); the default is "shell 46".
"""

import argparse
import concurrent.futures
import json
import os
import pathlib
import re
import subprocess
import sys
import tempfile

REPO = pathlib.Path(__file__).resolve().parent.parent
BLOCK_SIZE = 512
SAMPLE_RATE = 48000.0
FIRST_ID, LAST_ID = 2, 62
GATE_MARGIN = 0.15
EFFECT_SCENARIOS = ["steady", "gliding", "tail"]
INSTRUMENT_SCENARIOS = ["gliding", "idle", "notes1", "notes8", "notes16"]
# Products whose work comes in bursts get a scenario of their own, judged by the worst block.
BURST_SCENARIOS = {"50": ["pitched"], "51": ["pitched"], "53": ["ir2048"]}
# The drum kit is also measured as it is played: sixteen drums struck together every 256 ms.
INSTRUMENT_EXTRA_SCENARIOS = {"61": ["drums16"]}
BLOCK_PERIOD_US = 1e6 * BLOCK_SIZE / SAMPLE_RATE


# Each product's family, as the catalogue's familyOf gives it (read from kivcatalogue).
FAMILIES = {}


def load_families(build):
    path = pathlib.Path(build) / "tools" / "kivcatalogue"
    if not path.exists():
        sys.exit(f"kivbench: {path} is missing; build the target kivcatalogue")
    listing = subprocess.run([str(path)], check=True, capture_output=True, text=True).stdout
    FAMILIES.update({str(entry["id"]): entry["family"] for entry in json.loads(listing)})


def is_instrument(product):
    return family_of(product) == "instrument"


def scenarios_for(product):
    if is_instrument(product):
        return INSTRUMENT_SCENARIOS + INSTRUMENT_EXTRA_SCENARIOS.get(product, [])
    return EFFECT_SCENARIOS + BURST_SCENARIOS.get(product, [])


def family_of(product):
    return "shell" if product == "shell" else FAMILIES[product]


def parse_products(words):
    products = []
    for word in words or ["shell", "46"]:
        for item in word.split(","):
            item = item.strip()
            if item == "all":
                products += ["shell"] + [str(i) for i in range(FIRST_ID, LAST_ID + 1)]
            elif item == "shell" or (item.isdigit() and FIRST_ID <= int(item) <= LAST_ID):
                products.append(str(int(item)) if item.isdigit() else item)
            elif item:
                sys.exit(f"kivbench: '{item}' is not a product (2 to 62, shell or all)")
    return list(dict.fromkeys(products))


def tool(build, name):
    path = pathlib.Path(build) / "bench" / name
    if not path.exists():
        sys.exit(f"kivbench: {path} is missing; configure with -DKIV_BUILD_BENCHMARKS=ON and build the target {name}")
    return path


#==============================================================================
def total_instructions(callgrind_file):
    """The Ir total of one callgrind dump."""
    text = pathlib.Path(callgrind_file).read_text(errors="replace")
    match = re.search(r"^(?:summary|totals):\s+(\d+)", text, re.MULTILINE)
    if not match:
        raise RuntimeError(f"no instruction total in {callgrind_file}")
    return int(match.group(1))


def count(build, product, scenario, blocks):
    """Instructions per frame: (Ir(2N) - Ir(N)) / (N x 512), from one callgrind run that dumps
    the counts of the first N blocks and of the next N blocks separately."""
    with tempfile.TemporaryDirectory(prefix="kivbench-") as folder:
        out = pathlib.Path(folder) / "callgrind.out"
        command = ["valgrind", "--tool=callgrind", "--collect-atstart=no", f"--callgrind-out-file={out}",
                   str(tool(build, "kiv_instruction_count")),
                   "--product", product, "--scenario", scenario, "--blocks", str(blocks)]
        environment = dict(os.environ, KIV_PLAIN_LANES="1") if PLAIN_LANES else None
        result = subprocess.run(command, capture_output=True, text=True, env=environment)
        if result.returncode != 0:
            raise RuntimeError(f"{product} {scenario}: valgrind failed\n{result.stderr[-2000:]}")
        first = total_instructions(f"{out}.1")            # Ir(N)
        second = total_instructions(f"{out}.2")           # Ir(2N) - Ir(N)
        return {"first": first, "second": second, "perFrame": second / (blocks * BLOCK_SIZE)}


def count_all(build, jobs, blocks, work):
    """Runs count() for every (product, scenario) of work, `jobs` valgrinds at a time."""
    results = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        futures = {pool.submit(count, build, p, s, blocks): (p, s) for p, s in work}
        for future in concurrent.futures.as_completed(futures):
            results[futures[future]] = future.result()
    return results


#==============================================================================
# Whether the counts are of the plain builds (--plain, or a processor without AVX2, where the
# AVX2 builds never run).
PLAIN_LANES = False


def processor_has_avx2():
    try:
        return re.search(r"^flags\s*:.*\bavx2\b", pathlib.Path("/proc/cpuinfo").read_text(), re.MULTILINE) is not None
    except OSError:
        return True


def read_limits(path, plain):
    """Lines of "<product> <scenario> <instructions per frame> [<plain builds' figure>]"; # starts
    a comment. With `plain`, a line's fourth figure, where it has one, is its limit."""
    limits = []
    for number, line in enumerate(pathlib.Path(path).read_text().splitlines(), 1):
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        fields = line.split()
        if len(fields) not in (3, 4) or fields[1] not in scenarios_for(fields[0]) + INSTRUMENT_SCENARIOS:
            sys.exit(f"kivbench: {path}:{number}: expected '<product> <scenario> <instructions per frame> [<plain figure>]'")
        parse_products([fields[0]])
        limit = float(fields[3]) if plain and len(fields) == 4 else float(fields[2])
        limits.append((fields[0], fields[1], limit))
    return limits


def gate(args):
    limits = read_limits(args.limits, PLAIN_LANES)
    if PLAIN_LANES:
        print("instruction-count gate: the plain builds' limits (no AVX2 here, or --plain)")
    results = count_all(args.build, args.jobs, args.blocks, [(p, s) for p, s, _ in limits])

    failures = 0
    print(f"{'product':>8} {'scenario':<8} {'measured':>9} {'recorded':>9} {'allowed':>9}")
    for product, scenario, recorded in limits:
        measured = results[(product, scenario)]["perFrame"]
        allowed = recorded * (1.0 + GATE_MARGIN)
        verdict = "ok"
        if measured > allowed:
            verdict = f"FAILED: {100.0 * (measured / recorded - 1.0):+.1f} % over the recorded value"
            failures += 1
        elif measured < recorded * (1.0 - GATE_MARGIN):
            verdict = "ok (well below the recorded value: lower it in the limits file)"
        print(f"{product:>8} {scenario:<8} {measured:9.1f} {recorded:9.1f} {allowed:9.1f}  {verdict}")

    if failures:
        print(f"instruction-count gate: {failures} figure(s) more than {GATE_MARGIN:.0%} above {args.limits}")
        return 1
    print("instruction-count gate: every figure within its limit")
    return 0


def count_command(args):
    products = parse_products(args.products)
    work = [(p, s) for p in products for s in scenarios_for(p)]
    results = count_all(args.build, args.jobs, args.blocks, work)
    print(f"{'product':>8} {'scenario':<8} {'Ir(N)':>12} {'Ir(2N)-Ir(N)':>13} {'per frame':>10}")
    for p, s in work:
        r = results[(p, s)]
        print(f"{p:>8} {s:<8} {r['first']:12d} {r['second']:13d} {r['perFrame']:10.1f}")
    return 0


#==============================================================================
def wall_clock(build, products, repetitions, min_time):
    """Minimum over repetitions of the nanoseconds per frame, per (product, scenario)."""
    names = "|".join(re.escape(p) for p in products)
    with tempfile.TemporaryDirectory(prefix="kivbench-") as folder:
        out = pathlib.Path(folder) / "wallclock.json"
        command = [str(tool(build, "kiv_suite_benchmark")), f"--benchmark_filter=^({names})/",
                   f"--benchmark_repetitions={repetitions}", f"--benchmark_min_time={min_time}",
                   "--benchmark_report_aggregates_only=true", f"--benchmark_out={out}",
                   "--benchmark_out_format=json"]
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
        report = json.loads(out.read_text())

    times = {}
    for entry in report["benchmarks"]:
        if entry.get("aggregate_name") != "min":
            continue
        # Run names carry Google Benchmark's "/manual_time" suffix after the scenario.
        product, scenario = entry["run_name"].split("/")[:2]
        scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[entry["time_unit"]]
        times[(product, scenario)] = entry["real_time"] * scale / BLOCK_SIZE
    return times


def results_command(args):
    products = parse_products(args.products)
    work = [(p, s) for p in products for s in scenarios_for(p)]
    counts = count_all(args.build, args.jobs, args.blocks, work)
    times = wall_clock(args.build, products, args.repetitions, args.min_time)

    def cell(p, s):
        if (p, s) not in counts:
            return "", ""
        return f"{counts[(p, s)]['perFrame']:.0f}", f"{times.get((p, s), float('nan')):.1f}"

    print("| ID | family | steady Ir | steady ns | gliding Ir | gliding ns | tail Ir | tail ns "
          "| idle Ir | idle ns | 1 note Ir | 1 note ns | 8 notes Ir | 8 notes ns | 16 notes Ir | 16 notes ns | real-time factor |")
    print("|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for p in products:
        cells = []
        for s in ["steady", "gliding", "tail", "idle", "notes1", "notes8", "notes16"]:
            cells += cell(p, s)
        main = "notes8" if is_instrument(p) else "steady"
        ns = times.get((p, main))
        factor = f"{1e9 / SAMPLE_RATE / ns:.0f}" if ns else ""
        print(f"| {p} | {family_of(p)} | " + " | ".join(cells) + f" | {factor} |")

    return 0


#==============================================================================
def worst_command(args):
    """The worst block of the bursty products: every block of a run timed in several fresh runs,
    the fastest time of each block kept (what the machine's other work did not add), then the
    slowest of those."""
    products = parse_products(args.products or list(BURST_SCENARIOS))
    print("| ID | scenario | mean block (us) | worst block (us) | worst block, % of the 10.67 ms period |")
    print("|---:|---|---:|---:|---:|")
    for p in products:
        for s in scenarios_for(p):
            command = [str(tool(args.build, "kiv_worst_block")), "--product", p, "--scenario", s,
                       "--blocks", str(args.worst_blocks), "--runs", str(args.runs)]
            mean, worst = map(float, subprocess.run(command, check=True, capture_output=True, text=True).stdout.split())
            print(f"| {p} | {s} | {mean:.1f} | {worst:.1f} | {100.0 * worst / BLOCK_PERIOD_US:.1f} |")
    return 0


#==============================================================================
def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=str(REPO / "build"), help="build folder (default: build)")
    parser.add_argument("--jobs", type=int, default=int(os.environ.get("KIV_JOBS", "2")), help="valgrind runs at a time")
    parser.add_argument("--blocks", type=int, default=32, help="N, the blocks of 512 frames per measured half")
    parser.add_argument("--plain", action="store_true", help="count the plain builds, as a processor without AVX2 runs them")
    commands = parser.add_subparsers(dest="command", required=True)

    counting = commands.add_parser("count", help="instructions per frame under callgrind")
    counting.add_argument("products", nargs="*")
    counting.set_defaults(run=count_command)

    gating = commands.add_parser("gate", help="check the recorded limits")
    gating.add_argument("--limits", default=str(REPO / "bench" / "instruction-limits.txt"))
    gating.set_defaults(run=gate)

    table = commands.add_parser("results", help="the Markdown table of counts and wall-clock times")
    table.add_argument("products", nargs="*")
    table.add_argument("--repetitions", type=int, default=3)
    table.add_argument("--min-time", type=float, default=0.1, help="seconds of measured time per repetition")
    table.set_defaults(run=results_command)

    bursts = commands.add_parser("worst", help="the worst block of the bursty products (50, 51, 53 by default)")
    bursts.add_argument("products", nargs="*")
    bursts.add_argument("--worst-blocks", type=int, default=400, help="blocks per run")
    bursts.add_argument("--runs", type=int, default=7, help="fresh runs; each block keeps its fastest time")
    bursts.set_defaults(run=worst_command)

    args = parser.parse_args()
    global PLAIN_LANES
    PLAIN_LANES = args.plain or not processor_has_avx2()
    load_families(args.build)
    return args.run(args)


if __name__ == "__main__":
    sys.exit(main())
