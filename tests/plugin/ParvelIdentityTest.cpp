// The block routine of product 46 against the straightforward per-sample computation: every
// parameter smoothed every sample, the side low-pass pole and the output gain evaluated afresh
// every frame, the crossfade and the guards exactly as the processor describes them. Whatever the
// processor skips or caches must not change one output bit, over seconds of steady, gliding,
// stepped and bypass-flipping parameters, at several rates and with blocks of odd sizes.

#include "catalogue/ProductIds.h"
#include "plugin/Processor.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace products = kivsuite::products;

namespace
{
using kivplugin::Processor;

constexpr int parvelId = products::parvel;
// The order matters: the same index selects a parameter in the processor's list, in the spec and
// in the reference's arrays.
constexpr int parameterCount = 6; // width, bassmono, frequency, rotation, output, mix
constexpr double pi = 3.14159265358979323846;

/** The shell's block routine and product 46's module, written out literally. */
class ReferenceParvel
{
public:
    // Starts the smoothers and the bypass crossfade at their targets, so constant parameters never
    // glide. The coefficient gives a 15 ms time constant: at 48 kHz that is 720 samples, and 1 -
    // exp(-1/720) is about 0.00139 per sample.
    void prepare (double newRate, const float* raw, bool bypassOn)
    {
        rate = newRate;
        std::copy (raw, raw + parameterCount, smoothed.begin());
        coefficient = static_cast<float> (1.0 - std::exp (-1.0 / (rate * 0.015)));
        wetMix = bypassOn ? 0.0f : 1.0f;
        sideLowpass = 0.0f;
    }

    /** One block in place; `targets` are the raw parameter values the processor reads. */
    void process (float* left, float* right, int samples, const float* targets, bool bypassed)
    {
        inputPeak = outputPeak = 0.0f;
        for (int s = 0; s < samples; ++s)
        {
            for (int i = 0; i < parameterCount; ++i)
                smoothed[static_cast<std::size_t> (i)] += (targets[i] - smoothed[static_cast<std::size_t> (i)]) * coefficient;

            const float inL = left[s], inR = right[s];
            inputPeak = std::max ({ inputPeak, std::fabs (sanitised (inL)), std::fabs (sanitised (inR)) });

            float wetL = inL, wetR = inR;
            processFrame (wetL, wetR);

            wetMix += ((bypassed ? 0.0f : 1.0f) - wetMix) * coefficient;
            const float dryL = sanitised (inL), dryR = sanitised (inR);
            float outL = dryL + (wetL - dryL) * wetMix;
            float outR = dryR + (wetR - dryR) * wetMix;
            outL = std::isfinite (outL) ? outL : 0.0f;
            outR = std::isfinite (outR) ? outR : 0.0f;
            left[s] = outL;
            right[s] = outR;
            outputPeak = std::max ({ outputPeak, std::fabs (outL), std::fabs (outR) });
        }
    }

    float inputPeak = 0.0f;
    float outputPeak = 0.0f;

private:
    /** Input as the engine, the dry path and the meter take it: beyond +60 dBFS, or not
        finite, it is 0. */
    static float sanitised (float x) { return std::isfinite (x) && std::fabs (x) <= 1000.0f ? x : 0.0f; }

    void processFrame (float& left, float& right)
    {
        float p[parameterCount];
        for (int i = 0; i < parameterCount; ++i)
        {
            const auto& param = spec.params[i];
            const float value = smoothed[static_cast<std::size_t> (i)];
            p[i] = std::isfinite (value) ? std::min (std::max (value, param.min), param.max) : param.defaultValue;
        }
        const float width = p[0], bassMono = p[1], cutoff = p[2], balance = p[3], outputDb = p[4], mix = p[5];

        const float dryL = sanitised (left);
        const float dryR = sanitised (right);
        const float mid = (dryL + dryR) * 0.5f;
        const float side = (dryL - dryR) * 0.5f;

        const double k = std::exp (-2.0 * pi * std::fmin (0.45 * rate, static_cast<double> (cutoff)) / rate);
        sideLowpass = sideLowpass + (side - sideLowpass) * static_cast<float> (1.0 - k);
        const float magnitude = std::fabs (sideLowpass);
        if (! (magnitude >= 1.0e-25f && magnitude <= std::numeric_limits<float>::max()))
            sideLowpass = 0.0f;

        const float gain = std::pow (10.0f, 0.05f * outputDb);
        const float side2 = (side - sideLowpass * bassMono) * width;
        float wetL = (mid + side2) * gain;
        float wetR = (mid - side2) * gain;
        if (balance > 0.0f)
            wetL *= 1.0f - balance;
        else if (balance < 0.0f)
            wetR *= 1.0f + balance;

        left = dryL + (wetL - dryL) * mix;
        right = dryR + (wetR - dryR) * mix;
    }

    const kivsuite::ProductSpec spec = kivsuite::makeProductSpec (parvelId);
    double rate = 48000.0;
    std::array<float, parameterCount> smoothed {};
    float coefficient = 0.0f;
    float wetMix = 1.0f;
    float sideLowpass = 0.0f;
};

enum class Automation
{
    steady,   // one set of values for the whole run
    gliding,  // every parameter a new target every block
    stepped,  // new targets every 40 blocks: each glide settles before the next step
    bypassing // bypass flips every 7 blocks, and the parameters step now and then
};

const char* nameOf (Automation automation)
{
    switch (automation)
    {
        case Automation::steady: return "steady";
        case Automation::gliding: return "gliding";
        case Automation::stepped: return "stepped";
        case Automation::bypassing: return "bypass-flipping";
    }
    return "";
}

// Stricter than ==: +0 and -0 count as different, while two NaNs with the same bits count as
// equal.
bool sameBits (float a, float b)
{
    std::uint32_t x = 0, y = 0;
    std::memcpy (&x, &a, sizeof (x));
    std::memcpy (&y, &b, sizeof (y));
    return x == y;
}

// Sets normalised values from 0 to 1, whereas `rawTargets` reads back the values in each
// parameter's own range.
void setRandomTargets (Processor& processor, juce::Random& random)
{
    for (int i = 0; i < parameterCount; ++i)
        processor.getParameters()[i]->setValueNotifyingHost (random.nextFloat());
}

std::array<float, parameterCount> rawTargets (Processor& processor)
{
    std::array<float, parameterCount> values {};
    for (int i = 0; i < parameterCount; ++i)
        values[static_cast<std::size_t> (i)] = processor.parameters.getRawParameterValue (processor.spec.params[i].id)->load();
    return values;
}

/** Noise with a sine beneath it, now and then a sample no host should send. */
float inputSample (juce::Random& random, int channel, long frame)
{
    // NaN, infinity, two very large magnitudes that can overflow in the mid/side sums, and a
    // subnormal. Each channel's sample has a 1 in 4000 chance of being one of them.
    const float values[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1.0e30f, -3.0e38f, 1.0e-40f };
    if (random.nextInt (4000) == 0)
        return values[random.nextInt (5)];
    // The second channel's sine runs at twice the rate of the first, so the side signal has
    // low-frequency content for the low-pass to work on.
    const double sine = std::sin (0.001 * static_cast<double> (frame) * (channel + 1));
    return static_cast<float> (0.6 * sine) + 0.2f * (2.0f * random.nextFloat() - 1.0f);
}
} // namespace

TEST (ParvelIdentity, BlockRoutineMatchesTheStraightforwardComputationBitForBit)
{
    // One cycle of seven blocks is 1949 frames and includes an empty block and a single sample.
    // The largest size equals the maximum given to `prepareToPlay`.
    const int blockSizes[] = { 512, 1, 0, 77, 1024, 2, 333 };
    constexpr double seconds = 2.0;

    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const auto automation : { Automation::steady, Automation::gliding, Automation::stepped, Automation::bypassing })
        {
            SCOPED_TRACE (std::string (nameOf (automation)) + " at " + std::to_string (rate) + " Hz");
            // The same seed for every combination makes a failing run repeatable.
            juce::Random random (46);

            Processor processor (parvelId);
            // Must come before both prepare calls: the processor and the reference then start from
            // the same settled values.
            setRandomTargets (processor, random);
            processor.prepareToPlay (rate, 1024);

            ReferenceParvel reference;
            reference.prepare (rate, rawTargets (processor).data(), false);

            bool bypassed = false;
            long frame = 0;
            for (int block = 0; frame < static_cast<long> (seconds * rate); ++block)
            {
                // Block 0 meets the stepped and bypassing conditions, so those runs begin with a
                // glide away from the prepared values; only the steady run stays on them.
                if (automation == Automation::gliding
                    || (automation == Automation::stepped && block % 40 == 0)
                    || (automation == Automation::bypassing && block % 23 == 0))
                    setRandomTargets (processor, random);
                if (automation == Automation::bypassing && block % 7 == 0)
                {
                    bypassed = ! bypassed;
                    processor.getBypassParameter()->setValueNotifyingHost (bypassed ? 1.0f : 0.0f);
                }

                const int samples = blockSizes[block % static_cast<int> (std::size (blockSizes))];
                juce::AudioBuffer<float> buffer (2, samples);
                for (int i = 0; i < samples; ++i)
                    for (int ch = 0; ch < 2; ++ch)
                        buffer.setSample (ch, i, inputSample (random, ch, frame + i));

                // The input has to be copied first because `processBlock` overwrites the buffer.
                // The targets are read after this block's parameter changes, so both sides aim at
                // the same values.
                std::vector<float> expectedL (buffer.getReadPointer (0), buffer.getReadPointer (0) + samples);
                std::vector<float> expectedR (buffer.getReadPointer (1), buffer.getReadPointer (1) + samples);
                reference.process (expectedL.data(), expectedR.data(), samples, rawTargets (processor).data(), bypassed);

                juce::MidiBuffer midi;
                processor.processBlock (buffer, midi);

                for (int i = 0; i < samples; ++i)
                {
                    // A fatal check, as both sides carry state from frame to frame and one
                    // difference could spread to all that follow.
                    ASSERT_TRUE (sameBits (buffer.getSample (0, i), expectedL[static_cast<std::size_t> (i)]))
                        << "left, frame " << frame + i << ": " << buffer.getSample (0, i) << " against " << expectedL[static_cast<std::size_t> (i)];
                    ASSERT_TRUE (sameBits (buffer.getSample (1, i), expectedR[static_cast<std::size_t> (i)]))
                        << "right, frame " << frame + i << ": " << buffer.getSample (1, i) << " against " << expectedR[static_cast<std::size_t> (i)];
                }
                // The meters are compared after every block, empty ones included, so a skipped
                // peak update also shows up.
                ASSERT_TRUE (sameBits (processor.inputPeak.load(), reference.inputPeak)) << "block " << block;
                ASSERT_TRUE (sameBits (processor.outputPeak.load(), reference.outputPeak)) << "block " << block;
                frame += samples;
            }
        }
    }
}
