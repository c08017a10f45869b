// Saturation, tape and lo-fi: the shape of every shaper product, the shared saturation branch
// (21 to 29, the preamps 52 and 54, and any ID without a product of its own) and the digital
// degradation of 30.
#include "ColourEngine.h"

#include "ColourProducts.h"

#include <cmath>

namespace kivsuite
{
using namespace colourblocks;
using namespace colourproducts;
using namespace shapemaths;

namespace
{
    constexpr float fuzzOutputScale = 0.55f;
    constexpr float preampInputScale = 0.4f;
    constexpr float preampBias = 0.08f;
    constexpr float preampBiasTanh = 0.07982977f; // tanh(0.08), so that silence stays silent
    constexpr float preampDrive = 1.5f;

    // Tape wow: two sines (0.8 Hz wow and 7.3 Hz flutter at 0.15 of its depth) move the read
    // position of the tape line.
    constexpr double wowHz = 0.8;
    constexpr double flutterHz = 7.3;
    constexpr double flutterShare = 0.15;
    constexpr float cassetteNoiseLevel = 0.003f;
} // namespace

//==============================================================================
void ColourEngine::updateShapeCoefficients (const float* values) noexcept
{
    auto& c = shapeCoefficients;

    float drive = 0.0f, offset = 0.0f;
    switch (productId)
    {
        case multitrackTape: drive = values[0]; offset = 0.2f * values[2]; break;
        case tubeColour:     drive = values[0]; offset = values[1]; break;
        case cascadedFuzz:   drive = values[0]; offset = values[1]; break;
        case consoleColour:  drive = values[2]; break;
        case wavefolder:
            // No gain stage: fold, symmetry and offset enter the shape directly.
            c.a = values[0];
            c.b = values[1];
            c.c = values[2];
            return;
        default:             drive = values[0]; break;
    }

    if (! (drive == c.drive))
    {
        c.drive = drive;
        c.g = decibelsToGain (drive);
        c.sqrtG = std::sqrt (c.g);
    }

    if (! (offset == c.offset))
    {
        c.offset = offset;
        // The shape of a biased stage subtracts its value at silence, so silence stays silent.
        c.offsetTanh = productId == cascadedFuzz ? hyperbolicTangent (3.0f * hyperbolicTangent (offset)) : hyperbolicTangent (offset);
    }

    switch (productId)
    {
        case masterTape:   c.a = values[3]; c.b = values[3] * c.sqrtG; break; // softness s, and s sqrt(G)
        case cassette:     c.a = 1.0f + values[1]; break;                     // 1 + age
        case diodeClipper: c.a = values[1]; break;                            // symmetry
        case guitarPreamp: c.a = preampInputScale * c.g; break;
        default:           break;
    }
}

template <typename T>
T ColourEngine::shapeValue (T in) const noexcept
{
    const auto& c = shapeCoefficients;

    switch (productId)
    {
        case multitrackTape:
        case tubeColour:
            return (hyperbolicTangent (c.g * in + c.offset) - c.offsetTanh) / c.sqrtG;

        case masterTape:
            return hyperbolicTangent (c.g * in * c.a) / c.b;

        case cassette:
            return hyperbolicTangent (c.g * in * c.a) / c.sqrtG;

        case bandSaturation:
        case bassPreamp:
            return hyperbolicTangent (c.g * in) / c.sqrtG;

        case consoleColour:
            return arcTangent (c.g * in) / c.sqrtG;

        case diodeClipper:
        {
            // An exponential knee: the positive half saturates towards 1, the negative half
            // towards -symmetry. One exponential serves both halves.
            const T d = c.g * in;
            const auto positive = d >= 0.0f;
            const T e = exponential (select (positive, -d, d / c.a));
            return select (positive, 1.0f - e, -c.a * (1.0f - e)) / c.sqrtG;
        }

        case cascadedFuzz:
            return (hyperbolicTangent (3.0f * hyperbolicTangent (c.g * in + c.offset)) - c.offsetTanh) * fuzzOutputScale;

        case wavefolder:
        {
            // A triangle fold: identity on [-1, 1], folding back beyond; "symmetry" scales the
            // negative half.
            const T v = c.a * (in + c.c);
            return triangleFold (select (v < 0.0f, v * c.b, v));
        }

        case guitarPreamp:
        {
            const T first = hyperbolicTangent (c.a * in);
            const T second = hyperbolicTangent (2.0f * first + preampBias) - preampBiasTanh;
            return hyperbolicTangent (second * preampDrive) * fuzzOutputScale;
        }

        default:
            // An ID without a product of its own: the shaper passes the interpolated signal.
            return in;
    }
}

Float4 ColourEngine::shapeLanes (Float4 in) const noexcept
{
    return shapeValue (in);
}

//==============================================================================
ColourEngine::Stereo ColourEngine::processSaturation (Stereo x, const float* values, Stereo& blend) noexcept
{
    updateShapeCoefficients (values);

    Stereo result;
    switch (productId)
    {
        case multitrackTape:
        {
            // The tape's high-frequency loss rises as the speed falls; "HF trim" blends the lost
            // band back in (0 dB: none, positive: more than the full band).
            const Stereo d = shape (readTape (x, values, blend));
            const Stereo low = onePoleStep (postState, d, postPole.get (250.0f * values[1] + 7000.0f, sampleRate));
            result = low + (parameterGain (values, 4) - 1.0f) * (d - low);
            break;
        }

        case cassette:
        {
            const Stereo d = shape (readTape (x, values, blend));
            const Stereo low = onePoleStep (postState, d, postPole.get ((1.0f - 0.4f * values[1]) * values[4], sampleRate));
            const auto hissLeft = static_cast<float> (nextNoise (noiseState));
            const auto hissRight = static_cast<float> (nextNoise (noiseState));
            result = low + cassetteNoiseLevel * values[2] * stereo (hissLeft, hissRight);
            break;
        }

        case masterTape:
        {
            const Stereo d = shape (x);
            const Stereo bump = onePoleStep (splitState, d, fixedSplitGain);
            const Stereo mid = onePoleStep (postState, d, fixedPostGain);
            result = d + (d - mid) * (parameterGain (values, 2) - 1.0f) + (parameterGain (values, 1) - 1.0f) * bump;
            break;
        }

        case tubeColour:
        {
            const Stereo d = shape (x);
            const Stereo low = onePoleStep (postState, d, fixedPostGain);
            result = d + (d - low) * values[2] * 0.75f;
            break;
        }

        case bandSaturation:
        {
            const Stereo low = onePoleStep (splitState, x, fixedSplitGain);
            const Stereo d = shape ((parameterGain (values, 1) - 1.0f) * low + x);
            result = onePoleStep (postState, d, postPole.get (values[2], sampleRate));
            break;
        }

        case consoleColour:
        {
            const Stereo driven = x * parameterGain (values, 0);
            const Stereo low = onePoleStep (splitState, driven, fixedSplitGain);
            result = shape (driven + (parameterGain (values, 1) - 1.0f) * (driven - low));
            break;
        }

        case diodeClipper:
        case cascadedFuzz:
            result = onePoleStep (postState, shape (x), postPole.get (values[2], sampleRate));
            break;

        case guitarPreamp:
            result = preampPresence (shape (preampToneStack (x, values)), values);
            break;

        case bassPreamp:
            result = shape (preampToneStack (x, values));
            break;

        default: // 29, and any ID without a product of its own
            result = shape (x);
            break;
    }

    return dcBlock (result, dcIn, dcOut);
}

ColourEngine::Stereo ColourEngine::readTape (Stereo x, const float* values, Stereo& blend) noexcept
{
    // Wow and flutter move the read position of a tape line around the latency; the dry signal
    // is the same line read exactly the latency back.
    const double depthMs = productId == multitrackTape ? values[3] : (0.3 + static_cast<double> (values[1])) * static_cast<double> (values[3]);
    const double modulation = std::sin (twoPi * wowHz * clockSeconds) + flutterShare * std::sin (twoPi * flutterHz * clockSeconds);
    const double delay = latency + 0.001 * sampleRate * depthMs * modulation;

    float read[2] {}, delayed[2] {};
    for (std::size_t ch = 0; ch < 2; ++ch)
    {
        auto& line = wowLines[ch];
        line[wowIndex] = x[ch];
        delayed[ch] = line[indexBehind (wowIndex, static_cast<std::size_t> (latency), line.size())];
        read[ch] = readInterpolated (line, wowIndex, delay);
    }
    wowIndex = wowIndex + 1 < wowLines[0].size() ? wowIndex + 1 : 0;

    blend = stereo (delayed[0], delayed[1]);
    return stereo (read[0], read[1]);
}

//==============================================================================
ColourEngine::Stereo ColourEngine::processDegradation (Stereo dry, const float* values) noexcept
{
    const float bits = values[0];
    const float rate = values[1];
    const float jitter = values[2];

    decimPhase += std::fmin (sampleRate, static_cast<double> (rate)) / sampleRate;
    if (decimPhase >= 1.0)
    {
        // A jittered sample clock: each new sample comes a little early or late.
        const double u = nextNoise (noiseState);
        decimPhase = (decimPhase - 1.0) + u * static_cast<double> (jitter) * 0.05;

        // 2^(bits - 1) steps per unit; the exponent is limited only so that no conversion can
        // overflow (the catalogue range is 3 to 16).
        const float exponent = std::fmin (std::fmax (std::round (bits) - 1.0f, -150.0f), 150.0f);
        const float steps = std::ldexp (1.0f, static_cast<int> (exponent));
        heldSample = stereo (std::round (dry[0] * steps) / steps, std::round (dry[1] * steps) / steps);
    }

    return onePoleStep (postState, heldSample, postPole.get (values[3], sampleRate));
}

} // namespace kivsuite
