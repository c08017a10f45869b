"""The render comparison's own parts: its table, its WAV reader and its verdicts. The renders
themselves are compared by the WindowsRendersMatchLinux test."""

import array
import math
import pathlib
import struct
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent.parent / "tools" / "windows"))
import compare_renders as cr  # noqa: E402


def render(samples, channels=2, rate=48000):
    return cr.Render(channels, rate, len(samples) // channels, array.array("f", samples))


class TableTest(unittest.TestCase):
    def test_reads_ids_scenarios_tolerances_and_options(self):
        table = cr.parse_table(
            "# comment\n"
            "\n"
            "46  sweep  abs  {sweep:44100} --set width=0.3   # trailing comment\n"
            "60  notes  rms  {repo}/tests/data/notes.mid --tail 1\n"
            "61  phrase abs  {phrase}\n")
        self.assertEqual([(c.product, c.scenario, c.tolerance, c.options) for c in table],
                         [(46, "sweep", "abs", ["{sweep:44100}", "--set", "width=0.3"]),
                          (60, "notes", "rms", ["{repo}/tests/data/notes.mid", "--tail", "1"]),
                          (61, "phrase", "abs", ["{phrase}"])])

    def test_refuses_lines_the_comparison_cannot_run(self):
        cases = {
            "46 sweep abs": "needs ID",
            "1 sweep abs --signal noise": "catalogue ID",
            "63 sweep abs --signal noise": "catalogue ID",
            "46 sweep loose --signal noise": "tolerance",
            "46 sweep abs --signal noise -o x.wav": "-o",
            "46 sweep abs --signal noise --bits 24": "--bits",
            "46 sweep abs {chirp:48000}": "generated input",
            "46 sweep abs {sweep:4000}": "generated input",
            "60 notes abs {phrase:48000}": "generated input",
            "46 sweep abs --signal noise\n46 sweep abs --signal sine": "two scenarios",
            "46 sweep abs 'unclosed": "line 1",
            "# nothing\n": "no render",
        }
        for text, message in cases.items():
            with self.subTest(text=text), self.assertRaises(cr.TableError) as raised:
                cr.parse_table(text)
            self.assertIn(message, str(raised.exception))

    def test_the_checked_in_table_is_valid(self):
        repo = pathlib.Path(__file__).resolve().parent.parent.parent
        table = cr.parse_table((repo / "tools" / "windows" / "render-comparisons.txt").read_text())
        self.assertIn(46, {c.product for c in table})


class WavTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.path = pathlib.Path(self.folder.name) / "x.wav"

    def tearDown(self):
        self.folder.cleanup()

    def test_float_wav_round_trips_through_writer_and_reader(self):
        channels = [[0.0, 0.5, -1.0, 1.0e-30], [0.25, -0.125, 3.0, -0.0]]
        cr.write_float_wav(self.path, 44100, channels)
        result = cr.read_float_wav(self.path)
        self.assertEqual((result.channels, result.rate, result.frames), (2, 44100, 4))
        self.assertEqual(list(result.samples), [array.array("f", [x])[0] for pair in zip(*channels) for x in pair])

    def test_reads_extensible_format_and_skips_other_chunks(self):
        samples = array.array("f", [0.1, -0.2, 0.3])
        guid_tail = b"\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71"
        fmt = struct.pack("<HHIIHHHHIH", cr.WAVE_FORMAT_EXTENSIBLE, 1, 96000, 384000, 4, 32, 22, 32, 4,
                          cr.WAVE_FORMAT_IEEE_FLOAT) + guid_tail
        junk = b"abc"  # odd size: padded to an even length
        body = (b"WAVE" + b"JUNK" + struct.pack("<I", len(junk)) + junk + b"\x00"
                + b"fmt " + struct.pack("<I", len(fmt)) + fmt
                + b"data" + struct.pack("<I", 12) + samples.tobytes())
        self.path.write_bytes(b"RIFF" + struct.pack("<I", len(body)) + body)
        result = cr.read_float_wav(self.path)
        self.assertEqual((result.channels, result.rate, result.frames), (1, 96000, 3))
        self.assertEqual(list(result.samples), list(samples))

    def test_refuses_integer_and_broken_files(self):
        pcm = struct.pack("<HHIIHH", 1, 2, 48000, 288000, 6, 24)
        cases = {
            b"RIFX....WAVE": "not a RIFF WAVE",
            b"RIFF\x00\x00\x00\x00WAVEfmt " + struct.pack("<I", 16) + pcm: "not 32-bit float",
            b"RIFF\x00\x00\x00\x00WAVEdata" + struct.pack("<I", 4) + b"\x00" * 4: "before the fmt",
            b"RIFF\x00\x00\x00\x00WAVEdata" + struct.pack("<I", 400): "past the end",
            b"RIFF\x00\x00\x00\x00WAVE": "no data chunk",
        }
        for data, message in cases.items():
            with self.subTest(message=message):
                self.path.write_bytes(data)
                with self.assertRaises(cr.WavError) as raised:
                    cr.read_float_wav(self.path)
                self.assertIn(message, str(raised.exception))

    def test_generated_inputs_are_stereo_with_distinct_channels(self):
        for kind in cr.GENERATED_INPUTS:
            with self.subTest(kind=kind):
                left, right = cr.generate_input(kind, 8000)
                self.assertEqual(len(left), int(cr.GENERATED_SECONDS * 8000))
                self.assertEqual(len(left), len(right))
                self.assertGreater(max(abs(a - b) for a, b in zip(left, right)), 0.1)
                self.assertLessEqual(max(map(abs, left + right)), 1.0)


class MidiPhraseTest(unittest.TestCase):
    def test_phrase_is_one_well_formed_track_of_balanced_notes(self):
        data = cr.midi_phrase()
        self.assertEqual(data[:8], b"MThd" + struct.pack(">I", 6))
        self.assertEqual(struct.unpack(">HHH", data[8:14]), (0, 1, cr.MIDI_TICKS_PER_QUARTER))
        self.assertEqual(data[14:18], b"MTrk")
        self.assertEqual(struct.unpack(">I", data[18:22])[0], len(data) - 22)
        self.assertTrue(data.endswith(b"\x00\xff\x2f\x00"))

        # Walk the events: every note that starts also ends, after it started.
        position, held, ends = 22, {}, 0
        while position < len(data):
            while data[position] & 0x80:  # the delta time's leading bytes
                position += 1
            position += 1
            status = data[position]
            if status == 0xFF:
                position += 3 + data[position + 2]
                continue
            length = 3
            if status & 0xF0 == 0x90:
                held[data[position + 1]] = held.get(data[position + 1], 0) + 1
            elif status & 0xF0 == 0x80:
                held[data[position + 1]] -= 1
                self.assertGreaterEqual(held[data[position + 1]], 0)
                ends += 1
            position += length
        self.assertTrue(all(count == 0 for count in held.values()))
        self.assertGreaterEqual(ends, 10)


class DifferenceTest(unittest.TestCase):
    def test_verdicts(self):
        signal = [0.5, -0.5] * 100  # RMS 0.5
        shifted = lambda amount: [x + amount for x in signal]
        cases = [
            ("equal renders pass", signal, "abs", True),
            ("a difference at the limit passes", shifted(0.9e-5), "abs", True),
            ("a difference over the limit fails", shifted(2.0e-5), "abs", False),
            ("rms: under 1e-4 of the RMS passes", shifted(4.0e-5), "rms", True),
            ("rms: over 1e-4 of the RMS fails", shifted(6.0e-5), "rms", False),
        ]
        for name, windows, tolerance, passes in cases:
            with self.subTest(name):
                difference = cr.Difference(render(signal), render(windows), tolerance)
                self.assertEqual(difference.passed, passes, difference.problem)
                self.assertAlmostEqual(difference.rms, 0.5, places=6)

    def test_reports_where_the_largest_difference_lies(self):
        signal = [0.0] * 20
        windows = list(signal)
        windows[13] = 1.0e-3  # frame 6, right channel
        difference = cr.Difference(render(signal), render(windows), "abs")
        self.assertFalse(difference.passed)
        self.assertEqual(difference.at_frame, 6)
        self.assertAlmostEqual(difference.max_difference, 1.0e-3, places=9)

    def test_shape_and_non_finite_samples_fail(self):
        signal = [0.25] * 8
        cases = [
            ("length", render(signal), render(signal[:6])),
            ("channels", render(signal), render(signal, channels=1)),
            ("rate", render(signal), render(signal, rate=44100)),
            ("nan in windows", render(signal), render(signal[:7] + [math.nan])),
            ("inf in linux", render([math.inf] + signal[1:]), render(signal)),
        ]
        for name, linux, windows in cases:
            with self.subTest(name):
                self.assertFalse(cr.Difference(linux, windows, "rms").passed)


class PathTest(unittest.TestCase):
    def test_options_name_files_in_each_build_s_own_form(self):
        comparison = cr.parse_table("60 notes abs {repo}/a/b.mid --tail 1\n")[0]
        repo = pathlib.Path("/src/kiv")
        self.assertEqual(cr.options_for(comparison, repo, "/tmp", False), ["/src/kiv/a/b.mid", "--tail", "1"])
        self.assertEqual(cr.options_for(comparison, repo, "/tmp", True), ["Z:\\src\\kiv\\a\\b.mid", "--tail", "1"])


if __name__ == "__main__":
    unittest.main()
