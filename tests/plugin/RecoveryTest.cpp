// Every product sounds again after hostile input. A host may feed huge finite samples (1e30,
// 3.4e38), NaN, infinities and denormals, in blocks of any size, while automation throws every
// parameter about; afterwards, with every parameter back at its default, bypass off and ordinary
// input, the product must sound as a processor that never saw that input does.
//
// The table covers every catalogue ID, so each engine is checked as its products land. A product
// whose engine needs more than the defaults of `expectationFor` (a longer settling time, a wider
// level tolerance) gets a line there.

#include "catalogue/ProductIds.h"
#include "plugin/ParameterLayout.h"
#include "plugin/Processor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace products = kivsuite::products;

namespace
{
using kivplugin::Processor;

constexpr double rate = 48000.0;
constexpr int maximumBlock = 1024;
constexpr double hostileSeconds = 1.0;
constexpr double minimumSettleSeconds = 0.1; // several smoothing time constants of 15 ms
constexpr double windowSeconds = 0.25;
constexpr float noiseLevel = 0.25f; // ordinary input: white noise at -12 dBFS
constexpr int heldNote = 60;
constexpr float noteVelocity = 0.8f;
constexpr int allNotesOffController = 123;

/** What recovery means for one product. */
struct RecoveryExpectation
{
    /** Ordinary input (and default parameters) before the compared window, in seconds. */
    double settleSeconds = minimumSettleSeconds;

    /** Largest level difference between the recovered product and one that never saw hostile
        input, over the compared window, in dB. */
    double levelToleranceDb = 1.0;
};

RecoveryExpectation expectationFor (const Processor& processor)
{
    RecoveryExpectation expectation;

    // Whatever the hostile input left in a tail has died away after the declared tail length.
    expectation.settleSeconds = std::max (minimumSettleSeconds, processor.getTailLengthSeconds());

    switch (processor.productId)
    {
        // Products whose engines need more than the defaults get their line here.
        // Dynamics: a detector reads an absurd sample as +40 dBFS, and the product then releases
        // at its own (default) release time; the variable-mu's release slows with how loud the
        // programme was, so it takes longest.
        case products::torvik:  expectation.settleSeconds = 1.5; break;
        case products::bramel:  expectation.settleSeconds = 2.5; break;
        case products::quillon:  expectation.settleSeconds = 10.0; break;
        case products::ostrel:  expectation.settleSeconds = 1.0; break;
        case products::calveth: expectation.settleSeconds = 2.0; break;

        // Equalisers: their sections are linear, so a state left at 1e40 by an absurd sample
        // dies away at the rate of the product's slowest pole (the 20 Hz and 25 Hz high-passes
        // of 12 and 14, the 31 Hz band of 16); the dynamic bells also release their detectors.
        // Product 19's ladder stages pass through tanh curves and never hold such values.
        case products::rundel: expectation.settleSeconds = 1.0; break;
        case products::mireth: expectation.settleSeconds = 1.5; break;
        case products::gorvan: expectation.settleSeconds = 1.5; break;
        case products::tessar: expectation.settleSeconds = 1.0; break;
        case products::palomb: expectation.settleSeconds = 1.5; break;
        case products::vintro: expectation.settleSeconds = 1.5; break;
        case products::essary: expectation.settleSeconds = 1.0; break;
        case products::kaspen: expectation.settleSeconds = 0.5; break; // the vowel band-passes ring at q 5

        case products::sevrin:
            // The vocal level follower holds at most +60 dBFS and lets go with its 180 ms release:
            // the product sounds at once, about 10 dB down, and is back to its ordinary gain once
            // the follower has fallen below the threshold (1.4 s from the ceiling).
            expectation.settleSeconds = 1.6;
            break;
        case products::tamsel:
            // A huge but finite input leaves the cabinet's low cut (a one-pole at 70 Hz) holding a
            // huge value, which decays like any other: about 0.2 s from 1e38 to below the noise.
            expectation.settleSeconds = 0.3;
            break;

        // Reverbs and echoes: a full-scale input (3.4e38) leaves a tail some 800 dB above the
        // noise it is compared with, which falls at the default settings' own rate (2.5 s per
        // 60 dB for the reverbs, 0.4 per repeat for the crossed echo); the plate's in-loop
        // all-passes stretch its slowest modes to about 13 dB per second.
        case products::alvern: case products::delvane: case products::elmora: case products::jovane: expectation.settleSeconds = 45.0; break;
        case products::brisel: expectation.settleSeconds = 75.0; break;
        case products::hovrel: expectation.settleSeconds = 60.0; break;

        // The flanger's feedback line (0.3 per 12 ms pass) and the phaser's low all-pass poles
        // (about 0.98 per sample at the bottom of the sweep) bring such a tail down in a second
        // or two.
        case products::lorvic: expectation.settleSeconds = 1.5; break;
        case products::marnel: expectation.settleSeconds = 2.0; break;

        default:
            break;
    }
    return expectation;
}

//==============================================================================
/** One block of the hostile phase: its length, and whether its content is hostile. */
struct Block
{
    int samples = 0;
};

std::vector<Block> makeSchedule (juce::Random& random)
{
    const int sizes[] = { 0, 1, 2, 7, 64, 511, 512, maximumBlock };
    std::vector<Block> schedule;
    int total = 0;
    while (total < static_cast<int> (hostileSeconds * rate))
    {
        const int size = random.nextBool() ? sizes[random.nextInt (static_cast<int> (std::size (sizes)))]
                                           : random.nextInt (maximumBlock + 1);
        schedule.push_back ({ size });
        total += size;
    }
    return schedule;
}

float hostileSample (juce::Random& random)
{
    const float largest = std::numeric_limits<float>::max();
    const float inf = std::numeric_limits<float>::infinity();
    const float values[] = { 1.0e30f, -1.0e30f, largest, -largest, 3.4e38f, -3.4e38f,
                             std::numeric_limits<float>::quiet_NaN(), inf, -inf,
                             1.0e-40f, -1.0e-42f, std::numeric_limits<float>::denorm_min() };

    // Half the samples ordinary noise, so that filters and detectors are also driven normally.
    if (random.nextBool())
        return noiseLevel * (2.0f * random.nextFloat() - 1.0f);
    return values[random.nextInt (static_cast<int> (std::size (values)))];
}

void fillNoise (juce::AudioBuffer<float>& buffer, juce::Random& random)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, noiseLevel * (2.0f * random.nextFloat() - 1.0f));
}

/** Automation a host may send: any parameter (bypass included) to any normalised value, the
    ends of the range more often than not. */
void automateRandomly (Processor& processor, juce::Random& random)
{
    const auto& parameters = processor.getParameters();
    const int changes = random.nextInt (4);
    for (int c = 0; c < changes; ++c)
    {
        auto* parameter = parameters[random.nextInt (parameters.size())];
        const float choices[] = { 0.0f, 1.0f, random.nextFloat() };
        parameter->setValueNotifyingHost (choices[random.nextInt (3)]);
    }
}

/** Notes, pedal and pitch wheel as a player might send them during the hostile phase. */
void addPlayerMidi (juce::MidiBuffer& midi, int samples, juce::Random& random)
{
    if (samples == 0)
        return;
    const auto at = [&] { return random.nextInt (samples); };
    midi.addEvent (juce::MidiMessage::noteOn (1, random.nextInt (128), random.nextFloat()), at());
    midi.addEvent (juce::MidiMessage::noteOff (1, random.nextInt (128)), at());
    midi.addEvent (juce::MidiMessage::pitchWheel (1, random.nextBool() ? 0 : 16383), at());
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, random.nextBool() ? 127 : 0), at());
}

struct Run
{
    double rms = 0.0;
    bool finite = true;
};

/** Prepares a processor, plays the schedule (hostile or quiet), then ordinary input with default
    parameters for the settling time, and measures the window that follows. */
Run play (Processor& processor, const std::vector<Block>& schedule, bool hostile, const RecoveryExpectation& expectation, juce::int64 seed)
{
    processor.prepareToPlay (rate, maximumBlock);
    const bool instrument = kivsuite::isInstrument (processor.productId);

    juce::Random hostileRandom (seed);
    for (const auto& block : schedule)
    {
        juce::AudioBuffer<float> buffer (2, block.samples);
        buffer.clear();
        juce::MidiBuffer midi;
        if (hostile)
        {
            automateRandomly (processor, hostileRandom);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block.samples; ++i)
                    buffer.setSample (ch, i, hostileSample (hostileRandom));
            if (instrument)
                addPlayerMidi (midi, block.samples, hostileRandom);
        }
        processor.processBlock (buffer, midi);
    }

    // Back to ordinary: defaults, bypass off, the notes released, plain noise in.
    kivplugin::resetToDefaults (processor.parameters, processor.spec);
    processor.getBypassParameter()->setValueNotifyingHost (0.0f);

    juce::Random noise (seed + 1);
    const int settleBlocks = static_cast<int> (std::ceil (expectation.settleSeconds * rate / maximumBlock));
    const int windowBlocks = static_cast<int> (std::ceil (windowSeconds * rate / maximumBlock));

    Run run;
    double sumOfSquares = 0.0;
    for (int b = 0; b < settleBlocks + windowBlocks; ++b)
    {
        juce::AudioBuffer<float> buffer (2, maximumBlock);
        fillNoise (buffer, noise);
        juce::MidiBuffer midi;
        if (instrument && b == 0)
        {
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 0), 0);
            midi.addEvent (juce::MidiMessage::controllerEvent (1, allNotesOffController, 0), 0);
        }
        if (instrument && b == settleBlocks)
            midi.addEvent (juce::MidiMessage::noteOn (1, heldNote, noteVelocity), 0);

        processor.processBlock (buffer, midi);

        if (b < settleBlocks)
            continue;
        for (int ch = 0; ch < 2; ++ch)
        {
            for (int i = 0; i < maximumBlock; ++i)
            {
                const double y = buffer.getSample (ch, i);
                run.finite = run.finite && std::isfinite (y);
                sumOfSquares += y * y;
            }
        }
    }
    run.rms = std::sqrt (sumOfSquares / (2.0 * windowBlocks * maximumBlock));
    return run;
}

std::string describe (const Run& run)
{
    return run.rms > 0.0 ? std::to_string (20.0 * std::log10 (run.rms)) + " dBFS" : std::string ("silent");
}

//==============================================================================
class Recovery : public ::testing::TestWithParam<int>
{
};
} // namespace

TEST_P (Recovery, SoundsAgainAfterHostileInput)
{
    const int id = GetParam();
    const juce::int64 seed = 1000 + id;
    SCOPED_TRACE ("ID " + std::to_string (id) + ", seed " + std::to_string (seed));

    juce::Random scheduleRandom (seed);
    const auto schedule = makeSchedule (scheduleRandom);

    Processor recovered (id);
    Processor untouched (id);
    const auto expectation = expectationFor (recovered);

    const auto after = play (recovered, schedule, true, expectation, seed);
    const auto reference = play (untouched, schedule, false, expectation, seed);

    EXPECT_TRUE (after.finite);
    if (reference.rms == 0.0)
    {
        EXPECT_EQ (after.rms, 0.0) << "the product is silent here, and must stay so: " << describe (after);
        return;
    }

    ASSERT_GT (after.rms, 0.0) << "silent for good after hostile input; it should be at " << describe (reference);
    EXPECT_NEAR (20.0 * std::log10 (after.rms / reference.rms), 0.0, expectation.levelToleranceDb)
        << "recovered at " << describe (after) << ", expected " << describe (reference);
}

INSTANTIATE_TEST_SUITE_P (EveryProduct, Recovery, ::testing::Range (kivsuite::firstProductId, kivsuite::lastProductId + 1),
                          [] (const ::testing::TestParamInfo<int>& product) { return "id" + std::to_string (product.param); });
