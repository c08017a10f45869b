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

namespace
{
    constexpr float halfPi = 1.5707964f;   // pi / 2 rounded to float
    constexpr float twoOverPi = 0.63661975f; // 2 / pi rounded to float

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
        c.offsetTanh = productId == cascadedFuzz ? std::tanh (3.0f * std::tanh (offset)) : std::tanh (offset);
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

void ColourEngine::shapeBlock (const float* in, float* out) const noexcept
{
    constexpr int n = 4;
    const auto& c = shapeCoefficients;

    switch (productId)
    {
        case multitrackTape:
        case tubeColour:
            for (int i = 0; i < n; ++i)
                out[i] = (std::tanh (c.g * in[i] + c.offset) - c.offsetTanh) / c.sqrtG;
            break;

        case masterTape:
            for (int i = 0; i < n; ++i)
                out[i] = std::tanh (c.g * in[i] * c.a) / c.b;
            break;

        case cassette:
            for (int i = 0; i < n; ++i)
                out[i] = std::tanh (c.g * in[i] * c.a) / c.sqrtG;
            break;

        case bandSaturation:
        case bassPreamp:
            for (int i = 0; i < n; ++i)
                out[i] = std::tanh (c.g * in[i]) / c.sqrtG;
            break;

        case consoleColour:
            for (int i = 0; i < n; ++i)
                out[i] = std::atan (c.g * in[i]) / c.sqrtG;
            break;

        case diodeClipper:
            // An exponential knee: the positive half saturates towards 1, the negative half
            // towards -symmetry.
            for (int i = 0; i < n; ++i)
            {
                const float d = c.g * in[i];
                const float y = d >= 0.0f ? 1.0f - std::exp (-d) : -c.a * (1.0f - std::exp (d / c.a));
                out[i] = y / c.sqrtG;
            }
            break;

        case cascadedFuzz:
            for (int i = 0; i < n; ++i)
                out[i] = (std::tanh (3.0f * std::tanh (c.g * in[i] + c.offset)) - c.offsetTanh) * fuzzOutputScale;
            break;

        case wavefolder:
            for (int i = 0; i < n; ++i)
            {
                // A triangle fold: identity on [-1, 1], folding back beyond.
                float v = c.a * (in[i] + c.c);
                if (v < 0.0f)
                    v *= c.b;
                out[i] = twoOverPi * std::asin (std::sin (halfPi * v));
            }
            break;

        case guitarPreamp:
            for (int i = 0; i < n; ++i)
            {
                const float first = std::tanh (c.a * in[i]);
                const float second = std::tanh (2.0f * first + preampBias) - preampBiasTanh;
                out[i] = std::tanh (second * preampDrive) * fuzzOutputScale;
            }
            break;

        default:
            // An ID without a product of its own: the shaper passes the interpolated signal.
            for (int i = 0; i < n; ++i)
                out[i] = in[i];
            break;
    }
}

//==============================================================================
void ColourEngine::processSaturation (float dryL, float dryR, const float* values, float& wetL, float& wetR, float& delayedL, float& delayedR) noexcept
{
    updateShapeCoefficients (values);

    if (productId == multitrackTape || productId == cassette)
    {
        const double depthMs = productId == multitrackTape ? values[3] : (0.3 + static_cast<double> (values[1])) * static_cast<double> (values[3]);
        const double modulation = std::sin (twoPi * wowHz * clockSeconds) + flutterShare * std::sin (twoPi * flutterHz * clockSeconds);
        const double delay = latency + 0.001 * sampleRate * depthMs * modulation;

        wetL = tapeChannel (0, dryL, values, delay, delayedL);
        wetR = tapeChannel (1, dryR, values, delay, delayedR);
        wowIndex = wowIndex + 1 < wowLines[0].size() ? wowIndex + 1 : 0;
        return;
    }

    wetL = saturateChannel (0, dryL, values);
    wetR = saturateChannel (1, dryR, values);
}

float ColourEngine::saturateChannel (std::size_t ch, float x, const float* values) noexcept
{
    float result = 0.0f;

    switch (productId)
    {
        case masterTape:
        {
            const float d = shape (ch, x);
            const float bump = onePoleStep (splitState[ch], d, fixedSplitGain);
            const float mid = onePoleStep (postState[ch], d, fixedPostGain);
            result = d + (d - mid) * (parameterGain (values, 2) - 1.0f) + (parameterGain (values, 1) - 1.0f) * bump;
            break;
        }

        case tubeColour:
        {
            const float d = shape (ch, x);
            const float low = onePoleStep (postState[ch], d, fixedPostGain);
            result = d + (d - low) * values[2] * 0.75f;
            break;
        }

        case bandSaturation:
        {
            const float low = onePoleStep (splitState[ch], x, fixedSplitGain);
            const float d = shape (ch, (parameterGain (values, 1) - 1.0f) * low + x);
            result = onePoleStep (postState[ch], d, postPole.get (values[2], sampleRate));
            break;
        }

        case consoleColour:
        {
            const float driven = x * parameterGain (values, 0);
            const float low = onePoleStep (splitState[ch], driven, fixedSplitGain);
            result = shape (ch, driven + (parameterGain (values, 1) - 1.0f) * (driven - low));
            break;
        }

        case diodeClipper:
        case cascadedFuzz:
            result = onePoleStep (postState[ch], shape (ch, x), postPole.get (values[2], sampleRate));
            break;

        case guitarPreamp:
            result = preampPresence (ch, shape (ch, preampToneStack (ch, x, values)), values);
            break;

        case bassPreamp:
            result = shape (ch, preampToneStack (ch, x, values));
            break;

        default: // 29, and any ID without a product of its own
            result = shape (ch, x);
            break;
    }

    return dcBlock (result, dcIn[ch], dcOut[ch]);
}

float ColourEngine::tapeChannel (std::size_t ch, float x, const float* values, double wowDelay, float& delayedDry) noexcept
{
    auto& line = wowLines[ch];
    line[wowIndex] = x;
    delayedDry = line[indexBehind (wowIndex, static_cast<std::size_t> (latency), line.size())];

    const float d = shape (ch, readInterpolated (line, wowIndex, wowDelay));

    float result = 0.0f;
    if (productId == multitrackTape)
    {
        // The tape's high-frequency loss rises as the speed falls; "HF trim" blends the lost
        // band back in (0 dB: none, positive: more than the full band).
        const float low = onePoleStep (postState[ch], d, postPole.get (250.0f * values[1] + 7000.0f, sampleRate));
        result = low + (parameterGain (values, 4) - 1.0f) * (d - low);
    }
    else
    {
        const float low = onePoleStep (postState[ch], d, postPole.get ((1.0f - 0.4f * values[1]) * values[4], sampleRate));
        result = low + cassetteNoiseLevel * values[2] * static_cast<float> (nextNoise (noiseState));
    }

    return dcBlock (result, dcIn[ch], dcOut[ch]);
}

//==============================================================================
void ColourEngine::processDegradation (float dryL, float dryR, const float* values, float& wetL, float& wetR) noexcept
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
        heldSample[0] = std::round (dryL * steps) / steps;
        heldSample[1] = std::round (dryR * steps) / steps;
    }

    const float gain = postPole.get (values[3], sampleRate);
    wetL = onePoleStep (postState[0], heldSample[0], gain);
    wetR = onePoleStep (postState[1], heldSample[1], gain);
}

} // namespace kivsuite
