// The shell's own work, frame for frame: the processor around an echo engine against a plain
// model of the block routine written one frame at a time (dry path with its input ceiling and
// latency ring, bypass crossfade, finite guard, meters, waveform history and spectrum queue).
// The processor runs that work over whole chunks, several frames to a register; every output
// sample, peak, waveform value and queued frame must still be the model's, to the bit, with both
// builds of its passes, at block sizes that cut chunks and rings anywhere.

#include "catalogue/ProductIds.h"
#include "plugin/Processor.h"
#include "support/EngineDoubles.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace products = kivsuite::products;

namespace
{
using kivplugin::Processor;

constexpr double rate = 48000.0;
constexpr float ceiling = 1000.0f; // the input ceiling of the dry path and the input meter
constexpr int irregularBlocks[] = { 1, 7, 0, 64, 255, 256, 257, 513, 4096, 3, 1000 };
constexpr int evenBlocks[] = { 1000 };

/** Long enough for the crossfade to come to rest both ways: a step stops moving it about 11 time
    constants after bypass is released (just below 1), and after about 87 once bypass is engaged
    (flushed to 0). */
constexpr int renderFrames = 80000;

/** Bypass at the block starting at `position`: flips every few blocks at first, then held off and
    on long enough for the crossfade to settle inside a block. */
bool bypassedAt (int position, int block) noexcept
{
    if (position < 1500)
        return (block / 3) % 2 == 1;
    return (position >= 1500 && position < 2500) || (position >= 12000 && position < 79000);
}

bool sameBits (float a, float b) noexcept
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

/** Input sample n of a channel: seeded noise, with faults sprinkled through it (non-finite,
    beyond the ceiling, at the ceiling, the largest float, negative zero). */
float inputSample (kivtest::Noise& noise, int n, int channel)
{
    const float x = noise.next();
    switch ((n * 7 + channel * 3) % 997)
    {
        case 11: return std::numeric_limits<float>::quiet_NaN();
        case 23: return std::numeric_limits<float>::infinity();
        case 37: return -1.0e30f;
        case 41: return 2000.0f;
        case 53: return ceiling;
        case 67: return -std::numeric_limits<float>::max();
        case 71: return -0.0f;
        default: return x;
    }
}

/** The block routine one frame at a time, around the echo engine's wet = gain x input + offset. */
struct ReferenceShell
{
    ReferenceShell (int latency, float gainToUse, float offsetToUse, bool instrumentProduct)
        : ringLeft (static_cast<std::size_t> (latency > 0 ? latency + 1 : 1)),
          ringRight (ringLeft.size()),
          delayed (latency != 0),
          gain (gainToUse),
          offset (offsetToUse),
          instrument (instrumentProduct)
    {
    }

    void processBlock (float* left, float* right, int frames, bool bypassed)
    {
        inputPeak = outputPeak = 0.0f;
        for (int s = 0; s < frames; ++s)
        {
            const float inL = instrument ? 0.0f : left[s];
            const float inR = instrument ? 0.0f : (right != nullptr ? right[s] : left[s]);
            float dryL = std::fabs (inL) <= ceiling ? inL : 0.0f;
            float dryR = std::fabs (inR) <= ceiling ? inR : 0.0f;
            if (delayed)
            {
                ringLeft[index] = dryL;
                ringRight[index] = dryR;
                index = (index + 1) % ringLeft.size();
                dryL = ringLeft[index];
                dryR = ringRight[index];
            }
            inputPeak = std::max (inputPeak, std::max (std::fabs (inL) <= ceiling ? std::fabs (inL) : 0.0f,
                                                       std::fabs (inR) <= ceiling ? std::fabs (inR) : 0.0f));

            const float wetL = gain * inL + offset, wetR = gain * inR + offset;
            wetMix += ((bypassed ? 0.0f : 1.0f) - wetMix) * coefficient;
            float outL = dryL + (wetL - dryL) * wetMix;
            float outR = dryR + (wetR - dryR) * wetMix;
            if (! std::isfinite (outL))
                outL = 0.0f;
            if (! std::isfinite (outR))
                outR = 0.0f;

            left[s] = outL;
            if (right != nullptr)
                right[s] = outR;
            if (queue.size() < static_cast<std::size_t> (Processor::spectrumFifoFrames))
                queue.push_back ({ outL, outR });
            if (++counter % Processor::waveformDecimation == 0)
                waveform.push_back (outL);
            outputPeak = std::max (outputPeak, std::max (std::fabs (outL), std::fabs (outR)));
        }
    }

    const float coefficient = static_cast<float> (1.0 - std::exp (-1.0 / (rate * 0.015)));
    float wetMix = 1.0f;
    std::vector<float> ringLeft, ringRight;
    std::size_t index = 0;
    const bool delayed;
    const float gain, offset;
    const bool instrument;
    std::uint32_t counter = 0;
    float inputPeak = 0.0f, outputPeak = 0.0f;
    std::vector<float> waveform;
    std::vector<std::array<float, 2>> queue;
};

struct ShellCase
{
    int productId;
    int latency;
    bool mono;
    float gain, offset;
};

const ShellCase shellCases[] = {
    { products::rundel, 0, false, 0.5f, 0.0f }, // spectrum queue, undelayed dry
    { products::rundel, 3, false, -1.25f, 0.001f },
    { products::parvel, 300, false, 2.0f, 0.0f }, // a ring longer than a chunk of the block routine
    { products::parvel, 64, true, 0.75f, 0.0f },
    { products::parvel, 1, true, 1.0f, 0.25f },
    { products::imbrel, 0, false, 1.0f, 0.125f }, // an instrument: the dry signal is silence
};

std::string describe (const ShellCase& c, bool wide)
{
    return "product " + std::to_string (c.productId) + ", latency " + std::to_string (c.latency) + (c.mono ? ", mono" : ", stereo")
           + (wide ? ", eight lanes" : ", four lanes");
}

template <std::size_t sizes>
void runShellCase (const ShellCase& c, bool wide, const int (&blockSizes)[sizes])
{
    Processor processor (c.productId, std::make_unique<kivtest::EchoEngine> (c.gain, c.offset, c.latency));
    if (c.mono)
    {
        juce::AudioProcessor::BusesLayout mono;
        mono.inputBuses.add (juce::AudioChannelSet::mono());
        mono.outputBuses.add (juce::AudioChannelSet::mono());
        ASSERT_TRUE (processor.setBusesLayout (mono));
    }
    if (processor.setWideLanes (wide) != wide)
    {
        SUCCEED() << "no eight-lane build on this processor";
        return;
    }
    processor.prepareToPlay (rate, 4096);

    ReferenceShell reference (c.latency, c.gain, c.offset, kivsuite::isInstrument (c.productId));
    const int channels = c.mono ? 1 : 2;
    kivtest::Noise noise (0x5eed0000u + static_cast<std::uint32_t> (c.latency), 0.5f);
    juce::AudioBuffer<float> buffer (channels, 4096), expected (channels, 4096);
    juce::MidiBuffer midi;

    int position = 0;
    for (int block = 0; position < renderFrames; ++block)
    {
        const int frames = std::min (blockSizes[static_cast<std::size_t> (block) % sizes], renderFrames - position);
        buffer.setSize (channels, frames, false, false, true);
        expected.setSize (channels, frames, false, false, true);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < frames; ++i)
                buffer.setSample (ch, i, inputSample (noise, position + i, ch));
        expected.makeCopyOf (buffer, true);

        // Bypass comes and goes, by the parameter or by the host's own call.
        const bool bypassed = bypassedAt (position, block);
        const bool byHost = bypassed && block % 2 == 0;
        processor.getBypassParameter()->setValueNotifyingHost (bypassed && ! byHost ? 1.0f : 0.0f);
        if (byHost)
            processor.processBlockBypassed (buffer, midi);
        else
            processor.processBlock (buffer, midi);
        {
            // As in the block routine: tiny crossfade positions and samples flush to zero.
            const juce::ScopedNoDenormals noDenormals;
            reference.processBlock (expected.getWritePointer (0), c.mono ? nullptr : expected.getWritePointer (1), frames, bypassed);
        }

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < frames; ++i)
                ASSERT_TRUE (sameBits (buffer.getSample (ch, i), expected.getSample (ch, i)))
                    << "frame " << position + i << ", channel " << ch << ": " << buffer.getSample (ch, i) << " instead of "
                    << expected.getSample (ch, i);
        ASSERT_TRUE (sameBits (processor.inputPeak.load(), reference.inputPeak)) << "input peak of the block at " << position;
        ASSERT_TRUE (sameBits (processor.outputPeak.load(), reference.outputPeak)) << "output peak of the block at " << position;
        position += frames;
    }

    ASSERT_EQ (processor.waveform.written(), reference.waveform.size());
    std::array<float, Processor::waveformSize> latest {};
    processor.waveform.copyLatest (latest.data(), Processor::waveformSize);
    for (std::size_t k = 0; k < latest.size(); ++k)
        EXPECT_TRUE (sameBits (latest[k], reference.waveform[reference.waveform.size() - latest.size() + k])) << "waveform value " << k;

    if (processor.hasSpectrumFeed())
    {
        const auto queued = processor.spectrumFeed->queued();
        ASSERT_EQ (queued, reference.queue.size());
        std::vector<std::array<float, 2>> frames (queued);
        ASSERT_TRUE (processor.spectrumFeed->read (frames.data(), queued));
        for (std::size_t k = 0; k < frames.size(); ++k)
            ASSERT_TRUE (sameBits (frames[k][0], reference.queue[k][0]) && sameBits (frames[k][1], reference.queue[k][1]))
                << "queued frame " << k;
    }
}

TEST (ShellPass, EveryValueIsTheOneOfFrameByFrameProcessing)
{
    for (const bool wide : { false, true })
        for (const auto& c : shellCases)
        {
            SCOPED_TRACE (describe (c, wide));
            runShellCase (c, wide, irregularBlocks);
            SCOPED_TRACE ("blocks of 1000");
            runShellCase (c, wide, evenBlocks);
        }
}

} // namespace
