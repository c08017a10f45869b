// The instrument bundles as hosts and kivrender load them: each plays MIDI at any block size and
// falls silent on all-notes-off, and a MIDI file (format 1, a tempo change, running status)
// rendered through it with kivrender holds its note in tune, keeps aliasing within its limit and
// ends once the voices have died away.

#include "support/BundleHost.h"
#include "support/InstrumentSpectra.h"
#include "support/RenderFiles.h"
#include "support/Spectrum.h"

#include "catalogue/ProductSpec.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <iostream>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr std::size_t fftSize = 65536;
namespace spectrum = kivtest::spectrum;

std::vector<int> builtInstrumentIds()
{
    std::vector<int> ids;
    for (const int id : kivtest::builtBundleIds())
        if (kivsuite::isInstrument (id))
            ids.push_back (id);
    return ids;
}

/** A format 1 file at 480 ticks per quarter: a conductor track at 120 bpm that slows to 60 bpm
    at tick 480 (0.5 s), and a track that holds one note from 0.5 s to 3.5 s, its note-off sent
    as a note-on at velocity 0 under running status. */
void writeHeldNoteFile (const juce::File& file, int note)
{
    const std::uint8_t n = static_cast<std::uint8_t> (note);
    const std::vector<std::uint8_t> conductor { 0x00, 0xff, 0x51, 0x03, 0x07, 0xa1, 0x20,       // 500000 us per quarter
                                                0x83, 0x60, 0xff, 0x51, 0x03, 0x0f, 0x42, 0x40, // tick 480: 1000000 us
                                                0x00, 0xff, 0x2f, 0x00 };
    const std::vector<std::uint8_t> notes { 0x83, 0x60, 0x90, n, 0x64, // tick 480: note on
                                            0x8b, 0x20, n, 0x00,       // 1440 ticks later (3 s): running status, velocity 0
                                            0x00, 0xff, 0x2f, 0x00 };

    juce::MemoryOutputStream out;
    const auto writeChunk = [&out] (const char* type, const std::vector<std::uint8_t>& body) {
        out.write (type, 4);
        out.writeIntBigEndian (static_cast<int> (body.size()));
        out.write (body.data(), body.size());
    };
    writeChunk ("MThd", { 0, 1, 0, 2, 0x01, 0xe0 });
    writeChunk ("MTrk", conductor);
    writeChunk ("MTrk", notes);
    file.replaceWithData (out.getData(), out.getDataSize());
}

constexpr double noteOnSeconds = 0.5;
constexpr double noteOffSeconds = 3.5;

double noteHz (int note) { return 440.0 * std::exp2 ((note - 69.0) / 12.0); }

/** Renders the held-note file through a bundle with kivrender and returns the output (32-bit). */
juce::AudioBuffer<float> renderHeldNote (int id, int note, const std::vector<std::pair<const char*, float>>& settings, const juce::String& name)
{
    const auto folder = kivtest::freshFolder ("instruments", juce::String (id) + "-" + name);
    const auto midi = folder.getChildFile ("held.mid");
    writeHeldNoteFile (midi, note);
    const auto output = folder.getChildFile ("out.wav");

    juce::StringArray args { "--bundle", kivtest::bundlePath (id), midi.getFullPathName(), "-o", output.getFullPathName(), "--bits", "32" };
    for (const auto& [key, value] : settings)
        args.addArray ({ "--set", juce::String (key) + "=" + juce::String (value) });

    const auto result = kivtest::runRender (args);
    EXPECT_EQ (result.exitCode, 0) << result.output;
    return kivtest::readWav (output).audio;
}

/** The steady middle of the held note: 1.5 s onwards, one FFT frame long. */
std::vector<double> heldSpectrum (const juce::AudioBuffer<float>& audio)
{
    const int start = static_cast<int> (1.5 * rate);
    if (audio.getNumSamples() < start + static_cast<int> (fftSize))
        return {};
    return spectrum::powerSpectrum (audio.getReadPointer (0, start), fftSize);
}
} // namespace

//==============================================================================
TEST (InstrumentBundle, MidiFileRendersInTuneAndEndsWhenTheVoicesHaveDied)
{
    const auto ids = builtInstrumentIds();
    if (ids.empty())
        GTEST_SKIP() << "no instrument bundle in this build (configure with -DKIV_PRODUCTS=55,...,62)";

    for (const auto& c : kivtest::pitchedInstrumentCases())
    {
        if (std::find (ids.begin(), ids.end(), c.productId) == ids.end())
            continue;
        SCOPED_TRACE ("ID " + std::to_string (c.productId));

        const auto audio = renderHeldNote (c.productId, c.note, c.settings, "pitch");
        const auto power = heldSpectrum (audio);
        ASSERT_FALSE (power.empty()) << "rendered " << audio.getNumSamples() << " frames";

        const double measured = spectrum::fundamentalFromPartials (power, rate, noteHz (c.note), c.partialRatios);
        const double cents = spectrum::centsBetween (measured, noteHz (c.note));
        std::cout << "[ figure   ] ID " << c.productId << " note " << c.note << ": fundamental " << measured << " Hz, " << cents << " cents\n";
        EXPECT_NEAR (cents, 0.0, 1.0);

        // The file runs to the note-off and on through the release, then stops after 0.1 s of silence.
        const double seconds = audio.getNumSamples() / rate;
        EXPECT_GE (seconds, noteOffSeconds);
        EXPECT_LE (seconds, noteOffSeconds + 0.8) << "the tail ends once the voice has died away";
        const int lastTenth = static_cast<int> (0.1 * rate);
        EXPECT_LE (audio.getMagnitude (audio.getNumSamples() - lastTenth, lastTenth), 1.0e-6f);
        EXPECT_GT (audio.getMagnitude (0, static_cast<int> (noteOnSeconds * rate) + 4800), 1.0e-3f) << "the note sounds";
    }

    if (std::find (ids.begin(), ids.end(), 61) != ids.end())
    {
        // A tom on A2 sounds a minor third up, on C3; the drum rings out and the file ends.
        const auto audio = renderHeldNote (61, 45, {}, "tom");
        const int start = static_cast<int> ((noteOnSeconds + 0.1) * rate);
        ASSERT_GT (audio.getNumSamples(), start + static_cast<int> (fftSize / 2));
        const auto power = spectrum::powerSpectrum (audio.getReadPointer (0, start), fftSize / 2);
        EXPECT_NEAR (spectrum::centsBetween (spectrum::findPeak (power, rate, 80.0, 400.0).frequency, noteHz (48)), 0.0, 3.0);
        EXPECT_LT (audio.getNumSamples() / rate, 20.0) << "ends long before the 60 s cap";
    }
}

TEST (InstrumentBundle, BandLimitedModelsKeepAliasingWithinTheirLimits)
{
    const auto ids = builtInstrumentIds();
    for (const auto& c : kivtest::bandLimitedInstrumentCases())
    {
        if (std::find (ids.begin(), ids.end(), c.productId) == ids.end())
            continue;
        SCOPED_TRACE ("ID " + std::to_string (c.productId));

        const auto audio = renderHeldNote (c.productId, c.note, c.settings, "alias");
        const auto power = heldSpectrum (audio);
        ASSERT_FALSE (power.empty());
        const double f = noteHz (c.note);
        const auto alias = spectrum::strongestNonHarmonic (power, rate, f * c.partialRatios.front(), f);
        std::cout << "[ figure   ] ID " << c.productId << " note " << c.note << ": strongest alias " << alias.power << " dB at "
                  << alias.frequency << " Hz\n";
        EXPECT_LE (alias.power, c.aliasLimitDb);
    }
}

//==============================================================================
// Hosted directly: a note at any block size (0 and 1 included) sounds, the output stays finite,
// and all-notes-off silences the very next block.
TEST (InstrumentBundle, PlaysHostMidiAtAnyBlockSize)
{
    for (const int id : builtInstrumentIds())
    {
        SCOPED_TRACE ("ID " + std::to_string (id));
        auto instance = kivtest::loadBundle (id, rate, 512);
        ASSERT_NE (instance, nullptr);
        instance->prepareToPlay (rate, 512);

        const int note = id == 61 ? 36 : 60;
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, note, 0.9f), 0);

        float peak = 0.0f;
        bool finite = true;
        const int sizes[] = { 1, 0, 7, 512, 64, 333 };
        for (int round = 0; round < 20; ++round)
        {
            for (const int size : sizes)
            {
                juce::AudioBuffer<float> buffer (2, size);
                buffer.clear();
                instance->processBlock (buffer, midi);
                midi.clear();
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < size; ++i)
                    {
                        finite = finite && std::isfinite (buffer.getSample (ch, i));
                        peak = std::max (peak, std::fabs (buffer.getSample (ch, i)));
                    }
            }
        }
        EXPECT_TRUE (finite);
        EXPECT_GT (peak, 1.0e-2f);

        juce::AudioBuffer<float> buffer (2, 256);
        midi.addEvent (juce::MidiMessage::allNotesOff (1), 0);
        instance->processBlock (buffer, midi);
        EXPECT_EQ (buffer.getMagnitude (0, 256), 0.0f) << "silent from the all-notes-off on";
        instance->releaseResources();
    }
}
