// The span path against the frame path, through the whole processor. Every product runs in two
// processors fed the same input, automation and MIDI: one with its real engine, which takes spans
// of frames, and one with the same engine behind a wrapper that hands it one frame at a time.
// Their output and meters must agree to the last bit, at every block size a host may use, while
// parameters glide and settle, bypass flips, the input turns hostile for a moment and, for the
// instruments, MIDI arrives at odd offsets.

#include "catalogue/ProductSpec.h"
#include "engines/dsp/WideLanes.h"
#include "plugin/Engine.h"
#include "plugin/Processor.h"
#include "support/ProductTable.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace
{
using kivplugin::Engine;
using kivplugin::Processor;

constexpr double rate = 48000.0;
constexpr int blockSizes[] = { 1, 7, 64, 512, 4096 };

/** Half a second: long enough for a glide started by the largest block to settle (the
    smoothing's steps round to nothing after about ten time constants of 15 ms). */
constexpr int renderFrames = 6 * 4096;

/** The real engine of a product, driven frame by frame: everything is forwarded except
    processSpan, which stays Engine's loop of process calls. */
class FrameByFrameEngine final : public Engine
{
public:
    explicit FrameByFrameEngine (int productId) : inner (kivplugin::createEngine (productId)) {}

    void prepare (double sampleRate, int maximumBlockSize) override { inner->prepare (sampleRate, maximumBlockSize); }
    void process (float& left, float& right, const float* values) noexcept override { inner->process (left, right, values); }
    float bandReduction (int band) const noexcept override { return inner->bandReduction (band); }
    int latencySamples() const noexcept override { return inner->latencySamples(); }
    float gainReduction() const noexcept override { return inner->gainReduction(); }
    void noteOn (int note, float velocity) noexcept override { inner->noteOn (note, velocity); }
    void noteOff (int note) noexcept override { inner->noteOff (note); }
    void allNotesOff() noexcept override { inner->allNotesOff(); }
    void setPitchBend (float semitones) noexcept override { inner->setPitchBend (semitones); }
    void setImpulseResponse (const std::vector<float>& samples) override { inner->setImpulseResponse (samples); }

private:
    std::unique_ptr<Engine> inner;
};

//==============================================================================
// The score both processors play, at absolute frame positions. A block takes every event whose
// frame falls inside it: MIDI at its offset in the block, automation before the block starts
// (the processor reads its targets once per block).

enum class Change
{
    allParameters,  // every parameter to a seeded value
    halfParameters, // every second parameter to a seeded value
    oneParameter,   // a seeded parameter to a seeded value
    bypassOn,
    bypassOff,
};

struct Automation
{
    int frame;
    Change change;
};

constexpr Automation automation[] = {
    { 1000, Change::allParameters }, // a glide over all parameters ...
    { 2500, Change::bypassOn },      // ... with bypass flipped while it runs
    { 3100, Change::bypassOff },
    { 9000, Change::oneParameter }, // single parameters, after the first glide settled
    { 9001, Change::oneParameter },
    { 14000, Change::bypassOn }, // a flip shorter than the crossfade
    { 14007, Change::bypassOff },
    { 17000, Change::halfParameters },
};

/** Blocks that start in this range go through processBlockBypassed, as a host's own bypass. */
constexpr int forcedBypassFrom = 5000, forcedBypassTo = 8192;

/** A short burst of what no ordinary input holds, late in the render, after which the input
    is ordinary noise again. */
constexpr int hostileFrom = 20000;
const float hostileSamples[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                 1.0e30f, -std::numeric_limits<float>::max(), -std::numeric_limits<float>::infinity() };

struct Note
{
    int frame;
    juce::MidiMessage message;
};

/** Chords, note-offs, the sustain pedal over note-offs, pitch bend and both all-off controllers,
    at odd offsets and around block boundaries. Notes 36, 38 and 42 also sound on the drum kit. */
std::vector<Note> instrumentScore()
{
    using M = juce::MidiMessage;
    const auto on = [] (int note, int velocity) { return M::noteOn (1, note, static_cast<juce::uint8> (velocity)); };
    return {
        { 3, on (36, 100) },
        { 5, on (60, 90) },
        { 7, on (64, 80) },
        { 7, on (38, 70) },
        { 777, M::pitchWheel (1, 8192 + 3000) },
        { 1333, M::controllerEvent (1, 64, 127) },
        { 2001, M::noteOff (1, 60) },
        { 2003, M::noteOff (1, 36) },
        { 2999, on (42, 110) },
        { 4095, on (48, 60) },
        { 4096, M::noteOff (1, 64) },
        { 4097, on (55, 127) },
        { 5000, M::controllerEvent (1, 64, 0) },
        { 6001, M::pitchWheel (1, 0) },
        { 7777, M::controllerEvent (1, 123, 0) },
        { 8191, on (62, 1) },
        { 8193, on (36, 127) },
        { 9999, M::pitchWheel (1, 16383) },
        { 10007, M::controllerEvent (1, 120, 0) },
        { 11111, on (50, 100) },
        { 11111, on (53, 100) },
        { 11111, on (42, 100) },
        { 12288, M::controllerEvent (1, 64, 100) },
        { 13013, M::noteOff (1, 50) },
        { 13015, on (53, 0) },
        { 15001, M::controllerEvent (1, 64, 10) },
        { 15002, on (38, 90) },
        { 18433, M::pitchWheel (1, 8192) },
        { 19999, M::noteOff (1, 38) },
        { 21000, on (67, 80) },
    };
}

/** A small portable generator, so that both processors get the same settings everywhere. */
struct Lcg
{
    explicit Lcg (std::uint64_t seed) : state (seed) {}
    float next01() noexcept
    {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return static_cast<float> (state >> 40) * (1.0f / 16777216.0f);
    }
    std::uint64_t state;
};

void applyChange (Processor& processor, Change change, Lcg& settings)
{
    const auto& spec = processor.spec;
    const auto set = [&] (int i) {
        if (auto* parameter = processor.parameters.getParameter (spec.params[i].id))
            parameter->setValueNotifyingHost (settings.next01());
    };

    switch (change)
    {
        case Change::allParameters:
            for (int i = 0; i < spec.paramCount; ++i)
                set (i);
            break;
        case Change::halfParameters:
            for (int i = 0; i < spec.paramCount; i += 2)
                set (i);
            break;
        case Change::oneParameter:
            if (spec.paramCount > 0)
                set (static_cast<int> (settings.next01() * static_cast<float> (spec.paramCount)) % spec.paramCount);
            break;
        case Change::bypassOn:
        case Change::bypassOff:
            processor.getBypassParameter()->setValueNotifyingHost (change == Change::bypassOn ? 1.0f : 0.0f);
            break;
    }
}

/** One processor playing the score in blocks of one size. */
class Player
{
public:
    Player (int productId, std::unique_ptr<Engine> engine, int blockSizeToUse)
        : processor (productId, std::move (engine)),
          instrument (kivsuite::isInstrument (productId)),
          blockSize (blockSizeToUse),
          settings (0x9e3779b97f4a7c15u * static_cast<std::uint64_t> (productId + 1)),
          noise (static_cast<std::uint32_t> (productId) * 2654435761u, 0.5f),
          score (instrumentScore()),
          buffer (2, blockSize)
    {
        processor.prepareToPlay (rate, blockSize);
    }

    /** Plays the next block; false once the render is done. */
    bool playBlock()
    {
        if (position >= renderFrames)
            return false;

        const int length = std::min (blockSize, renderFrames - position);
        const int end = position + length;

        for (; nextChange < std::size (automation) && automation[nextChange].frame < end; ++nextChange)
            applyChange (processor, automation[nextChange].change, settings);

        buffer.setSize (2, length, false, false, true);
        for (int i = 0; i < length; ++i)
        {
            const int frame = position + i;
            // The level steps every 125 ms, so that dynamics products open and close.
            const float level = (frame / 6000) % 2 == 0 ? 1.0f : 0.05f;
            for (int channel = 0; channel < 2; ++channel)
            {
                float x = level * noise.next();
                const int hostile = frame - hostileFrom + channel;
                if (hostile >= 0 && hostile < static_cast<int> (std::size (hostileSamples)))
                    x = hostileSamples[hostile];
                buffer.setSample (channel, i, instrument ? 0.0f : x);
            }
        }

        midi.clear();
        if (instrument)
            for (; nextNote < score.size() && score[nextNote].frame < end; ++nextNote)
                midi.addEvent (score[nextNote].message, score[nextNote].frame - position);

        if (position >= forcedBypassFrom && position < forcedBypassTo)
            processor.processBlockBypassed (buffer, midi);
        else
            processor.processBlock (buffer, midi);

        position = end;
        return true;
    }

    Processor processor;
    const bool instrument;
    const int blockSize;
    int position = 0;
    std::size_t nextChange = 0;
    Lcg settings;
    kivtest::Noise noise;
    std::vector<Note> score;
    std::size_t nextNote = 0;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
};

bool sameBits (float a, float b) noexcept
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

class SpanIdentity : public kivtest::ProductTest
{
};

TEST_P (SpanIdentity, SpanPathMatchesFrameByFrameAtEveryBlockSize)
{
    const int id = GetParam();
    for (const int blockSize : blockSizes)
    {
        SCOPED_TRACE ("block size " + std::to_string (blockSize));
        Player spans (id, kivplugin::createEngine (id), blockSize);
        Player frames (id, std::make_unique<FrameByFrameEngine> (id), blockSize);

        double energy = 0.0;
        while (spans.playBlock())
        {
            ASSERT_TRUE (frames.playBlock());
            const int start = spans.position - spans.buffer.getNumSamples();
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < spans.buffer.getNumSamples(); ++i)
                {
                    const float a = spans.buffer.getSample (channel, i), b = frames.buffer.getSample (channel, i);
                    ASSERT_TRUE (sameBits (a, b)) << "frame " << start + i << ", channel " << channel << ": span path " << a
                                                  << ", frame path " << b;
                    energy += static_cast<double> (a) * a;
                }

            ASSERT_TRUE (sameBits (spans.processor.reductionMeter.load(), frames.processor.reductionMeter.load())) << "block at " << start;
            for (int b = 0; b < Processor::bandCount; ++b)
                ASSERT_TRUE (sameBits (spans.processor.bandReductions[static_cast<std::size_t> (b)].load(),
                                       frames.processor.bandReductions[static_cast<std::size_t> (b)].load()))
                    << "band " << b << ", block at " << start;
        }
        EXPECT_FALSE (frames.playBlock());

        // A silent render would agree trivially.
        EXPECT_GT (energy, 0.0);
    }
}

/** Holds engines and processors made in its lifetime to their plain builds. */
struct PlainBuildsOnly
{
    PlainBuildsOnly() { kivsuite::dsp::allowWideLanes (false); }
    ~PlainBuildsOnly() { kivsuite::dsp::allowWideLanes (true); }
    PlainBuildsOnly (const PlainBuildsOnly&) = delete;
    PlainBuildsOnly& operator= (const PlainBuildsOnly&) = delete;
};

// What Windows and processors without AVX2 run: the plain builds, which may take other routines
// for a span (the frame routine where their lanes do not pay), must give the AVX2 builds' bits.
TEST_P (SpanIdentity, PlainBuildMatchesTheWideBuild)
{
    if (! kivsuite::dsp::wideLanesAvailable())
        GTEST_SKIP() << "no AVX2 build here: only the plain build runs";

    const int id = GetParam();
    for (const int blockSize : { 1, 7, 512 })
    {
        SCOPED_TRACE ("block size " + std::to_string (blockSize));
        Player wide (id, kivplugin::createEngine (id), blockSize);
        std::unique_ptr<Player> plain;
        {
            const PlainBuildsOnly plainBuilds;
            plain = std::make_unique<Player> (id, kivplugin::createEngine (id), blockSize);
        }

        while (wide.playBlock())
        {
            ASSERT_TRUE (plain->playBlock());
            const int start = wide.position - wide.buffer.getNumSamples();
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < wide.buffer.getNumSamples(); ++i)
                {
                    const float a = wide.buffer.getSample (channel, i), b = plain->buffer.getSample (channel, i);
                    ASSERT_TRUE (sameBits (a, b)) << "frame " << start + i << ", channel " << channel << ": AVX2 build " << a
                                                  << ", plain build " << b;
                }
            ASSERT_TRUE (sameBits (wide.processor.reductionMeter.load(), plain->processor.reductionMeter.load())) << "block at " << start;
        }
        EXPECT_FALSE (plain->playBlock());
    }
}

INSTANTIATE_TEST_SUITE_P (EveryProduct, SpanIdentity, ::testing::ValuesIn (kivtest::allProductIds()), kivtest::ProductTestName {});

} // namespace
