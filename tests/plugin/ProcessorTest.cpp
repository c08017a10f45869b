// The processor in-process: identity, buses, parameter layout, the block routine (smoothing,
// bypass crossfade, dry delay, sanitising, metering, the waveform ring and the spectrum feed)
// and MIDI dispatch for instruments.

#include "catalogue/ProductIds.h"
#include "plugin/ParameterLayout.h"
#include "plugin/Processor.h"
#include "support/ProcessorFixture.h"
#include "support/EngineDoubles.h"
#include "support/ProductTable.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace products = kivsuite::products;

namespace
{
using kivplugin::Processor;

// Several expectations hold only because this is 48 kHz: 720 samples are one 15 ms time constant
// and 576 samples are 12 ms.
constexpr double rate = kivtest::processorRate;
// Announced to prepareToPlay as the block size. Many tests then process longer or shorter buffers
// without preparing again, so the processor has to cope with both.
constexpr int block = kivtest::processorBlock;
using kivtest::setPlain;

// When this is called matters: before prepareToPlay the processor starts at the chosen state,
// after it the change is a crossfade over the following samples.
void setBypass (Processor& processor, bool on)
{
    processor.getBypassParameter()->setValueNotifyingHost (on ? 1.0f : 0.0f);
}

/** A stereo buffer filled with a sine on the left and its negative half on the right. */
juce::AudioBuffer<float> makeSignal (int channels, int samples, int offset = 0)
{
    // JUCE leaves a new buffer's contents undefined; the loop fills channels 0 and 1, so a request
    // for more than two channels would leave the rest unset.
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int i = 0; i < samples; ++i)
    {
        // The offset lets successive blocks continue one sine: with offset 512 the first sample is
        // the one that follows sample 511 of a block with offset 0.
        const auto x = static_cast<float> (std::sin (0.031 * (i + offset)));
        buffer.setSample (0, i, x);
        // Unequal channels make width visible. For a left value x the mid is (x - 0.5x) / 2 =
        // 0.25x and the side 0.75x, so a mono result differs clearly from the input on both
        // channels.
        if (channels > 1)
            buffer.setSample (1, i, -0.5f * x);
    }
    return buffer;
}

// Works in place with an empty MIDI buffer. A test that compares with the input has to make a
// second signal first, because the original is overwritten.
void process (Processor& processor, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
}

// Valid only for a processor that runs its own built-in instrument engine, because the cast is
// unchecked. Tests that inject an EchoEngine keep a raw pointer to it and read that instead.
const kivsuite::InstrumentEngine& instrumentEngine (const Processor& processor)
{
    return static_cast<const kivplugin::Model<kivsuite::InstrumentEngine>&> (processor.getEngine()).get();
}
} // namespace

//==============================================================================
TEST (Processor, IdentityOfThisBuild)
{
    Processor processor (products::parvel);
    EXPECT_EQ (processor.getName(), "Kiv Parvel");
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Default");
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (processor.getMainBusNumOutputChannels(), 2);
}

TEST (Processor, TailLengthsAndMidiByFamily)
{
    struct Case
    {
        int id;
        double tail;
        bool midi;
        // Zero means that the product has no audio input bus at all, as for the two rows that
        // accept MIDI; it does not mean a bus that is merely disabled.
        int inputBuses;
    };
    const Case cases[] = {
        { products::elmora, 30.0, false, 1 },
        { products::alvern, 30.0, false, 1 },
        { products::jovane, 30.0, false, 1 },
        { products::kelmar, 0.0, false, 1 },
        { products::parvel, 0.0, false, 1 },
        { products::nalder, 10.0, true, 0 },
        { products::imbrel, 10.0, true, 0 },
        { products::hathel, 0.0, false, 1 },
        { products::torvik, 0.0, false, 1 },
    };
    for (const auto& c : cases)
    {
        Processor processor (c.id);
        EXPECT_EQ (processor.getTailLengthSeconds(), c.tail) << "ID " << c.id;
        EXPECT_EQ (processor.acceptsMidi(), c.midi) << "ID " << c.id;
        EXPECT_EQ (processor.getBusCount (true), c.inputBuses) << "ID " << c.id;
        EXPECT_EQ (processor.getBusCount (false), 1) << "ID " << c.id;
    }
}

TEST (Processor, BusLayouts)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        int id;
        Set in;
        Set out;
        bool supported;
    };
    const Case cases[] = {
        { products::parvel, Set::stereo(), Set::stereo(), true },
        { products::parvel, Set::mono(), Set::mono(), true },
        { products::parvel, Set::mono(), Set::stereo(), false },
        { products::parvel, Set::stereo(), Set::mono(), false },
        { products::parvel, Set::create5point1(), Set::create5point1(), false },
        { products::parvel, Set::disabled(), Set::stereo(), false },
        { products::nalder, Set::disabled(), Set::stereo(), true },
        { products::nalder, Set::disabled(), Set::mono(), true },
        { products::nalder, Set::disabled(), Set::quadraphonic(), false },
    };
    for (const auto& c : cases)
    {
        Processor processor (c.id);
        juce::AudioProcessor::BusesLayout layout;
        // An instrument gets an empty list of input buses. JUCE compares the number of buses
        // before it asks the processor, so adding even a disabled input here would get the layout
        // refused. For the effects, a disabled input is added on purpose and must be refused.
        if (! kivsuite::isInstrument (c.id))
            layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.supported)
            << "ID " << c.id << " " << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST (Processor, ExposesTheCatalogueParametersThenBypass)
{
    Processor processor (products::parvel);
    const auto& params = processor.getParameters();
    const char* expected[] = { "width", "bassmono", "frequency", "rotation", "output", "mix", "bypass" };
    // Stops the test on a mismatch, since the loop indexes `expected` by the processor's count and
    // a longer list would read past the array's end.
    ASSERT_EQ (params.size(), 7);
    for (int i = 0; i < params.size(); ++i)
    {
        // The processor's list holds base-class pointers that carry no ID, hence the cast.
        // Comparing by index checks the order as well as the names.
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (params[i]);
        ASSERT_NE (withId, nullptr);
        EXPECT_EQ (withId->paramID, expected[i]);
        EXPECT_EQ (withId->getVersionHint(), 1);
    }
    EXPECT_EQ (processor.getBypassParameter(), params[6]);
    EXPECT_EQ (params[6]->getName (32), "Bypass");
    EXPECT_EQ (params[1]->getName (32), "Bass mono");
}

TEST (Processor, SkewOnlyForExactHzAndMsUnits)
{
    Processor processor (products::parvel);
    auto* frequency = dynamic_cast<juce::AudioParameterFloat*> (processor.parameters.getParameter ("frequency"));
    auto* output = dynamic_cast<juce::AudioParameterFloat*> (processor.parameters.getParameter ("output"));
    ASSERT_TRUE (frequency != nullptr && output != nullptr);

    // JUCE raises the position to 1 / skew, so position 0.5 lies 0.5^(1 / 0.45), about 21 %, along
    // the range. A linear range would give the arithmetic middle, as `output` does below.
    EXPECT_NEAR (frequency->range.convertFrom0to1 (0.5f), 138.6f, 0.1f);
    EXPECT_NEAR (frequency->range.convertTo0to1 (150.0f), 0.525f, 0.001f);
    EXPECT_FLOAT_EQ (frequency->range.skew, 0.45f);
    EXPECT_FLOAT_EQ (output->range.convertFrom0to1 (0.5f), -3.0f);
    EXPECT_FLOAT_EQ (output->range.interval, 0.001f);

    struct Case
    {
        const char* unit;
        float skew;
    };
    // The near misses differ from a skewed unit by case, a trailing space or a prefix, so a
    // comparison that ignored case, trimmed or searched for a substring would fail here.
    const Case units[] = { { "Hz", 0.45f }, { "ms", 0.45f }, { "hz", 1.0f }, { "Hz ", 1.0f }, { "kHz", 1.0f }, { "MS", 1.0f }, { "", 1.0f }, { "s", 1.0f } };
    for (const auto& c : units)
        EXPECT_FLOAT_EQ (kivplugin::makeParameterRange ({ "x", "X", 0.0f, 1.0f, 0.5f, c.unit }).skew, c.skew) << "unit '" << c.unit << "'";

    // A 0..0.01 range snaps to eleven positions.
    const auto noise = kivplugin::makeParameterRange ({ "noise", "Noise", 0.0f, 0.01f, 0.0f, "" });
    // With steps of 0.001, 0.0043 is 4.3 steps and rounds to 4, giving 0.004. The tolerance covers
    // float rounding.
    EXPECT_NEAR (noise.snapToLegalValue (0.0043f), 0.004f, 1.0e-6f);
}

namespace
{
/** One test per catalogue ID from -1 to 70: the products and the fallback entries around them. */
class ProcessorId : public kivtest::ProductTest
{
};
} // namespace

TEST_P (ProcessorId, EveryIdBuildsItsEntryAndBypass)
{
    const int id = GetParam();
    Processor processor (id);
    // Built afresh from the catalogue rather than read from the processor, so the layout is
    // checked against its source.
    const auto spec = kivsuite::makeProductSpec (id);
    const auto& params = processor.getParameters();
    // The extra one is bypass, which is not part of the product's spec. A mismatch ends the test
    // before params[i] could go out of range.
    ASSERT_EQ (params.size(), spec.paramCount + 1) << "ID " << id;

    for (int i = 0; i < spec.paramCount; ++i)
    {
        auto* p = dynamic_cast<juce::AudioParameterFloat*> (params[i]);
        ASSERT_NE (p, nullptr) << "ID " << id << " parameter " << i;
        const auto& ps = spec.params[i];
        EXPECT_EQ (p->paramID, ps.id) << "ID " << id;
        EXPECT_EQ (p->range.start, ps.min) << "ID " << id << " " << ps.id;
        EXPECT_EQ (p->range.end, ps.max) << "ID " << id << " " << ps.id;
        // The default's normalised position maps back to exactly the default.
        EXPECT_EQ (p->get(), ps.defaultValue) << "ID " << id << " " << ps.id;
        // The default is checked in three places that must agree exactly: the parameter object,
        // the normalised default converted back, and the atomic raw value. A rounding error in the
        // skewed conversion would show up here.
        EXPECT_EQ (p->convertFrom0to1 (params[i]->getDefaultValue()), ps.defaultValue) << "ID " << id << " " << ps.id;
        EXPECT_EQ (processor.parameters.getRawParameterValue (ps.id)->load(), ps.defaultValue) << "ID " << id << " " << ps.id;
        // Wrapping the unit in a juce::String compares the text; comparing the bare character
        // pointers would compare addresses.
        const bool skewed = juce::String (ps.unit) == "Hz" || juce::String (ps.unit) == "ms";
        EXPECT_EQ (p->range.skew, skewed ? 0.45f : 1.0f) << "ID " << id << " " << ps.id;
    }
    EXPECT_EQ (processor.getBypassParameter(), params.getLast()) << "ID " << id;

    juce::AudioBuffer<float> buffer = makeSignal (kivsuite::isInstrument (id) ? 2 : 2, 64);
    processor.prepareToPlay (rate, 64);
    process (processor, buffer);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 64; ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i))) << "ID " << id;
}

TEST (Processor, ResetToDefaultsKeepsBypass)
{
    Processor processor (products::parvel);
    // Both values lie away from their defaults of 1 and 150, so a reset that did nothing would be
    // noticed.
    setPlain (processor, "width", 2.0f);
    setPlain (processor, "frequency", 400.0f);
    setBypass (processor, true);

    kivplugin::resetToDefaults (processor.parameters, processor.spec);

    EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue ("width")->load(), 1.0f);
    // A tolerance is used because the value passes through the skewed normalised range on its way
    // back.
    EXPECT_NEAR (processor.parameters.getRawParameterValue ("frequency")->load(), 150.0f, 0.001f);
    EXPECT_GT (processor.parameters.getRawParameterValue ("bypass")->load(), 0.5f);
}

//==============================================================================
TEST (Processor, ProcessesTheWidthModuleWithNeutralSmoothing)
{
    Processor processor (products::parvel);
    // Set before prepareToPlay on purpose. Set afterwards, width would glide down from its default
    // and the first samples would still be stereo.
    setPlain (processor, "width", 0.0f);
    processor.prepareToPlay (rate, block); // raw values copied: no glide

    auto buffer = makeSignal (2, block);
    // A second copy of the same signal, needed because processing overwrites the first.
    const auto input = makeSignal (2, block);
    process (processor, buffer);

    for (int i = 0; i < block; ++i)
    {
        // At width 0 the side is gone and both outputs equal the mid: a left value of 1 comes with
        // -0.5 on the right and gives 0.25 on each channel.
        const float mid = (input.getSample (0, i) + input.getSample (1, i)) * 0.5f;
        ASSERT_NEAR (buffer.getSample (0, i), mid, 1.0e-5f) << "sample " << i;
        ASSERT_NEAR (buffer.getSample (1, i), mid, 1.0e-5f) << "sample " << i;
    }
}

TEST (Processor, ParameterChangesGlideWithFifteenMillisecondConstant)
{
    Processor processor (products::parvel);
    processor.prepareToPlay (rate, block);
    // Changed after prepareToPlay, unlike in the tests that want no glide, so the smoothing starts
    // at 0 dB and heads for -18 dB.
    setPlain (processor, "output", -18.0f);

    // Mid-only DC makes the output the wet gain itself.
    const int samples = 720; // exactly one time constant at 48 kHz
    juce::AudioBuffer<float> buffer (2, samples);
    buffer.clear();
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 1.0f, samples);
    process (processor, buffer);

    // After one time constant the smoothed dB value has covered 1 - 1/e of the way.
    const float expectedDb = -18.0f * (1.0f - std::exp (-1.0f));
    // -18 * (1 - 0.368) is about -11.4 dB, a gain of 0.27. Smoothing the linear gain instead of
    // the dB value would give about 0.45, far outside the tolerance.
    EXPECT_NEAR (buffer.getSample (0, samples - 1), std::pow (10.0f, 0.05f * expectedDb), 0.01f);
    // One step covers 1/720 of the 18 dB, about 0.025 dB, so the first gain is about 0.997. A jump
    // straight to the target would give 0.126.
    EXPECT_GT (buffer.getSample (0, 0), 0.99f) << "the first sample has barely moved";
}

TEST (Processor, BypassCrossfadesAgainstTheDrySignal)
{
    Processor processor (products::parvel);
    // Makes wet and dry differ: for a left value x the wet right channel is 0.25x and the dry one
    // -0.5x. At neutral width the crossfade could not be seen.
    setPlain (processor, "width", 0.0f);
    processor.prepareToPlay (rate, block);

    setBypass (processor, true);
    auto buffer = makeSignal (2, 9600);
    const auto input = makeSignal (2, 9600);
    process (processor, buffer);

    // The first samples are still mostly wet (mono); after twelve time constants (e^-12) only the dry
    // input is left.
    EXPECT_GT (std::fabs (buffer.getSample (1, 30) - input.getSample (1, 30)), 1.0e-4f);
    // Sample 8800 is 12.2 time constants in. The remaining wet share of about 5e-6, times a
    // wet-dry difference of at most 0.75, stays below the tolerance of 1e-5.
    for (int i = 8800; i < 9600; ++i)
        ASSERT_NEAR (buffer.getSample (1, i), input.getSample (1, i), 1.0e-5f) << "sample " << i;
}

TEST (Processor, BypassOnAtPrepareStartsDry)
{
    Processor processor (products::parvel);
    setPlain (processor, "width", 0.0f);
    // Bypass is on before prepareToPlay, so the crossfade starts at its dry end and the output can
    // be compared exactly from sample 0. Width 0 would reveal any wet signal mixed in.
    setBypass (processor, true);
    processor.prepareToPlay (rate, block);

    auto buffer = makeSignal (2, 64);
    const auto input = makeSignal (2, 64);
    process (processor, buffer);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ (buffer.getSample (ch, i), input.getSample (ch, i)) << "channel " << ch << " sample " << i;
}

TEST (Processor, ForcedBypassIsDryAndKeepsTheEngineRunning)
{
    auto owned = std::make_unique<kivtest::EchoEngine> (0.5f);
    // Taken before the move. The processor owns the engine from then on, so the pointer is valid
    // only as long as the processor lives.
    auto* engine = owned.get();
    Processor processor (products::parvel, std::move (owned));
    // Set before prepareToPlay, so the smoothing starts at 1.7 and the engine can be expected to
    // receive exactly this value.
    setPlain (processor, "width", 1.7f);
    processor.prepareToPlay (rate, block);

    auto buffer = makeSignal (2, 9600);
    const auto input = makeSignal (2, 9600);
    juce::MidiBuffer midi;
    // The bypass parameter is still off here: the host's own bypass call must lead to the dry
    // signal by itself, through the same crossfade.
    processor.processBlockBypassed (buffer, midi);

    for (int i = 9000; i < 9600; ++i)
        ASSERT_NEAR (buffer.getSample (0, i), input.getSample (0, i), 1.0e-5f) << "dry once the crossfade is over, sample " << i;
    EXPECT_EQ (engine->frames, 9600) << "the engine processed every frame underneath";
    // The last frame is checked because a frame count alone would not show that the engine
    // received the real input to the end of the block.
    EXPECT_EQ (engine->lastLeftInput, input.getSample (0, 9599));
    EXPECT_EQ (engine->lastValue, 1.7f) << "and received its parameters";
    EXPECT_GT (processor.outputPeak.load(), 0.0f);
}

TEST (Processor, CrossfadeMovesBeforeTheBlend)
{
    // Dry 0 and wet 1 make the output the crossfade position itself: the first bypassed sample
    // is already one smoothing step towards dry, the next one two.
    Processor processor (products::parvel, std::make_unique<kivtest::EchoEngine> (0.0f, 1.0f));
    processor.prepareToPlay (rate, block);
    // Turned on after prepareToPlay, so the crossfade starts fully wet at 1 and moves towards 0.
    setBypass (processor, true);

    juce::AudioBuffer<float> buffer (2, 3);
    buffer.clear();
    process (processor, buffer);

    // 1 - e^(-1/720) is about 0.00139, so the three expected values are about 0.9986, 0.9972 and
    // 0.9958. Computed in double and then narrowed, to match the processor's own coefficient.
    const auto coefficient = static_cast<float> (1.0 - std::exp (-1.0 / (rate * 0.015)));
    float mix = 1.0f;
    for (int i = 0; i < 3; ++i)
    {
        mix += (0.0f - mix) * coefficient;
        // Spelled as dry + (wet - dry) * mix with the numbers filled in. The comparison is exact,
        // so rearranging the arithmetic here or in the processor can break it by one rounding.
        EXPECT_EQ (buffer.getSample (0, i), 0.0f + (1.0f - 0.0f) * mix) << "sample " << i;
        EXPECT_EQ (buffer.getSample (1, i), buffer.getSample (0, i)) << "sample " << i;
    }
}

TEST (Processor, LatencyDelaysTheDryPathWhileBypassed)
{
    // The flanger reports a fixed latency of 12 ms: 576 samples at 48 kHz.
    Processor processor (products::lorvic);
    // With bypass on before prepareToPlay the output is purely dry from the start, so the impulse
    // can be compared exactly without a crossfade blurring it.
    setBypass (processor, true);
    processor.prepareToPlay (rate, block);
    // Read after prepareToPlay because a latency given in milliseconds depends on the sample rate:
    // 0.012 * 48000 = 576.
    EXPECT_EQ (processor.getLatencySamples(), 576);

    juce::AudioBuffer<float> buffer (2, 1024);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    // The opposite sign on the right shows up swapped channels or a delay line shared between
    // them.
    buffer.setSample (1, 0, -1.0f);
    process (processor, buffer);

    for (int i = 0; i < 1024; ++i)
    {
        // A single impulse at sample 0 must come out once, 576 samples later and at full level,
        // with silence before and after. The 1024-sample block is long enough to contain it.
        const float expected = i == 576 ? 1.0f : 0.0f;
        ASSERT_EQ (buffer.getSample (0, i), expected) << "sample " << i;
        ASSERT_EQ (buffer.getSample (1, i), -expected) << "sample " << i;
    }

    Processor undelayed (products::parvel);
    setBypass (undelayed, true);
    undelayed.prepareToPlay (rate, block);
    EXPECT_EQ (undelayed.getLatencySamples(), 0);
}

TEST (Processor, NonFiniteAudioNeverReachesTheHost)
{
    Processor processor (products::parvel);
    processor.prepareToPlay (rate, block);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    juce::AudioBuffer<float> buffer (2, 8);
    // 1.0e30 is finite, so testing for finiteness alone would let it through; the magnitude has to
    // be tested too. Among the ordinary values of both channels 0.5 is the largest, which is what
    // inputPeak must show.
    const float left[] = { nan, inf, -inf, 0.5f, nan, 1.0e30f, -1.0e30f, 0.25f };
    const float right[] = { 0.1f, nan, 0.2f, inf, -inf, 1.0e30f, 0.3f, nan };
    buffer.copyFrom (0, 0, left, 8);
    buffer.copyFrom (1, 0, right, 8);
    process (processor, buffer);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 8; ++i)
            EXPECT_TRUE (std::isfinite (buffer.getSample (ch, i))) << "channel " << ch << " sample " << i;
    EXPECT_EQ (processor.inputPeak.load(), 0.5f) << "the meter reads what lies beyond +60 dBFS as silence, as the engine does";
    EXPECT_TRUE (std::isfinite (processor.outputPeak.load()));

    // Non-finite parameter values fall back to defaults inside the engine.
    processor.parameters.getRawParameterValue ("width")->store (nan);
    // The NaN went straight into the atomic raw value, without passing through the parameter's own
    // range conversion.
    auto next = makeSignal (2, 64);
    process (processor, next);
    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE (std::isfinite (next.getSample (0, i)));

    // ...and never stick in the smoothing: a later finite value takes over as usual.
    processor.parameters.getRawParameterValue ("width")->store (0.0f);
    // Long enough for the glide to finish: 9600 samples are 13.3 time constants. A smoother that
    // had absorbed the NaN would stay NaN however long it ran.
    auto settled = makeSignal (2, 9600);
    process (processor, settled);
    EXPECT_NEAR (settled.getSample (0, 9599), settled.getSample (1, 9599), 1.0e-5f) << "width 0 is mono again";
}

TEST (Processor, MonoLayoutWritesOnlyTheLeftChannel)
{
    // On a mono bus the engine sees the channel as both sides. A balance of +0.5 halves the left
    // result only, so the written channel (the left) and the right result differ: the meter
    // still reads the larger right one.
    Processor processor (products::parvel);
    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (juce::AudioChannelSet::mono());
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    // The layout is changed before prepareToPlay, so the processor is prepared for the mono bus it
    // will process.
    ASSERT_TRUE (processor.setBusesLayout (mono));
    setPlain (processor, "rotation", 0.5f);
    processor.prepareToPlay (rate, block);

    juce::AudioBuffer<float> buffer (1, 256);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 0.5f, 256);
    process (processor, buffer);
    for (int i = 0; i < 256; ++i)
        ASSERT_NEAR (buffer.getSample (0, i), 0.25f, 1.0e-6f) << "the left result, sample " << i;
    // An input of 0.5 on both sides becomes 0.25 on the left and stays 0.5 on the right. A meter
    // that read the written buffer would show 0.25.
    EXPECT_NEAR (processor.outputPeak.load(), 0.5f, 1.0e-6f) << "the right result counts for the meter";
    EXPECT_NEAR (processor.inputPeak.load(), 0.5f, 1.0e-6f);
}

TEST (Processor, AnyBlockSizeAndCallOrder)
{
    // Processing before any prepare, blocks of 0 and 1 samples, no channels at all, and prepares
    // at odd rates in between never crash and never emit non-finite samples.
    Processor processor (products::parvel);
    auto early = makeSignal (2, 33);
    process (processor, early);

    // A block without samples must publish peaks of 0 instead of keeping those of the block
    // before.
    juce::AudioBuffer<float> empty (2, 0);
    process (processor, empty);
    EXPECT_EQ (processor.outputPeak.load(), 0.0f);
    EXPECT_EQ (processor.inputPeak.load(), 0.0f);

    juce::AudioBuffer<float> noChannels (0, 16);
    juce::MidiBuffer midi;
    // An event is put in so that an early return can be told apart from a normal block, which
    // empties the MIDI buffer.
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0);
    processor.processBlock (noChannels, midi);
    EXPECT_EQ (midi.getNumEvents(), 1) << "a buffer without channels leaves the MIDI untouched";

    for (const double odd : { 0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), 8000.0, 384000.0, 1.0e7 })
    {
        processor.prepareToPlay (odd, 1);
        // prepareToPlay announced a maximum of 1 sample, yet up to 4096 arrive, so nothing may be
        // sized by the announced block alone.
        for (int size : { 1, 0, 7, 4096 })
        {
            auto buffer = makeSignal (2, size);
            process (processor, buffer);
            for (int i = 0; i < size; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (0, i)) && std::isfinite (buffer.getSample (1, i)))
                    << "rate " << odd << " block " << size;
        }
    }
    processor.releaseResources();
    // Called twice because a host may do so; the second call has to find nothing left to do.
    processor.releaseResources();
}

//==============================================================================
TEST (Processor, WaveformRingTakesEveryEighthSample)
{
    Processor processor (products::parvel);
    processor.prepareToPlay (rate, block);
    auto buffer = makeSignal (2, 1000);
    process (processor, buffer);
    // 1000 / 8 = 125. Each entry is the last sample of its group of eight, so the first comes from
    // index 7 and the last from index 999.
    EXPECT_EQ (processor.waveform.written(), 125u);
    std::array<float, 125> latest {};
    processor.waveform.copyLatest (latest.data(), 125);
    EXPECT_FLOAT_EQ (latest.front(), buffer.getSample (0, 7));
    EXPECT_FLOAT_EQ (latest.back(), buffer.getSample (0, 999));

    processor.prepareToPlay (rate, block); // the counters run on across prepares
    // Four samples bring the total to 1004 and complete no group of eight; the second pass brings
    // it to 1008 and adds the 126th entry.
    auto more = makeSignal (2, 4);
    process (processor, more);
    EXPECT_EQ (processor.waveform.written(), 125u);
    process (processor, more);
    EXPECT_EQ (processor.waveform.written(), 126u);
}

TEST (Processor, SpectrumFeedOnlyForEqualisersAndBounded)
{
    Processor plain (products::parvel);
    EXPECT_FALSE (plain.hasSpectrumFeed());

    Processor equaliser (products::gorvan);
    ASSERT_TRUE (equaliser.hasSpectrumFeed());
    equaliser.prepareToPlay (rate, block);
    // 40 * 512 = 20480 frames, more than the queue holds. It is full after 32 blocks, and the last
    // eight are dropped.
    for (int i = 0; i < 40; ++i)
    {
        auto buffer = makeSignal (2, 512, i * 512);
        process (equaliser, buffer);
    }
    EXPECT_EQ (equaliser.spectrumFeed->queued(), 16384u) << "full, and no further";

    // The oldest frames stay queued; the newest were dropped.
    std::vector<std::array<float, 2>> oldest (2048);
    ASSERT_TRUE (equaliser.spectrumFeed->read (oldest.data(), 2048));
    auto buffer = makeSignal (2, 512);
    process (equaliser, buffer);
    // Reading frees 2048 places and the next block fills 512 of them, 14848 in all, so a feed that
    // was once full accepts frames again.
    EXPECT_EQ (equaliser.spectrumFeed->queued(), 16384u - 2048u + 512u);
}

TEST (Processor, PublishesPeaksAfterEachBlock)
{
    Processor processor (products::parvel);
    // Set before prepareToPlay so that the full gain already applies at sample 10, where the peak
    // is.
    setPlain (processor, "output", 6.0f);
    processor.prepareToPlay (rate, block);

    juce::AudioBuffer<float> buffer (2, 128);
    buffer.clear();
    buffer.setSample (0, 10, 0.5f);
    buffer.setSample (1, 10, 0.5f);
    // A smaller, negative sample later in the block: the meter must keep the largest magnitude,
    // not the latest value.
    buffer.setSample (1, 50, -0.25f);
    process (processor, buffer);
    EXPECT_FLOAT_EQ (processor.inputPeak.load(), 0.5f);
    // +6 dB is a factor of 10^(6 / 20) = 10^0.3, about 1.995, so 0.5 comes out as about 0.998.
    EXPECT_NEAR (processor.outputPeak.load(), 0.5f * std::pow (10.0f, 0.3f), 1.0e-4f);
    EXPECT_EQ (processor.reductionMeter.load(), 0.0f);
}

//==============================================================================
TEST (Processor, SustainPedalHoldsReleasedNotes)
{
    Processor processor (products::jastel);
    processor.prepareToPlay (rate, block);
    const auto& engine = instrumentEngine (processor);

    // Each call is one block, with its messages at positions 0, 1, 2 so that their order is kept.
    // Pedal and key state carry over from call to call, so the calls depend on their order. The
    // buffer is left unfilled, since instruments clear it themselves.
    auto run = [&] (std::initializer_list<juce::MidiMessage> messages) {
        juce::AudioBuffer<float> buffer (2, 16);
        juce::MidiBuffer midi;
        int position = 0;
        for (const auto& m : messages)
            midi.addEvent (m, position++);
        processor.processBlock (buffer, midi);
        EXPECT_TRUE (midi.isEmpty()) << "the plug-in emits no MIDI";
    };

    // Controller 64 is the sustain pedal. Its release value is sent only further down, so the
    // pedal stays down for the next two calls as well.
    run ({ juce::MidiMessage::noteOn (1, 60, 0.8f), juce::MidiMessage::controllerEvent (1, 64, 127), juce::MidiMessage::noteOff (1, 60) });
    EXPECT_TRUE (engine.isNoteHeld (60)) << "a note released under the pedal keeps sounding";

    // Pressed, released into the pedal, then pressed again. The second press must take note 62 off
    // the list of notes waiting for the pedal, or lifting the pedal would cut a key that is still
    // down.
    run ({ juce::MidiMessage::noteOn (1, 62, 0.5f), juce::MidiMessage::noteOff (1, 62), juce::MidiMessage::noteOn (1, 62, 0.5f) });
    run ({ juce::MidiMessage::noteOn (1, 64, 0.5f), juce::MidiMessage::noteOn (1, 64, 0.0f) });
    EXPECT_TRUE (engine.isNoteHeld (64)) << "a velocity-0 note-on under the pedal is sustained like a note-off";

    run ({ juce::MidiMessage::controllerEvent (1, 64, 0) });
    EXPECT_FALSE (engine.isNoteHeld (60)) << "stops at the pedal release";
    EXPECT_FALSE (engine.isNoteHeld (64)) << "stops at the pedal release";
    EXPECT_TRUE (engine.isNoteHeld (62)) << "a key pressed again before the release keeps sounding";

    // The pedal was lifted in the call before, so this is the same message pair as for note 64
    // with the opposite result.
    run ({ juce::MidiMessage::noteOn (1, 66, 0.5f), juce::MidiMessage::noteOn (1, 66, 0.0f) });
    EXPECT_FALSE (engine.isNoteHeld (66)) << "without the pedal a velocity-0 note-on releases at once";

    // Note 62 was still held by its key, so only this message can have ended it.
    run ({ juce::MidiMessage::allNotesOff (1) });
    EXPECT_FALSE (engine.isNoteHeld (62));
}

TEST (Processor, AllSoundOffSilencesAndLiftsThePedal)
{
    Processor processor (products::korvel);
    processor.prepareToPlay (rate, block);
    const auto& engine = instrumentEngine (processor);

    juce::AudioBuffer<float> buffer (2, 16);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 50, 0.8f), 0);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 1);
    midi.addEvent (juce::MidiMessage::noteOn (1, 52, 0.8f), 2);
    midi.addEvent (juce::MidiMessage::noteOff (1, 52), 3);
    // Nothing after this lifts the pedal explicitly. If it still counted as down, the release of
    // note 55 would be held back and the last check would fail.
    midi.addEvent (juce::MidiMessage::allSoundOff (1), 4);
    midi.addEvent (juce::MidiMessage::noteOn (1, 55, 0.8f), 5);
    midi.addEvent (juce::MidiMessage::noteOff (1, 55), 6);
    processor.processBlock (buffer, midi);

    EXPECT_FALSE (engine.isNoteHeld (50)) << "held notes stop";
    EXPECT_FALSE (engine.isNoteHeld (52)) << "sustained notes stop";
    EXPECT_FALSE (engine.isNoteHeld (55)) << "the pedal counts as lifted afterwards";
}

TEST (Processor, NoteBytesAbove127AreIgnored)
{
    // Raw events as a host or a MIDI file may store them: a note byte of 200 has no key. It must
    // neither reach the engine nor touch the bookkeeping of another note.
    auto owned = std::make_unique<kivtest::EchoEngine>();
    auto* engine = owned.get();
    Processor processor (products::jastel, std::move (owned));
    processor.prepareToPlay (rate, block);

    // Raw bytes for status, note and velocity. 200 is chosen because its low seven bits are 72:
    // code that masked the byte would mistake it for the note used in this test.
    const juce::uint8 noteOff200[] = { 0x80, 200, 0 };
    const juce::uint8 noteOn200[] = { 0x90, 200, 100 };
    juce::AudioBuffer<float> buffer (2, 16);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 72, 0.8f), 0);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 1);
    midi.addEvent (juce::MidiMessage::noteOff (1, 72), 2);
    midi.addEvent (noteOff200, 3, 3);
    // Taken as note 72, this would count as pressing the key again, and the pedal release after it
    // would no longer stop the sustained note.
    midi.addEvent (noteOn200, 3, 4);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 0), 5);
    processor.processBlock (buffer, midi);

    // Comparing the whole lists shows that exactly one note-on and one note-off reached the
    // engine, which checking note 72 alone would not.
    EXPECT_EQ (engine->notesOn, std::vector<int> { 72 });
    EXPECT_EQ (engine->notesOff, std::vector<int> { 72 }) << "the sustained note stops at the pedal release";
    // The mask 0xffff covers all 16 channels.
    EXPECT_FALSE (processor.keyboardState.isNoteOnForChannels (0xffff, 72));
}

TEST (Processor, PitchWheelSpansTwoSemitones)
{
    Processor processor (products::jastel);
    processor.prepareToPlay (rate, block);
    const auto& engine = instrumentEngine (processor);

    struct Case
    {
        int wheel;
        double semitones;
    };
    // The wheel has 14 bits with its centre at 8192, so the bend is 2 * (wheel - 8192) / 8192. The
    // top value 16383 therefore stops just short of +2, at about 1.9998, while 0 gives exactly -2.
    const Case cases[] = { { 16383, 2.0 * 8191.0 / 8192.0 }, { 0, -2.0 }, { 8192, 0.0 } };
    for (const auto& c : cases)
    {
        juce::AudioBuffer<float> buffer (2, 4);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::pitchWheel (1, c.wheel), 0);
        processor.processBlock (buffer, midi);
        EXPECT_NEAR (engine.getPitchBend(), c.semitones, 1.0e-6) << "wheel " << c.wheel;
    }
}

TEST (Processor, EventsBeyondTheBlockAreDiscarded)
{
    Processor processor (products::jastel);
    processor.prepareToPlay (rate, block);
    juce::AudioBuffer<float> buffer (2, 16);
    juce::MidiBuffer midi;
    // Position 15 is the last one inside a block of 16 samples and 16 is the first one outside, so
    // the pair pins down the boundary exactly.
    midi.addEvent (juce::MidiMessage::noteOn (1, 70, 1.0f), 15);
    midi.addEvent (juce::MidiMessage::noteOn (1, 71, 1.0f), 16);
    processor.processBlock (buffer, midi);
    EXPECT_TRUE (instrumentEngine (processor).isNoteHeld (70));
    EXPECT_FALSE (instrumentEngine (processor).isNoteHeld (71));
    // The late event is gone from the buffer as well, so it is not handed back to the host.
    EXPECT_TRUE (midi.isEmpty());
}

TEST (Processor, OnScreenKeyboardReachesTheEngine)
{
    Processor processor (products::lemvar);
    processor.prepareToPlay (rate, block);
    // Played between blocks, as the editor would do it. The MIDI buffer passed below is empty, so
    // the note can only reach the engine through the keyboard state.
    processor.keyboardState.noteOn (1, 48, 0.7f);
    juce::AudioBuffer<float> buffer (2, 32);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    EXPECT_TRUE (instrumentEngine (processor).isNoteHeld (48));

    processor.prepareToPlay (rate, block); // silences everything and resets the keyboard
    EXPECT_FALSE (instrumentEngine (processor).isNoteHeld (48));
    EXPECT_FALSE (processor.keyboardState.isNoteOn (1, 48));
}

TEST (Processor, InstrumentsClearTheBufferFirst)
{
    // An engine that echoes its input would pass the host's garbage on; the instrument's engine
    // must see silence.
    auto owned = std::make_unique<kivtest::EchoEngine>();
    auto* engine = owned.get();
    Processor processor (products::nalder, std::move (owned));
    processor.prepareToPlay (rate, block);
    // The product has no input bus, but the buffer a host hands over may still hold old samples;
    // this signal stands for them.
    auto buffer = makeSignal (2, 64);
    process (processor, buffer);
    EXPECT_EQ (buffer.getMagnitude (0, 64), 0.0f) << "input garbage never leaks into an instrument's output";
    EXPECT_EQ (engine->frames, 64);
    // Checked at the engine's input too: silent output alone would not prove that the buffer was
    // cleared before the engine ran rather than afterwards.
    EXPECT_EQ (engine->lastLeftInput, 0.0f);
    EXPECT_EQ (engine->lastRightInput, 0.0f);
}

// Range excludes its end, so 71 makes 70 the last ID: 72 tests in all.
INSTANTIATE_TEST_SUITE_P (EveryId, ProcessorId, ::testing::Range (-1, 71), kivtest::ProductTestName());
