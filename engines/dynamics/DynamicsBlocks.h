#pragma once

#include "../dsp/Cached.h"
#include "../dsp/FastMaths.h"
#include "../dsp/Flush.h"
#include "../dsp/Lanes.h"

#include <cmath>
#include <complex>
#include <limits>

/** The building blocks of the dynamics engine, shared with the equaliser products and with the
    editor's spectrum view so that both use one implementation: one-pole followers, levels in
    decibels, the soft-knee gain computer and the cached second-order section.

    Everything here is plain arithmetic on values the caller owns: no state of its own, no
    allocation, callable from any thread on data that thread owns. */
namespace kivsuite
{

//==============================================================================
/** Memories below this magnitude are stored as exactly 0, so that silence never decays into
    denormal arithmetic. */
inline constexpr float dynamicsFlushLevel = dsp::dynamicsFlushLevel;

/** Envelopes and levels are floored here before the logarithm: -240 dB. */
inline constexpr float levelFloor = 1.0e-12f;

/** What a level detector reads at most: +40 dBFS, far above any programme, so ordinary signals
    never meet it. A host's absurd sample (1e30, the top of the float range) reads as this hot,
    and the follower releases from a bounded level instead of holding the gain down for
    minutes. Mean-square detectors use its square. */
inline constexpr float detectorCeiling = 100.0f;

/** Stores a memory below the flush level, or a non-finite one, as exactly 0: tiny values stay
    out of denormals and an overflow never sticks, so the product sounds again on the next
    ordinary input. Finite values at or above the level pass unchanged. */
inline float flushMemory (float x) noexcept
{
    return dsp::flushed (x, dynamicsFlushLevel);
}

/** A detector value limited to the detector ceiling. */
inline float limitDetector (float x) noexcept
{
    return x < detectorCeiling ? x : detectorCeiling;
}

/** The same rule for double-precision memories (filter states, output stages). */
inline double flushMemory (double x) noexcept
{
    return dsp::flushed (x, static_cast<double> (dynamicsFlushLevel));
}

//==============================================================================
/** The one-pole coefficient k of a time constant in milliseconds: k = e^(-1 / (t fs / 1000)) - 1,
    computed with expm1 so that long times keep their precision; k lies in (-1, 0). Times at or
    below 0.001 ms (and non-finite times) are used as 0.001 ms. */
double smoothingCoefficient (double timeMs, double sampleRate) noexcept;

/** One follower update toward x with a coefficient from smoothingCoefficient rounded to float:
    env moves by the fraction -k of the distance, in single precision, then is flushed. */
inline float followerStep (float env, float x, float coefficient) noexcept
{
    return flushMemory (env - coefficient * (x - env));
}

/** A level in dB, 20 log10 (env), floored at 1e-12 (-240 dB); an envelope flushed to 0 reads
    -240. Evaluated as 20 log10 (2) x log2 (env), within 1e-4 dB. */
inline float levelDb (float env) noexcept
{
    return dsp::gainToDecibels (env > levelFloor ? env : levelFloor);
}

using dsp::decibelsToGain;

/** Gain reduction in dB of a signal `overDb` above the threshold, with a knee `kneeDb` wide:
    0 below the knee, quadratic inside it, slope x over above it. A knee of 0 or less is hard.
    `slope` is 1 - 1/ratio for a ratio compressor. */
inline float kneeReduction (float overDb, float slope, float kneeDb) noexcept
{
    if (kneeDb <= 0.0f)
        return slope * (overDb > 0.0f ? overDb : 0.0f);

    const float halfKnee = 0.5f * kneeDb;
    if (overDb <= -halfKnee)
        return 0.0f;
    if (overDb < halfKnee)
    {
        // Quadratic blend from slope 0 at the knee's start to the full slope at its end.
        const float into = overDb + halfKnee;
        return slope * into * into / (2.0f * kneeDb);
    }
    return slope * overDb;
}

/** levelDb on four lanes, each with the scalar form's bits. */
inline dsp::Float4 levelDb (dsp::Float4 env) noexcept
{
    return dsp::gainToDecibels (dsp::maximum (env, dsp::Float4 (levelFloor)));
}

/** kneeReduction on four lanes (one knee for all), each with the scalar form's operations. */
inline dsp::Float4 kneeReduction (dsp::Float4 overDb, dsp::Float4 slope, float kneeDb) noexcept
{
    using dsp::Float4;
    if (kneeDb <= 0.0f)
        return slope * dsp::maximum (overDb, Float4 (0.0f));

    const Float4 halfKnee (0.5f * kneeDb);
    const Float4 into = overDb + halfKnee;
    const Float4 inside = slope * into * into / Float4 (2.0f * kneeDb);
    return dsp::select (overDb <= -halfKnee, Float4 (0.0f), dsp::select (overDb < halfKnee, inside, slope * overDb));
}

//==============================================================================
/** The one-pole coefficient of one time, recomputed only when that time changes. The owner
    calls forget when the sample rate changes, so the time alone is the key. Written out rather
    than built on dsp::Cached: the band loops of the multiband product compile to a few more
    instructions a frame with the general form. */
class SmoothingCache
{
public:
    float coefficient (float timeMs, double sampleRate) noexcept
    {
        if (! (timeMs == keyMs))
        {
            keyMs = timeMs;
            value = static_cast<float> (smoothingCoefficient (timeMs, sampleRate));
        }
        return value;
    }

    /** The next call computes again, whatever its time. */
    void forget() noexcept { keyMs = std::numeric_limits<float>::quiet_NaN(); }

private:
    float keyMs = std::numeric_limits<float>::quiet_NaN(); // NaN never equals a time
    float value = 0.0f;
};

/** One follower time's coefficient over a span of frames with the same time. Over several
    frames (oneFrame false) it is looked up once. A span of one frame comes while a time glides,
    every frame with a new one: there it is looked up only if the frame takes it, as the frame
    routine did, so that a gliding time costs no coefficient its frame does not use. Either way
    the value is the cache's. */
template <bool oneFrame>
class SpanCoefficient
{
public:
    SpanCoefficient (SmoothingCache& cache, float timeMs, double sampleRate) noexcept
        : value (cache.coefficient (timeMs, sampleRate))
    {
    }

    float get() const noexcept { return value; }

private:
    float value;
};

template <>
class SpanCoefficient<true>
{
public:
    SpanCoefficient (SmoothingCache& timeCache, float timeMs, double rate) noexcept
        : cache (timeCache), ms (timeMs), sampleRate (rate)
    {
    }

    float get() const noexcept { return cache.coefficient (ms, sampleRate); }

private:
    SmoothingCache& cache;
    float ms;
    double sampleRate;
};

/** A follower's attack and release coefficients over a span of frames with the same times. */
template <bool oneFrame>
class SpanFollower
{
public:
    SpanFollower (SmoothingCache& attackCache, float attackMs, SmoothingCache& releaseCache, float releaseMs, double rate) noexcept
        : attack (attackCache, attackMs, rate), release (releaseCache, releaseMs, rate)
    {
    }

    /** One update of env toward x: the attack coefficient when x rises above env, a tie releases. */
    float step (float env, float x) const noexcept { return followerStep (env, x, x > env ? attack.get() : release.get()); }

private:
    SpanCoefficient<oneFrame> attack, release;
};

/** A span of a compressor whose gain computer reads only its detector's levels, in groups of
    four frames: `detect (frame, kept)` runs one frame up to its detector, keeping in `kept`
    (a Kept) what the frame's output needs, and returns the detector's level, frame by frame;
    `reduce` takes the group's four levels (lanes past the span's end read 0) to their
    reductions in dB side by side, and `gainOf` those to the lanes' gains; `write (frame, kept,
    gain)` then finishes each frame. Returns the reduction of the span's last frame. */
template <typename Kept, typename Detect, typename Reduce, typename GainOf, typename Write>
KIV_DSP_INLINE float compressInGroupsOfFour (int frames, Detect detect, Reduce reduce, GainOf gainOf, Write write) noexcept
{
    using dsp::Float4;
    constexpr int group = 4;
    float reduction = 0.0f;
    for (int start = 0; start < frames; start += group)
    {
        const int count = frames - start < group ? frames - start : group;
        Kept kept[group];
        alignas (16) float levels[group] {};
        for (int j = 0; j < count; ++j)
            levels[j] = detect (start + j, kept[j]);
        const Float4 reductions = reduce (Float4::loadAligned (levels));
        alignas (16) float g[group], r[group];
        gainOf (reductions).store (g);
        reductions.store (r);
        for (int j = 0; j < count; ++j)
            write (start + j, kept[j], g[j]);
        reduction = r[count - 1];
    }
    return reduction;
}

/** 10^(0.05 dB) for one setting in dB, recomputed only when that setting changes. */
struct GainCache : dsp::Cached<float, float>
{
    float gain (float dB) noexcept
    {
        return get (dB, [] (float decibels) { return decibelsToGain (decibels); });
    }
};

//==============================================================================
/** Second-order section shapes. Codes outside 0..5 keep a section's present coefficients. */
enum class BiquadType : int
{
    LowPass = 0,
    HighPass = 1,
    BandPass = 2,  // constant 0 dB peak gain
    Peak = 3,      // peaking bell
    LowShelf = 4,  // q is read as the shelf slope
    HighShelf = 5, // q is read as the shelf slope
};

/** One second-order section, transposed direct form II, with the key of its last design.
    A reset section is the identity with a key no design can produce, so the first design
    after a reset always computes. */
struct CachedBiquad
{
    // Coefficients normalised so that a0 = 1.
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double z1 = 0.0, z2 = 0.0;

    // Design key as last used: limited frequency, limited q, gain, rate and type code.
    double frequency = -1.0;
    double q = -1.0;
    double gainDb = -999.0;
    double sampleRate = -1.0;
    int type = 0;

    /** Back to the identity with cleared state and the impossible key. */
    void reset() noexcept { *this = CachedBiquad(); }

    /** Takes another section's coefficients and key, keeping its own state: the second section
        of a pair designed with the same arguments gets the same values without computing them
        twice. */
    void copyDesign (const CachedBiquad& other) noexcept
    {
        b0 = other.b0;
        b1 = other.b1;
        b2 = other.b2;
        a1 = other.a1;
        a2 = other.a2;
        frequency = other.frequency;
        q = other.q;
        gainDb = other.gainDb;
        sampleRate = other.sampleRate;
        type = other.type;
    }

    /** Invalidates only the key: the next design computes again, state and output untouched. */
    void forgetKey() noexcept
    {
        frequency = -1.0;
        q = -1.0;
        gainDb = -999.0;
        sampleRate = -1.0;
        type = 0;
    }
};

/** Lowest and highest design frequency (the latter as a share of the rate), and the q range. */
inline constexpr double minimumBiquadFrequency = 5.0;
inline constexpr double maximumBiquadFrequencyRatio = 0.45;
inline constexpr double minimumBiquadQ = 0.2;
inline constexpr double maximumBiquadQ = 20.0;

/** Stores the key and computes the coefficients of a section for an already limited key
    (designBiquad's work when the key changed). */
void computeBiquad (CachedBiquad& section, BiquadType type, double frequency, double q, double gainDb, double sampleRate) noexcept;

/** computeBiquad with cos and sin of 2 pi frequency / sampleRate given: for a caller that moves
    only the gain of a section and keeps the two for its frequency (the same bits). */
void computeBiquadAt (CachedBiquad& section, BiquadType type, double frequency, double q, double gainDb, double sampleRate,
                      double cosine, double sine) noexcept;

/** 10^(gainDb / 40), the amplitude A of the bell and shelf designs, within a few units in the
    last place. */
double biquadAmplitude (double gainDb) noexcept;

/** biquadAmplitude of both lanes, each with the bits the scalar function gives. */
dsp::Double2 biquadAmplitudePair (dsp::Double2 gainDb) noexcept;

/** A bell's coefficients (its key untouched) from cos w0, alpha = sin w0 / (2 q) and the
    amplitude A: b = (1 + alpha A, -2 cos w0, 1 - alpha A), a = (1 + alpha / A, -2 cos w0,
    1 - alpha / A), normalised by a0. */
inline void setPeakCoefficients (CachedBiquad& section, double cw, double alpha, double A) noexcept
{
    const double a0 = 1.0 + alpha / A;
    section.b0 = (1.0 + alpha * A) / a0;
    section.b1 = (-2.0 * cw) / a0;
    section.b2 = (1.0 - alpha * A) / a0;
    section.a1 = section.b1;
    section.a2 = (1.0 - alpha / A) / a0;
}

/** setPeakCoefficients for two bells at once, lane 0 for `first` and lane 1 for `second`: the
    same operations on each lane, so the same bits. */
inline void setPeakCoefficientsPair (CachedBiquad& first, CachedBiquad& second, dsp::Double2 cw,
                                     dsp::Double2 alpha, dsp::Double2 A) noexcept
{
    using dsp::Double2;
    const Double2 one = Double2 (1.0);
    const Double2 a0 = one + alpha / A;
    const Double2 b0 = (one + alpha * A) / a0;
    const Double2 b1 = (Double2 (-2.0) * cw) / a0;
    const Double2 b2 = (one - alpha * A) / a0;
    const Double2 a2 = (one - alpha / A) / a0;
    first.b0 = b0.first();
    second.b0 = b0.second();
    first.b1 = first.a1 = b1.first();
    second.b1 = second.a1 = b1.second();
    first.b2 = b2.first();
    second.b2 = b2.second();
    first.a2 = a2.first();
    second.a2 = a2.second();
}

/** The key designBiquad stores for a frequency and q: frequency limited to 5 .. 0.45 fs, q to
    0.2 .. 20 (a NaN lands on the lower limit). */
inline void limitBiquadKey (double& frequency, double& q, double sampleRate) noexcept
{
    const double highest = maximumBiquadFrequencyRatio * sampleRate;
    const double f = frequency > minimumBiquadFrequency ? frequency : minimumBiquadFrequency;
    frequency = f < highest ? f : highest;
    q = q > minimumBiquadQ ? (q < maximumBiquadQ ? q : maximumBiquadQ) : minimumBiquadQ;
}

/** Designs a section for a shape, frequency (Hz, limited to 5 .. 0.45 fs), q (limited to
    0.2 .. 20; the shelves read it as their slope) and gain in dB (not limited) at a rate. When
    the limited key equals the section's key nothing is computed; otherwise the key is stored
    and the coefficients follow the usual second-order cookbook forms, in double precision.
    The comparison is inline because it runs every sample; the trigonometry only on change. */
inline void designBiquad (CachedBiquad& section, BiquadType type, double frequency, double q, double gainDb, double sampleRate) noexcept
{
    double f = frequency, limitedQ = q;
    limitBiquadKey (f, limitedQ, sampleRate);

    if (section.frequency == f && section.q == limitedQ && section.gainDb == gainDb
        && section.sampleRate == sampleRate && section.type == static_cast<int> (type))
        return;

    computeBiquad (section, type, f, limitedQ, gainDb, sampleRate);
}

/** Runs one sample through a section: y = b0 x + z1; z1 = b1 x - a1 y + z2; z2 = b2 x - a2 y,
    with the new states flushed like every memory. */
inline double processBiquad (CachedBiquad& section, double x) noexcept
{
    const double y = section.b0 * x + section.z1;
    section.z1 = flushMemory (section.b1 * x - section.a1 * y + section.z2);
    section.z2 = flushMemory (section.b2 * x - section.a2 * y);
    return y;
}

/** Designs one section and gives the other the same design: what designing both with the same
    arguments gives, at the cost of one design. */
inline void designBiquadPair (CachedBiquad& first, CachedBiquad& second, BiquadType type, double frequency, double q, double gainDb, double sampleRate) noexcept
{
    designBiquad (first, type, frequency, q, gainDb, sampleRate);
    if (! (second.frequency == first.frequency && second.q == first.q && second.gainDb == first.gainDb
           && second.sampleRate == first.sampleRate && second.type == first.type))
        second.copyDesign (first);
}

/** Stores a section pair's memories from their lanes (lane 0 `first`'s, lane 1 `second`'s). */
KIV_DSP_INLINE void keepMemories (CachedBiquad& first, CachedBiquad& second, dsp::Double2 z1, dsp::Double2 z2) noexcept
{
    first.z1 = z1.first();
    second.z1 = z1.second();
    first.z2 = z2.first();
    second.z2 = z2.second();
}

/** Runs one sample through each of two sections side by side with the coefficients given per
    lane (lane 0 through `first`'s state, lane 1 through `second`'s): exactly processBiquad on
    each lane, in one register where SSE2 is there. */
inline dsp::Double2 processBiquadStates (CachedBiquad& first, CachedBiquad& second, dsp::Double2 x,
                                         dsp::Double2 b0, dsp::Double2 b1, dsp::Double2 b2,
                                         dsp::Double2 a1, dsp::Double2 a2) noexcept
{
    using dsp::Double2;
    const auto level = static_cast<double> (dynamicsFlushLevel);

    const Double2 y = b0 * x + Double2 (first.z1, second.z1);
    const Double2 z1 = dsp::flushed (b1 * x - a1 * y + Double2 (first.z2, second.z2), level);
    const Double2 z2 = dsp::flushed (b2 * x - a2 * y, level);
    keepMemories (first, second, z1, z2);
    return y;
}

/** Runs one sample through each of two sections side by side, lane 0 through `first` and lane 1
    through `second` (left and right of a stereo pair, or two signals such as mid and side). */
inline dsp::Double2 processBiquadPair (CachedBiquad& first, CachedBiquad& second, dsp::Double2 x) noexcept
{
    using dsp::Double2;
    return processBiquadStates (first, second, x, Double2 (first.b0, second.b0), Double2 (first.b1, second.b1),
                                Double2 (first.b2, second.b2), Double2 (first.a1, second.a1), Double2 (first.a2, second.a2));
}

/** Runs a band-pass design (b1 = 0, b2 = -b0) given per lane through two sections' states:
    the bits of processBiquadStates with two products fewer, since b1 x adds nothing to a
    finite sample and b2 x is -(b0 x). */
inline dsp::Double2 processBandPassStates (CachedBiquad& first, CachedBiquad& second, dsp::Double2 x,
                                           dsp::Double2 b0, dsp::Double2 a1, dsp::Double2 a2) noexcept
{
    using dsp::Double2;
    const auto level = static_cast<double> (dynamicsFlushLevel);

    const Double2 b0x = b0 * x;
    const Double2 y = b0x + Double2 (first.z1, second.z1);
    const Double2 z1 = dsp::flushed (Double2 (first.z2, second.z2) - a1 * y, level);
    const Double2 z2 = dsp::flushed (Double2 (0.0) - (b0x + a2 * y), level);
    keepMemories (first, second, z1, z2);
    return y;
}

/** processBiquadPair for a pair of band-pass sections, each with its own design. */
inline dsp::Double2 processBandPassPair (CachedBiquad& first, CachedBiquad& second, dsp::Double2 x) noexcept
{
    using dsp::Double2;
    return processBandPassStates (first, second, x, Double2 (first.b0, second.b0), Double2 (first.a1, second.a1),
                                  Double2 (first.a2, second.a2));
}

/** A stereo pair whose channels share one design: both lanes run `designed`'s coefficients,
    each through its own section's state; `other`'s coefficients are not read. */
inline dsp::Double2 processBiquadSharedPair (CachedBiquad& designed, CachedBiquad& other, dsp::Double2 x) noexcept
{
    using dsp::Double2;
    return processBiquadStates (designed, other, x, Double2 (designed.b0), Double2 (designed.b1),
                                Double2 (designed.b2), Double2 (designed.a1), Double2 (designed.a2));
}

/** Runs `count` section pairs in series, pair k being sections[2k] (left) and sections[2k + 1]
    (right), each result rounded to float before the next section, as processStereoBiquad does. */
inline void processBiquadChain (CachedBiquad* sections, int count, float& left, float& right) noexcept
{
    using dsp::Double2;
    float l = left, r = right;
    for (int k = 0; k < count; ++k)
        dsp::toFloats (processBiquadPair (sections[2 * k], sections[2 * k + 1], dsp::toDoubles (dsp::Float2 (l, r))), l, r);
    left = l;
    right = r;
}

/** The frequency response of a section as designed, H (e^iw) with w = 2 pi frequency / rate:
    (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2). What the section does to a steady sine at
    that frequency; any thread. */
std::complex<double> biquadResponse (const CachedBiquad& section, double frequency, double sampleRate) noexcept;

/** Designs the left and right section of a stereo pair with the same arguments (each checks
    its own key) and runs each channel through its own section; results are rounded to float. */
inline void processStereoBiquad (CachedBiquad& leftSection, CachedBiquad& rightSection,
                                 BiquadType type, double frequency, double q, double gainDb, double sampleRate,
                                 float& left, float& right) noexcept
{
    designBiquad (leftSection, type, frequency, q, gainDb, sampleRate);
    designBiquad (rightSection, type, frequency, q, gainDb, sampleRate);
    left = static_cast<float> (processBiquad (leftSection, left));
    right = static_cast<float> (processBiquad (rightSection, right));
}

} // namespace kivsuite
