#include "TimeEngine.h"

#include "TimeBlocks.h"

#include <cmath>

namespace kivsuite
{
namespace
{
    constexpr double defaultSampleRate = 48000.0;
    constexpr double minimumSampleRate = 8000.0;
    constexpr double maximumSampleRate = 384000.0;

    constexpr int firstTimeId = 31;
    constexpr int lastTimeId = 48;
    constexpr int flangerId = 42;
    constexpr int frequencyShifterId = 48;
    constexpr int widthId = 46;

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
      spec (makeTimeSpec (id))
{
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

    if (productId == flangerId)
        latency = static_cast<int> (std::ceil (flangerLatencySeconds * sampleRate));
    else if (productId == frequencyShifterId)
        latency = hilbertLatencySamples;
    else
        latency = 0;

    prepared = true;
}

void TimeEngine::resetScalarState() noexcept
{
    lfoPhase = 0.0;
    noiseSeed = 1;
    for (auto& ring : hilbertRings)
        ring.fill (0.0f);
    hilbertIndex = 0;
    sideLowpass = 0.0f;
    cachedCutoff = -1.0f; // the pole depends on the rate: force a recomputation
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
}

void TimeEngine::readParameters (const float* values, float* p) const noexcept
{
    for (int i = 0; i < maxParameters; ++i)
        p[i] = 0.0f;

    for (int i = 0; i < spec.paramCount; ++i)
    {
        const auto& param = spec.params[i];
        const float value = values != nullptr ? values[i] : param.defaultValue;

        if (! std::isfinite (value))
        {
            p[i] = param.defaultValue;
            continue;
        }

        float clamped = value < param.min ? param.min : value;
        clamped = clamped > param.max ? param.max : clamped;
        p[i] = clamped;
    }
}

void TimeEngine::process (float& left, float& right, const float* values) noexcept
{
    if (! prepared || productId < firstTimeId || productId > lastTimeId)
        return;

    float p[maxParameters];
    readParameters (values, p);

    const float dryL = std::isfinite (left) ? left : 0.0f;
    const float dryR = std::isfinite (right) ? right : 0.0f;
    const float mix = spec.paramCount > 0 ? p[spec.paramCount - 1] : 0.0f;

    // Products whose module is not built here leave the wet signal equal to the dry one.
    float wetL = dryL;
    float wetR = dryR;

    if (productId == widthId)
        processWidth (dryL, dryR, p, wetL, wetR);

    left = dryL + (wetL - dryL) * mix;
    right = dryR + (wetR - dryR) * mix;
}

void TimeEngine::processWidth (float inL, float inR, const float* p, float& wetL, float& wetR) noexcept
{
    const float width = p[0];
    const float bassMono = p[1];
    const float cutoff = p[2];
    const float balance = p[3];
    const float outputDb = p[4];

    const float mid = (inL + inR) * 0.5f;
    const float side = (inL - inR) * 0.5f;

    if (cutoff != cachedCutoff)
    {
        cachedCutoff = cutoff;
        cachedSidePole = timeblocks::onePoleCoefficient (cutoff, sampleRate);
    }

    sideLowpass = timeblocks::flushDenormal (timeblocks::onePoleStep (sideLowpass, side, cachedSidePole));

    if (outputDb != cachedOutputDb)
    {
        cachedOutputDb = outputDb;
        cachedOutputGain = timeblocks::decibelsToGain (outputDb);
    }

    // A first-order high-pass of the side signal when bassMono is 1: the low band folds to mono.
    const float side2 = (side - sideLowpass * bassMono) * width;

    wetL = (mid + side2) * cachedOutputGain;
    wetR = (mid - side2) * cachedOutputGain;

    if (balance > 0.0f)
        wetL *= 1.0f - balance;
    else if (balance < 0.0f)
        wetR *= 1.0f + balance;
}

} // namespace kivsuite
