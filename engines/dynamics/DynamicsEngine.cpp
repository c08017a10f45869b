#include "DynamicsEngine.h"

#include <cmath>
#include <limits>

namespace kivsuite
{
namespace
{
    constexpr double defaultSampleRate = 44100.0;
    constexpr double minimumSampleRate = 8000.0;

    // Far above any rate an interface runs at, low enough that every count of samples derived
    // from the rate (the limiter's 10 ms ring, the gate's hold) fits an int and can be allocated.
    constexpr double maximumSampleRate = 1.0e7;

    constexpr double lookaheadSeconds = 0.01;
    constexpr int limiterId = 9;

    // State slots 8..15 are smoothed linear gains: unity, no reduction, after every reset.
    constexpr std::size_t firstGainSlot = 8;
    constexpr std::size_t lastGainSlot = 15;

    double limitSampleRate (double rate) noexcept
    {
        if (! std::isfinite (rate) || rate < minimumSampleRate)
            return defaultSampleRate;
        return rate < maximumSampleRate ? rate : maximumSampleRate;
    }

    float finiteOrZero (float x) noexcept
    {
        return std::isfinite (x) ? x : 0.0f;
    }
} // namespace

DynamicsEngine::DynamicsEngine (int id)
    : productId (id),
      spec (makeDynamicsSpec (id))
{
    resetState();
}

void DynamicsEngine::prepare (double newSampleRate)
{
    sampleRate = limitSampleRate (newSampleRate);
    resetState();

    if (productId == limiterId)
    {
        lookaheadSamples = static_cast<int> (std::ceil (lookaheadSeconds * sampleRate));
        const auto ringSize = static_cast<std::size_t> (lookaheadSamples) + 1;

        treeLeaves = 2;
        while (treeLeaves < ringSize)
            treeLeaves *= 2;

        // assign keeps the capacity of an earlier, larger preparation.
        lookaheadRing.assign (ringSize, { 0.0f, 0.0f });
        peakTree.assign (2 * treeLeaves, 0.0f);
    }
    else
    {
        lookaheadSamples = 0;
        treeLeaves = 0;
        lookaheadRing.clear();
        peakTree.clear();
    }
}

void DynamicsEngine::resetState() noexcept
{
    for (auto& section : filters)
        section.reset();

    state.fill (0.0f);
    for (std::size_t slot = firstGainSlot; slot <= lastGainSlot; ++slot)
        state[slot] = 1.0f;

    ladderStages.fill (0.0);
    previousSample.fill (0.0f);
    oversampleSmoother.fill (0.0);
    formantPhase = 0.0;
    feedbackLevel = 0.0f;
    reductionDb = 0.0f;
    bandReductionDb.fill (0.0f);
    holdCounter = 0;
    gateOpen = false;
    sampleCounter = 0;

    forgetCoefficients();
}

void DynamicsEngine::forgetCoefficients() noexcept
{
    for (auto& section : filters)
        section.forgetKey();
    for (auto& cache : times)
        cache.forget();
    for (auto& cache : gains)
        cache.forget();

    crossoverKeyLowHz = std::numeric_limits<float>::quiet_NaN();
    crossoverKeyHighHz = std::numeric_limits<float>::quiet_NaN();
    windowKeyMs = std::numeric_limits<float>::quiet_NaN();
}

void DynamicsEngine::readParameters (const float* values, float* p) const noexcept
{
    for (int i = 0; i < maxParameters; ++i)
        p[i] = 0.0f;

    for (int i = 0; i < spec.paramCount; ++i)
    {
        const auto& param = spec.params[i];

        if (values == nullptr)
        {
            // The catalogue's defaults lie inside their ranges; limit them all the same, unless
            // a default is not a number at all.
            const float d = param.defaultValue;
            p[i] = std::isfinite (d) ? (d < param.min ? param.min : (d > param.max ? param.max : d)) : d;
            continue;
        }

        const float v = values[i];
        if (! std::isfinite (v))
            p[i] = param.defaultValue;
        else
            p[i] = v < param.min ? param.min : (v > param.max ? param.max : v);
    }
}

void DynamicsEngine::process (float& left, float& right, const float* values) noexcept
{
    float p[maxParameters];
    readParameters (values, p);

    // The sanitised input is also the dry signal of the output mix.
    const float inL = finiteOrZero (left);
    const float inR = finiteOrZero (right);
    const float peak = std::fabs (inL) > std::fabs (inR) ? std::fabs (inL) : std::fabs (inR);

    Wet wet { inL, inR, 1.0f, 0.0f };

    switch (productId)
    {
        case 2:  wet = processFeedbackCompressor (inL, inR, p); break;
        case 3:  wet = processBusCompressor (inL, inR, p); break;
        case 4:  wet = processVariableMu (inL, inR, p); break;
        case 5:  wet = processParallelCrush (inL, inR, peak, p); break;
        case 6:  wet = processTransientShaper (inL, inR, peak, p); break;
        case 7:  wet = processGate (inL, inR, peak, p); break;
        case 8:  wet = processDeesser (inL, inR, p); break;
        case 10: wet = processThreeBand (inL, inR, p); break;

        case limiterId:
            // The limiter writes its own, delayed and clamped, output.
            processLimiter (left, right, inL, inR, peak, p);
            return;

        default:
            break; // no product (yet): the sanitised input passes
    }

    left = inL + (wet.left - inL) * wet.mix;
    right = inR + (wet.right - inR) * wet.mix;
    reductionDb = wet.meterDb > 0.0f ? wet.meterDb : 0.0f;
}

float DynamicsEngine::bandReduction (int band) const noexcept
{
    const int clamped = band < 0 ? 0 : (band >= bandCount ? bandCount - 1 : band);
    return bandReductionDb[static_cast<std::size_t> (clamped)];
}

} // namespace kivsuite
