// Saturation, tape and lo-fi: the shape of every shaper product, the shared saturation branch
// (21 to 29, the preamps 52 and 54 with their tone stacks, and any ID without a product of its
// own) and the digital degradation of 30.
#include "ColourEngine.h"

#include "ColourProducts.h"
#include "ColourSpan.h"
#include "../dsp/WideLanes.h"

#include <algorithm>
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

    // The guitar preamp's presence filter: its corner in Hz at "presence" 0, and how far 1 lifts it.
    constexpr float presenceBaseHz = 4500.0f;
    constexpr float presenceSpanHz = 5000.0f;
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

//==============================================================================
void ColourEngine::prepareTapeWow() noexcept
{
    wowSine.prepare (wowHz, secondsPerFrame);
    flutterSine.prepare (flutterHz, secondsPerFrame);
}

KIV_DSP_INLINE ColourEngine::Stereo ColourEngine::readTape (Stereo x, double depthSamples, Stereo& blend) noexcept
{
    // Wow and flutter move the read position of a tape line around the latency; the dry signal
    // is the same line read exactly the latency back.
    const double modulation = wowSine.next (clockSeconds) + flutterShare * flutterSine.next (clockSeconds);
    const double delay = latency + depthSamples * modulation;

    // Both lines have one length and one write index, so they are read at one position.
    auto& leftLine = wowLines[0];
    auto& rightLine = wowLines[1];
    const auto length = leftLine.size();
    const auto at = ringPosition (length, wowIndex, delay);
    const auto dryIndex = indexBehind (wowIndex, static_cast<std::size_t> (latency), length);

    leftLine[wowIndex] = x[0];
    rightLine[wowIndex] = x[1];
    wowIndex = wowIndex + 1 < length ? wowIndex + 1 : 0;

    blend = stereo (leftLine[dryIndex], rightLine[dryIndex]);
    const Stereo first = stereo (leftLine[at.first], rightLine[at.first]);
    const Stereo second = stereo (leftLine[at.second], rightLine[at.second]);
    return first + (second - first) * at.fraction;
}

//==============================================================================
template <int product>
ColourEngine::SaturationSpan ColourEngine::saturationSpanOf (const float* values) noexcept
{
    SaturationSpan k;
    switch (product)
    {
        case multitrackTape:
            k.pole = postPole.get (250.0f * values[1] + 7000.0f, sampleRate);
            k.lift = parameterGain (values, 4) - 1.0f;
            k.depthSamples = 0.001 * sampleRate * static_cast<double> (values[3]);
            break;

        case cassette:
            k.pole = postPole.get ((1.0f - 0.4f * values[1]) * values[4], sampleRate);
            k.level = cassetteNoiseLevel * values[2];
            k.depthSamples = 0.001 * sampleRate * ((0.3 + static_cast<double> (values[1])) * static_cast<double> (values[3]));
            break;

        case masterTape:
            k.lift = parameterGain (values, 2) - 1.0f;
            k.otherLift = parameterGain (values, 1) - 1.0f;
            break;

        case tubeColour: k.level = values[2]; break;

        case bandSaturation:
            k.lift = parameterGain (values, 1) - 1.0f;
            k.pole = postPole.get (values[2], sampleRate);
            break;

        case consoleColour:
            k.level = parameterGain (values, 0);
            k.lift = parameterGain (values, 1) - 1.0f;
            break;

        case diodeClipper:
        case cascadedFuzz: k.pole = postPole.get (values[2], sampleRate); break;

        case guitarPreamp:
        case bassPreamp:
            // The same parameter positions serve both preamps' tone stacks.
            k.high = parameterGain (values, 3);
            k.middle = parameterGain (values, 2);
            k.low = parameterGain (values, 1);
            if (product == guitarPreamp)
                k.pole = postPole.get (presenceSpanHz * values[4] + presenceBaseHz, sampleRate);
            break;

        default: break;
    }
    return k;
}

template <int product>
KIV_DSP_INLINE ColourEngine::Stereo ColourEngine::shaperInput (Stereo x, Stereo& blend, const SaturationSpan& k, ShaperMemories& m) noexcept
{
    if constexpr (product == multitrackTape || product == cassette)
        return readTape (x, k.depthSamples, blend);
    else if constexpr (product == bandSaturation)
    {
        const Stereo low = onePoleStep (m.split, x, fixedSplitGain);
        return k.lift * low + x;
    }
    else if constexpr (product == consoleColour)
    {
        const Stereo driven = x * k.level;
        const Stereo low = onePoleStep (m.split, driven, fixedSplitGain);
        return driven + k.lift * (driven - low);
    }
    else if constexpr (product == guitarPreamp || product == bassPreamp)
    {
        // Three bands split by two one-poles, each scaled by its knob: high (treble / "high"),
        // mid, and low (bass / "low").
        const Stereo low = onePoleStep (m.split, x, fixedSplitGain);
        const Stereo mid = onePoleStep (m.mid, x, fixedMidGain);
        return (x - mid) * k.high + (mid - low) * k.middle + low * k.low;
    }
    else
        return x;
}

template <int product, bool wide>
KIV_DSP_INLINE void ColourEngine::shapeSteps (float* steps) const noexcept
{
#if KIV_WIDE_LANES
    if constexpr (wide)
    {
        shapeOf (product, shapeCoefficients, Float8::load (steps)).store (steps);
        return;
    }
#endif
    shapeOf (product, shapeCoefficients, Stereo::load (steps)).store (steps);
    shapeOf (product, shapeCoefficients, Stereo::load (steps + 4)).store (steps + 4);
}

KIV_DSP_INLINE ColourEngine::Stereo ColourEngine::antiAlias (const float* steps, ShaperMemories& m) const noexcept
{
    // The two one-poles run pipelined in one vector [lp1 L, lp1 R, lp2 L, lp2 R]: each turn
    // moves the first pole on by one step and the second pole on by the step before, so the
    // five turns give each pole its four steps with exactly its own operations. A lane whose
    // input is its own memory stands still: m + (m - m) g is m for every flushed memory.
    const auto turn = [gain = shaperGain](Stereo poles, Stereo input) __attribute__ ((always_inline))
    {
        return flushMemory (poles + (input - poles) * gain);
    };
    const Stereo firstSteps = Stereo::load (steps);
    const Stereo lastSteps = Stereo::load (steps + 4);
    Stereo poles = m.lowPasses;
    poles = turn (poles, Stereo (__builtin_shufflevector (firstSteps.v, poles.v, 0, 1, 6, 7)));
    poles = turn (poles, Stereo (__builtin_shufflevector (firstSteps.v, poles.v, 2, 3, 4, 5)));
    poles = turn (poles, Stereo (__builtin_shufflevector (lastSteps.v, poles.v, 0, 1, 4, 5)));
    poles = turn (poles, Stereo (__builtin_shufflevector (lastSteps.v, poles.v, 2, 3, 4, 5)));
    poles = turn (poles, dsp::lowerHalfTwice (poles));
    m.lowPasses = poles;

    // The second pole's output, with the unused lanes at zero as in every memory.
    return Stereo (__builtin_shufflevector (poles.v, Stereo {}.v, 2, 3, 4, 5));
}

template <int product>
KIV_DSP_INLINE ColourEngine::Stereo ColourEngine::shaperOutput (Stereo d, const SaturationSpan& k, ShaperMemories& m) noexcept
{
    Stereo result = d;
    if constexpr (product == multitrackTape)
    {
        // The tape's high-frequency loss rises as the speed falls; "HF trim" blends the lost
        // band back in (0 dB: none, positive: more than the full band).
        const Stereo low = onePoleStep (m.post, d, k.pole);
        result = low + k.lift * (d - low);
    }
    else if constexpr (product == cassette)
    {
        const Stereo low = onePoleStep (m.post, d, k.pole);
        const auto hissLeft = static_cast<float> (dsp::xorshiftNoise (noiseState));
        const auto hissRight = static_cast<float> (dsp::xorshiftNoise (noiseState));
        result = low + k.level * stereo (hissLeft, hissRight);
    }
    else if constexpr (product == masterTape)
    {
        const Stereo bump = onePoleStep (m.split, d, fixedSplitGain);
        const Stereo mid = onePoleStep (m.post, d, fixedPostGain);
        result = d + (d - mid) * k.lift + k.otherLift * bump;
    }
    else if constexpr (product == tubeColour)
    {
        const Stereo low = onePoleStep (m.post, d, fixedPostGain);
        result = d + (d - low) * k.level * 0.75f;
    }
    else if constexpr (product == bandSaturation || product == diodeClipper || product == cascadedFuzz || product == guitarPreamp)
        result = onePoleStep (m.post, d, k.pole); // for the guitar preamp, its presence filter

    return dcBlock (result, m.dcIn, m.dcOut);
}

template <int product, bool wide>
KIV_DSP_INLINE void ColourEngine::saturationSpan (float* left, float* right, int frames, const float* values) noexcept
{
    constexpr bool tape = product == multitrackTape || product == cassette;

    updateShapeCoefficients (values);
    const SaturationSpan k = saturationSpanOf<product> (values);
    const auto output = outputStageOf (values);
    ShaperMemories m { splitState, midState, postState, shaperPrev, shaperLowPasses, dcIn, dcOut };

    // The input stage of a frame, with the interpolation from the last frame's shaper input to
    // this one's: four steps of both channels, [L1 R1 L2 R2] [L3 R3 L4 R4].
    constexpr int stepValues = 8;
    const auto input = [&](float& l, float& r, float* frameSteps) __attribute__ ((always_inline))
    {
        const Stereo dry = sanitisedFrame (l, r);
        if constexpr (tape)
            advanceClock();

        // The dry signal of the blend: the input itself, or for the tapes the input delayed by
        // their latency.
        Stereo blend = dry;
        const Stereo x = shaperInput<product> (dry, blend, k, m);

        const Stereo previous = dsp::lowerHalfTwice (m.previous);
        const Stereo difference = dsp::lowerHalfTwice (x - m.previous);
        (previous + difference * Stereo { 0.25f, 0.25f, 0.5f, 0.5f }).store (frameSteps);
        (previous + difference * Stereo { 0.75f, 0.75f, 1.0f, 1.0f }).store (frameSteps + 4);
        m.previous = x;
        return blend;
    };
    const auto finish = [&](float& l, float& r, const float* frameSteps, Stereo blend) __attribute__ ((always_inline))
    {
        storeFrame (l, r, blend, shaperOutput<product> (antiAlias (frameSteps, m), k, m), output.gain, output.mix);
    };

    constexpr int blockFrames = 64;
    constexpr int shortSpan = 8;
    if (frames < shortSpan)
    {
        // Short spans (while parameters glide) take each frame through the whole chain.
        for (int i = 0; i < frames; ++i)
        {
            float frameSteps[stepValues];
            const Stereo blend = input (left[i], right[i], frameSteps);
            shapeSteps<product, wide> (frameSteps);
            finish (left[i], right[i], frameSteps, blend);
        }
    }
    else
    {
        // Longer ones go through in blocks of three passes: the input stages, the shape of every
        // step (which has no memory, so the block's steps are shaped one after another with the
        // same constants at hand), then the anti-alias poles, the output stages and the blend.
        // Each frame meets exactly the operations of one frame through the whole chain.
        float steps[blockFrames * stepValues];
        float blends[blockFrames * 4];
        for (int start = 0; start < frames; start += blockFrames)
        {
            const int count = std::min (blockFrames, frames - start);
            float* const l = left + start;
            float* const r = right + start;

            for (int i = 0; i < count; ++i)
                input (l[i], r[i], steps + stepValues * i).store (blends + 4 * i);
            for (int i = 0; i < count; ++i)
                shapeSteps<product, wide> (steps + stepValues * i);
            for (int i = 0; i < count; ++i)
                finish (l[i], r[i], steps + stepValues * i, Stereo::load (blends + 4 * i));
        }
    }

    splitState = m.split;
    midState = m.mid;
    postState = m.post;
    shaperPrev = m.previous;
    shaperLowPasses = m.lowPasses;
    dcIn = m.dcIn;
    dcOut = m.dcOut;
}

template <int product>
void ColourEngine::saturationSpanNarrow (float* left, float* right, int frames, const float* values) noexcept
{
    saturationSpan<product, false> (left, right, frames, values);
}

#if KIV_WIDE_LANES
template <int product>
__attribute__ ((target ("avx2"))) void ColourEngine::saturationSpanWide (float* left, float* right, int frames, const float* values) noexcept
{
    saturationSpan<product, true> (left, right, frames, values);
}

bool ColourEngine::setWideShaping (bool enable) noexcept
{
    wideShaper = enable && dsp::wideLanesAvailable();
    if (convolution != nullptr)
        convolution->setWide (wideShaper);
    return wideShaper;
}
#else
bool ColourEngine::setWideShaping (bool) noexcept
{
    wideShaper = false;
    if (convolution != nullptr)
        convolution->setWide (false);
    return false;
}
#endif

template <int product>
void ColourEngine::runSaturation (float* left, float* right, int frames, const float* values) noexcept
{
#if KIV_WIDE_LANES
    if (wideShaper)
    {
        saturationSpanWide<product> (left, right, frames, values);
        return;
    }
#endif
    saturationSpanNarrow<product> (left, right, frames, values);
}

void ColourEngine::saturationSpanOfProduct (float* left, float* right, int frames, const float* values) noexcept
{
    switch (productId)
    {
        case multitrackTape: runSaturation<multitrackTape> (left, right, frames, values); break;
        case masterTape: runSaturation<masterTape> (left, right, frames, values); break;
        case cassette: runSaturation<cassette> (left, right, frames, values); break;
        case tubeColour: runSaturation<tubeColour> (left, right, frames, values); break;
        case bandSaturation: runSaturation<bandSaturation> (left, right, frames, values); break;
        case consoleColour: runSaturation<consoleColour> (left, right, frames, values); break;
        case diodeClipper: runSaturation<diodeClipper> (left, right, frames, values); break;
        case cascadedFuzz: runSaturation<cascadedFuzz> (left, right, frames, values); break;
        case wavefolder: runSaturation<wavefolder> (left, right, frames, values); break;
        case guitarPreamp: runSaturation<guitarPreamp> (left, right, frames, values); break;
        case bassPreamp: runSaturation<bassPreamp> (left, right, frames, values); break;
        default: runSaturation<0> (left, right, frames, values); break;
    }
}

//==============================================================================
void ColourEngine::degradationSpan (float* left, float* right, int frames, const float* values) noexcept
{
    const double jitter = static_cast<double> (values[2]);
    const double phaseStep = std::fmin (sampleRate, static_cast<double> (values[1])) / sampleRate;

    const float pole = postPole.get (values[3], sampleRate);

    // 2^(bits - 1) steps per unit, worked out when the span first takes a sample (most frames
    // take none); the exponent is limited only so that no conversion can overflow (the
    // catalogue range is 3 to 16).
    float steps = 0.0f;
    const auto stepsPerUnit = [&steps, bits = values[0]] {
        if (steps == 0.0f)
            steps = std::ldexp (1.0f, static_cast<int> (std::fmin (std::fmax (std::round (bits) - 1.0f, -150.0f), 150.0f)));
        return steps;
    };

    double phase = decimPhase;
    Stereo held = heldSample, post = postState;
    runFrames<false> (left, right, frames, values, [&] (Stereo dry, Stereo&) {
        phase += phaseStep;
        if (phase >= 1.0)
        {
            // A jittered sample clock: each new sample comes a little early or late.
            const double u = dsp::xorshiftNoise (noiseState);
            phase = (phase - 1.0) + u * jitter * 0.05;
            const float unitSteps = stepsPerUnit();
            held = stereo (std::round (dry[0] * unitSteps) / unitSteps, std::round (dry[1] * unitSteps) / unitSteps);
        }
        return onePoleStep (post, held, pole);
    });
    decimPhase = phase;
    heldSample = held;
    postState = post;
}

} // namespace kivsuite
