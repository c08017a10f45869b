// The synthesis models of the instrument products, measured from their output: pitch from the
// note's partials, aliasing of the band-limited oscillators, the wavetable's mip levels and
// spectra, the tonewheels' drawbars and leakage, the FM graph's two algorithms, the drums' kit
// pitch, and the shared pieces (sine, noise, memory flush).

#include "catalogue/ProductIds.h"
#include "InstrumentFixture.h"
#include "support/InstrumentSpectra.h"
#include "support/Measurements.h"

#include "engines/instrument/SynthBlocks.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <limits>
#include <random>

namespace products = kivsuite::products;

namespace
{
using kivsuite::InstrumentEngine;
using kivtest::instrumentRate;
using kivtest::InstrumentValues;
using kivtest::noteHz;
using kivtest::renderFrames;
using kivtest::secondsToFrames;
namespace spectrum = kivtest::spectrum;

constexpr std::size_t fftSize = 65536;

/** Holds one note and returns the left channel after the envelope has settled. */
std::vector<float> heldNote (int id, int note, const InstrumentValues& values, double settleSeconds = 1.0)
{
    // A fresh engine for each call keeps one measurement from leaking into the next. The note is
    // never released, so what is returned comes from a key still held down.
    InstrumentEngine engine (id);
    engine.prepare (instrumentRate);
    engine.noteOn (note, 0.8f);
    renderFrames (engine, secondsToFrames (settleSeconds), values.data());
    // The second render carries on from where the first stopped. The first one's output is
    // dropped, so attack and early decay stay out of the spectrum.
    return renderFrames (engine, static_cast<int> (fftSize), values.data()).left;
}

InstrumentValues valuesFor (const kivtest::InstrumentCase& c)
{
    // Starts from the product's defaults and lays the case's settings over them, so a parameter
    // the case doesn't name keeps its default.
    InstrumentValues values (c.productId);
    for (const auto& [id, value] : c.settings)
        values.set (id, value);
    return values;
}
} // namespace

//==============================================================================
TEST (InstrumentModels, EveryPitchedModelPlaysItsNoteWithinOneCent)
{
    for (const auto& c : kivtest::pitchedInstrumentCases())
    {
        // Nineteen semitones down is an octave and a fifth, almost exactly a third of the
        // frequency: note 69 at 440 Hz pairs with note 50 at 146.8 Hz.
        for (const int note : { c.note, c.note - 19 })
        {
            SCOPED_TRACE ("ID " + std::to_string (c.productId) + ", note " + std::to_string (note));
            const auto samples = heldNote (c.productId, note, valuesFor (c));
            const auto power = spectrum::powerSpectrum (samples.data(), fftSize);
            const double measured = spectrum::fundamentalFromPartials (power, instrumentRate, noteHz (note), c.partialRatios);
            EXPECT_NEAR (spectrum::centsBetween (measured, noteHz (note)), 0.0, 1.0) << "measured " << measured << " Hz";
        }
    }
}

// The strongest aliased component of a high note, relative to its fundamental, for every
// band-limited model; the limits keep the figures from getting worse.
TEST (InstrumentModels, BandLimitedModelsKeepAliasingBelowTheirLimits)
{
    for (const auto& c : kivtest::bandLimitedInstrumentCases())
    {
        SCOPED_TRACE ("ID " + std::to_string (c.productId) + ", note " + std::to_string (c.note));
        const auto samples = heldNote (c.productId, c.note, valuesFor (c));
        const auto power = spectrum::powerSpectrum (samples.data(), fftSize);
        const double f = noteHz (c.note);
        // Both the first listed partial and the note frequency are passed, because a model's first
        // partial need not lie at the note itself; the two coincide only when the first ratio is
        // 1.
        const auto alias = spectrum::strongestNonHarmonic (power, instrumentRate, f * c.partialRatios.front(), f);
        // Printed on passing runs as well, so a drift towards the limit shows before the check
        // below fails.
        std::cout << "[ figure   ] ID " << c.productId << " note " << c.note << ": strongest alias " << alias.power << " dB at "
                  << alias.frequency << " Hz\n";
        EXPECT_LE (alias.power, c.aliasLimitDb) << "at " << alias.frequency << " Hz";
    }
}

//==============================================================================
TEST (InstrumentModels, LemvarChoosesMipLevelsByPitchAndNeverLevelZero)
{
    const double fs = instrumentRate;
    // At 48 kHz this is 168.75 Hz. Level n holds 128 >> n harmonics, so level 0 would hold 128 and
    // level 7 holds one.
    const double oneHarmonicSpan = 0.45 * fs / 128.0; // 128 f / (0.45 fs) = 1 at this frequency

    struct Case
    {
        double frequency;
        int level;
        int next;
        double fraction;
    };
    // For R of at least 1 the expected level is 1 + floor (log2 R), and the fraction is what the
    // floor drops. R = 2^1.5 gives level 2 and fraction 0.5. At 0.44 fs, R is about 125 and log2 R
    // about 6.97, but level 7 has no successor, so next stays 7 and the fraction is 0.
    const Case cases[] = {
        { 20.0, 1, 2, 0.0 },                              // far below: 64 harmonics, not 128
        { oneHarmonicSpan, 1, 2, 0.0 },                   // R = 1 exactly
        { 2.0 * oneHarmonicSpan, 2, 3, 0.0 },             // R = 2: level 2
        { std::sqrt (8.0) * oneHarmonicSpan, 2, 3, 0.5 }, // R = 2^1.5: halfway to level 3
        { 64.0 * oneHarmonicSpan, 7, 7, 0.0 },            // the fundamental alone
        { 0.44 * fs, 7, 7, 0.0 },
    };
    for (const auto& c : cases)
    {
        const auto choice = InstrumentEngine::chooseMipLevel (c.frequency, fs);
        EXPECT_EQ (choice.level, c.level) << c.frequency << " Hz";
        EXPECT_EQ (choice.next, c.next) << c.frequency << " Hz";
        EXPECT_NEAR (choice.fraction, c.fraction, 1.0e-9) << c.frequency << " Hz";
    }

    // Every harmonic read stays under 0.45 fs at any pitch.
    for (double f = 20.0; f < 0.44 * fs; f *= 1.01)
    {
        // Steps of one percent, about 17 cents, give some 700 pitches and land close to both sides
        // of each level change.
        const auto choice = InstrumentEngine::chooseMipLevel (f, fs);
        // Tightest just below a level change: at 337 Hz level 1 still applies, and 64 x 337 =
        // 21568 Hz stays under 21600 Hz. In the cases above the blended next level is never lower
        // than this one, so it holds no more harmonics.
        EXPECT_LT ((128 >> choice.level) * f, 0.45 * fs) << f << " Hz";
    }

    // A low note holds 64 harmonics: nothing above the 64th.
    const InstrumentValues values (58, { { "table", 0.0f }, { "position", 0.0f }, { "scandepth", 0.0f }, { "cutoff", 18000.0f }, { "resonance", 0.0f } });
    // Note 24 is 32.7 Hz, so even 130 times the fundamental is about 4250 Hz. That is far below
    // the 18 kHz cutoff, so a missing harmonic is missing from the table and not removed by the
    // filter.
    const auto samples = heldNote (58, 24, values);
    const auto power = spectrum::powerSpectrum (samples.data(), fftSize);
    const double f = noteHz (24);
    const auto harmonic64 = spectrum::findPeak (power, instrumentRate, 63.5 * f, 64.5 * f);
    const auto above = spectrum::findPeak (power, instrumentRate, 65.5 * f, 130.0 * f);
    EXPECT_GT (10.0 * std::log10 (harmonic64.power / above.power), 60.0) << "harmonics 65 to 128 are absent";
}

// The harmonic amplitudes of a low note follow the table's formula for the family and frame
// the parameters select: table 2 reads family 2 alone, position 1 with warp 0.5 frame 2 alone.
TEST (InstrumentModels, LemvarSpectrumFollowsTheSelectedTable)
{
    struct Case
    {
        float table;
        float position;
        int family;
        int frame;
    };
    const Case cases[] = { { 0.0f, 0.0f, 0, 0 }, { 2.0f, 0.0f, 2, 0 }, { 1.0f, 1.0f, 1, 2 }, { 2.0f, 1.0f, 2, 2 } };

    // Unnormalised amplitude of harmonic k. Family 1 weakens even harmonics to 0.12, and family 2
    // has a bump centred on harmonic 3 + 5j, so on 3 for frame 0 and 13 for frame 2.
    const auto amplitude = [] (int family, int frame, int k) {
        const double j = frame;
        switch (family)
        {
            case 0: return std::pow (k, -(0.45 * j + 1.2)) * (1.0 + 0.35 * std::cos ((0.3 * j + 0.6) * k));
            case 1: return (0.6 + 0.4 * std::cos (0.7 * k + j)) * (k % 2 == 1 ? 1.0 : 0.12) * std::exp (-k / (14.0 * j + 8.0)) / std::sqrt (k);
            default: return (std::exp (-std::pow ((k - 5.0 * j - 3.0) / 3.0, 2.0)) + 0.2) * std::pow (k, -1.1);
        }
    };

    const int note = 33; // 55 Hz: the filter at 18 kHz leaves the first 12 harmonics untouched
    const double f = noteHz (note);
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("table " + std::to_string (c.table) + ", position " + std::to_string (c.position));
        const InstrumentValues values (58, { { "table", c.table }, { "position", c.position }, { "warp", 0.5f }, { "scandepth", 0.0f }, { "cutoff", 18000.0f }, { "resonance", 0.0f } });
        const auto samples = heldNote (58, note, values);
        const auto power = spectrum::powerSpectrum (samples.data(), fftSize);
        const auto first = spectrum::findPeak (power, instrumentRate, 0.97 * f, 1.03 * f);
        for (int k = 2; k <= 12; ++k)
        {
            // Dividing by harmonic 1 cancels the table's normalisation and every gain after it.
            // Family 2, frame 0, k = 3 gives 0.358 / 0.841, or -7.4 dB. Amplitudes take 20 log10
            // here, while the measured powers below take 10 log10.
            const double expectedDb = 20.0 * std::log10 (std::fabs (amplitude (c.family, c.frame, k) / amplitude (c.family, c.frame, 1)));
            // A harmonic this weak can't be held to half a decibel, so it is left out.
            if (expectedDb < -60.0)
                continue;
            // A fifth of the spacing, 11 Hz or 15 bins at this note, holds the whole peak and
            // stays clear of the neighbouring harmonics.
            const auto peak = spectrum::findPeak (power, instrumentRate, (k - 0.2) * f, (k + 0.2) * f);
            EXPECT_NEAR (10.0 * std::log10 (peak.power / first.power), expectedDb, 0.5) << "harmonic " << k;
        }
    }
}

TEST (InstrumentModels, LemvarTablesAreNormalisedAndWrap)
{
    InstrumentEngine engine (products::lemvar);
    engine.prepare (instrumentRate);
    for (int family = 0; family < InstrumentEngine::tableFamilies; ++family)
        for (int frame = 0; frame < InstrumentEngine::tableFrames; ++frame)
            for (int level = 0; level < InstrumentEngine::mipLevels; ++level)
            {
                float peak = 0.0f;
                for (int n = 0; n < InstrumentEngine::tableLength; ++n)
                    peak = std::max (peak, std::fabs (engine.wavetableSample (family, frame, level, n)));
                // If the magnitudes sum to 1 over all harmonics, no sample can exceed 1 whatever
                // the phases, and higher levels only drop terms. The lower bound that follows
                // catches a table left empty.
                EXPECT_LE (peak, 1.0f) << family << "/" << frame << "/" << level << ": the amplitudes sum to 1";
                EXPECT_GT (peak, 0.05f) << family << "/" << frame << "/" << level;
                // One cycle is 1024 samples, so index 1024 is the same phase as index 0; a read
                // between 1023 and 1024 needs this for a seamless wrap.
                EXPECT_EQ (engine.wavetableSample (family, frame, level, 1024), engine.wavetableSample (family, frame, level, 0));
            }

    // Level 7 is the fundamental alone: a sine scaled by A_1 / sum |A_k|.
    const double peak = engine.wavetableSample (0, 0, 7, 256);
    // Index 256 is a quarter cycle, where the sine is 1, so that sample is the scale itself. The
    // odd step of 37 spreads the checks over unrelated phases.
    for (int n = 0; n < 1024; n += 37)
        EXPECT_NEAR (engine.wavetableSample (0, 0, 7, n), peak * std::sin (2.0 * kivsuite::synthblocks::pi * n / 1024.0), 1.0e-6);

    // The accessor must answer zero for an engine that holds no tables.
    InstrumentEngine other (products::imbrel);
    other.prepare (instrumentRate);
    EXPECT_EQ (other.wavetableSample (0, 0, 7, 256), 0.0f) << "only the spectral product builds tables";
}

//==============================================================================
TEST (InstrumentModels, NalderDrawbarsLeakageAndSharedWheels)
{
    // Every sound source is set to zero first and the caller's settings come last, so each render
    // holds only what its call switches on.
    const auto organ = [] (std::initializer_list<std::pair<const char*, float>> settings, int note) {
        InstrumentValues values (60, { { "depth", 0.0f }, { "output", 0.0f } });
        for (const char* bar : { "draw16", "draw513", "draw8", "draw4", "draw223", "draw2", "draw135", "draw113", "draw1" })
            values.set (bar, 0.0f);
        values.set ("percussion", 0.0f).set ("leakage", 0.0f);
        for (const auto& [id, value] : settings)
            values.set (id, value);

        InstrumentEngine engine (products::nalder);
        engine.prepare (instrumentRate);
        // The count is the same in each call, so the wheels have the same phase when the key goes
        // down. The sample-for-sample comparison at the end depends on that.
        renderFrames (engine, 777, values.data()); // the wheels turn with no key down
        engine.noteOn (note, 1.0f);
        return renderFrames (engine, secondsToFrames (0.5), values.data());
    };

    // At 8 a drawbar passes its wheel at unity: the sine's peak is 0.23 (mix) x 0.7071 (centre)
    // x 0.35 (output trim) at 0 dB output, full velocity and sustain.
    const auto unity = organ ({ { "draw8", 8.0f } }, 69);
    // About 0.0569.
    const double unityPeak = 0.23 * std::sqrt (0.5) * 0.35;
    EXPECT_NEAR (unity.peak(), unityPeak, 1.0e-3 * unityPeak);
    // One step down from 8 is 3 dB, a factor of 10^-0.15 = 0.708.
    EXPECT_NEAR (organ ({ { "draw8", 7.0f } }, 69).peak(), unityPeak * std::pow (10.0, -0.15), 1.0e-3 * unityPeak);
    // At 0.5 the 3 dB steps give -22.5 dB, and a further factor of 0.5 applies. Without such a
    // fade, a bar at 0 would still pass 10^-1.2 = 0.063 of its wheel instead of the exact silence
    // checked next.
    EXPECT_NEAR (organ ({ { "draw8", 0.5f } }, 69).peak(), unityPeak * std::pow (10.0, 0.15 * -7.5) * 0.5, 1.0e-3 * unityPeak);

    // All drawbars and the percussion off: only the leakage sounds, a semitone above the note.
    EXPECT_EQ (organ ({}, 69).peak(), 0.0f);
    const auto leak = organ ({ { "leakage", 0.1f } }, 69);
    // Stops the test here, since the peak search below means nothing on a silent render.
    ASSERT_GT (leak.peak(), 0.0f);
    // The last 16384 of 24000 frames, which leaves out the onset. Bins are 2.9 Hz apart here,
    // about 11 cents at note 70, hence the wider tolerance of 5 cents.
    std::vector<float> tail (leak.left.end() - static_cast<long> (fftSize / 4), leak.left.end());
    const auto power = spectrum::powerSpectrum (tail.data(), tail.size());
    EXPECT_NEAR (spectrum::centsBetween (spectrum::findPeak (power, instrumentRate, 100.0, 2000.0).frequency, noteHz (70)), 0.0, 5.0);

    // Every key reads the same wheels: 60's 4' wheel is 72's 8' wheel, sample for sample.
    const auto fourFoot = organ ({ { "draw4", 8.0f } }, 60);
    const auto eightFoot = organ ({ { "draw8", 8.0f } }, 72);
    // Exact equality holds only if a wheel's phase belongs to the engine and not to the key: a
    // phase started at note-on, or a frequency rounded differently per key, would break it.
    EXPECT_EQ (fourFoot.left, eightFoot.left);
}

TEST (InstrumentModels, KorvelAlgorithmZeroIsTheChainAndOneTheParallelPairs)
{
    // Each call builds a new engine and plays the same 0.2 seconds, so two results differ only
    // through their settings. The exact comparisons below also need every run to start from
    // identical phases.
    const auto fm = [] (std::initializer_list<std::pair<const char*, float>> settings) {
        InstrumentValues values (57);
        for (const auto& [id, value] : settings)
            values.set (id, value);
        InstrumentEngine engine (products::korvel);
        engine.prepare (instrumentRate);
        engine.noteOn (57, 1.0f);
        return renderFrames (engine, 9600, values.data()).left;
    };

    // Chain: operator 3 modulates operator 2, which modulates 1.
    EXPECT_NE (fm ({ { "algorithm", 0.0f }, { "index3", 0.0f } }), fm ({ { "algorithm", 0.0f }, { "index3", 8.0f } }));
    // With index2 at 0 the chain is broken at 2 -> 1: nothing upstream reaches the output.
    EXPECT_EQ (fm ({ { "algorithm", 0.0f }, { "index2", 0.0f }, { "index4", 0.0f }, { "feedback", 0.0f } }),
               fm ({ { "algorithm", 0.0f }, { "index2", 0.0f }, { "index4", 8.0f }, { "feedback", 2.0f }, { "index3", 8.0f } }));

    // Pairs: operator 2 reaches 1 unmodulated, so index3 changes nothing; the 4 -> 3 pair sounds.
    EXPECT_EQ (fm ({ { "algorithm", 1.0f }, { "index3", 0.0f } }), fm ({ { "algorithm", 1.0f }, { "index3", 8.0f } }));
    // The counterpart of the equality above: it shows that an index can still change the sound in
    // this algorithm.
    EXPECT_NE (fm ({ { "algorithm", 1.0f }, { "index4", 0.0f } }), fm ({ { "algorithm", 1.0f }, { "index4", 8.0f } }));

    // Pairs with both indices at 0: operators 1 and 3 at equal level, ratios 1 and 3.
    const auto samples = [&] {
        // Full sustain keeps the operators from decaying during the second that heldNote lets pass
        // before it measures.
        InstrumentValues values (57, { { "algorithm", 1.0f }, { "index2", 0.0f }, { "index4", 0.0f }, { "sustain", 1.0f } });
        return heldNote (57, 57, values);
    }();
    const auto power = spectrum::powerSpectrum (samples.data(), fftSize);
    // Note 57 is 220 Hz, so ratio 1 falls in this band and ratio 3, at 660 Hz, in the next.
    const auto one = spectrum::findPeak (power, instrumentRate, 210.0, 230.0);
    const auto three = spectrum::findPeak (power, instrumentRate, 650.0, 670.0);
    EXPECT_NEAR (10.0 * std::log10 (three.power / one.power), 0.0, 0.5);
}

TEST (InstrumentModels, OrselKitPitchMovesEveryDrumButTheBendNone)
{
    const auto tomPeak = [] (float kitPitch) {
        InstrumentEngine engine (products::orsel);
        engine.prepare (instrumentRate);
        const InstrumentValues values (61, { { "pitch", kitPitch }, { "decay", 4.0f } });
        engine.noteOn (45, 1.0f);                                    // a tom on A2 sounds a minor third up, on C3
        renderFrames (engine, secondsToFrames (0.2), values.data()); // past the strike's bend
        const auto samples = renderFrames (engine, static_cast<int> (fftSize / 2), values.data()).left;
        const auto power = spectrum::powerSpectrum (samples.data(), samples.size());
        return spectrum::findPeak (power, instrumentRate, 80.0, 400.0).frequency;
    };
    // C3 is 130.8 Hz, and twelve semitones of kit pitch double it to 261.6 Hz; both lie inside the
    // searched range of 80 to 400 Hz.
    EXPECT_NEAR (spectrum::centsBetween (tomPeak (0.0f), noteHz (48)), 0.0, 3.0);
    EXPECT_NEAR (spectrum::centsBetween (tomPeak (12.0f), noteHz (60)), 0.0, 3.0);
}

TEST (InstrumentModels, PivrelDropRunsFromTheNoteStartThroughLegato)
{
    InstrumentEngine engine (products::pivrel);
    engine.prepare (instrumentRate);
    engine.noteOn (40, 1.0f);
    // renderFrames passes the null pointer on to every process call, so this test needs the engine
    // to run the product without a parameter vector.
    renderFrames (engine, secondsToFrames (0.3), nullptr);
    // The first key is still down, which makes this a legato change and not a new strike.
    engine.noteOn (43, 1.0f);
    renderFrames (engine, 1, nullptr);
    // After 14401 frames the time is just past 0.3 seconds. A restart at the second note would
    // leave it at about one frame, 0.00002 seconds.
    EXPECT_GT (engine.getVoice (0).time, 0.3) << "the legato change does not restart the drop";
    // One frame after the change the pitch must still be on its way up from 40; a jump would read
    // 43 at once.
    EXPECT_LT (engine.getVoice (0).pitch, 43.0) << "the pitch glides";
}

//==============================================================================
TEST (InstrumentBlocks, SineOfCyclesMatchesTheLibrarySine)
{
    using kivsuite::dsp::sinCyclesBranchless;
    // The fixed seed makes each run draw the same values, so a failure can be repeated.
    std::mt19937_64 random (15);
    std::uniform_real_distribution<double> cycles (-3.0, 3.0);
    double worst = 0.0;
    for (int i = 0; i < 200000; ++i)
    {
        // The first 4096 values step evenly through one cycle and hit the quarter points exactly,
        // such as i = 1024 for 0.25. The rest are random and include negative and multiple cycles.
        const double c = i < 4096 ? i / 4096.0 : cycles (random);
        worst = std::max (worst, std::fabs (sinCyclesBranchless (c) - std::sin (2.0 * kivsuite::synthblocks::pi * c)));
    }
    EXPECT_LT (worst, 1.0e-14);
    // Zero must be exact at half and whole cycles, where the library sine of a rounded multiple of
    // pi leaves a small residue.
    EXPECT_EQ (sinCyclesBranchless (0.5), 0.0);
    EXPECT_EQ (sinCyclesBranchless (-3.0), 0.0);
    EXPECT_EQ (sinCyclesBranchless (0.3), -sinCyclesBranchless (-0.3)) << "odd";
}

TEST (InstrumentBlocks, ExponentialAndSoftClipMatchTheLibrary)
{
    using kivsuite::dsp::expByTable;
    using kivsuite::dsp::tanhByTable;
    std::mt19937_64 random (15);
    // The wide range stays where the exponential is a normal, finite double, so the relative error
    // below never divides by zero. The narrow one, divided by 4, puts half of the samples within
    // ±5, where tanh bends.
    std::uniform_real_distribution<double> wide (-708.0, 709.0), narrow (-20.0, 20.0);
    double worstRelative = 0.0, worstClip = 0.0;
    for (int i = 0; i < 200000; ++i)
    {
        const double x = i % 2 == 0 ? wide (random) : narrow (random);
        worstRelative = std::max (worstRelative, std::fabs (expByTable (x) - std::exp (x)) / std::exp (x));
        worstClip = std::max (worstClip, std::fabs (tanhByTable (x / 4.0) - std::tanh (x / 4.0)));
    }
    EXPECT_LT (worstRelative, 5.0e-16) << "two units in the last place";
    EXPECT_LT (worstClip, 1.0e-15);

    EXPECT_EQ (expByTable (0.0), 1.0);
    // Arguments outside the sampled range must saturate as the library does: zero below, infinity
    // above, and NaN passed through.
    EXPECT_EQ (expByTable (-1000.0), 0.0);
    EXPECT_EQ (expByTable (1000.0), std::numeric_limits<double>::infinity());
    EXPECT_TRUE (std::isnan (expByTable (std::numeric_limits<double>::quiet_NaN())));
    EXPECT_EQ (tanhByTable (100.0), 1.0);
    EXPECT_EQ (tanhByTable (-100.0), -1.0);
}

TEST (InstrumentBlocks, MemoryFlushStoresTinyAndNonFiniteValuesAsZero)
{
    using kivsuite::synthblocks::flushMemory;
    EXPECT_EQ (flushMemory (0.5f), 0.5f);
    // With the next check this places the threshold between 1e-30 and 1e-20 in magnitude. The sign
    // of a kept value survives, and 1e-30 is flushed although it is still a normal float.
    EXPECT_EQ (flushMemory (-1.0e-20f), -1.0e-20f);
    EXPECT_EQ (flushMemory (1.0e-30f), 0.0f);
    // A NaN kept in a recursive memory would feed back into every later sample; storing zero lets
    // the memory recover.
    EXPECT_EQ (flushMemory (std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_EQ (flushMemory (std::numeric_limits<float>::infinity()), 0.0f);
    EXPECT_EQ (flushMemory (-std::numeric_limits<float>::infinity()), 0.0f);
    // The largest finite value passes unchanged, so the test for infinity must not catch large
    // finite ones.
    EXPECT_EQ (flushMemory (std::numeric_limits<float>::max()), std::numeric_limits<float>::max());
}

TEST (InstrumentBlocks, FilterGainLimitsTheCornerAsFminAndFmaxDo)
{
    // The corner is limited to [10 Hz, 0.42 fs] without library calls; every corner, the odd
    // ones included, must give the bits of tan (pi fmin (0.42 fs, fmax (10, fc)) / fs).
    using kivsuite::synthblocks::filterGain;
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double infinity = std::numeric_limits<double>::infinity();
    for (const double rate : { 8000.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        // NaN and everything below 10 Hz, negative infinity included, must give the 10 Hz result,
        // because fmax returns its other argument for a NaN. Positive infinity gives the upper
        // limit. The values beside 10 Hz and 0.42 fs check that each limit acts exactly at its
        // edge.
        for (const double corner : { nan, -nan, infinity, -infinity, 0.0, -0.0, -5.0, 9.999999, 10.0, 10.000001, 440.0,
                                     0.42 * rate, std::nextafter (0.42 * rate, 0.0), 0.5 * rate, 1.0e300,
                                     std::numeric_limits<double>::denorm_min() })
        {
            // The upper limit holds the tangent to about 3.9; at half the rate it would approach
            // its pole. The order of multiplication and division matters, since another order may
            // round differently.
            const double expected = std::tan (kivsuite::synthblocks::pi * std::fmin (0.42 * rate, std::fmax (10.0, corner)) / rate);
            const double actual = filterGain (corner, rate);
            // Comparing bytes rejects a difference in the last bit and also tells apart the signs
            // of zero.
            EXPECT_EQ (std::memcmp (&actual, &expected, sizeof actual), 0) << "corner " << corner << " Hz at " << rate << " Hz: " << actual << " instead of " << expected;
        }
    }
}
