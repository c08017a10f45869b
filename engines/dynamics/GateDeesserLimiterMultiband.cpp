// The gate (7), the de-esser (8), the lookahead limiter (9) and the three-band compressor (10)
// of the dynamics engine.

#include "DynamicsEngine.h"

#include "../dsp/InputCeiling.h"

#include <cmath>

namespace kivsuite
{
namespace
{
    constexpr float percent = 0.01f;
    constexpr double twoPi = 6.283185307179586476925286766559;

    float larger (float a, float b) noexcept { return a > b ? a : b; }

    /** Product 7: a fast peak follower, so the gate opens within a fraction of a millisecond. */
    constexpr float gateFollowerAttackMs = 0.1f;
    constexpr float gateFollowerReleaseMs = 5.0f;

    /** Product 8: a very fast follower on the band, an 8:1 slope and a 6 dB knee. */
    constexpr float deesserAttackMs = 0.25f;
    constexpr float deesserSlope = 0.875f;
    constexpr float deesserKneeDb = 6.0f;

    /** Product 9: levels are floored here before the division, so silence asks for unity. */
    constexpr float limiterLevelFloor = 1.0e-20f;
    constexpr float limiterSilentGain = 1.0e-12f; // below this the meter reads 240 dB
    constexpr float limiterSilentReductionDb = 240.0f;

    /** Product 10: slower ballistics for the low band than for the mid and high bands. */
    constexpr float lowBandAttackMs = 20.0f;
    constexpr float lowBandReleaseMs = 200.0f;
    constexpr float upperBandAttackMs = 3.0f;
    constexpr float upperBandReleaseMs = 80.0f;
    constexpr float bandKneeDb = 6.0f;

    /** Largest value over the tree's leaf range [first, end) (indices of tree nodes), bottom up. */
    float rangeMaximum (const float* tree, std::size_t first, std::size_t end) noexcept
    {
        float result = 0.0f;
        while (first < end)
        {
            if ((first & 1u) != 0)
                result = larger (result, tree[first++]);
            if ((end & 1u) != 0)
                result = larger (result, tree[--end]);
            first >>= 1;
            end >>= 1;
        }
        return result;
    }

    /** Largest peak over the ring slots first .. last (last may pass the ring end and wraps). */
    float windowMaximum (const float* tree, std::size_t leaves, std::size_t first, std::size_t last, std::size_t ringSize) noexcept
    {
        if (last < ringSize)
            return rangeMaximum (tree, leaves + first, leaves + last + 1);
        return larger (rangeMaximum (tree, leaves + first, leaves + ringSize),
                       rangeMaximum (tree, leaves, leaves + last - ringSize + 1));
    }

    /** Recomputes the ancestors of one tree node: once a node keeps its value, so do its
        ancestors. */
    inline void refreshPath (float* tree, std::size_t node) noexcept
    {
        for (float value = tree[node]; node >= 2;)
        {
            value = larger (value, tree[node ^ 1u]);
            node >>= 1;
            if (tree[node] == value)
                return;
            tree[node] = value;
        }
    }

    /** Recomputes the ancestors of the tree nodes [first, first + count), level by level. A level
        whose nodes all keep their values leaves the levels above as they are: they were computed
        from those values. */
    void refreshAncestors (float* tree, std::size_t first, std::size_t count) noexcept
    {
        if (count == 1)
        {
            refreshPath (tree, first);
            return;
        }

        std::size_t low = first >> 1, high = (first + count - 1) >> 1;
        for (;;)
        {
            bool changed = false;
            for (std::size_t j = low; j <= high; ++j)
            {
                const float value = larger (tree[2 * j], tree[2 * j + 1]);
                changed = changed || ! (tree[j] == value);
                tree[j] = value;
            }
            if (! changed || low == 1)
                return;
            low >>= 1;
            high >>= 1;
        }
    }

    /** Refreshes the ancestors of the ring slots written since the last refresh: the last
        `count` slots written, up to `lastWritten`, wrapping at the ring end (the whole ring once
        count reaches its size). */
    void refreshStale (float* tree, std::size_t leaves, std::size_t ringSize, std::size_t lastWritten, std::size_t& count) noexcept
    {
        if (count > ringSize)
            count = ringSize;
        const std::size_t end = lastWritten + 1;
        const std::size_t first = end >= count ? end - count : end + ringSize - count;
        if (first + count <= ringSize)
        {
            refreshAncestors (tree, leaves + first, count);
        }
        else
        {
            refreshAncestors (tree, leaves + first, ringSize - first);
            refreshAncestors (tree, leaves, first + count - ringSize);
        }
        count = 0;
    }

    /** std::lround for the window lengths (finite, far within the range of long long): the
        nearest integer, halves away from zero. x minus its whole part is exact. */
    long long roundHalfAway (double x) noexcept
    {
        const auto whole = static_cast<long long> (x);
        const double rest = x - static_cast<double> (whole);
        return whole + (rest >= 0.5 ? 1 : (rest <= -0.5 ? -1 : 0));
    }

    /** The final limit of the limiter's output to the ceiling. A NaN only arises when a huge
        sample overflows on its way through the input gain (inf x 0 or inf - inf); such a
        sample lies far beyond the ceiling on its own side, so it sits at the ceiling too. */
    float limitToCeiling (float output, float delayed, float ceiling) noexcept
    {
        if (std::fabs (output) <= ceiling)
            return output;
        if (output == output)
            return std::copysign (ceiling, output);
        return std::copysign (ceiling, delayed);
    }
} // namespace

//==============================================================================
// Product 7: open above the threshold; once open it stays open while the level is within the
// hysteresis below the threshold, then for `hold` more, then closes into a downward expander
// of ratio `expansion` limited to `range` dB. Slots: state[0] level follower, the first gain
// slot the linear gain, times 0/1 follower, 2/3 gain smoother, gains 0 target gain.
template <bool oneFrame>
KIV_DSP_INLINE void DynamicsEngine::framesGate (float* left, float* right, int frames, const float* p) noexcept
{
    const float threshold = p[0], rangeDb = p[1], hysteresis = p[5], expansion = p[6], mix = p[7] * percent;
    const auto holdSamples = static_cast<int> (static_cast<double> (p[2]) * sampleRate / 1000.0);
    SpanFollower<oneFrame> levelFollower (times[0], gateFollowerAttackMs, times[1], gateFollowerReleaseMs, sampleRate);
    SpanFollower<oneFrame> gainFollower (times[2], p[4], times[3], p[3], sampleRate);

    float envelope = state[0], gain = state[firstGainSlot];
    bool open = gateOpen;
    int hold = holdCounter;
    for (int i = 0; i < frames; ++i)
    {
        const float inL = withinInputCeiling (left[i]);
        const float inR = withinInputCeiling (right[i]);
        envelope = levelFollower.step (envelope, limitDetector (larger (std::fabs (inL), std::fabs (inR))));
        const float level = levelDb (envelope);

        float targetDb = 0.0f;
        if (level >= threshold)
        {
            open = true;
            hold = holdSamples;
        }
        else if (open)
        {
            if (level >= threshold - hysteresis)
                hold = holdSamples;
            else if (hold >= 1)
                --hold;
            else
                open = false;
        }

        if (! open)
        {
            const float attenuation = (expansion - 1.0f) * (threshold - level);
            targetDb = -(attenuation > 0.0f ? (attenuation < rangeDb ? attenuation : rangeDb) : 0.0f);
        }

        gain = gainFollower.step (gain, gains[0].gain (targetDb));

        left[i] = inL + (inL * gain - inL) * mix;
        right[i] = inR + (inR * gain - inR) * mix;
    }
    state[0] = envelope;
    state[firstGainSlot] = gain;
    gateOpen = open;
    holdCounter = hold;

    const float meter = -levelDb (gain);
    reductionDb = meter > 0.0f ? meter : 0.0f;
}

//==============================================================================
// Product 8: only the band around `frequency` is turned down, by a compressor that listens to
// that band; `listen` crossfades to the band alone. Slots: pair 0 band-pass, state[0] follower,
// times 0/1.
template <bool oneFrame>
KIV_DSP_INLINE void DynamicsEngine::framesDeesser (float* left, float* right, int frames, const float* p) noexcept
{
    const float threshold = p[1], rangeDb = p[2], listen = p[3], mix = p[6] * percent;
    SpanFollower<oneFrame> follower (times[0], deesserAttackMs, times[1], p[5], sampleRate);

    if (parametersChanged)
        designPair (0, BiquadType::BandPass, p[0], p[4], 0.0);
    CachedBiquad& bandLeft = filters[0];
    CachedBiquad& bandRight = filters[1];

    float envelope = state[0], reduction = 0.0f;
    const auto bandFrame = [&] (float& inL, float& inR, float& bandL, float& bandR, int i) {
        inL = withinInputCeiling (left[i]);
        inR = withinInputCeiling (right[i]);
        dsp::toFloats (processBiquadPair (bandLeft, bandRight, dsp::toDoubles (dsp::Float2 (inL, inR))), bandL, bandR);
        envelope = follower.step (envelope, limitDetector (larger (std::fabs (bandL), std::fabs (bandR))));
    };
    const auto outputFrame = [&] (float inL, float inR, float bandL, float bandR, float cut, int i) {
        const float restL = inL - cut * bandL;
        const float restR = inR - cut * bandR;
        const float wetL = restL + (bandL - restL) * listen;
        const float wetR = restR + (bandR - restR) * listen;

        left[i] = inL + (wetL - inL) * mix;
        right[i] = inR + (wetR - inR) * mix;
    };

    if constexpr (oneFrame)
    {
        float inL = 0.0f, inR = 0.0f, bandL = 0.0f, bandR = 0.0f;
        bandFrame (inL, inR, bandL, bandR, 0);
        reduction = kneeReduction (levelDb (envelope) - threshold, deesserSlope, deesserKneeDb);
        reduction = reduction < rangeDb ? reduction : rangeDb;
        outputFrame (inL, inR, bandL, bandR, 1.0f - decibelsToGain (-reduction), 0);
    }
    else
    {
        // Band and detector frame by frame, the gain computer four frames side by side, then
        // the output frame by frame.
        using dsp::Float4;
        struct BandFrame
        {
            float inL, inR, bandL, bandR;
        };
        reduction = compressInGroupsOfFour<BandFrame> (
            frames,
            [&] (int i, BandFrame& f) {
                bandFrame (f.inL, f.inR, f.bandL, f.bandR, i);
                return envelope;
            },
            [&] (Float4 levels) {
                return dsp::minimum (kneeReduction (levelDb (levels) - Float4 (threshold), Float4 (deesserSlope), deesserKneeDb), Float4 (rangeDb));
            },
            [] (Float4 reductions) { return Float4 (1.0f) - dsp::decibelsToGain (-reductions); },
            [&] (int i, BandFrame f, float cut) { outputFrame (f.inL, f.inR, f.bandL, f.bandR, cut, i); });
    }
    state[0] = envelope;
    reductionDb = reduction > 0.0f ? reduction : 0.0f;
}

//==============================================================================
// Product 9: the input goes through a ring of lookaheadSamples + 1 frames, so each output frame
// left the input lookaheadSamples frames ago; the gain drops at once to what the loudest sample
// of the coming window allows and recovers with `release`. A segment tree over the ring's
// sample peaks gives that maximum in O(log n). Slots: the first gain slot the gain, times 0
// release; the ceiling, input gain, mix and window length follow the parameters.
template <bool oneFrame>
KIV_DSP_INLINE void DynamicsEngine::framesLimiter (float* left, float* right, int frames, const float* p) noexcept
{
    if (parametersChanged)
    {
        alignas (16) float linear[4];
        dsp::decibelsToGain (dsp::Float4 (p[0], p[3], 0.0f, 0.0f)).store (linear);
        limiter.ceiling = linear[0];
        limiter.inputGain = linear[1];
        limiter.mix = p[4] * percent;

        const long long samples = roundHalfAway (static_cast<double> (p[1]) * sampleRate / 1000.0);
        const long long atLeastOne = samples > 1 ? samples : 1;
        const int window = static_cast<int> (atLeastOne < lookaheadSamples ? atLeastOne : lookaheadSamples);
        if (window != limiter.windowSamples)
            limiter.windowPeakKnown = false;
        limiter.windowSamples = window;
    }
    const float ceiling = limiter.ceiling;

    if (lookaheadSamples == 0)
    {
        // Not prepared for this product: clip only.
        for (int i = 0; i < frames; ++i)
        {
            const float inL = withinInputCeiling (left[i]);
            const float inR = withinInputCeiling (right[i]);
            left[i] = limitToCeiling (inL, inL, ceiling);
            right[i] = limitToCeiling (inR, inR, ceiling);
        }
        return;
    }

    const float mix = limiter.mix, inputGain = limiter.inputGain;
    const SpanCoefficient<oneFrame> release (times[0], p[2], sampleRate);

    // The write slot is sampleCounter modulo the ring size, kept alongside it to spare a division.
    const auto ringSize = static_cast<std::size_t> (lookaheadSamples) + 1;
    const std::size_t leaves = treeLeaves;
    const auto windowSamples = static_cast<std::size_t> (limiter.windowSamples);
    auto* ring = lookaheadRing.data();
    float* tree = peakTree.data();
    std::size_t write = limiter.writeIndex;
    float windowPeak = limiter.windowPeak;
    bool windowPeakKnown = limiter.windowPeakKnown;
    float gain = state[firstGainSlot];

    // A span of one frame refreshes its leaf's path at once (below), after what longer spans
    // before it left stale.
    if (oneFrame && limiter.staleCount != 0)
        refreshStale (tree, leaves, ringSize, write == 0 ? ringSize - 1 : write - 1, limiter.staleCount);
    std::size_t staleCount = limiter.staleCount;

    for (int i = 0; i < frames; ++i)
    {
        const float inL = withinInputCeiling (left[i]);
        const float inR = withinInputCeiling (right[i]);
        const float peak = larger (std::fabs (inL), std::fabs (inR));
        ring[write] = { inL, inR };

        // The leaves are always current. Over a span of many frames their ancestors are
        // refreshed only when the tree is asked, for every leaf written since (the last
        // staleCount slots, or the whole ring). A span of one frame, while a parameter glides,
        // usually asks every frame: there the leaf's path is refreshed at once.
        const std::size_t written = write;
        const float leaving = tree[leaves + written]; // the previous output frame, which just left the window
        tree[leaves + written] = peak;
        if constexpr (oneFrame)
            refreshPath (tree, leaves + written);
        else
            ++staleCount;

        // The output frame is the oldest one, the slot after the write slot, which is also where
        // the next frame goes.
        const std::size_t read = write + 1 == ringSize ? 0 : write + 1;
        write = read;
        const auto delayed = ring[read];

        // The window: the output frame and the windowSamples frames after it. It moved on by one
        // frame: while the frame that left it was not its maximum, the maximum is the larger of
        // the last one and the frame that entered; otherwise the tree answers, split at the ring
        // end.
        const std::size_t last = read + windowSamples;
        const std::size_t entering = last < ringSize ? last : last - ringSize;
        if (windowPeakKnown && leaving < windowPeak)
        {
            windowPeak = larger (windowPeak, tree[leaves + entering]);
        }
        else
        {
            if (! oneFrame && staleCount != 0)
                refreshStale (tree, leaves, ringSize, written, staleCount);
            windowPeak = windowMaximum (tree, leaves, read, last, ringSize);
            windowPeakKnown = true;
        }

        float level = windowPeak * inputGain;
        if (! (level > limiterLevelFloor))
            level = limiterLevelFloor;
        const float ratio = ceiling / level;
        const float target = ratio < 1.0f ? ratio : 1.0f;

        // Down at once, up with the release. At the target the step would leave the gain as it
        // is, so it is not taken: the gain never falls below the smallest target (the lowest
        // ceiling over the loudest input at the highest input gain, some 2e-6), far above the
        // flush level, so the flush would keep it too.
        if (gain > target)
            gain = target;
        else if (gain < target)
            gain = followerStep (gain, target, release.get());

        const float outL = delayed[0] + (delayed[0] * inputGain * gain - delayed[0]) * mix;
        const float outR = delayed[1] + (delayed[1] * inputGain * gain - delayed[1]) * mix;
        left[i] = limitToCeiling (outL, delayed[0], ceiling);
        right[i] = limitToCeiling (outR, delayed[1], ceiling);
    }
    limiter.writeIndex = write;
    limiter.windowPeak = windowPeak;
    limiter.windowPeakKnown = windowPeakKnown;
    if constexpr (! oneFrame)
        limiter.staleCount = staleCount;
    state[firstGainSlot] = gain;
    sampleCounter += frames;

    // The meter follows the gain; a gain that stayed (unity, usually) leaves the reading as is.
    if (! (gain == limiter.meteredGain))
    {
        limiter.meteredGain = gain;
        if (gain < limiterSilentGain)
            reductionDb = limiterSilentReductionDb;
        else
            reductionDb = larger (-levelDb (gain), 0.0f); // as fmax: 0 for -0
    }
}

//==============================================================================
// Product 10: two one-pole splits give low, mid and high bands that add back to the input;
// each band has its own detector and gain computer. Slots: state[0..2] band followers,
// the four crossover slots the memories (low and mid of the left, then of the right channel),
// times 0..5, gains 0 make-up. Both channels share the splits' lanes, and the three bands (with
// an idle fourth lane) share the detectors', gain computers' and gains' lanes: the operations of
// one band on one channel, lane by lane.
void DynamicsEngine::spanThreeBand (float* left, float* right, int frames, const float* p) noexcept
{
    using dsp::Float2;
    using dsp::Float4;

    const float ratio = p[5], mix = p[7] * percent;
    const float makeup = gains[0].gain (p[6]);

    const auto pole = [this] (float hz) { return static_cast<float> (1.0 - std::exp (-twoPi * hz / sampleRate)); };
    const Float2 lowPole (crossoverLow.get (p[0], pole));
    const Float2 highPole (crossoverHigh.get (p[1], pole));

    // The bands' times never change, so their coefficients are always known after a span's first
    // frame.
    const Float4 attack (times[0].coefficient (lowBandAttackMs, sampleRate), times[2].coefficient (upperBandAttackMs, sampleRate),
                         times[4].coefficient (upperBandAttackMs, sampleRate), 0.0f);
    const Float4 release (times[1].coefficient (lowBandReleaseMs, sampleRate), times[3].coefficient (upperBandReleaseMs, sampleRate),
                          times[5].coefficient (upperBandReleaseMs, sampleRate), 0.0f);
    const Float4 thresholds (p[2], p[3], p[4], 0.0f);
    const Float4 slope (1.0f - 1.0f / ratio);
    const Float4 halfKnee (0.5f * bandKneeDb), twiceKnee (2.0f * bandKneeDb);

    Float2 low (state[firstCrossoverSlot], state[firstCrossoverSlot + 2]);
    Float2 mid (state[firstCrossoverSlot + 1], state[firstCrossoverSlot + 3]);
    Float4 envelope (state[0], state[1], state[2], 0.0f);
    Float4 reduction;

    for (int i = 0; i < frames; ++i)
    {
        const float inL = withinInputCeiling (left[i]);
        const float inR = withinInputCeiling (right[i]);
        const Float2 x (inL, inR);

        low = dsp::flushed (low + lowPole * (x - low), dynamicsFlushLevel);
        const Float2 rest = x - low;
        mid = dsp::flushed (mid + highPole * (rest - mid), dynamicsFlushLevel);
        const Float2 high = rest - mid;

        const Float4 bandsL (low.first(), mid.first(), high.first(), 0.0f);
        const Float4 bandsR (low.second(), mid.second(), high.second(), 0.0f);
        const Float4 detector = dsp::minimum (dsp::maximum (dsp::absolute (bandsL), dsp::absolute (bandsR)), Float4 (detectorCeiling));
        const Float4 k = dsp::select (detector > envelope, attack, release);
        envelope = dsp::flushed (envelope - k * (detector - envelope), dynamicsFlushLevel);

        // kneeReduction per band: 0 below the knee, quadratic inside it, the slope above.
        const Float4 over = dsp::gainToDecibels (dsp::maximum (envelope, Float4 (levelFloor))) - thresholds;
        const Float4 into = over + halfKnee;
        const Float4 inside = slope * into * into / twiceKnee;
        reduction = dsp::select (over <= -halfKnee, Float4 (0.0f), dsp::select (over < halfKnee, inside, slope * over));
        const Float4 g = dsp::decibelsToGain (-reduction);

        const Float4 scaledL = bandsL * g, scaledR = bandsR * g;
        const float sumL = ((0.0f + scaledL[0]) + scaledL[1]) + scaledL[2];
        const float sumR = ((0.0f + scaledR[0]) + scaledR[1]) + scaledR[2];

        left[i] = inL + (sumL * makeup - inL) * mix;
        right[i] = inR + (sumR * makeup - inR) * mix;
    }
    state[firstCrossoverSlot] = low.first();
    state[firstCrossoverSlot + 1] = mid.first();
    state[firstCrossoverSlot + 2] = low.second();
    state[firstCrossoverSlot + 3] = mid.second();
    state[0] = envelope[0];
    state[1] = envelope[1];
    state[2] = envelope[2];

    const float deepest = larger (larger (larger (0.0f, reduction[0]), reduction[1]), reduction[2]);
    reductionDb = deepest > 0.0f ? deepest : 0.0f;
}

//==============================================================================
void DynamicsEngine::spanGate (float* left, float* right, int frames, const float* p) noexcept
{
    oneFrameOrMany<&DynamicsEngine::framesGate<true>, &DynamicsEngine::framesGate<false>> (left, right, frames, p);
}

void DynamicsEngine::spanDeesser (float* left, float* right, int frames, const float* p) noexcept
{
    oneFrameOrMany<&DynamicsEngine::framesDeesser<true>, &DynamicsEngine::framesDeesser<false>> (left, right, frames, p);
}

void DynamicsEngine::spanLimiter (float* left, float* right, int frames, const float* p) noexcept
{
    oneFrameOrMany<&DynamicsEngine::framesLimiter<true>, &DynamicsEngine::framesLimiter<false>> (left, right, frames, p);
}

} // namespace kivsuite
