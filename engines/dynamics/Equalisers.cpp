// The equaliser products of the dynamics engine: the series chains of 11 to 16, the dynamic
// bells (17) and the mid/side shelves (18). Their sections come from the graphs the spectrum
// view draws (EqualiserGraphs), so the view's curve is the response the engine applies.

#include "DynamicsEngine.h"

#include "../dsp/InputCeiling.h"
#include "../dsp/MidSide.h"
#include "EqualiserGraphs.h"
#include "FlushByBits.h"

#include <immintrin.h>
#include "SectionPasses.h"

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

    /** The most frames product 17's span routine prepares at once. */
    constexpr int bellSpanFrames = 64;

    /** Product 18: the mid/side matrix, 1 / sqrt (2) in both directions, so 0 dB is transparent
        apart from rounding. */
    constexpr float midSideScale = 0.70710677f;

    /** Product 17's four band followers and the band gains they give: a follower moves toward
        its detector (attack when rising, release when falling), and a band's gain goes from 0 at
        the threshold (p[6]) to its range (p[0 .. 3]) 18 dB above it. The four bands run side by
        side, each lane through exactly the operations of the scalar form. */
    inline void followBands (float* followers, const float* detectors, float attack, float release, const float* p, float* gainDb) noexcept
    {
        const float threshold = p[6];

        using dsp::Float4;
        const Float4 detector = Float4::load (detectors);
        Float4 env = Float4::load (followers);
        const Float4 k = dsp::select (detector > env, Float4 (attack), Float4 (release));
        env = dsp::flushed (env - k * (detector - env), dynamicsFlushLevel);
        env.store (followers);

        // levelDb, then (level - threshold) / 18 limited to [0, 1] (maximum and minimum pick as
        // the scalar comparisons do), times the range.
        const Float4 level = Float4 (dsp::decibelsPerOctave) * dsp::log2Of (dsp::maximum (env, Float4 (levelFloor)));
        const Float4 amount = (level - Float4 (threshold)) / Float4 (bellFullRangeDb);
        const Float4 limited = dsp::maximum (dsp::minimum (amount, Float4 (1.0f)), Float4());
        (limited * Float4::load (p)).store (gainDb);
    }

    //==========================================================================
    // Product 17's span passes, each built plain and for AVX2 (the same bits).

    /** The four bells' designs for one frame, bell b in element b (both channels run it). */
    struct alignas (32) BellDesign
    {
        double b0[4], b1[4], b2[4], a1[4], a2[4];
    };

    using BellDesigns = std::array<BellDesign, bellSpanFrames>;
    using BandDetectors = std::array<std::array<float, 4>, bellSpanFrames>;

    KIV_DSP_INLINE dsp::Double4 joined (dsp::Double2 low, dsp::Double2 high) noexcept
    {
        return dsp::Double4 (__builtin_shufflevector (low.v, high.v, 0, 1, 2, 3));
    }

    /** The four band-pass detectors over the span's interleaved dry frames, two bands side by
        side (processBandPassStates on each), each frame's band level as the larger magnitude
        of its channels limited to the detector's ceiling. Sections 2b and 2b + 1 are band b. */
    template <bool wide>
    KIV_DSP_INLINE void runDetectors (CachedBiquad* sections, const float* dry, int n, BandDetectors& detectors) noexcept
    {
        using dsp::Double2;
        using dsp::Double4;
        using dsp::Float4;
        for (std::size_t b = 0; b < 4; b += 2)
        {
            CachedBiquad* s = sections + 2 * b;
            const Double4 b0 = joined (Double2 (s[0].b0, s[1].b0), Double2 (s[2].b0, s[3].b0));
            const Double4 a1 = joined (Double2 (s[0].a1, s[1].a1), Double2 (s[2].a1, s[3].a1));
            const Double4 a2 = joined (Double2 (s[0].a2, s[1].a2), Double2 (s[2].a2, s[3].a2));
            Double4 z1 = joined (Double2 (s[0].z1, s[1].z1), Double2 (s[2].z1, s[3].z1));
            Double4 z2 = joined (Double2 (s[0].z2, s[1].z2), Double2 (s[2].z2, s[3].z2));
            for (int t = 0; t < n; ++t)
            {
                const Double2 pair = dsp::toDoubles (dsp::Float2::load (dry + 2 * t));
                const Double4 x = joined (pair, pair);
                const Double4 b0x = b0 * x;
                const Double4 y = b0x + z1;
                z1 = flushedMemory<wide> (z2 - a1 * y);
                z2 = flushedMemory<wide> (Double4 (0.0) - (b0x + a2 * y));

                // Lanes: band b left, right, band b + 1 left, right; the larger of each pair in
                // lanes 0 and 2 (maximum picks as the comparison does).
                const Float4 level = dsp::absolute (Float4 (__builtin_convertvector(y.v, Float4::Vector)));
                const Float4 swapped (__builtin_shufflevector (level.v, level.v, 1, 0, 3, 2));
                const Float4 band = dsp::minimum (dsp::maximum (level, swapped), Float4 (detectorCeiling));
                auto& frame = detectors[static_cast<std::size_t> (t)];
                frame[b] = band[0];
                frame[b + 1] = band[2];
            }
            s[0].z1 = z1[0];
            s[1].z1 = z1[1];
            s[2].z1 = z1[2];
            s[3].z1 = z1[3];
            s[0].z2 = z2[0];
            s[1].z2 = z2[1];
            s[2].z2 = z2[2];
            s[3].z2 = z2[3];
        }
    }

    /** The four bells in series over the span's interleaved frames, each with its design of
        every frame (processBiquadSharedPair). Sections 2b and 2b + 1 are bell b. */
    template <bool wide>
    KIV_DSP_INLINE void runBells (CachedBiquad* sections, const BellDesigns& designs, float* samples, int n) noexcept
    {
        using dsp::Double2;
        for (std::size_t b = 0; b < 4; ++b)
        {
            CachedBiquad& first = sections[2 * b];
            CachedBiquad& second = sections[2 * b + 1];
            Double2 z1 (first.z1, second.z1), z2 (first.z2, second.z2);
            for (int t = 0; t < n; ++t)
            {
                const BellDesign& d = designs[static_cast<std::size_t> (t)];
                float* pair = samples + 2 * t;
                const Double2 x = dsp::toDoubles (dsp::Float2::load (pair));
                const Double2 y = Double2 (d.b0[b]) * x + z1;
                z1 = flushedMemory<wide> (Double2 (d.b1[b]) * x - Double2 (d.a1[b]) * y + z2);
                z2 = flushedMemory<wide> (Double2 (d.b2[b]) * x - Double2 (d.a2[b]) * y);
                dsp::toFloats (y).store (pair);
            }
            keepMemories (first, second, z1, z2);
        }
    }

#if KIV_WIDE_LANES
#define KIV_WIDE_INLINE inline __attribute__ ((always_inline, target ("avx2")))

    /** dsp::expm1Positive in four lanes: its operations on each lane, so each lane has the
        scalar bits for 0 <= x <= 700. */
    KIV_WIDE_INLINE __m256d expConstant (int index) noexcept
    {
        return _mm256_set1_pd (dsp::expdetail::pairConstants[index][0]);
    }

    KIV_WIDE_INLINE __m256d expm1PositiveWide (__m256d x) noexcept
    {
        using namespace dsp::expdetail;
        const __m128i n32 = _mm256_cvttpd_epi32 (_mm256_add_pd (_mm256_mul_pd (x, expConstant (log2eIndex)), expConstant (half)));
        const __m256d n = _mm256_cvtepi32_pd (n32);
        const __m256d r = _mm256_sub_pd (_mm256_sub_pd (x, _mm256_mul_pd (n, expConstant (ln2HighIndex))), _mm256_mul_pd (n, expConstant (ln2LowIndex)));

        __m256d q = expConstant (firstTerm);
        for (int k = 1; k < termCount; ++k)
            q = _mm256_add_pd (expConstant (firstTerm + k), _mm256_mul_pd (r, q));
        const __m256d rq = _mm256_mul_pd (r, q);

        // 2^n from n + 1023 in the exponent field of each lane (n >= 0 here).
        const __m256i biased = _mm256_add_epi64 (_mm256_cvtepi32_epi64 (n32), _mm256_set1_epi64x (1023));
        const __m256d scale = _mm256_castsi256_pd (_mm256_slli_epi64 (biased, 52));
        const __m256d scaled = _mm256_sub_pd (_mm256_mul_pd (scale, _mm256_add_pd (expConstant (one), rq)), expConstant (one));

        const __m256d small = _mm256_cmp_pd (n, _mm256_setzero_pd(), _CMP_EQ_OQ);
        return _mm256_blendv_pd (scaled, rq, small);
    }

    /** Every frame's bell designs from its four band gains: biquadAmplitudePair and
        setPeakCoefficientsPair of each pair of bells, four bells at a time. A bell whose gain
        did not move gets the design it has (the same function of the same gain); the bells'
        sections keep the last frame's design and gains as their key. */
    __attribute__ ((target ("avx2"))) void designBellsWide (const std::array<float, 4>* gains, int n, const double* cosines,
                                                            const double* alphas, BellDesign* designs, CachedBiquad* bells) noexcept
    {
        const __m256d cw = _mm256_loadu_pd (cosines), alpha = _mm256_loadu_pd (alphas);
        const __m256d one = _mm256_set1_pd (1.0);
        const __m256d minusTwoCw = _mm256_mul_pd (_mm256_set1_pd (-2.0), cw);
        constexpr double nepersPerDecibel = 0.057564627324851142; // ln (10) / 40, as biquadAmplitude has it
        for (int t = 0; t < n; ++t)
        {
            const __m256d gainDb = _mm256_cvtps_pd (_mm_loadu_ps (gains[t].data()));
            const __m256d x = _mm256_mul_pd (_mm256_andnot_pd (_mm256_set1_pd (-0.0), gainDb), _mm256_set1_pd (nepersPerDecibel));
            __m256d A;
            if (dsp::exactMaths || _mm256_movemask_pd (_mm256_cmp_pd (x, _mm256_set1_pd (700.0), _CMP_LE_OQ)) != 15)
            {
                alignas (32) double lanes[4];
                _mm256_store_pd (lanes, gainDb);
                for (auto& lane : lanes)
                    lane = biquadAmplitude (lane);
                A = _mm256_load_pd (lanes);
            }
            else
            {
                const __m256d boost = _mm256_add_pd (expm1PositiveWide (x), one);
                A = _mm256_blendv_pd (boost, _mm256_div_pd (one, boost), _mm256_cmp_pd (gainDb, _mm256_setzero_pd(), _CMP_LT_OQ));
            }

            // setPeakCoefficients: b1 = a1 = -2 cos w0 / a0.
            const __m256d alphaOverA = _mm256_div_pd (alpha, A), alphaA = _mm256_mul_pd (alpha, A);
            const __m256d a0 = _mm256_add_pd (one, alphaOverA);
            BellDesign& d = designs[t];
            _mm256_store_pd (d.b0, _mm256_div_pd (_mm256_add_pd (one, alphaA), a0));
            const __m256d b1 = _mm256_div_pd (minusTwoCw, a0);
            _mm256_store_pd (d.b1, b1);
            _mm256_store_pd (d.a1, b1);
            _mm256_store_pd (d.b2, _mm256_div_pd (_mm256_sub_pd (one, alphaA), a0));
            _mm256_store_pd (d.a2, _mm256_div_pd (_mm256_sub_pd (one, alphaOverA), a0));
        }

        const BellDesign& last = designs[n - 1];
        for (std::size_t b = 0; b < 4; ++b)
        {
            CachedBiquad& bell = bells[2 * b];
            bell.gainDb = gains[n - 1][b];
            bell.b0 = last.b0[b];
            bell.b1 = last.b1[b];
            bell.b2 = last.b2[b];
            bell.a1 = last.a1[b];
            bell.a2 = last.a2[b];
        }
    }
#endif

    void runDetectorsPlain (CachedBiquad* sections, const float* dry, int n, BandDetectors& detectors) noexcept
    {
        runDetectors<false> (sections, dry, n, detectors);
    }

    void runBellsPlain (CachedBiquad* sections, const BellDesigns& designs, float* samples, int n) noexcept
    {
        runBells<false> (sections, designs, samples, n);
    }

#if KIV_WIDE_LANES
    __attribute__ ((target ("avx2"))) void runDetectorsWide (CachedBiquad* sections, const float* dry, int n, BandDetectors& detectors) noexcept
    {
        runDetectors<true> (sections, dry, n, detectors);
    }

    __attribute__ ((target ("avx2"))) void runBellsWide (CachedBiquad* sections, const BellDesigns& designs, float* samples, int n) noexcept
    {
        runBells<true> (sections, designs, samples, n);
    }
#endif

    /** A span through a chain of section pairs in pieces of at most sectionSpanFrames: each
        frame's sanitised input coded into the interleaved buffer (`code (inL, inR, first,
        second)`), the chain over the piece, then each frame's output from its sanitised input
        and the chain's pair (`decode (inL, inR, first, second, left, right)`). */
    template <typename Code, typename Decode>
    KIV_DSP_INLINE void chainInPieces (CachedBiquad* sections, int pairs, bool wide, float* left, float* right, int frames, Code code, Decode decode) noexcept
    {
        alignas (16) float coded[2 * sectionSpanFrames];
        for (int start = 0; start < frames; start += sectionSpanFrames)
        {
            const int n = frames - start < sectionSpanFrames ? frames - start : sectionSpanFrames;
            float* l = left + start;
            float* r = right + start;
            for (int t = 0; t < n; ++t)
                code (withinInputCeiling (l[t]), withinInputCeiling (r[t]), coded[2 * t], coded[2 * t + 1]);

            runSectionChain (sections, pairs, coded, n, wide);

            for (int t = 0; t < n; ++t)
                decode (withinInputCeiling (l[t]), withinInputCeiling (r[t]), coded[2 * t], coded[2 * t + 1], l[t], r[t]);
        }
    }
} // namespace

//==============================================================================
// Products 11 to 16: the product's chain of sections in series, then its output gain and mix.
// The sections follow the parameters alone, so they are designed when a parameter moves.
// Slots: pairs 0 .. 11 as the graph lists them.
KIV_DSP_INLINE void DynamicsEngine::designSeriesEqualiser (const float* p) noexcept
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

void DynamicsEngine::processSeriesEqualiser (float& left, float& right, float inL, float inR, float, const float* p) noexcept
{
    if (parametersChanged)
        designSeriesEqualiser (p);

    float l = inL, r = inR;
    processBiquadChain (filters.data(), equaliserSections, l, r);
    writeOutput (left, right, inL, inR, l * equaliserGain, r * equaliserGain, equaliserMix, 0.0f);
}

// The span form: the sanitised input interleaved into one buffer, the chain section by section
// over it, then the output stage of every frame.
void DynamicsEngine::spanSeriesEqualiser (float* left, float* right, int frames, const float* p) noexcept
{
    if (parametersChanged)
        designSeriesEqualiser (p);

    const float gain = equaliserGain, mix = equaliserMix;
    chainInPieces (
        filters.data(), equaliserSections, wideLadder, left, right, frames,
        [] (float inL, float inR, float& first, float& second) noexcept {
            first = inL;
            second = inR;
        },
        [gain, mix] (float inL, float inR, float wetL, float wetR, float& l, float& r) noexcept {
            l = inL + (wetL * gain - inL) * mix;
            r = inR + (wetR * gain - inR) * mix;
        });
    reductionDb = 0.0f;
}

//==============================================================================
// Product 17: four bells in series, each with its own detector on the dry input (a band-pass
// at the bell's frequency and q). A band's gain moves from 0 at the threshold to its full
// range 18 dB above it, so negative ranges compress the band and positive ones expand it.
// Slots: pairs 0 .. 3 detectors, pairs 4 .. 7 bells, state[0 .. 3] band followers, times 0/1.
KIV_DSP_INLINE void DynamicsEngine::designDynamicBells (const float* p) noexcept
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

KIV_DSP_INLINE float DynamicsEngine::setBellGains (const float* gainDb) noexcept
{
    using dsp::Double2;

    float deepest = 0.0f;
    for (std::size_t b = 0; b < bandCount; ++b)
    {
        bandReductionDb[b] = gainDb[b];
        deepest = larger (deepest, -gainDb[b]);
    }

    // Within a frame only the gains move (a parameter change sets the rest of the keys and
    // forgets the gains): a changed gain is designed from the band's own cosine and alpha, the
    // same bits designBiquad computes, two bands at a time. Both channels run the left
    // section's design.
    for (std::size_t b = 0; b < bandCount; b += 2)
    {
        auto& first = filters[2 * (bandCount + b)];
        auto& second = filters[2 * (bandCount + b + 1)];
        const double firstGain = gainDb[b], secondGain = gainDb[b + 1];
        if (! (first.gainDb == firstGain && second.gainDb == secondGain))
        {
            first.gainDb = firstGain;
            second.gainDb = secondGain;
            setPeakCoefficientsPair (first, second, Double2::load (&bellCos[b]), Double2::load (&bellAlpha[b]),
                                     biquadAmplitudePair (Double2 (firstGain, secondGain)));
        }
    }
    return deepest;
}

void DynamicsEngine::processDynamicBells (float& left, float& right, float inL, float inR, float, const float* p) noexcept
{
    using dsp::Double2;

    if (parametersChanged)
        designDynamicBells (p);

    const Double2 dry = dsp::toDoubles (dsp::Float2 (inL, inR));

    // The detectors read only the dry input, so they run before the bells.
    std::array<float, bandCount> detectors {};
    for (std::size_t b = 0; b < bandCount; ++b)
    {
        float bandL, bandR;
        dsp::toFloats (processBandPassPair (filters[2 * b], filters[2 * b + 1], dry), bandL, bandR);
        detectors[b] = limitDetector (larger (std::fabs (bandL), std::fabs (bandR)));
    }

    std::array<float, bandCount> gainDb {};
    followBands (state.data(), detectors.data(), times[0].coefficient (bellAttackMs, sampleRate),
                 times[1].coefficient (bellReleaseMs, sampleRate), p, gainDb.data());
    const float deepest = setBellGains (gainDb.data());

    float l = inL, r = inR;
    for (std::size_t b = 0; b < bandCount; ++b)
        dsp::toFloats (processBiquadSharedPair (filters[2 * (bandCount + b)], filters[2 * (bandCount + b) + 1], dsp::toDoubles (dsp::Float2 (l, r))), l, r);

    writeOutput (left, right, inL, inR, l, r, p[7] * percent, deepest);
}

// The span form: the detectors band by band over the span (they read only the dry input),
// then the followers and the bells' designs frame by frame, each frame's designs kept, then
// each bell over the span with its designs of every frame, then the output stage.
void DynamicsEngine::spanDynamicBells (float* left, float* right, int frames, const float* p) noexcept
{
    if (parametersChanged)
        designDynamicBells (p);

    const float attack = times[0].coefficient (bellAttackMs, sampleRate);
    const float release = times[1].coefficient (bellReleaseMs, sampleRate);
    const float mix = p[7] * percent;

    BellDesigns designs;
    BandDetectors detectors;
    alignas (16) std::array<std::array<float, bandCount>, bellSpanFrames> gainDb4;
    alignas (16) std::array<float, 2 * bellSpanFrames> dry, wet;
    CachedBiquad* const bands = filters.data();
    CachedBiquad* const bells = filters.data() + 2 * bandCount;

    float deepest = 0.0f;
    for (int start = 0; start < frames; start += bellSpanFrames)
    {
        const int n = frames - start < bellSpanFrames ? frames - start : bellSpanFrames;
        float* l = left + start;
        float* r = right + start;
        for (int t = 0; t < n; ++t)
        {
            dry[static_cast<std::size_t> (2 * t)] = withinInputCeiling (l[t]);
            dry[static_cast<std::size_t> (2 * t + 1)] = withinInputCeiling (r[t]);
        }

#if KIV_WIDE_LANES
        if (wideLadder)
            runDetectorsWide (bands, dry.data(), n, detectors);
        else
#endif
            runDetectorsPlain (bands, dry.data(), n, detectors);

        for (int t = 0; t < n; ++t)
        {
            const auto i = static_cast<std::size_t> (t);
            alignas (16) std::array<float, bandCount> gainDb {};
            followBands (state.data(), detectors[i].data(), attack, release, p, gainDb.data());
            if (wideLadder)
            {
                // The designs follow below, four bells at a time for every frame.
                gainDb4[i] = gainDb;
                for (std::size_t b = 0; b < bandCount; ++b)
                {
                    bandReductionDb[b] = gainDb[b];
                    deepest = b == 0 ? larger (0.0f, -gainDb[b]) : larger (deepest, -gainDb[b]);
                }
                continue;
            }
            deepest = setBellGains (gainDb.data());
            auto& design = designs[i];
            for (std::size_t b = 0; b < bandCount; ++b)
            {
                const auto& bell = bells[2 * b];
                design.b0[b] = bell.b0;
                design.b1[b] = bell.b1;
                design.b2[b] = bell.b2;
                design.a1[b] = bell.a1;
                design.a2[b] = bell.a2;
            }
        }
#if KIV_WIDE_LANES
        if (wideLadder)
            designBellsWide (gainDb4.data(), n, bellCos.data(), bellAlpha.data(), designs.data(), bells);
#endif

        wet = dry;
#if KIV_WIDE_LANES
        if (wideLadder)
            runBellsWide (bells, designs, wet.data(), n);
        else
#endif
            runBellsPlain (bells, designs, wet.data(), n);

        for (int t = 0; t < n; ++t)
        {
            const float inL = dry[static_cast<std::size_t> (2 * t)], inR = dry[static_cast<std::size_t> (2 * t + 1)];
            l[t] = inL + (wet[static_cast<std::size_t> (2 * t)] - inL) * mix;
            r[t] = inR + (wet[static_cast<std::size_t> (2 * t + 1)] - inR) * mix;
        }
    }
    reductionDb = deepest > 0.0f ? deepest : 0.0f;
}

//==============================================================================
// Product 18: a low and a high shelf on the mid signal and another two on the side signal; the
// mid and side sections run side by side. Slots: filters 0 mid low, 1 side low, 2 mid high,
// 3 side high (single sections, not stereo pairs).
KIV_DSP_INLINE void DynamicsEngine::designMidSideShelves (const float* p) noexcept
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

void DynamicsEngine::processMidSideShelves (float& left, float& right, float inL, float inR, float, const float* p) noexcept
{
    using dsp::Double2;

    if (parametersChanged)
        designMidSideShelves (p);

    const auto coded = dsp::midSideOf (inL, inR, midSideScale);
    float m = coded.mid, s = coded.side;
    dsp::toFloats (processBiquadPair (filters[0], filters[1], dsp::toDoubles (dsp::Float2 (m, s))), m, s);
    dsp::toFloats (processBiquadPair (filters[2], filters[3], dsp::toDoubles (dsp::Float2 (m, s))), m, s);

    float wetL = 0.0f, wetR = 0.0f;
    dsp::leftRightOf (m, s, wetL, wetR);
    wetL = wetL * midSideScale * equaliserGain;
    wetR = wetR * midSideScale * equaliserGain;
    writeOutput (left, right, inL, inR, wetL, wetR, equaliserMix, 0.0f);
}

// The span form: mid and side interleaved into one buffer, where the two shelf pairs run as a
// chain of two (pair 0 the low shelves, pair 1 the high ones), then decoded frame by frame.
void DynamicsEngine::spanMidSideShelves (float* left, float* right, int frames, const float* p) noexcept
{
    if (parametersChanged)
        designMidSideShelves (p);

    const float gain = equaliserGain, mix = equaliserMix;
    chainInPieces (
        filters.data(), 2, wideLadder, left, right, frames,
        [] (float inL, float inR, float& mid, float& side) noexcept {
            const auto ms = dsp::midSideOf (inL, inR, midSideScale);
            mid = ms.mid;
            side = ms.side;
        },
        [gain, mix] (float inL, float inR, float mid, float side, float& l, float& r) noexcept {
            float wetL = 0.0f, wetR = 0.0f;
            dsp::leftRightOf (mid, side, wetL, wetR);
            wetL = wetL * midSideScale * gain;
            wetR = wetR * midSideScale * gain;
            l = inL + (wetL - inL) * mix;
            r = inR + (wetR - inR) * mix;
        });
    reductionDb = 0.0f;
}

} // namespace kivsuite
