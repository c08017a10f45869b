// Every product sounds again after hostile input. A host may feed huge finite samples (1e30,
// 3.4e38), NaN, infinities and denormals, in blocks of any size, while automation throws every
// parameter about; afterwards, with every parameter back at its default, bypass off and ordinary
// input, the product must sound as a processor that never saw that input does.
//
// Samples beyond the input ceiling (+60 dBFS) are silence to the engines, as non-finite ones
// are, so nothing absurd reaches a memory: a twin processor that is given the same blocks with
// those samples already replaced by 0 must put out the very same bits, abuse and all, and the
// tail a reverb or an echo rings with afterwards is only what the ordinary samples put in.
//
// The table covers every catalogue ID, so each engine is checked as its products land. A product
// whose engine needs more than the defaults of `expectationFor` (a longer settling time, a wider
// level tolerance) gets a line there.

#include "catalogue/ProductIds.h"
#include "plugin/ParameterLayout.h"
#include "plugin/Processor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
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
constexpr float inputCeiling = 1000.0f;

/** Largest magnitude of any output sample once ordinary input is back, from its first frame:
    +40 dBFS. The ordinary input is noise at -12 dBFS, and the automation may have left a tail
    of it played through any product's loudest setting (the loudest product peaks near +14 dBFS
    here); absurd values left in a memory would stand hundreds of dB above this. */
constexpr float recoveredBound = 100.0f;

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

    switch (processor.productId)
    {
        // Products whose engines need more than the defaults get their line here. What they
        // wait for is what the ordinary half of the hostile input left, at whatever settings the
        // automation had chosen: nothing absurd is in their memories.
        // The noise, driven by up to +36 dB of input gain (+24 dB of drive for 4), pulls the
        // compressors' and the limiter's gain deep down; they then let go at their default
        // release (100 ms for 2 and 9). The variable-mu's recovery slows with how hard it was
        // driven, so it takes longest.
        case products::torvik: expectation.settleSeconds = 0.5; break;
        case products::quillon: expectation.settleSeconds = 5.0; break;
        case products::ostrel: expectation.settleSeconds = 0.3; break;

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

/** The input as the engines take it: a sample beyond +60 dBFS, or not finite, is silence. */
float sanitised (float x)
{
    return std::isfinite (x) && std::fabs (x) <= inputCeiling ? x : 0.0f;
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

/** The audio a processor is given in the hostile phase, under the same automation and notes:
    the hostile blocks, the same blocks with their absurd and non-finite samples already
    silenced, or silence throughout. */
enum class Input
{
    hostile,
    sanitised,
    quiet
};

struct Run
{
    double rms = 0.0;
    bool finite = true;
    float peak = 0.0f;                // largest magnitude after the hostile phase
    std::vector<float> hostilePhase;  // every output sample of the hostile phase, both channels
    std::vector<float> ordinaryPhase; // and of the ordinary phase, from its first frame
};

/** Prepares a processor, plays the schedule with the given audio, then ordinary input with
    default parameters for the settling time, and measures the window that follows. */
Run play (Processor& processor, const std::vector<Block>& schedule, Input input, const RecoveryExpectation& expectation, juce::int64 seed)
{
    processor.prepareToPlay (rate, maximumBlock);
    const bool instrument = kivsuite::isInstrument (processor.productId);
    Run run;

    juce::Random hostileRandom (seed);
    for (const auto& block : schedule)
    {
        juce::AudioBuffer<float> buffer (2, block.samples);
        buffer.clear();
        juce::MidiBuffer midi;
        // The same automation and notes in every case, so that the products' own motion (LFO
        // phases, envelopes) is the same; only the audio differs.
        automateRandomly (processor, hostileRandom);
        for (int ch = 0; ch < 2; ++ch)
        {
            for (int i = 0; i < block.samples; ++i)
            {
                const float x = hostileSample (hostileRandom);
                buffer.setSample (ch, i, input == Input::hostile ? x : (input == Input::sanitised ? sanitised (x) : 0.0f));
            }
        }
        if (instrument)
            addPlayerMidi (midi, block.samples, hostileRandom);
        processor.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            run.hostilePhase.insert (run.hostilePhase.end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + block.samples);
    }

    // Back to ordinary: defaults, bypass off, the notes released, plain noise in.
    kivplugin::resetToDefaults (processor.parameters, processor.spec);
    processor.getBypassParameter()->setValueNotifyingHost (0.0f);

    juce::Random noise (seed + 1);
    const int settleBlocks = static_cast<int> (std::ceil (expectation.settleSeconds * rate / maximumBlock));
    const int windowBlocks = static_cast<int> (std::ceil (windowSeconds * rate / maximumBlock));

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

        for (int ch = 0; ch < 2; ++ch)
        {
            for (int i = 0; i < maximumBlock; ++i)
            {
                const float y = buffer.getSample (ch, i);
                run.finite = run.finite && std::isfinite (y);
                run.peak = std::max (run.peak, std::fabs (y));
                run.ordinaryPhase.push_back (y);
                if (b >= settleBlocks)
                    sumOfSquares += static_cast<double> (y) * y;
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

    Processor twin (id);
    const auto after = play (recovered, schedule, Input::hostile, expectation, seed);
    const auto silenced = play (twin, schedule, Input::sanitised, expectation, seed);
    const auto reference = play (untouched, schedule, Input::quiet, expectation, seed);

    // Absurd samples are silence, to the last bit: in the hostile phase and after it.
    ASSERT_EQ (after.hostilePhase.size(), silenced.hostilePhase.size());
    const auto firstDifference = [] (const std::vector<float>& a, const std::vector<float>& b) {
        for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
            if (std::memcmp (&a[i], &b[i], sizeof (float)) != 0)
                return static_cast<long> (i);
        return a.size() == b.size() ? -1L : static_cast<long> (std::min (a.size(), b.size()));
    };
    EXPECT_EQ (firstDifference (after.hostilePhase, silenced.hostilePhase), -1L) << "hostile phase, sample index (channels one after the other per block)";
    EXPECT_EQ (firstDifference (after.ordinaryPhase, silenced.ordinaryPhase), -1L) << "ordinary phase, sample index (channels one after the other per block)";

    // From the first ordinary frame on: finite, and only as loud as ordinary input can make it.
    EXPECT_TRUE (after.finite);
    EXPECT_LE (after.peak, recoveredBound) << "peak " << 20.0 * std::log10 (after.peak) << " dBFS after the hostile input";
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
