#!/usr/bin/env python3
"""Renders the same inputs through the Windows and the Linux bundle of each product in a table
and compares the two outputs sample by sample.

    compare_renders.py --table tools/windows/render-comparisons.txt \\
        --linux-build build --windows-build build-win [--work DIR] [--wine-prefix DIR]

The Linux renders come from the Linux tree's kivrender and bundles, the Windows renders from the
Windows tree's kivrender.exe and bundles run under wine, with the very same kivrender options.
Every render is a 32-bit float WAV, so the comparison sees the plug-in's own floats. Each product
is also listed (kivrender --list) by both builds: identity, buses, latency, tail and parameters
must read the same.

A render passes when the largest difference between the two is at most 1e-5 ("abs") or at most
1e-4 of the Linux render's RMS ("rms", for a product whose design makes its output chaotic).
Prints a table, keeps the renders of every failed comparison in the work folder and ends with a
"N passed, N failed" line; the exit code is 0 only when everything matched.
"""

import argparse
import array
import collections
import math
import os
import pathlib
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import time

ABS_LIMIT = 1.0e-5
RMS_FRACTION_LIMIT = 1.0e-4
TOLERANCES = ("abs", "rms")

WAVE_FORMAT_IEEE_FLOAT = 3
WAVE_FORMAT_EXTENSIBLE = 0xFFFE

# A render that hangs under wine must not hold up CI for long.
RENDER_TIMEOUT_SECONDS = 300

# The table names files of the repository as {repo}/path; each build gets its own form of it.
REPO_PLACEHOLDER = "{repo}"

# Generated inputs, {sweep:RATE} and {bursts:RATE}: stereo float WAV files written once and read
# by both builds, so that both see the very same input samples; {phrase}: a MIDI file.
GENERATED_INPUTS = ("sweep", "bursts")
GENERATED_MIDI = "phrase"
MIDI_TICKS_PER_QUARTER = 480
GENERATED_SECONDS = 2.0
SWEEP_START_HZ = 20.0
SWEEP_END_HZ = 20000.0
SWEEP_LEVEL = 0.5
BURST_SECONDS = 0.125
BURST_LEVELS_DB = (-30.0, -6.0, -60.0, 0.0, -18.0, None)  # None: a burst of silence


Render = collections.namedtuple("Render", "channels rate frames samples")


class TableError(Exception):
    pass


class WavError(Exception):
    pass


class Comparison:
    """One line of the table: a product rendered with one set of kivrender options."""

    def __init__(self, product, scenario, tolerance, options, line):
        self.product = product
        self.scenario = scenario
        self.tolerance = tolerance
        self.options = options
        self.line = line


def parse_table(text):
    """Lines of 'ID SCENARIO TOLERANCE OPTIONS...'; '#' starts a comment."""
    comparisons = []
    seen = set()
    for number, raw in enumerate(text.splitlines(), start=1):
        line = raw.split("#", 1)[0].strip()
        if not line:
            continue
        try:
            words = shlex.split(line)
        except ValueError as error:
            raise TableError(f"line {number}: {error}")
        if len(words) < 4:
            raise TableError(f"line {number}: needs ID, scenario, tolerance and kivrender options")
        product, scenario, tolerance, options = words[0], words[1], words[2], words[3:]
        if not product.isdigit() or not 2 <= int(product) <= 62:
            raise TableError(f"line {number}: {product!r} is not a catalogue ID from 2 to 62")
        if tolerance not in TOLERANCES:
            raise TableError(f"line {number}: tolerance is abs or rms, not {tolerance!r}")
        for forbidden in ("-o", "--output", "--bits", "--bundle", "--list", "--state-out"):
            if forbidden in options:
                raise TableError(f"line {number}: {forbidden} is chosen by the comparison itself")
        for word in options:
            if word.startswith("{") and not word.startswith(REPO_PLACEHOLDER) and generated_input(word) is None:
                kinds = ["{" + kind + ":RATE}" for kind in GENERATED_INPUTS] + ["{" + GENERATED_MIDI + "}"]
                raise TableError(f"line {number}: {word!r} is no generated input ({', '.join(kinds)})")
        if (product, scenario) in seen:
            raise TableError(f"line {number}: product {product} has two scenarios named {scenario!r}")
        seen.add((product, scenario))
        comparisons.append(Comparison(int(product), scenario, tolerance, options, number))
    if not comparisons:
        raise TableError("the table lists no render")
    return comparisons


def read_float_wav(path):
    """A Render of a 32-bit IEEE float WAV file, its samples interleaved."""
    data = pathlib.Path(path).read_bytes()
    if len(data) < 12 or data[0:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise WavError(f"{path}: not a RIFF WAVE file")

    channels = None
    rate = None
    samples = None
    position = 12
    while position + 8 <= len(data):
        tag = data[position:position + 4]
        size = struct.unpack_from("<I", data, position + 4)[0]
        body = data[position + 8:position + 8 + size]
        if len(body) < size:
            raise WavError(f"{path}: chunk {tag!r} runs past the end of the file")
        if tag == b"fmt ":
            if size < 16:
                raise WavError(f"{path}: short fmt chunk")
            format_tag, channels, rate, _, _, bits = struct.unpack_from("<HHIIHH", body)
            if format_tag == WAVE_FORMAT_EXTENSIBLE and size >= 40:
                format_tag = struct.unpack_from("<H", body, 24)[0]
            if format_tag != WAVE_FORMAT_IEEE_FLOAT or bits != 32:
                raise WavError(f"{path}: not 32-bit float samples (format {format_tag}, {bits} bits)")
            if channels < 1:
                raise WavError(f"{path}: no channels")
        elif tag == b"data":
            if channels is None:
                raise WavError(f"{path}: data before the fmt chunk")
            samples = array.array("f")
            samples.frombytes(body[: size - size % (4 * channels)])
            if sys.byteorder != "little":
                samples.byteswap()
            break
        position += 8 + size + (size & 1)

    if samples is None:
        raise WavError(f"{path}: no data chunk")
    return Render(channels, rate, len(samples) // channels, samples)


class Difference:
    """How a Windows render differs from the Linux render of the same input."""

    def __init__(self, linux, windows, tolerance):
        a, b = linux.samples, windows.samples
        self.frames = linux.frames
        self.rate = linux.rate
        self.problem = None
        self.max_difference = math.nan
        self.at_frame = None

        sum_of_squares = 0.0
        finite = True
        for x in a:
            if not math.isfinite(x):
                finite = False
                break
            sum_of_squares += x * x
        self.rms = math.sqrt(sum_of_squares / len(a)) if len(a) > 0 else 0.0
        self.limit = ABS_LIMIT if tolerance == "abs" else RMS_FRACTION_LIMIT * self.rms

        if (linux.channels, linux.rate, linux.frames) != (windows.channels, windows.rate, windows.frames):
            self.problem = (f"Linux gave {linux.channels} ch x {linux.frames} frames at {linux.rate} Hz, "
                            f"Windows {windows.channels} ch x {windows.frames} at {windows.rate} Hz")
            return
        if not finite or not all(math.isfinite(y) for y in b):
            self.problem = "a render holds non-finite samples"
            return

        worst = 0.0
        worst_index = None
        for index, (x, y) in enumerate(zip(a, b)):
            d = abs(x - y)
            if d > worst:
                worst = d
                worst_index = index
        self.max_difference = worst
        if worst_index is not None:
            self.at_frame = worst_index // linux.channels
        if worst > self.limit:
            self.problem = "differs beyond the limit"

    @property
    def passed(self):
        return self.problem is None


def write_float_wav(path, rate, channels):
    """A 32-bit float WAV file of equal-length channels (lists of floats)."""
    frames = len(channels[0])
    samples = array.array("f", (channel[i] for i in range(frames) for channel in channels))
    if sys.byteorder != "little":
        samples.byteswap()
    data = samples.tobytes()
    block_align = 4 * len(channels)
    fmt = struct.pack("<HHIIHH", WAVE_FORMAT_IEEE_FLOAT, len(channels), rate, rate * block_align, block_align, 32)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
    pathlib.Path(path).write_bytes(b"RIFF" + struct.pack("<I", len(body)) + body)


def generate_input(kind, rate):
    """Left and right channels of a generated input.

    sweep: an exponential sine sweep from 20 Hz to 20 kHz, the right channel a quarter cycle
    behind at two thirds of the level, so mid and side both carry every frequency.
    bursts: seeded noise bursts stepping through levels from -60 dBFS to full scale with gaps of
    silence, different noise on each channel, for detectors, envelopes and tails."""
    frames = int(GENERATED_SECONDS * rate)
    if kind == "sweep":
        k = math.log(SWEEP_END_HZ / SWEEP_START_HZ) / GENERATED_SECONDS
        left, right = [], []
        for i in range(frames):
            t = i / rate
            phase = 2.0 * math.pi * SWEEP_START_HZ * (math.exp(k * t) - 1.0) / k
            left.append(SWEEP_LEVEL * math.sin(phase))
            right.append(SWEEP_LEVEL * 2.0 / 3.0 * math.sin(phase - 0.5 * math.pi))
        return [left, right]

    state = 46
    channels = [[], []]
    burst = int(BURST_SECONDS * rate)
    for i in range(frames):
        level_db = BURST_LEVELS_DB[(i // burst) % len(BURST_LEVELS_DB)]
        for channel in channels:
            # A 32-bit linear congruential generator: the same numbers everywhere.
            state = (state * 1664525 + 1013904223) % (1 << 32)
            noise = state / float(1 << 31) - 1.0
            channel.append(0.0 if level_db is None else noise * 10.0 ** (0.05 * level_db))
    return channels


def midi_phrase():
    """A format-0 MIDI file of about three seconds at 120 beats per minute that plays what an
    instrument must get right: a chord, overlapping notes from soft to hard, notes held by the
    sustain pedal, a pitch bend up and back, and a low note whose release rings out."""
    q = MIDI_TICKS_PER_QUARTER
    events = []  # (tick, bytes)

    def note(tick, length, key, velocity):
        events.append((tick, bytes([0x90, key, velocity])))
        events.append((tick + length, bytes([0x80, key, 0])))

    for key in (60, 64, 67):
        note(0, q, key, 100)
    for i, (key, velocity) in enumerate(((72, 40), (74, 80), (76, 127), (79, 64))):
        note(q + i * q // 4, q // 4 + q // 8, key, velocity)  # each overlaps the next
    events.append((2 * q, bytes([0xB0, 64, 127])))  # sustain pedal down
    note(2 * q, q // 8, 48, 90)
    note(2 * q + q // 2, q // 8, 55, 70)
    events.append((3 * q, bytes([0xB0, 64, 0])))    # pedal up: both notes end here
    note(3 * q, 2 * q, 69, 110)
    for i, bend in enumerate((8192, 10240, 12288, 16383, 12288, 8192)):
        events.append((3 * q + i * q // 4, bytes([0xE0, bend & 0x7F, bend >> 7])))
    note(5 * q, q // 2, 36, 127)

    track = bytearray()
    tempo = 500000  # microseconds per quarter note: 120 beats per minute
    track += b"\x00\xff\x51\x03" + tempo.to_bytes(3, "big")
    last = 0
    for tick, message in sorted(events, key=lambda event: event[0]):
        delta = tick - last
        last = tick
        encoded = [delta & 0x7F]
        while delta > 0x7F:
            delta >>= 7
            encoded.insert(0, 0x80 | (delta & 0x7F))
        track += bytes(encoded) + message
    track += b"\x00\xff\x2f\x00"  # end of track
    header = b"MThd" + struct.pack(">IHHH", 6, 0, 1, q)
    return header + b"MTrk" + struct.pack(">I", len(track)) + bytes(track)


def generated_input(word):
    """(kind, rate) of a {sweep:RATE} or {bursts:RATE} word, (phrase, None) of {phrase}, or None."""
    if word == "{" + GENERATED_MIDI + "}":
        return GENERATED_MIDI, None
    if not (word.startswith("{") and word.endswith("}")) or ":" not in word:
        return None
    kind, rate = word[1:-1].split(":", 1)
    if kind not in GENERATED_INPUTS or not rate.isdigit() or not 8000 <= int(rate) <= 384000:
        return None
    return kind, rate


def generated_input_file(word, work):
    """The file of a generated input's word (written on first use), or None."""
    if generated_input(word) is None:
        return None
    kind, rate = generated_input(word)
    if kind == GENERATED_MIDI:
        path = pathlib.Path(work) / f"input-{kind}.mid"
        path.write_bytes(midi_phrase())
        return path
    path = pathlib.Path(work) / f"input-{kind}-{rate}.wav"
    if not path.is_file():
        write_float_wav(path, int(rate), generate_input(kind, int(rate)))
    return path


def windows_path(path):
    """The path wine's default Z: drive gives a Unix path."""
    return "Z:" + str(pathlib.Path(path).resolve()).replace("/", "\\")


def options_for(comparison, repo, work, on_windows):
    def resolve(word):
        generated = generated_input_file(word, work)
        if generated is not None:
            local = str(generated)
        elif REPO_PLACEHOLDER in word:
            local = word.replace(REPO_PLACEHOLDER, str(repo))
        else:
            return word
        return windows_path(local) if on_windows else local
    return [resolve(word) for word in comparison.options]


def find_bundle(build, product):
    """The VST3 bundle of one product in a build tree."""
    folder = pathlib.Path(build) / f"kiv_product_{product}_artefacts"
    bundles = sorted(folder.glob("*/VST3/*.vst3"))
    if not bundles:
        raise FileNotFoundError(f"no bundle of product {product} in {build} "
                                f"(build the target kiv_product_{product}_VST3 there)")
    return bundles[0]


def find_program(build, name):
    for candidate in (pathlib.Path(build) / "tools" / name, pathlib.Path(build) / name):
        if candidate.is_file():
            return candidate
    raise FileNotFoundError(f"no {name} in {build} (build the target kivrender there)")


class Renderers:
    """Runs kivrender natively and kivrender.exe under wine with the same arguments."""

    def __init__(self, linux_build, windows_build, wine_prefix):
        self.linux_tool = find_program(linux_build, "kivrender")
        self.windows_tool = find_program(windows_build, "kivrender.exe")
        self.linux_build = linux_build
        self.windows_build = windows_build
        self.wine_env = dict(os.environ)
        self.wine_env.update({
            "WINEPREFIX": str(pathlib.Path(wine_prefix).resolve()),
            "WINEDEBUG": os.environ.get("WINEDEBUG", "-all"),
            # No desktop integration or Mono and Gecko installers in a throw-away prefix.
            "WINEDLLOVERRIDES": os.environ.get("WINEDLLOVERRIDES", "mscoree,mshtml,winemenubuilder.exe=d"),
        })
        # kivrender opens no window: wine needs no display for it.
        self.wine_env.pop("DISPLAY", None)
        self.wine_env.pop("WAYLAND_DISPLAY", None)

    def start_wine(self):
        """Creates the prefix when needed and keeps one wineserver running for all renders."""
        prefix = pathlib.Path(self.wine_env["WINEPREFIX"])
        prefix.mkdir(parents=True, exist_ok=True)
        if not (prefix / "system.reg").is_file():
            print(f"creating the wine prefix {prefix}", flush=True)
            subprocess.run(["wineboot", "--init"], env=self.wine_env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, check=False)
            subprocess.run(["wineserver", "--wait"], env=self.wine_env, check=False)
        # Fails harmlessly when a server of this prefix is running already.
        subprocess.run(["wineserver", "-p"], env=self.wine_env, stderr=subprocess.DEVNULL, check=False)

    def stop_wine(self):
        subprocess.run(["wineserver", "-k"], env=self.wine_env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=False)

    def run(self, on_windows, product, arguments):
        if on_windows:
            bundle = windows_path(find_bundle(self.windows_build, product))
            command = ["wine", str(self.windows_tool), "--bundle", bundle] + arguments
            env = self.wine_env
        else:
            bundle = str(find_bundle(self.linux_build, product))
            command = [str(self.linux_tool), "--bundle", bundle] + arguments
            env = None
        # Output goes to files, not pipes: the service processes that the first wine call starts
        # inherit its handles and live on, so a pipe would never reach its end.
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            result = subprocess.run(command, env=env, stdout=out, stderr=err, stdin=subprocess.DEVNULL,
                                    timeout=RENDER_TIMEOUT_SECONDS, check=False)
            out.seek(0)
            err.seek(0)
            return result.returncode, out.read().decode("utf-8", "replace"), err.read().decode("utf-8", "replace")


def listing_lines(text):
    """kivrender --list output without the line naming the bundle's path, line ends unified."""
    return [line.rstrip("\r") for line in text.splitlines() if not line.startswith("bundle: ")]


def format_db(value):
    return f"{20.0 * math.log10(value):7.1f}" if value > 0.0 else "   -inf"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--table", required=True)
    parser.add_argument("--linux-build", required=True)
    parser.add_argument("--windows-build", required=True)
    parser.add_argument("--work", help="folder for the renders (default: a temporary folder)")
    parser.add_argument("--wine-prefix", help="wine prefix (default: WINDOWS_BUILD/wineprefix-render)")
    args = parser.parse_args()

    repo = pathlib.Path(__file__).resolve().parent.parent.parent
    try:
        comparisons = parse_table(pathlib.Path(args.table).read_text())
    except (OSError, TableError) as error:
        print(f"FAILED: render table {args.table}: {error}")
        return 1

    work = pathlib.Path(args.work) if args.work else pathlib.Path(tempfile.mkdtemp(prefix="kiv-renders-"))
    work.mkdir(parents=True, exist_ok=True)
    prefix = args.wine_prefix or str(pathlib.Path(args.windows_build) / "wineprefix-render")

    try:
        renderers = Renderers(args.linux_build, args.windows_build, prefix)
        for product in sorted({c.product for c in comparisons}):
            find_bundle(args.linux_build, product)
            find_bundle(args.windows_build, product)
    except FileNotFoundError as error:
        print(f"FAILED: {error}")
        return 1

    started = time.monotonic()
    renderers.start_wine()
    passed = failed = 0
    rows = []

    try:
        # Both builds list each product the same way.
        for product in sorted({c.product for c in comparisons}):
            linux = renderers.run(False, product, ["--list"])
            windows = renderers.run(True, product, ["--list"])
            if linux[0] != 0 or windows[0] != 0:
                print(f"FAILED: product {product}: kivrender --list failed\n"
                      f"Linux: {linux[2].strip()}\nWindows: {windows[2].strip()}")
                failed += 1
            elif listing_lines(linux[1]) != listing_lines(windows[1]):
                print(f"FAILED: product {product}: the builds list the plug-in differently")
                for a, b in zip(listing_lines(linux[1]), listing_lines(windows[1])):
                    if a != b:
                        print(f"  Linux:   {a}\n  Windows: {b}")
                failed += 1
            else:
                passed += 1

        for comparison in comparisons:
            name = f"{comparison.product}-{comparison.scenario}"
            outputs = {"linux": work / f"{name}-linux.wav", "windows": work / f"{name}-windows.wav"}
            problem = None
            for system, output in outputs.items():
                on_windows = system == "windows"
                target = windows_path(output) if on_windows else str(output)
                arguments = options_for(comparison, repo, work, on_windows) + ["--bits", "32", "-o", target]
                code, _, errors = renderers.run(on_windows, comparison.product, arguments)
                if code != 0 and on_windows and not errors.strip():
                    # wine now and then ends a process silently before it starts (seen once in
                    # many runs); kivrender itself always says why it failed. One more try, noted.
                    print(f"note: {name}: the windows render ended silently with exit code {code}; "
                          f"tried once more", flush=True)
                    code, _, errors = renderers.run(on_windows, comparison.product, arguments)
                if code != 0:
                    problem = f"the {system} render failed (exit code {code}): {errors.strip()}"
                    break

            difference = None
            if problem is None:
                try:
                    difference = Difference(read_float_wav(outputs["linux"]), read_float_wav(outputs["windows"]),
                                            comparison.tolerance)
                    problem = difference.problem
                except (OSError, WavError) as error:
                    problem = str(error)

            rows.append((comparison, difference, problem))
            if problem is None:
                passed += 1
                for output in outputs.values():
                    output.unlink(missing_ok=True)
            else:
                failed += 1
    finally:
        renderers.stop_wine()

    print()
    print("Windows renders against Linux renders (max |windows - linux| over all samples)")
    print(f"{'product':<8} {'scenario':<22} {'tol':<4} {'frames':>8} {'RMS dBFS':>8} "
          f"{'max diff':>10} {'at s':>7} {'limit':>9}  result")
    for comparison, difference, problem in rows:
        if difference is not None:
            at = f"{difference.at_frame / difference.rate:7.3f}" if difference.at_frame is not None else "      -"
            maximum = f"{difference.max_difference:10.3e}" if math.isfinite(difference.max_difference) else "         -"
            print(f"{comparison.product:<8} {comparison.scenario:<22} {comparison.tolerance:<4} "
                  f"{difference.frames:>8} {format_db(difference.rms):>8} {maximum} {at} "
                  f"{difference.limit:9.2e}  {'ok' if problem is None else 'FAILED: ' + problem}")
        else:
            print(f"{comparison.product:<8} {comparison.scenario:<22} {comparison.tolerance:<4} "
                  f"{'':>8} {'':>8} {'':>10} {'':>7} {'':>9}  FAILED: {problem}")

    print(f"\n{len(rows)} renders compared in {time.monotonic() - started:.1f} s; renders of failed "
          f"comparisons kept in {work}")
    if failed == 0 and not args.work:
        shutil.rmtree(work, ignore_errors=True)
    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
