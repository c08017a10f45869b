// The equaliser products of the dynamics engine: the series chains of 11 to 16, the dynamic
// bells (17) and the mid/side shelves (18). Their sections come from the graphs the spectrum
// view draws (EqualiserGraphs), so the view's curve is the response the engine applies.

#include "DynamicsEngine.h"

#include "../dsp/MidSide.h"
#include "EqualiserGraphs.h"

#include <limits>

namespace kivsuite
{
namespace
{
    constexpr float percent = 0.01f;
    constexpr double twoPi = 6.283185307179586476925286766559;

    float larger (float a, float b) noexcept { return a > b ? a : b; }

    /** Product 17: fast detectors, so a bell follows the note that excites it, and a bell's
        gain reaches its full range this far above the threshold. */
    constexpr float bellAttackMs = 5.0f;
    constexpr float bellReleaseMs = 100.0f;
    constexpr float bellFullRangeDb = 18.0f;

    /** Product 18: the mid/side matrix, 1 / sqrt (2) in both directions, so 0 dB is transparent
        apart from rounding. */
    constexpr float midSideScale = 0.70710677f;

    /** Product 17's four band followers and the band gains they give: a follower moves toward
        its detector (attack when rising, release when falling), and a band's gain goes from 0 at
        the threshold (p[6]) to its range (p[0 .. 3]) 18 dB above it. The four bands run side by
        side where SSE2 is there, each lane through exactly the operations of the scalar form. */
    inline void followBands (float* followers, const float* detectors, float attack, float release, const float* p, float* gainDb) noexcept
    {
        const float threshold = p[6];

#if KIV_DYNAMICS_SSE2
        const __m128 detector = _mm_loadu_ps (detectors);
        __m128 env = _mm_loadu_ps (followers);
        const __m128 rising = _mm_cmpgt_ps (detector, env);
        const __m128 k = _mm_or_ps (_mm_and_ps (rising, _mm_set1_ps (attack)), _mm_andnot_ps (rising, _mm_set1_ps (release)));
        env = _mm_sub_ps (env, _mm_mul_ps (k, _mm_sub_ps (detector, env)));

        // flushMemory: kept when its magnitude lies in [flush level, largest float], else 0.
        const __m128 magnitude = _mm_andnot_ps (_mm_set1_ps (-0.0f), env);
        const __m128 keep = _mm_and_ps (_mm_cmpge_ps (magnitude, _mm_set1_ps (dynamicsFlushLevel)),
                                        _mm_cmple_ps (magnitude, _mm_set1_ps (std::numeric_limits<float>::max())));
        env = _mm_and_ps (keep, env);
        _mm_storeu_ps (followers, env);

        // levelDb, then (level - threshold) / 18 limited to [0, 1] (max and min pick as the
        // scalar comparisons do), times the range.
        const __m128 level = _mm_mul_ps (_mm_set1_ps (decibelsPerOctave), dynamicsmath::log2Quad (_mm_max_ps (env, _mm_set1_ps (levelFloor))));
        const __m128 amount = _mm_div_ps (_mm_sub_ps (level, _mm_set1_ps (threshold)), _mm_set1_ps (bellFullRangeDb));
        const __m128 limited = _mm_max_ps (_mm_min_ps (amount, _mm_set1_ps (1.0f)), _mm_setzero_ps());
        _mm_storeu_ps (gainDb, _mm_mul_ps (limited, _mm_loadu_ps (p)));
#else
        for (std::size_t b = 0; b < 4; ++b)
        {
            const float k = detectors[b] > followers[b] ? attack : release;
            followers[b] = followerStep (followers[b], detectors[b], k);
            float amount = (levelDb (followers[b]) - threshold) / bellFullRangeDb;
            amount = amount > 0.0f ? (amount < 1.0f ? amount : 1.0f) : 0.0f;
            gainDb[b] = amount * p[b];
        }
#endif
    }
} // namespace

//==============================================================================
// Products 11 to 16: the product's chain of sections in series, then its output gain and mix.
// The sections follow the parameters alone, so they are designed when a parameter moves.
// Slots: pairs 0 .. 11 as the graph lists them.
void DynamicsEngine::processSeriesEqualiser (float& left, float& right, float inL, float inR, float, const float* p) noexcept
{
    if (parametersChanged)
    {
        const auto graph = equaliserGraph (productId, p, 0, nullptr);
        for (int k = 0; k < graph.sectionCount; ++k)
        {
            const auto& d = graph.sections[static_cast<std::size_t> (k)];
            designBiquadPair (filters[static_cast<std::size_t> (2 * k)], filters[static_cast<std::size_t> (2 * k + 1)],
                              d.type, d.frequency, d.q, d.gainDb, sampleRate);
        }
        equaliserSections = graph.sectionCount;
        equaliserGain = decibelsToGain (graph.outputDb);
        equaliserMix = graph.mix;
    }

    float l = inL, r = inR;
    processBiquadChain (filters.data(), equaliserSections, l, r);
    writeOutput (left, right, inL, inR, l * equaliserGain, r * equaliserGain, equaliserMix, 0.0f);
}

//==============================================================================
// Product 17: four bells in series, each with its own detector on the dry input (a band-pass
// at the bell's frequency and q). A band's gain moves from 0 at the threshold to its full
// range 18 dB above it, so negative ranges compress the band and positive ones expand it.
// Slots: pairs 0 .. 3 detectors, pairs 4 .. 7 bells, state[0 .. 3] band followers, times 0/1.
void DynamicsEngine::processDynamicBells (float& left, float& right, float inL, float inR, float, const float* p) noexcept
{
    using dynamicsmath::DoublePair;

    if (parametersChanged)
    {
        const auto graph = equaliserGraph (productId, p, 0, nullptr);
        for (std::size_t b = 0; b < bandCount; ++b)
        {
            bellHz[b] = graph.sections[b].frequency;
            bellQ[b] = graph.sections[b].q;
            limitBiquadKey (bellHz[b], bellQ[b], sampleRate);
            const double w0 = twoPi * bellHz[b] / sampleRate;
            bellCos[b] = std::cos (w0);
            bellAlpha[b] = std::sin (w0) / (2.0 * bellQ[b]);
            designBiquadPair (filters[2 * b], filters[2 * b + 1], BiquadType::BandPass, bellHz[b], bellQ[b], 0.0, sampleRate);
            // The bell's key but its gain, which the frames set: the first frame designs it.
            auto& bell = filters[2 * (bandCount + b)];
            bell.frequency = bellHz[b];
            bell.q = bellQ[b];
            bell.gainDb = std::numeric_limits<double>::quiet_NaN();
            bell.sampleRate = sampleRate;
            bell.type = static_cast<int> (BiquadType::Peak);
        }
    }

    const DoublePair dry = DoublePair::ofFloats (inL, inR);

    // The detectors read only the dry input, so they run before the bells.
    std::array<float, bandCount> detectors {};
    for (std::size_t b = 0; b < bandCount; ++b)
    {
        float bandL, bandR;
        processBandPassPair (filters[2 * b], filters[2 * b + 1], dry).toFloats (bandL, bandR);
        detectors[b] = limitDetector (larger (std::fabs (bandL), std::fabs (bandR)));
    }

    std::array<float, bandCount> gainDb {};
    followBands (state.data(), detectors.data(), times[0].coefficient (bellAttackMs, sampleRate),
                 times[1].coefficient (bellReleaseMs, sampleRate), p, gainDb.data());

    float deepest = 0.0f;
    for (std::size_t b = 0; b < bandCount; ++b)
    {
        bandReductionDb[b] = gainDb[b];
        deepest = larger (deepest, -gainDb[b]);
    }

    // Within a frame only the gains move (a parameter change sets the rest of the keys and
    // forgets the gains): a changed gain is designed from the band's own cosine and alpha, the same bits designBiquad computes, two
    // bands at a time. Both channels run the left section's design.
    for (std::size_t b = 0; b < bandCount; b += 2)
    {
        auto& first = filters[2 * (bandCount + b)];
        auto& second = filters[2 * (bandCount + b + 1)];
        const double firstGain = gainDb[b], secondGain = gainDb[b + 1];
        if (! (first.gainDb == firstGain && second.gainDb == secondGain))
        {
            first.gainDb = firstGain;
            second.gainDb = secondGain;
            setPeakCoefficientsPair (first, second, DoublePair::load (&bellCos[b]), DoublePair::load (&bellAlpha[b]),
                                     biquadAmplitudePair (DoublePair::of (firstGain, secondGain)));
        }
    }

    float l = inL, r = inR;
    for (std::size_t b = 0; b < bandCount; ++b)
        processBiquadSharedPair (filters[2 * (bandCount + b)], filters[2 * (bandCount + b) + 1], DoublePair::ofFloats (l, r)).toFloats (l, r);

    writeOutput (left, right, inL, inR, l, r, p[7] * percent, deepest);
}

//==============================================================================
// Product 18: a low and a high shelf on the mid signal and another two on the side signal; the
// mid and side sections run side by side. Slots: filters 0 mid low, 1 side low, 2 mid high,
// 3 side high (single sections, not stereo pairs).
void DynamicsEngine::processMidSideShelves (float& left, float& right, float inL, float inR, float, const float* p) noexcept
{
    using dynamicsmath::DoublePair;

    if (parametersChanged)
    {
        const auto mid = equaliserGraph (productId, p, 0, nullptr);
        const auto side = equaliserGraph (productId, p, 1, nullptr);
        for (std::size_t k = 0; k < 2; ++k)
        {
            const auto& m = mid.sections[k];
            const auto& s = side.sections[k];
            designBiquad (filters[2 * k], m.type, m.frequency, m.q, m.gainDb, sampleRate);
            designBiquad (filters[2 * k + 1], s.type, s.frequency, s.q, s.gainDb, sampleRate);
        }
        equaliserGain = decibelsToGain (mid.outputDb);
        equaliserMix = mid.mix;
    }

    const auto coded = dsp::midSideOf (inL, inR, midSideScale);
    float m = coded.mid, s = coded.side;
    processBiquadPair (filters[0], filters[1], DoublePair::ofFloats (m, s)).toFloats (m, s);
    processBiquadPair (filters[2], filters[3], DoublePair::ofFloats (m, s)).toFloats (m, s);

    float wetL = 0.0f, wetR = 0.0f;
    dsp::leftRightOf (m, s, wetL, wetR);
    wetL = wetL * midSideScale * equaliserGain;
    wetR = wetR * midSideScale * equaliserGain;
    writeOutput (left, right, inL, inR, wetL, wetR, equaliserMix, 0.0f);
}

} // namespace kivsuite
