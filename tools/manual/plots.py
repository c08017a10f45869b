"""The manual's plots: each one computed from WAV files rendered through the built plug-in and
drawn as an SVG file that names the run and the SHA-256 of every render it was drawn from.
Drawing is deterministic, so the check can draw a plot again from the renders and compare."""

import hashlib
import html
import math
import os

import signals

COLOURS = ["#c8102e", "#1f5fa8", "#2e8b3a", "#b8860b", "#6a3d9a"]
WIDTH, HEIGHT = 720, 400
LEFT, RIGHT, TOP, BOTTOM = 64, 16, 36, 48

STEP_SECONDS = 0.4
MEASURE_SECONDS = 0.1
TRANSFER_HZ = 50.0


def static_steps():
    """Input levels of the static curve, dBFS peak: -72 to 0 in 3 dB steps, rising."""
    return [-72.0 + 3.0 * i for i in range(25)]


def static_stimulus(steps, rate):
    n = int(STEP_SECONDS * rate)
    out = []
    for level in steps:
        amplitude = 10.0 ** (level / 20.0)
        out += [amplitude * math.sin(2.0 * math.pi * 1000.0 * i / rate) for i in range(n)]
    return out


def transfer_stimulus(rate):
    n = int(0.5 * rate)
    return [math.sin(2.0 * math.pi * TRANSFER_HZ * i / rate) for i in range(n)]


def _thin_log(points, count=320):
    """At most `count` points, spread evenly over log frequency (each the nearest measured bin)."""
    if len(points) <= count:
        return points
    lo, hi = math.log(points[0][0]), math.log(points[-1][0])
    out, j = [], 0
    for i in range(count):
        target = math.exp(lo + (hi - lo) * i / (count - 1))
        while j + 1 < len(points) and abs(points[j + 1][0] - target) <= abs(points[j][0] - target):
            j += 1
        if not out or out[-1] is not points[j]:
            out.append(points[j])
    return out


def _peak_log(points, count=320):
    """The highest point in each of `count` log-frequency bins (for spectra: keeps the partials)."""
    lo, hi = math.log(20.0), math.log(20000.0)
    bins = {}
    for f, v in points:
        b = min(count - 1, int((math.log(f) - lo) / (hi - lo) * count))
        if b not in bins or v > bins[b][1]:
            bins[b] = (f, v)
    return [bins[b] for b in sorted(bins)]


def series_points(spec, base):
    """(label, points) of every series of a plot, computed from its renders, and a note."""
    out = []
    note = ""
    for series in spec["series"]:
        rate, channels = signals.read_wav(os.path.join(base, series["wav"]))
        y = channels[0]
        kind = spec["kind"]
        if kind == "response":
            points = _thin_log(signals.magnitude_response(y, 0.1, rate))
        elif kind == "static":
            n, m = int(STEP_SECONDS * rate), int(MEASURE_SECONDS * rate)
            points = []
            for i, level in enumerate(static_steps()):
                end = (i + 1) * n
                segment = y[end - m:end]
                if len(segment) < m:
                    break
                points.append((level, signals.db(signals.rms(segment) * math.sqrt(2.0))))
        elif kind == "decay":
            curve, rt60 = signals.decay_curve(y, rate)
            step = max(1, len(curve) // 400)
            points = curve[::step]
            if rt60 is not None:
                note = "Reverb time (extrapolated from -5 to -35 dB): %.2f s." % rt60
        elif kind == "transfer":
            _, inputs = signals.read_wav(os.path.join(base, series["input"]))
            x = inputs[0]
            period = int(round(rate / TRANSFER_HZ))
            end = min(len(x), len(y))
            start = end - period
            points = [(x[i], y[i]) for i in range(start, end, 4)]
        elif kind == "spectrum":
            begin = int(0.05 * rate)
            points = _peak_log(signals.spectrum_db(y[begin:], rate))
        else:
            raise ValueError("unknown plot kind %s" % kind)
        out.append((series["label"], points))
    return out, note


AXES = {
    "response": dict(title="Frequency response", x="Frequency (Hz)", y="Gain (dB)", xlog=True, xr=(20, 20000), yr=None),
    "static": dict(title="Static curve", x="Input level (dBFS)", y="Output level (dBFS)", xlog=False, xr=(-72, 0), yr=(-80, 6)),
    "decay": dict(title="Decay", x="Time (s)", y="Energy left (dB)", xlog=False, xr=None, yr=(-90, 0)),
    "transfer": dict(title="Transfer curve", x="Input sample", y="Output sample", xlog=False, xr=(-1, 1), yr=None),
    "spectrum": dict(title="Spectrum of one note", x="Frequency (Hz)", y="Level (dBFS)", xlog=True, xr=(20, 20000), yr=(-120, 0)),
}


def _ticks(lo, hi, log):
    if log:
        return [t for t in (20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000) if lo <= t <= hi]
    span = hi - lo
    step = 10 ** math.floor(math.log10(span / 4.0)) if span > 0 else 1
    for mult in (1, 2, 5, 10):
        if span / (step * mult) <= 8:
            step *= mult
            break
    first = math.ceil(lo / step) * step
    return [first + i * step for i in range(int((hi - first) / step + 1e-9) + 1)]


def _label(value):
    if abs(value) >= 1000 and float(value).is_integer():
        return "%gk" % (value / 1000.0)
    return "%g" % round(value, 6)


def draw(spec, token, base=""):
    """The SVG text of a plot and its note. Series with no finite point are left out."""
    series, note = series_points(spec, base)
    axes = AXES[spec["kind"]]
    xs = [p[0] for _, pts in series for p in pts]
    ys = [p[1] for _, pts in series for p in pts if math.isfinite(p[1])]
    xr = axes["xr"] or (min(xs or [0]), max(xs or [1]))
    if axes["yr"]:
        yr = axes["yr"]
    else:
        lo, hi = min(ys or [-1]), max(ys or [1])
        if spec["kind"] == "response":
            lo, hi = min(lo, -12.0), max(hi, 12.0)
            lo, hi = max(lo, -60.0), min(hi, 30.0)
        pad = (hi - lo) * 0.05 or 1.0
        yr = (lo - pad, hi + pad)
    if xr[1] <= xr[0]:
        xr = (xr[0], xr[0] + 1)

    def px(x):
        if axes["xlog"]:
            t = (math.log10(x) - math.log10(xr[0])) / (math.log10(xr[1]) - math.log10(xr[0]))
        else:
            t = (x - xr[0]) / (xr[1] - xr[0])
        return LEFT + t * (WIDTH - LEFT - RIGHT)

    def py(y):
        y = min(max(y, yr[0]), yr[1])
        return TOP + (1.0 - (y - yr[0]) / (yr[1] - yr[0])) * (HEIGHT - TOP - BOTTOM)

    hashes = []
    for s in spec["series"]:
        for key in ("wav", "input"):
            if key in s:
                with open(os.path.join(base, s[key]), "rb") as f:
                    hashes.append("%s=%s" % (os.path.basename(s[key]), hashlib.sha256(f.read()).hexdigest()))

    e = html.escape
    out = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d" font-family="DejaVu Sans, sans-serif" font-size="12">' % (WIDTH, HEIGHT, WIDTH, HEIGHT),
           '<metadata data-kiv-run="%s" data-kiv-renders="%s"/>' % (e(token), e(" ".join(hashes))),
           '<rect width="100%" height="100%" fill="#ffffff"/>',
           '<text x="%d" y="22" font-size="15" font-weight="bold">%s</text>' % (LEFT, e(axes["title"]))]
    for t in _ticks(xr[0], xr[1], axes["xlog"]):
        x = px(t)
        out.append('<line x1="%.1f" y1="%d" x2="%.1f" y2="%d" stroke="#e2e2e2"/>' % (x, TOP, x, HEIGHT - BOTTOM))
        out.append('<text x="%.1f" y="%d" text-anchor="middle">%s</text>' % (x, HEIGHT - BOTTOM + 16, _label(t)))
    for t in _ticks(yr[0], yr[1], False):
        y = py(t)
        out.append('<line x1="%d" y1="%.1f" x2="%d" y2="%.1f" stroke="#e2e2e2"/>' % (LEFT, y, WIDTH - RIGHT, y))
        out.append('<text x="%d" y="%.1f" text-anchor="end">%s</text>' % (LEFT - 6, y + 4, _label(t)))
    out.append('<rect x="%d" y="%d" width="%d" height="%d" fill="none" stroke="#888"/>' % (LEFT, TOP, WIDTH - LEFT - RIGHT, HEIGHT - TOP - BOTTOM))
    out.append('<text x="%d" y="%d" text-anchor="middle">%s</text>' % ((LEFT + WIDTH - RIGHT) // 2, HEIGHT - 10, e(axes["x"])))
    out.append('<text x="14" y="%d" text-anchor="middle" transform="rotate(-90 14 %d)">%s</text>' % ((TOP + HEIGHT - BOTTOM) // 2, (TOP + HEIGHT - BOTTOM) // 2, e(axes["y"])))
    if spec["kind"] == "static":
        out.append('<line x1="%.1f" y1="%.1f" x2="%.1f" y2="%.1f" stroke="#aaa" stroke-dasharray="4 4"/>' % (px(-72), py(-72), px(0), py(0)))
    for i, (label, points) in enumerate(series):
        finite = [(x, y) for x, y in points if math.isfinite(x) and math.isfinite(y)]
        if not finite:
            continue
        colour = COLOURS[i % len(COLOURS)]
        path = "M" + " L".join("%.1f,%.1f" % (px(x), py(y)) for x, y in finite)
        out.append('<path d="%s" fill="none" stroke="%s" stroke-width="1.6"/>' % (path, colour))
        out.append('<rect x="%d" y="%d" width="14" height="3" fill="%s"/>' % (WIDTH - RIGHT - 230, TOP + 10 + 16 * i, colour))
        out.append('<text x="%d" y="%d">%s</text>' % (WIDTH - RIGHT - 210, TOP + 15 + 16 * i, e(label)))
    out.append("</svg>")
    return "\n".join(out) + "\n", note
