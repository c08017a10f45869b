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
using namespace dsp::shaper;

namespace
{
    constexpr float fuzzStageGain = 3.0f;    // the fuzz's second tanh stage
    constexpr float preampInputScale = 0.4f; // the guitar preamp's first stage sees 0.4 G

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

    if (productId == wavefolder)
    {
        // No gain stage: fold, offset and symmetry enter the shape directly.
        c.gain = stereoAll (values[0]);
        c.bias = stereoAll (values[2]);
        c.factor = stereoAll (values[1]);
        return;
    }

    float drive = values[0], offset = 0.0f;
    switch (productId)
    {
        case multitrackTape: offset = 0.2f * values[2]; break;
        case tubeColour:
        case cascadedFuzz: offset = values[1]; break;
        case consoleColour: drive = values[2]; break;
        default: break;
    }

    if (! (drive == c.drive))
    {
        c.drive = drive;
        c.g = dsp::decibelsToGainByPow (drive);
        c.sqrtG = std::sqrt (c.g);
        c.gain = stereoAll (c.g);
        c.divisor = stereoAll (c.sqrtG);
    }

    if (! (offset == c.offset))
    {
        c.offset = offset;
        c.bias = stereoAll (offset);
        // The shape of a biased stage subtracts its value at silence, so silence stays silent.
        c.biasShape = stereoAll (productId == cascadedFuzz ? hyperbolicTangent (fuzzStageGain * hyperbolicTangent (offset))
                                                           : hyperbolicTangent (offset));
    }

    switch (productId)
    {
        case masterTape:
            c.factor = stereoAll (values[3]);
            c.divisor = stereoAll (values[3] * c.sqrtG);
            break; // s, s sqrt(G)
        case cassette: c.factor = stereoAll (1.0f + values[1]); break;
        case diodeClipper: c.factor = stereoAll (values[1]); break;
        case guitarPreamp: c.factor = stereoAll (preampInputScale * c.g); break;
        default: break;
    }
}

template <typename Lanes>
KIV_DSP_INLINE Lanes ColourEngine::shapeOf (int productId, const ShapeCoefficients& c, Lanes in) noexcept
{
    // Every coefficient is widened to as many lanes as the values (lane<Lanes>).
    switch (productId)
    {
        case multitrackTape:
        case tubeColour:
            return (hyperbolicTangent (lane<Lanes> (c.gain) * in + lane<Lanes> (c.bias)) - lane<Lanes> (c.biasShape)) / lane<Lanes> (c.divisor);

        case masterTape:
        case cassette:
            return hyperbolicTangent (lane<Lanes> (c.gain) * in * lane<Lanes> (c.factor)) / lane<Lanes> (c.divisor);

        case bandSaturation:
        case bassPreamp:
            return hyperbolicTangent (lane<Lanes> (c.gain) * in) / lane<Lanes> (c.divisor);

        case consoleColour:
            return arcTangent (lane<Lanes> (c.gain) * in) / lane<Lanes> (c.divisor);

        case diodeClipper:
        {
            // An exponential knee: the positive half saturates towards 1, the negative half
            // towards -symmetry. One exponential serves both halves.
            const Lanes d = lane<Lanes> (c.gain) * in;
            const auto positive = d >= lane<Lanes> (c.zero);
            const Lanes e = exponential (select (positive, -d, d / lane<Lanes> (c.factor)));
            return select (positive, lane<Lanes> (c.one) - e, -lane<Lanes> (c.factor) * (lane<Lanes> (c.one) - e)) / lane<Lanes> (c.divisor);
        }

        case cascadedFuzz:
            return (hyperbolicTangent (lane<Lanes> (c.fuzzStage) * hyperbolicTangent (lane<Lanes> (c.gain) * in + lane<Lanes> (c.bias))) - lane<Lanes> (c.biasShape)) * lane<Lanes> (c.outputScale);

        case wavefolder:
        {
            // A triangle fold: identity on [-1, 1], folding back beyond; "symmetry" scales the
            // negative half.
            const Lanes v = lane<Lanes> (c.gain) * (in + lane<Lanes> (c.bias));
            return triangleFold (select (v < lane<Lanes> (c.zero), v * lane<Lanes> (c.factor), v));
        }

        case guitarPreamp:
        {
            const Lanes first = hyperbolicTangent (lane<Lanes> (c.factor) * in);
            const Lanes second = hyperbolicTangent (lane<Lanes> (c.preampStage) * first + lane<Lanes> (c.preampBias)) - lane<Lanes> (c.preampBiasShape);
            return hyperbolicTangent (second * lane<Lanes> (c.preampDrive)) * lane<Lanes> (c.outputScale);
        }

        default:
            // An ID without a product of its own: the shaper passes the interpolated signal.
            return in;
    }
}

void ColourEngine::shapeLanes (Stereo& firstSteps, Stereo& lastSteps) const noexcept
{
#if KIV_WIDE_LANES
    if (wideShaper)
    {
        shapeWide (productId, shapeCoefficients, firstSteps, lastSteps);
        return;
    }
#endif
    firstSteps = shapeOf (productId, shapeCoefficients, firstSteps);
    lastSteps = shapeOf (productId, shapeCoefficients, lastSteps);
}

#if KIV_WIDE_LANES
__attribute__ ((target ("avx2"))) void ColourEngine::shapeWide (int productId, const ShapeCoefficients& c, Stereo& firstSteps, Stereo& lastSteps) noexcept
{
    // Joined and parted in registers: the halves come from and go to separate 16-byte slots.
    const Float8 steps = shapeOf (productId, c, dsp::joined (firstSteps, lastSteps));
    firstSteps = dsp::lowerFour (steps);
    lastSteps = dsp::upperFour (steps);
}

bool ColourEngine::setWideShaping (bool enable) noexcept
{
    __builtin_cpu_init();
    wideShaper = enable && __builtin_cpu_supports ("avx2");
    return wideShaper;
}
#else
void ColourEngine::shapeWide (int, const ShapeCoefficients&, Stereo&, Stereo&) noexcept
{
}

bool ColourEngine::setWideShaping (bool) noexcept
{
    wideShaper = false;
    return false;
}
#endif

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
            const auto hissLeft = static_cast<float> (dsp::xorshiftNoise (noiseState));
            const auto hissRight = static_cast<float> (dsp::xorshiftNoise (noiseState));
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

void ColourEngine::prepareTapeWow() noexcept
{
    wowSine.prepare (wowHz, secondsPerFrame);
    flutterSine.prepare (flutterHz, secondsPerFrame);
}

ColourEngine::Stereo ColourEngine::readTape (Stereo x, const float* values, Stereo& blend) noexcept
{
    // Wow and flutter move the read position of a tape line around the latency; the dry signal
    // is the same line read exactly the latency back.
    const double depthMs = productId == multitrackTape ? values[3] : (0.3 + static_cast<double> (values[1])) * static_cast<double> (values[3]);
    const double modulation = wowSine.next (clockSeconds) + flutterShare * flutterSine.next (clockSeconds);
    const double delay = latency + 0.001 * sampleRate * depthMs * modulation;

    // Both lines have one length and one write index, so they are read at one position.
    const auto length = wowLines[0].size();
    const auto at = ringPosition (length, wowIndex, delay);
    const auto dryIndex = indexBehind (wowIndex, static_cast<std::size_t> (latency), length);

    float read[2] {}, delayed[2] {};
    for (std::size_t ch = 0; ch < 2; ++ch)
    {
        auto& line = wowLines[ch];
        line[wowIndex] = x[ch];
        delayed[ch] = line[dryIndex];
        read[ch] = readAt (line, at);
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
        const double u = dsp::xorshiftNoise (noiseState);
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
