"""WAV and MIDI files in and out, and the few pieces of analysis the manual's plots need: an FFT,
levels and the decay curve of an impulse response. Standard library only."""

import cmath
import math
import struct


def read_wav(path):
    """(rate, channels) of a PCM 16/24/32-bit or 32-bit float WAV file, samples as floats."""
    with open(path, "rb") as f:
        data = f.read()
    if data[0:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError("%s is not a WAV file" % path)
    pos = 12
    fmt = None
    frames = None
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if tag == b"fmt ":
            code, channels, rate = struct.unpack("<HHI", body[0:8])
            bits = struct.unpack("<H", body[14:16])[0]
            if code == 0xFFFE:  # extensible: the real format is in the sub-format GUID
                code = struct.unpack("<H", body[24:26])[0]
            fmt = (code, channels, rate, bits)
        elif tag == b"data":
            frames = body
        pos += 8 + size + (size & 1)
    if fmt is None or frames is None:
        raise ValueError("%s has no format or data" % path)
    code, channels, rate, bits = fmt
    width = bits // 8
    count = len(frames) // width
    if code == 3 and bits == 32:
        values = struct.unpack("<%df" % count, frames[:count * 4])
    elif code == 1 and bits == 16:
        values = [v / 32768.0 for v in struct.unpack("<%dh" % count, frames[:count * 2])]
    elif code == 1 and bits == 24:
        values = []
        for i in range(count):
            b = frames[3 * i:3 * i + 3]
            v = b[0] | (b[1] << 8) | (b[2] << 16)
            if v & 0x800000:
                v -= 1 << 24
            values.append(v / 8388608.0)
    elif code == 1 and bits == 32:
        values = [v / 2147483648.0 for v in struct.unpack("<%di" % count, frames[:count * 4])]
    else:
        raise ValueError("%s: unsupported WAV format %d/%d" % (path, code, bits))
    return rate, [list(values[c::channels]) for c in range(channels)]


def write_wav(path, rate, samples):
    """A mono 32-bit float WAV file."""
    body = struct.pack("<%df" % len(samples), *samples)
    header = b"RIFF" + struct.pack("<I", 36 + len(body)) + b"WAVE"
    header += b"fmt " + struct.pack("<IHHIIHH", 16, 3, 1, rate, rate * 4, 4, 32)
    header += b"data" + struct.pack("<I", len(body))
    with open(path, "wb") as f:
        f.write(header + body)


def write_midi_note(path, note, velocity, seconds):
    """A type-0 MIDI file holding one note, at 120 beats per minute and 480 ticks a beat."""
    ticks = int(round(seconds * 960))

    def vlq(value):
        out = [value & 0x7F]
        value >>= 7
        while value:
            out.insert(0, (value & 0x7F) | 0x80)
            value >>= 7
        return bytes(out)

    track = vlq(0) + bytes([0x90, note, velocity]) + vlq(ticks) + bytes([0x80, note, 0])
    track += vlq(0) + b"\xff\x2f\x00"
    data = b"MThd" + struct.pack(">IHHH", 6, 0, 1, 480)
    data += b"MTrk" + struct.pack(">I", len(track)) + track
    with open(path, "wb") as f:
        f.write(data)


def fft(values):
    """Radix-2 FFT of a list whose length is a power of two."""
    n = len(values)
    out = [complex(v) for v in values]
    j = 0
    for i in range(1, n):
        bit = n >> 1
        while j & bit:
            j ^= bit
            bit >>= 1
        j |= bit
        if i < j:
            out[i], out[j] = out[j], out[i]
    size = 2
    while size <= n:
        step = cmath.exp(-2j * math.pi / size)
        half = size // 2
        for start in range(0, n, size):
            w = 1 + 0j
            for k in range(start, start + half):
                t = w * out[k + half]
                out[k + half] = out[k] - t
                out[k] = out[k] + t
                w *= step
        size *= 2
    return out


def db(value, floor=1e-12):
    return 20.0 * math.log10(max(abs(value), floor))


def rms(values):
    return math.sqrt(sum(v * v for v in values) / max(len(values), 1))


def magnitude_response(impulse_response, amplitude, rate, size=8192):
    """(frequencies, dB) of an impulse response to an impulse of `amplitude`."""
    frame = list(impulse_response[:size]) + [0.0] * max(0, size - len(impulse_response))
    spectrum = fft(frame)
    points = []
    for k in range(1, size // 2):
        f = k * rate / size
        if 20.0 <= f <= 20000.0:
            points.append((f, db(spectrum[k] / amplitude)))
    return points


def spectrum_db(values, rate, size=8192):
    """(frequencies, dB re full scale) of a Hann-windowed frame."""
    frame = list(values[:size]) + [0.0] * max(0, size - len(values))
    window_sum = 0.0
    for i in range(size):
        w = 0.5 - 0.5 * math.cos(2 * math.pi * i / size)
        frame[i] *= w
        window_sum += w
    spectrum = fft(frame)
    points = []
    for k in range(1, size // 2):
        f = k * rate / size
        if 20.0 <= f <= 20000.0:
            points.append((f, db(2.0 * spectrum[k] / window_sum)))
    return points


def decay_curve(values, rate):
    """The energy decay curve (backward-integrated, dB, 0 at the start) of an impulse response,
    as (seconds, dB), and the reverb time extrapolated from its -5 to -35 dB stretch (or None)."""
    energy = [v * v for v in values]
    total = sum(energy)
    if total <= 0.0:
        return [], None
    remaining = total
    curve = []
    t5 = t35 = None
    for i, e in enumerate(energy):
        level = 10.0 * math.log10(max(remaining / total, 1e-14))
        if t5 is None and level <= -5.0:
            t5 = i / rate
        if t35 is None and level <= -35.0:
            t35 = i / rate
        curve.append((i / rate, level))
        remaining -= e
        if level < -90.0:
            break
    rt60 = 2.0 * (t35 - t5) if t5 is not None and t35 is not None and t35 > t5 else None
    return curve, rt60
