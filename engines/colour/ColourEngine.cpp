// The colour engine's frame: construction, prepare, and the span routine that sanitises the
// input, chooses the product's routine once and blends its result in the output stage.
#include "ColourEngine.h"

#include "ColourProducts.h"
#include "ColourSpan.h"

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

    for (auto* memory : { &splitState, &midState, &postState, &shaperPrev, &shaperLowPasses, &dcIn, &dcOut, &heldSample })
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
    vocalGain.forget();
    ratioTargets = {};
}

//==============================================================================
void ColourEngine::process (float& left, float& right, const float* values) noexcept
{
    processSpan (&left, &right, 1, values);
}

void ColourEngine::processSpan (float* left, float* right, int frames, const float* values) noexcept
{
    if (! prepared || values == nullptr)
    {
        for (int i = 0; i < frames; ++i)
        {
            left[i] = withinInputCeiling (left[i]);
            right[i] = withinInputCeiling (right[i]);
        }
        return;
    }

    switch (productId)
    {
        case colourproducts::degradation: degradationSpan (left, right, frames, values); break;

        case colourproducts::pitchCorrection: correctionSpan (left, right, frames, values); break;
        case colourproducts::harmony: harmonySpan (left, right, frames, values); break;
        case colourproducts::vocalPresence: vocalSpan (left, right, frames, values); break;
        case colourproducts::cabinet: cabinetSpan (left, right, frames, values); break;

        default: saturationSpanOfProduct (left, right, frames, values); break; // 21 to 29, the preamps, and any ID without a product of its own
    }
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

} // namespace kivsuite
