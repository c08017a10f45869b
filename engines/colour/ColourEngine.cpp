// The colour engine's frame: construction, prepare, the per-frame routine with its input
// sanitising and output stage, and the fourfold oversampled waveshaper shared by the saturation
// products.
#include "ColourEngine.h"

#include "ColourProducts.h"

#include "../../catalogue/ProductSpec.h"
#include "../dsp/InputCeiling.h"

#include <algorithm>
#include <cmath>

namespace kivsuite
{
using namespace colourblocks;

namespace
{
    constexpr double defaultSampleRate = 48000.0;
    constexpr double minimumSampleRate = 8000.0;
    constexpr double maximumSampleRate = 384000.0;

    constexpr double clockWrapSeconds = 1000.0;

    constexpr double modulationLineSeconds = 0.12; // tape wow lines and pitch rings
    constexpr double roomLineSeconds = 0.1;
    constexpr std::size_t lineHeadroom = 4;

    constexpr double pitchLatencySeconds = 0.03;
    constexpr double tapeLatencySeconds = 0.004;

    constexpr int oversampling = 4;
    constexpr double shaperCornerRatio = 0.42; // anti-alias corner as a fraction of the base rate
    constexpr double detectorRateHz = 8000.0;

    double limitSampleRate (double rate) noexcept
    {
        if (! std::isfinite (rate))
            return defaultSampleRate;
        return std::clamp (rate, minimumSampleRate, maximumSampleRate);
    }

    std::size_t lineLength (double seconds, double rate) noexcept
    {
        return static_cast<std::size_t> (seconds * rate) + lineHeadroom;
    }
} // namespace

ColourEngine::ColourEngine (int id)
    : productId (id),
      paramCount (makeColourSpec (id).paramCount)
{
    // Sized once: the response may be replaced from another thread while nothing is processed,
    // and that must never allocate.
    irSamples.reserve (maximumImpulseLength);
    if (productId == colourproducts::cabinet)
        convolution = std::make_unique<PartitionedConvolution>();

    setWideShaping (true);
}

//==============================================================================
void ColourEngine::prepare (double newSampleRate)
{
    sampleRate = limitSampleRate (newSampleRate);

    const bool tape = productId == colourproducts::multitrackTape || productId == colourproducts::cassette;
    const bool pitch = productId == colourproducts::pitchCorrection || productId == colourproducts::harmony;
    const bool cabinet = productId == colourproducts::cabinet;

    // Only the lines a product reads are given their length; the others stay empty.
    for (std::size_t c = 0; c < 2; ++c)
    {
        wowLines[c].assign (tape ? lineLength (modulationLineSeconds, sampleRate) : 0, 0.0f);
        pitchRings[c].assign (pitch ? lineLength (modulationLineSeconds, sampleRate) : 0, 0.0f);
    }
    roomLines.assign (cabinet ? 2 * 2 * lineLength (roomLineSeconds, sampleRate) : 0, 0.0f);
    wowIndex = pitchIndex = roomIndex = 0;

    if (pitch)
        latency = static_cast<int> (pitchLatencySeconds * sampleRate);
    else if (tape)
        latency = static_cast<int> (tapeLatencySeconds * sampleRate);
    else
        latency = 0;

    decimation = std::max (1, static_cast<int> (sampleRate / detectorRateHz));
    shifterWindow = 0.04 * sampleRate;
    shifterBase = 0.01 * sampleRate;

    // The reflections' delays are rounded to float before use.
    roomDelayLeft = static_cast<float> (0.023 * sampleRate);
    roomDelayRight = static_cast<float> (0.031 * sampleRate);
    roomDelayLate = static_cast<float> (latestReflectionSeconds * sampleRate);
    roomReads = { FixedRingRead::of (roomDelayLeft), FixedRingRead::of (roomDelayRight), FixedRingRead::of (roomDelayLate) };

    const double oversampledRate = oversampling * sampleRate;
    secondsPerFrame = 1.0 / sampleRate;
    shaperGain = onePoleGain (std::fmax (minimumParameterCornerHz, shaperCornerRatio * sampleRate), oversampledRate);

    const auto followerGain = [this] (double seconds) { return static_cast<float> (1.0 - std::exp (-1.0 / (seconds * sampleRate))); };
    vocalAttackGain = followerGain (0.006);
    vocalReleaseGain = followerGain (0.18);
    harmonyGain = followerGain (0.02);
    harmonyUnisonGain = followerGain (0.03);

    const auto fixed = colourproducts::fixedCorners (productId);
    fixedSplitGain = onePoleGain (fixed.split, sampleRate);
    fixedMidGain = onePoleGain (fixed.mid, sampleRate);
    fixedPostGain = onePoleGain (fixed.post, sampleRate);

    resetMemories();
    prepareTapeWow();

    // A response that has been set survives (the shell hands it over resampled to the new rate);
    // until then the procedural cabinet is rebuilt for every rate so that its resonances stay at
    // the same frequencies.
    if (! responseSet)
        buildProceduralCabinet();
    clearConvolutionHistory();

    prepared = true;
}

void ColourEngine::resetMemories() noexcept
{
    clockSeconds = 0.0;
    decimPhase = 0.0;

    for (auto* memory : { &splitState, &midState, &postState, &shaperPrev, &shaperLp1, &shaperLp2, &dcIn, &dcOut, &heldSample })
        *memory = Stereo {};

    vocalEnvelope = 0.0f;

    detectorRing.fill (0.0f);
    detectorWrite = 0;
    decimCount = 0;
    hopCount = 0;
    detectedPitch = 0.0f;
    detectedNote = 60.0;
    correctionRatio = 1.0f;
    correctionPhase = 0.0;
    harmonyRatio = { 1.0f, 1.0f };
    harmonyPhase = { 0.0, 0.0 };

    // Everything cached from parameter values is recomputed on the next frame.
    postPole.forget();
    splitPole.forget();
    shapeCoefficients = {};
    retuneGain.forget();
    ratioTargets = {};
}

//==============================================================================
void ColourEngine::process (float& left, float& right, const float* values) noexcept
{
    // Non-finite and absurd samples (beyond the input ceiling) are silence, for dry and wet.
    if (! (std::fabs (left) <= inputCeiling))
        left = 0.0f;
    if (! (std::fabs (right) <= inputCeiling))
        right = 0.0f;

    if (! prepared || values == nullptr)
        return;

    clockSeconds += secondsPerFrame;
    if (clockSeconds > clockWrapSeconds)
        clockSeconds -= clockWrapSeconds;

    const Stereo dry = stereo (left, right);
    // The dry signal of the blend: the input itself, or for the products with latency the input
    // delayed by it.
    Stereo blend = dry;
    Stereo wet;

    switch (productId)
    {
        case colourproducts::pitchCorrection: wet = processCorrection (dry, values, blend); break;
        case colourproducts::harmony: wet = processHarmony (dry, values, blend); break;
        case colourproducts::degradation: wet = processDegradation (dry, values); break;
        case colourproducts::vocalPresence: wet = processVocal (dry, values); break;
        case colourproducts::cabinet: wet = processCabinet (dry, values); break;
        default: wet = processSaturation (dry, values, blend); break;
    }

    const float gain = parameterGain (values, paramCount - 2);
    const float mix = values[paramCount - 1];
    const Stereo out = blend + (wet * gain - blend) * mix;
    left = out[0];
    right = out[1];
}

//==============================================================================
ColourEngine::Stereo ColourEngine::shape (Stereo x) noexcept
{
    // Linear interpolation to four times the rate, the shape at every step, then two one-poles
    // at the fourfold rate against aliasing; only the last of the four steps is kept. Both
    // channels' steps are shaped together: [L1 R1 L2 R2] and [L3 R3 L4 R4].
    const Stereo previous = dsp::lowerHalfTwice (shaperPrev);
    const Stereo difference = dsp::lowerHalfTwice (x - shaperPrev);
    Stereo firstSteps = previous + difference * Stereo { 0.25f, 0.25f, 0.5f, 0.5f };
    Stereo lastSteps = previous + difference * Stereo { 0.75f, 0.75f, 1.0f, 1.0f };
    shapeLanes (firstSteps, lastSteps);

    const Stereo steps[oversampling] = { firstSteps, dsp::upperHalf (firstSteps), lastSteps, dsp::upperHalf (lastSteps) };
    Stereo lp1 = shaperLp1, lp2 = shaperLp2;
    for (const auto& y : steps)
    {
        lp1 = flushMemory (lp1 + (y - lp1) * shaperGain);
        lp2 = flushMemory (lp2 + (lp1 - lp2) * shaperGain);
    }

    // Only lanes 0 and 1 are kept, so the unused lanes of every memory stay at zero.
    shaperLp1 = stereo (lp1[0], lp1[1]);
    shaperLp2 = stereo (lp2[0], lp2[1]);
    shaperPrev = x;
    return shaperLp2;
}

//==============================================================================
void ColourEngine::setImpulseResponse (const std::vector<float>& samples)
{
    const auto count = std::min (samples.size(), maximumImpulseLength);
    irSamples.assign (samples.begin(), samples.begin() + static_cast<std::ptrdiff_t> (count));
    if (irSamples.empty())
        irSamples.push_back (1.0f);

    for (auto& sample : irSamples)
        if (! std::isfinite (sample))
            sample = 0.0f;

    responseSet = true;
    loadConvolutionTaps();
    clearConvolutionHistory();
}

void ColourEngine::processSpan (float* left, float* right, int frames, const float* values) noexcept
{
    for (int i = 0; i < frames; ++i)
        process (left[i], right[i], values);
}

} // namespace kivsuite
