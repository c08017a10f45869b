#include "TimeEngine.h"

#include "TimeBlocks.h"
#include "TimeProducts.h"
#include "../dsp/InputCeiling.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace kivsuite
{
namespace
{
    constexpr double defaultSampleRate = 48000.0;
    constexpr double minimumSampleRate = 8000.0;
    constexpr double maximumSampleRate = 384000.0;

    using namespace timeproducts;

    constexpr double flangerLatencySeconds = 0.012; // the through-zero flange's fixed centre delay
    constexpr int hilbertLatencySamples = 64;       // half the Hilbert kernel

    constexpr std::size_t minimumLineLength = 8;

    /** Line length: truncated seconds x rate plus headroom, never below 8 slots. */
    std::size_t lineLength (double seconds, std::size_t headroom, double rate) noexcept
    {
        const auto length = static_cast<std::size_t> (seconds * rate) + headroom;
        return length < minimumLineLength ? minimumLineLength : length;
    }

    double limitSampleRate (double rate) noexcept
    {
        if (! std::isfinite (rate))
            return defaultSampleRate;
        if (rate < minimumSampleRate)
            return minimumSampleRate;
        return std::fmin (rate, maximumSampleRate);
    }
} // namespace

TimeEngine::TimeEngine (int id)
    : productId (id),
      spec (makeTimeSpec (id)),
      limits (spec)
{
    // The last parameter is the mix; a product without parameters reads the zero past its count.
    mixIndex = spec.paramCount > 0 ? spec.paramCount - 1 : 0;
    setWideSweep (true);
}

void TimeEngine::prepare (double newSampleRate)
{
    sampleRate = limitSampleRate (newSampleRate);

    for (auto& line : longLines)
        line.reset (lineLength (2.2, 256, sampleRate));
    for (auto& line : auxLines)
        line.reset (lineLength (0.3, 16, sampleRate));
    for (auto& line : tankLines)
        line.reset (lineLength (0.4, 256, sampleRate));
    for (auto& line : shortLines)
        line.reset (lineLength (0.06, 16, sampleRate));

    resetScalarState();
    buildHilbertKernel();

    if (productId == flanger)
        latency = static_cast<int> (std::ceil (flangerLatencySeconds * sampleRate));
    else if (productId == frequencyShifter)
        latency = hilbertLatencySamples;
    else
        latency = 0;

    prepared = true;
    running = familyOf (productId) == Family::time;
}

void TimeEngine::resetScalarState() noexcept
{
    lfoPhase = 0.0;
    noiseSeed = 1;
    for (auto& channel : hilbertHistory)
        for (auto& ring : channel)
            ring.fill (0.0f);
    hilbertIndex = 0;

    reverb.reset();
    echo.reset();

    modulation.reset();

    widthState.reset();

    // Poles and delays depend on the rate.
    forgetCachedCoefficients();
}

void TimeEngine::forgetCachedCoefficients() noexcept
{
    parametersValid = false;
    ++parameterGeneration;
    widthState.sidePole.forget();
    loops.valid = false;
    earlyTaps.valid = false;
    fixedTapsReady = false;
    predelayTap.forget();
    for (auto& tap : timeTaps)
        tap.forget();
    dampingCoefficient.forget();
    echoGain.forget();
    bucketGain.forget();
    shimmerRatio.forget();
    for (auto& gain : tapLeftGains)
        gain.forget();
    for (auto& gain : tapRightGains)
        gain.forget();
    rotorSmoothing.forget();
    crossoverGain.forget();
    shifterGain.forget();
    phaserOffset.forget();
    tremoloOffset.forget();
}

void TimeEngine::buildHilbertKernel() noexcept
{
    constexpr int centre = hilbertLength / 2;
    constexpr double pi = timeblocks::twoPi / 2.0;
    constexpr double span = hilbertLength - 1;

    for (int j = 0; j < hilbertLength; ++j)
    {
        const int i = j - centre;
        if (i % 2 == 0)
        {
            hilbertTaps[static_cast<std::size_t> (j)] = 0.0f;
            continue;
        }

        // Ideal Hilbert response 2 / (pi i) on odd taps, shaped by a Blackman window.
        const double window = 0.42 - 0.5 * std::cos (2.0 * pi * j / span) + 0.08 * std::cos (4.0 * pi * j / span);
        hilbertTaps[static_cast<std::size_t> (j)] = static_cast<float> (2.0 / (pi * i) * window);
    }

    for (int k = 0; k < hilbertHalf; ++k)
        hilbertOddTaps[static_cast<std::size_t> (k)] = hilbertTaps[static_cast<std::size_t> (hilbertLength - 2 - 2 * k)];
}

inline const float* TimeEngine::readParameters (const float* values) noexcept
{
    // The shell's vector always holds 32 entries, so the comparison runs in whole groups of
    // four. Between automation moves the smoothed values stand still: when their bits are those
    // of the last frame, so is the clamped vector.
    if (values != nullptr && parametersValid && dsp::sameBits (values, lastValues.data(), limits.end))
        return parameters.data();
    return refreshParameters (values);
}

const float* TimeEngine::refreshParameters (const float* values) noexcept
{
    if (values == nullptr)
    {
        // The defaults stand in for the clamped vector: the next vector is read afresh.
        if (parametersValid)
        {
            parametersValid = false;
            ++parameterGeneration;
        }
        return limits.defaults.data();
    }

    constexpr int group = 4;
    const int count = static_cast<int> (limits.end);

    // Finite values are clamped (raised to the minimum first, then lowered to the maximum);
    // NaN and infinities take the default. Entries beyond the product's count in its last group
    // of four come out as zero (the range arrays are zero there).
    for (int first = 0; first < count; first += group)
    {
        for (int i = first; i < first + group; ++i)
        {
            const auto index = static_cast<std::size_t> (i);
            const float value = values[i];
            const float fallback = limits.defaults[index];
            const bool finite = std::fabs (value) <= std::numeric_limits<float>::max();
            float clamped = value < limits.minimums[index] ? limits.minimums[index] : value;
            clamped = clamped > limits.maximums[index] ? limits.maximums[index] : clamped;
            parameters[index] = finite ? clamped : fallback;
            lastValues[index] = value;
        }
    }
    parametersValid = true;
    ++parameterGeneration;
    return parameters.data();
}

void TimeEngine::process (float& left, float& right, const float* values) noexcept
{
    if (! running)
        return;

    const float* p = readParameters (values);
    runFrames (&left, &right, 1, p, [this, p] (float& dryL, float& dryR, float& wetL, float& wetR) {
        processModuleFrame (p, dryL, dryR, wetL, wetR);
    });
}

void TimeEngine::processModuleFrame (const float* p, float& dryL, float& dryR, float& wetL, float& wetR) noexcept
{
    // Reverbs, delays, then the modulation branch with the width module.
    switch (productId)
    {
        case chamber: processChamber (p, dryL, dryR, wetL, wetR); break;
        case plate: processPlate (p, dryL, dryR, wetL, wetR); break;
        case spring: processSpring (p, dryL, dryR, wetL, wetR); break;
        case room: processRoom (p, dryL, dryR, wetL, wetR); break;
        case hall: processHall (p, dryL, dryR, wetL, wetR); break;
        case shimmer: processShimmer (p, dryL, dryR, wetL, wetR); break;
        case tapeEcho: processTapeEcho (p, dryL, dryR, wetL, wetR); break;
        case bucketDelay: processBucketDelay (p, dryL, dryR, wetL, wetR); break;
        case crossedEcho: processCrossedEcho (p, dryL, dryR, wetL, wetR); break;
        case fourTaps: processFourTaps (p, dryL, dryR, wetL, wetR); break;
        case ensemble: processEnsemble (p, dryL, dryR, wetL, wetR); break;
        case flanger: processFlanger (p, dryL, dryR, wetL, wetR); break;
        case phaser: processPhaser (p, dryL, dryR, wetL, wetR); break;
        case rotor: processRotor (p, dryL, dryR, wetL, wetR); break;
        case tremolo: processTremolo (p, dryL, dryR, wetL, wetR); break;
        case stereoWidth: processWidth (dryL, dryR, p, wetL, wetR); break;
        case doubler: processDoubler (p, dryL, dryR, wetL, wetR); break;
        case frequencyShifter: processFrequencyShifter (p, dryL, dryR, wetL, wetR); break;
        default: break;
    }
}

void TimeEngine::processSpan (float* left, float* right, int frames, const float* values) noexcept
{
    if (! running || frames <= 0)
        return;

    // The values hold for the whole span, so they are read once: a second read of the same
    // values changes nothing (the clamped vector and its generation stand).
    const float* p = readParameters (values);

    // A single frame (while a parameter glides, every span is one) goes straight through the
    // frame routine: a span routine's set-up would cost more than it saves there.
    if (frames == 1)
    {
        runFrames (left, right, 1, p, [this, p] (float& dryL, float& dryR, float& wetL, float& wetR) {
            processModuleFrame (p, dryL, dryR, wetL, wetR);
        });
        return;
    }

    // One line per product with a span routine of its own; every other product runs its frame
    // routine frame by frame.
    switch (productId)
    {
        case chamber: processChamberSpan (left, right, frames, p); break;
        case plate: processPlateSpan (left, right, frames, p); break;
        case spring: processSpringSpan (left, right, frames, p); break;
        case room: processRoomSpan (left, right, frames, p); break;
        case hall: processHallSpan (left, right, frames, p); break;
        case shimmer: processShimmerSpan (left, right, frames, p); break;
        case tapeEcho: processTapeEchoSpan (left, right, frames, p); break;
        case bucketDelay: processBucketDelaySpan (left, right, frames, p); break;
        case crossedEcho: processCrossedEchoSpan (left, right, frames, p); break;
        case fourTaps: processFourTapsSpan (left, right, frames, p); break;
        case ensemble: processEnsembleSpan (left, right, frames, p); break;
        case flanger: processFlangerSpan (left, right, frames, p); break;
        case phaser: processPhaserSpan (left, right, frames, p); break;
        case rotor: processRotorSpan (left, right, frames, p); break;
        case tremolo: processTremoloSpan (left, right, frames, p); break;
        case stereoWidth: processWidthSpan (left, right, frames, p); break;
        case doubler: processDoublerSpan (left, right, frames, p); break;
        case frequencyShifter: processFrequencyShifterSpan (left, right, frames, p); break;
        default:
            runFrames (left, right, frames, p, [this, p] (float& dryL, float& dryR, float& wetL, float& wetR) {
                processModuleFrame (p, dryL, dryR, wetL, wetR);
            });
            break;
    }
}

} // namespace kivsuite
