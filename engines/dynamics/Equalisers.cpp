// The equaliser products of the dynamics engine: the series chains of 11 to 16, the dynamic
// bells (17) and the mid/side shelves (18). Their sections come from the graphs the spectrum
// view draws (EqualiserGraphs), so the view's curve is the response the engine applies.

#include "DynamicsEngine.h"
#include "EqualiserGraphs.h"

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
            bellSin[b] = std::sin (w0);
            designBiquadPair (filters[2 * b], filters[2 * b + 1], BiquadType::BandPass, bellHz[b], bellQ[b], 0.0, sampleRate);
        }
    }

    const float threshold = p[6];
    const DoublePair dry = DoublePair::ofFloats (inL, inR);
    float deepest = 0.0f;
    std::array<float, bandCount> gainDb {};

    // The detectors read only the dry input, so they run before the bells.
    for (std::size_t b = 0; b < bandCount; ++b)
    {
        float bandL, bandR;
        processBiquadPair (filters[2 * b], filters[2 * b + 1], dry).toFloats (bandL, bandR);
        const float detector = limitDetector (larger (std::fabs (bandL), std::fabs (bandR)));
        state[b] = follow (state[b], detector, times[0], bellAttackMs, times[1], bellReleaseMs);

        float amount = (levelDb (state[b]) - threshold) / bellFullRangeDb;
        amount = amount > 0.0f ? (amount < 1.0f ? amount : 1.0f) : 0.0f;
        gainDb[b] = amount * p[b];
        bandReductionDb[b] = gainDb[b];
        deepest = larger (deepest, -gainDb[b]);
    }

    float l = inL, r = inR;
    for (std::size_t b = 0; b < bandCount; ++b)
    {
        auto& bellL = filters[2 * (bandCount + b)];
        auto& bellR = filters[2 * (bandCount + b) + 1];
        // Within a frame only the gains move: a changed key is designed from the band's own
        // cosine and sine, the same bits designBiquad computes.
        const double gain = gainDb[b];
        if (! (bellL.gainDb == gain && bellL.frequency == bellHz[b] && bellL.q == bellQ[b] && bellL.sampleRate == sampleRate
               && bellL.type == static_cast<int> (BiquadType::Peak)))
        {
            computeBiquadAt (bellL, BiquadType::Peak, bellHz[b], bellQ[b], gain, sampleRate, bellCos[b], bellSin[b]);
            bellR.copyDesign (bellL);
        }
        processBiquadPair (bellL, bellR, DoublePair::ofFloats (l, r)).toFloats (l, r);
    }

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

    float m = (inL + inR) * midSideScale;
    float s = (inL - inR) * midSideScale;
    processBiquadPair (filters[0], filters[1], DoublePair::ofFloats (m, s)).toFloats (m, s);
    processBiquadPair (filters[2], filters[3], DoublePair::ofFloats (m, s)).toFloats (m, s);

    const float wetL = (m + s) * midSideScale * equaliserGain;
    const float wetR = (m - s) * midSideScale * equaliserGain;
    writeOutput (left, right, inL, inR, wetL, wetR, equaliserMix, 0.0f);
}

} // namespace kivsuite
