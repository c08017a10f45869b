#include "DynamicsEngine.h"

#include "../dsp/InputCeiling.h"
#include "catalogue/ProductIds.h"

#include <algorithm>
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
    constexpr int limiterId = products::ostrel;

    // State slots 8..15 are smoothed linear gains: unity, no reduction, after every reset.

    double limitSampleRate (double rate) noexcept
    {
        if (! std::isfinite (rate) || rate < minimumSampleRate)
            return defaultSampleRate;
        return rate < maximumSampleRate ? rate : maximumSampleRate;
    }
} // namespace

DynamicsEngine::DynamicsEngine (int id)
    : productId (id),
      spec (makeDynamicsSpec (id)),
      limits (spec)
{
    // Without values the defaults are used, limited like any value unless not a number.
    for (int i = 0; i < spec.paramCount; ++i)
    {
        const auto& param = spec.params[i];
        const float d = param.defaultValue;
        limitedDefaults[static_cast<std::size_t> (i)] = std::isfinite (d) ? (d < param.min ? param.min : (d > param.max ? param.max : d)) : d;
    }
    routine = routineFor (productId);
    setWideLadder (true); // which also chooses the span routine
    resetState();
}

DynamicsEngine::Routine DynamicsEngine::routineFor (int id) noexcept
{
    // The frame routines of the products that run frame by frame; a product with a span
    // routine of its own has none.
    switch (id)
    {
        case products::rundel:
        case products::mireth:
        case products::yaskel:
        case products::gorvan:
        case products::tessar:
        case products::palomb:
            return &DynamicsEngine::processSeriesEqualiser;
        case products::vintro: return &DynamicsEngine::processDynamicBells;
        case products::essary: return &DynamicsEngine::processMidSideShelves;
        case products::drovel: return &DynamicsEngine::processLadder;
        case products::kaspen: return &DynamicsEngine::processVowelResonators;
        default: return &DynamicsEngine::processPassThrough;
    }
}

DynamicsEngine::SpanRoutine DynamicsEngine::spanRoutineFor (int id, bool wide) noexcept
{
    // A product's span routine, or the frame routine on each frame in turn; the series
    // equalisers (11 to 16) share one.
    switch (id)
    {
        case products::torvik: return &DynamicsEngine::spanFeedbackCompressor;
        case products::bramel: return &DynamicsEngine::spanBusCompressor;
        case products::quillon: return &DynamicsEngine::spanVariableMu;
        case products::zandor: return &DynamicsEngine::spanParallelCrush;
        case products::hesper: return &DynamicsEngine::spanTransientShaper;
        case products::lumiro: return &DynamicsEngine::spanGate;
        case products::fennic: return &DynamicsEngine::spanDeesser;
        case limiterId: return &DynamicsEngine::spanLimiter; // writes its own, delayed output
        case products::calveth: return &DynamicsEngine::spanThreeBand;
        case products::rundel:
        case products::mireth:
        case products::yaskel:
        case products::gorvan:
        case products::tessar:
        case products::palomb: return &DynamicsEngine::ownSpanOrFrames<&DynamicsEngine::spanSeriesEqualiser>;
        case products::vintro: return wide ? &DynamicsEngine::ownSpanOrFrames<&DynamicsEngine::spanDynamicBells> : &DynamicsEngine::processFramesOnly;
        case products::essary: return &DynamicsEngine::ownSpanOrFrames<&DynamicsEngine::spanMidSideShelves>;
        case products::drovel: return wide ? &DynamicsEngine::ownSpanOrFrames<&DynamicsEngine::spanLadder> : &DynamicsEngine::processFramesOnly;
        case products::kaspen: return &DynamicsEngine::ownSpanOrFrames<&DynamicsEngine::spanVowelResonators>;
        default: return &DynamicsEngine::processFramesInTurn;
    }
}

void DynamicsEngine::processPassThrough (float& left, float& right, float inL, float inR, float, const float*) noexcept
{
    // No product (yet): the sanitised input passes, with no reduction.
    writeOutput (left, right, inL, inR, inL, inR, 1.0f, 0.0f);
}

void DynamicsEngine::prepare (double newSampleRate)
{
    sampleRate = limitSampleRate (newSampleRate);
    resetState();

    if (productId == limiterId)
    {
        const auto lookahead = static_cast<int> (std::ceil (lookaheadSeconds * sampleRate));
        const auto ringSize = static_cast<std::size_t> (lookahead) + 1;

        std::size_t leaves = 2;
        while (leaves < ringSize)
            leaves *= 2;

        // assign keeps the capacity of an earlier, larger preparation. The sizes the limiter
        // reads change only once both allocations have succeeded, so a failed one (thrown to
        // the caller) leaves a ring and tree that still match them.
        lookaheadRing.assign (ringSize, { 0.0f, 0.0f });
        peakTree.assign (2 * leaves, 0.0f);
        lookaheadSamples = lookahead;
        treeLeaves = leaves;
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
    mu.reset();
    formantPhase = 0.0;
    feedbackLevel = 0.0f;
    reductionDb = 0.0f;
    bandReductionDb.fill (0.0f);
    holdCounter = 0;
    gateOpen = false;
    sampleCounter = 0;
    limiter.reset();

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

    crossoverLow.forget();
    crossoverHigh.forget();
    parametersKnown = false;
    limiter.forget();
    mu.forget();
    ladder.forget();
}

inline const float* DynamicsEngine::readParameters (const float* values) noexcept
{
    // Catalogue defaults for non-finite values, finite values limited to their ranges, four at
    // a time up to the end of the limits; past the product's parameters the ranges and defaults
    // are 0, so the rest of the last group reads 0. Automation moves a handful of times per
    // block at most, so while the values are the same bits as last time, last time's result
    // stands.
    parametersChanged = ! (parametersKnown && dsp::sameBits (values, rawParameters.data(), limits.end));
    if (! parametersChanged)
        return parameters.data();

    dsp::limitInto (values, limits, parameters.data(), rawParameters.data());
    parametersKnown = true;
    return parameters.data();
}

void DynamicsEngine::process (float& left, float& right, const float* values) noexcept
{
    // A frame is a span of one: products with a span routine of their own have no other.
    (this->*spanRoutine) (&left, &right, 1, readParameters (values == nullptr ? limitedDefaults.data() : values));
}

void DynamicsEngine::processFrame (float& left, float& right, const float* p) noexcept
{
    // The sanitised input is also the dry signal of the output mix: non-finite and absurd
    // samples (beyond the input ceiling) are silence.
    const float inL = withinInputCeiling (left);
    const float inR = withinInputCeiling (right);
    const float peak = std::fabs (inL) > std::fabs (inR) ? std::fabs (inL) : std::fabs (inR);

    (this->*routine) (left, right, inL, inR, peak, p);
}

float DynamicsEngine::bandReduction (int band) const noexcept
{
    const int clamped = band < 0 ? 0 : (band >= bandCount ? bandCount - 1 : band);
    return bandReductionDb[static_cast<std::size_t> (clamped)];
}

void DynamicsEngine::processSpan (float* left, float* right, int frames, const float* values) noexcept
{
    if (frames <= 0)
        return;

    // Every frame of the span has the same values: they are read (limited, compared with the
    // last ones) once, and only the span's first frame can see them change.
    (this->*spanRoutine) (left, right, frames, readParameters (values == nullptr ? limitedDefaults.data() : values));
}

void DynamicsEngine::processFramesInTurn (float* left, float* right, int frames, const float* p) noexcept
{
    // Spans hold at least one frame; only the first can see its values change.
    processFrame (left[0], right[0], p);
    parametersChanged = false; // what reading the same values again would find
    for (int i = 1; i < frames; ++i)
        processFrame (left[i], right[i], p);
}

} // namespace kivsuite
