// The built bundles of the equalisers and filters 11 to 20 (those this tree builds), loaded
// through JUCE's VST3 hosting: a stream cut into blocks of any length (0 and 1 included) gives
// the bits of 512-frame blocks, with every parameter away from its default so that each section
// and stage does some work; faults in the input leave the output finite, and the product sounds
// again once the input is ordinary.

#include "support/BundleHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

juce::Array<int> builtEqualisers()
{
    juce::Array<int> ids;
    for (const int id : kivtest::builtBundleIds())
        if (id >= 11 && id <= 20)
            ids.add (id);
    return ids;
}

/** Seeded noise at -12 dBFS with a loud and a quiet stretch and, with `faults`, NaN, the
    infinities and the largest float scattered through it; the last 1000 frames are ordinary. */
juce::AudioBuffer<float> programme (int frames, bool faults)
{
    juce::AudioBuffer<float> buffer (2, frames);
    std::mt19937 random (1120);
    std::uniform_real_distribution<float> uniform (-0.25f, 0.25f);
    const float values[] = { std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::max() };
    for (int i = 0; i < frames; ++i)
        for (int ch = 0; ch < 2; ++ch)
        {
            float x = uniform (random);
            const bool ordinary = i >= frames - 1000;
            if (! ordinary && (i / 1500) % 3 == 1)
                x *= 6.0f;
            else if (! ordinary && (i / 1500) % 3 == 2)
                x *= 1.0e-4f;
            if (faults && ! ordinary && i % 211 == 3 * ch)
                x = values[(i / 211) % 3];
            buffer.setSample (ch, i, x);
        }
    return buffer;
}

/** The programme through a fresh instance with every parameter at 30 % of its range, in blocks
    of `blockSize` frames (0: one empty block only). */
juce::AudioBuffer<float> render (int id, const juce::AudioBuffer<float>& input, int blockSize)
{
    auto instance = kivtest::loadBundle (id, rate, block);
    if (instance == nullptr)
        return {};
    for (auto* parameter : instance->getParameters())
        if (parameter != instance->getBypassParameter())
            parameter->setValue (0.3f);
    instance->prepareToPlay (rate, block);

    juce::AudioBuffer<float> output (input);
    juce::MidiBuffer midi;
    for (int start = 0; start < input.getNumSamples(); start += std::max (blockSize, 1))
    {
        const int length = std::min (blockSize, input.getNumSamples() - start);
        juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), 2, start, length);
        instance->processBlock (view, midi);
        if (blockSize == 0)
            break;
    }
    instance->releaseResources();
    return output;
}
} // namespace

TEST (EqualiserBundle, AnyBlockSizeGivesTheSameBitsAndFaultsPassWithoutStickingToTheSound)
{
    const auto ids = builtEqualisers();
    if (ids.isEmpty())
        GTEST_SKIP() << "no equaliser or filter bundle in this build (configure with -DKIV_PRODUCTS=16,19)";

    constexpr int frames = 9000;
    for (const int id : ids)
        for (const bool faults : { false, true })
        {
            SCOPED_TRACE ("ID " + std::to_string (id) + (faults ? ", faults" : ""));
            const auto input = programme (frames, faults);
            const auto reference = render (id, input, block);
            ASSERT_EQ (reference.getNumSamples(), frames);

            double energy = 0.0;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < frames; ++i)
                    ASSERT_TRUE (std::isfinite (reference.getSample (ch, i))) << "channel " << ch << ", frame " << i;
            for (int i = frames - 1000; i < frames; ++i)
                energy += static_cast<double> (reference.getSample (0, i)) * reference.getSample (0, i);
            EXPECT_GT (energy / 1000.0, 1.0e-4) << "silent after the faults";

            for (const int blockSize : { 1, 3, 7, 64, 333 })
            {
                const auto cut = render (id, input, blockSize);
                for (int ch = 0; ch < 2; ++ch)
                    ASSERT_EQ (0, std::memcmp (cut.getReadPointer (ch), reference.getReadPointer (ch), sizeof (float) * frames))
                        << "blocks of " << blockSize << ", channel " << ch;
            }

            const auto untouched = render (id, input, 0);
            ASSERT_EQ (0, std::memcmp (untouched.getReadPointer (0), input.getReadPointer (0), sizeof (float) * frames))
                << "an empty block changed the buffer";
        }
}
