#include "DynamicsEngine.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
#endif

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
    for (int i = 0; i < spec.paramCount; ++i)
    {
        const auto& param = spec.params[i];
        const auto slot = static_cast<std::size_t> (i);
        lowest[slot] = param.min;
        highest[slot] = param.max;
        defaults[slot] = param.defaultValue;

        // Without values the defaults are used, limited like any value unless not a number.
        const float d = param.defaultValue;
        limitedDefaults[slot] = std::isfinite (d) ? (d < param.min ? param.min : (d > param.max ? param.max : d)) : d;
    }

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
    halfCurve.fill (0.0);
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
    windowPeakKnown = false;
    halfCurveDrive = std::numeric_limits<double>::quiet_NaN();
}

void DynamicsEngine::readParameters (const float* values, float* p) const noexcept
{
    if (values == nullptr)
    {
        for (std::size_t i = 0; i < maxParameters; ++i)
            p[i] = limitedDefaults[i];
        return;
    }

    // Four entries at a time. Past the product's parameters the ranges and defaults are 0, so
    // the rest of the last group reads 0; the value array always holds maxParameters entries,
    // and the caller's vector starts zeroed.
    const auto end = static_cast<std::size_t> ((spec.paramCount + 3) / 4 * 4);

#if defined(__SSE2__) || defined(_M_X64)
    const __m128 largest = _mm_set1_ps (std::numeric_limits<float>::max());
    const __m128 signBit = _mm_set1_ps (-0.0f);
    for (std::size_t i = 0; i < end; i += 4)
    {
        const __m128 v = _mm_loadu_ps (values + i);
        const __m128 limited = _mm_min_ps (_mm_max_ps (v, _mm_loadu_ps (lowest.data() + i)), _mm_loadu_ps (highest.data() + i));
        const __m128 finite = _mm_cmple_ps (_mm_andnot_ps (signBit, v), largest); // false for NaN and infinities
        _mm_storeu_ps (p + i, _mm_or_ps (_mm_and_ps (finite, limited), _mm_andnot_ps (finite, _mm_loadu_ps (defaults.data() + i))));
    }
#else
    for (std::size_t i = 0; i < end; ++i)
    {
        const float v = values[i];
        p[i] = std::isfinite (v) ? std::min (std::max (v, lowest[i]), highest[i]) : defaults[i];
    }
#endif
}

void DynamicsEngine::process (float& left, float& right, const float* values) noexcept
{
    alignas (16) float p[maxParameters]; // readParameters fills what the product reads
    readParameters (values, p);

    // The sanitised input is also the dry signal of the output mix.
    const float inL = finiteOrZero (left);
    const float inR = finiteOrZero (right);
    const float peak = std::fabs (inL) > std::fabs (inR) ? std::fabs (inL) : std::fabs (inR);

    switch (productId)
    {
        case 2:  processFeedbackCompressor (left, right, inL, inR, p); break;
        case 3:  processBusCompressor (left, right, inL, inR, p); break;
        case 4:  processVariableMu (left, right, inL, inR, p); break;
        case 5:  processParallelCrush (left, right, inL, inR, peak, p); break;
        case 6:  processTransientShaper (left, right, inL, inR, peak, p); break;
        case 7:  processGate (left, right, inL, inR, peak, p); break;
        case 8:  processDeesser (left, right, inL, inR, p); break;
        case 9:  processLimiter (left, right, inL, inR, peak, p); break; // its own, delayed output
        case 10: processThreeBand (left, right, inL, inR, p); break;

        default:
            // No product (yet): the sanitised input passes, with no reduction.
            writeOutput (left, right, inL, inR, inL, inR, 1.0f, 0.0f);
            break;
    }
}

float DynamicsEngine::bandReduction (int band) const noexcept
{
    const int clamped = band < 0 ? 0 : (band >= bandCount ? bandCount - 1 : band);
    return bandReductionDb[static_cast<std::size_t> (clamped)];
}

} // namespace kivsuite
