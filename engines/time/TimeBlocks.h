#pragma once

#include "../dsp/Constants.h"
#include "../dsp/DelayLine.h"
#include "../dsp/FastMaths.h"
#include "../dsp/Flush.h"
#include "../dsp/InputCeiling.h"
#include "../dsp/Lanes.h"
#include "../dsp/Noise.h"
#include "../dsp/OnePole.h"
#include "../dsp/RotationOscillator.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>

/** Small building blocks shared by every module of the time engine. */
namespace kivsuite::timeblocks
{

// The shared lanes, maths and flush, under the names this family's modules use.
using dsp::cosCycles;
using dsp::Double2;
using dsp::exp2Of;
using dsp::Float2;
using dsp::Float4;
using dsp::hornerOf;
using dsp::maximumCornerRatio;
using dsp::Quadrature;
using dsp::quadratureOf;
using dsp::QuadraturePair;
using dsp::sinCycles;
using dsp::tanhViaDouble;
using dsp::tanOfSmallAngle;
using dsp::twoPi;

/** Memories below this magnitude are stored as exactly 0 so they never decay into denormals. */
inline constexpr float denormalFlushLevel = dsp::timeFlushLevel;

using dsp::onePoleCoefficient;
using dsp::onePoleFollow;
using dsp::onePoleGain;

/** s += (x - s) * (1 - k), with (1 - k) rounded to float and the update done in float. */
inline float onePoleStep (float memory, float x, double k) noexcept
{
    return onePoleFollow (memory, x, static_cast<float> (1.0 - k));
}

inline double millisecondsToSamples (double ms, double sampleRate) noexcept
{
    return ms * 0.001 * sampleRate;
}

/** Wraps a phase in cycles to [0, 1): phase - floor (phase). A phase that one step moved
    out of [0, 1) is brought back by one cycle, which gives exactly the same value without the
    library call. */
inline double wrapPhase (double phase) noexcept
{
    if (phase >= 0.0 && phase < 1.0)
        return phase;
    if (phase >= 1.0 && phase < 2.0)
        return phase - 1.0;
    if (phase >= -1.0 && phase < 0.0)
        return phase + 1.0;
    return phase - std::floor (phase);
}

/** wrapPhase for a phase known not to be negative (one advanced by a rate that never is):
    the same value, one comparison sooner. */
inline double wrapRisingPhase (double phase) noexcept
{
    if (phase < 1.0)
        return phase;
    if (phase < 2.0)
        return phase - 1.0;
    return phase - std::floor (phase);
}

/** Advances a phase in cycles and wraps it to [0, 1). */
inline double advancePhase (double phase, double rateHz, double sampleRate) noexcept
{
    return wrapPhase (phase + rateHz / sampleRate);
}

/** Sine and cosine of 2 pi phase for a phase that advances by an increment every frame: one
    complex rotation per frame in place of a fresh sine and cosine. The value is taken afresh
    from the exact phase every 256 frames and whenever the increment changes, so the rotation's
    rounding never builds up beyond a few parts in 1e14 of full scale. An increment is rotated
    by only once it has held for two frames: a parameter gliding every frame costs one fresh
    sine and cosine per frame, as without the rotation. Audio thread. */
class RotatingQuadrature
{
public:
    /** `phase` is the phase in cycles after this frame's advance, `increment` that advance. */
    Quadrature next (double phase, double increment) noexcept
    {
        if (! rotation.anchorDue() && increment == stepKey)
        {
            return rotation.rotate ([this] (SineCosine& value) -> Quadrature {
                // (sin, cos) <- (sin x cs + cos x ss, cos x cs + sin x (-ss)): the sine and
                // cosine of the sum, both lanes at once.
                const Double2 v = Double2::load (value.data());
                const Double2 turned = v * Double2::load (stepCos) + v.swapped() * Double2::load (stepSin);
                turned.store (value.data());
                return { turned.first(), turned.second() };
            });
        }

        const auto fresh = quadratureOf (phase);
        auto& value = rotation.anchor();
        value[0] = fresh.sin;
        value[1] = fresh.cos;
        if (! (increment == stepKey))
        {
            if (! (increment == pendingKey))
            {
                pendingKey = increment;
                rotation.reset();
                return fresh;
            }
            stepKey = increment;
            const auto step = quadratureOf (increment);
            stepCos[0] = stepCos[1] = step.cos;
            stepSin[0] = step.sin;
            stepSin[1] = -step.sin;
        }
        return fresh;
    }

    /** Takes the next value afresh from the phase. */
    void reset() noexcept
    {
        rotation.reset();
        stepKey = std::numeric_limits<double>::quiet_NaN();
        pendingKey = std::numeric_limits<double>::quiet_NaN();
    }

private:
    using SineCosine = std::array<double, 2>; // sin, cos: one pair of lanes

    dsp::RotationOscillator<SineCosine> rotation;
    double stepCos[2] { 1.0, 1.0 }; // the step's cos in both lanes
    double stepSin[2] {};           // the step's sin, then its negation
    double stepKey = std::numeric_limits<double>::quiet_NaN();
    double pendingKey = std::numeric_limits<double>::quiet_NaN();
};

/** Sines and cosines of two phases that advance by small increments every frame, which may
    change from frame to frame (a rotor spinning up): each frame rotates the last values by the
    increments, whose sines and cosines come from short series. The increments must stay within
    1/1024 of a cycle, where the series' first omitted terms are below 1e-16 of the result. The
    values are taken afresh from the exact phases every 256 frames, so the rotation's rounding
    never builds up beyond a few parts in 1e14. Audio thread. */
class SmallStepRotation
{
public:
    /** `phases` are the phases in cycles after this frame's advance, `increments` that advance. */
    QuadraturePair next (Double2 phases, Double2 increments) noexcept
    {
        if (! rotation.anchorDue())
        {
            const Double2 x = twoPi * increments;
            const Double2 x2 = x * x;
            const Double2 stepSin = x * hornerOf (dsp::smallStepSineSeries, x2);
            const Double2 stepCos = hornerOf (dsp::smallStepCosineSeries, x2);
            return rotation.rotate ([&] (SinesCosines& value) {
                const Double2 s = Double2::load (value.sines);
                const Double2 c = Double2::load (value.cosines);
                const QuadraturePair turned { s * stepCos + c * stepSin, c * stepCos - s * stepSin };
                turned.sin.store (value.sines);
                turned.cos.store (value.cosines);
                return turned;
            });
        }

        const auto fresh = quadratureOf (phases);
        auto& value = rotation.anchor();
        fresh.sin.store (value.sines);
        fresh.cos.store (value.cosines);
        return fresh;
    }

    /** Takes the next values afresh from the phases. */
    void reset() noexcept { rotation.reset(); }

private:
    struct SinesCosines
    {
        double sines[2] {};
        double cosines[2] { 1.0, 1.0 };
    };

    dsp::RotationOscillator<SinesCosines> rotation;
};

/** sin (a + b) from the sines and cosines of a and b: a fixed offset from a running phase costs
    two multiplies instead of another library call. */
inline double sinOfSum (const Quadrature& a, const Quadrature& b) noexcept
{
    return a.sin * b.cos + a.cos * b.sin;
}

/** max (x, floor) and min (x, ceiling) for values known not to be NaN, without a library call. */
inline double atLeast (double x, double floor) noexcept
{
    return x < floor ? floor : x;
}

inline double atMost (double x, double ceiling) noexcept
{
    return x > ceiling ? ceiling : x;
}

/** Ceiling of every recirculating loop gain: keeps the longest decays stable. */
inline constexpr double loopGainCeiling = 0.9995;

/** Gain of a loop of `delaySamples` so that it falls by 60 dB in `decaySeconds`:
    10^(-3 D / (decay x rate)), capped at 0.9995; computed in double, used as float. */
inline float loopGain (double delaySamples, double decaySeconds, double sampleRate) noexcept
{
    const double gain = std::pow (10.0, -3.0 * delaySamples / (decaySeconds * sampleRate));
    return static_cast<float> (std::fmin (gain, loopGainCeiling));
}

/** tanhViaDouble of two floats, each with its bits: both through the exponential form side by
    side when both need it (the common case at programme levels), else one at a time. */
inline Float2 tanhViaDoublePair (float a, float b) noexcept
{
    if constexpr (dsp::exactMaths)
        return Float2 (tanhViaDouble (a), tanhViaDouble (b));
    constexpr float saturation = 9.0f;
    constexpr float seriesLimit = static_cast<float> (dsp::tanhViaDoubleSeriesLimit); // 2^-6, exact in float
    constexpr double twoLog2e = 2.8853900817779268;                                   // as tanhViaDouble's
    const float ma = std::fabs (a);
    const float mb = std::fabs (b);
    if (! (ma < saturation && mb < saturation && ma >= seriesLimit && mb >= seriesLimit))
        return Float2 (tanhViaDouble (a), tanhViaDouble (b));
    const Double2 e = dsp::exp2Of (Double2 (static_cast<double> (a), static_cast<double> (b)) * Double2 (twoLog2e));
    const Double2 t = (e - Double2 (1.0)) / (e + Double2 (1.0));
    return Float2 (static_cast<float> (t.first()), static_cast<float> (t.second()));
}

/** Frames a span routine handles at a time: the dry limiting and the mix run over this many
    frames as vectors around the module's own loop. */
inline constexpr int spanChunk = 64;

/** The longest run of frames, at most a chunk, over which reads at these taps all reach behind
    the run's first frame (see DelayLine::readSpan). */
inline int runBehind (std::initializer_list<dsp::DelayLine::Tap> taps) noexcept
{
    int run = spanChunk;
    for (const auto& tap : taps)
        run = tap.slotsBack - 1 < run ? tap.slotsBack - 1 : run;
    return run;
}

/** Below this run a module's lines are read and written frame by frame. */
inline constexpr int shortestBlockRun = 8;

/** A module's span in place a run of frames at a time: the span is cut into runs of at most
    `longestRun` frames (1 to spanChunk), the input within the input ceiling is the dry signal
    (beyond it, or not finite, it is silence), `run (dryL, dryR, wetL, wetR, count)` takes each
    run's dry samples and yields its wet ones, and the output is dry + (wet - dry) x mix. The
    limiting and the mix are the same operations per sample as the engine's frame, run over
    each run at once. */
template <typename Run>
KIV_DSP_INLINE void runInRuns (float* left, float* right, int frames, int longestRun, float mix, Run&& run) noexcept
{
    float wetL[spanChunk];
    float wetR[spanChunk];
    for (int start = 0; start < frames; start += longestRun)
    {
        const int count = frames - start < longestRun ? frames - start : longestRun;
        float* const l = left + start;
        float* const r = right + start;
        for (int i = 0; i < count; ++i)
        {
            l[i] = withinInputCeiling (l[i]);
            r[i] = withinInputCeiling (r[i]);
        }
        run (static_cast<const float*> (l), static_cast<const float*> (r), wetL, wetR, count);
        for (int i = 0; i < count; ++i)
        {
            l[i] = l[i] + (wetL[i] - l[i]) * mix;
            r[i] = r[i] + (wetR[i] - r[i]) * mix;
        }
    }
}

/** runInRuns for modules whose lines are read and written frame by frame: runs of a whole
    chunk, within which `frame (dryL, dryR, wetL, wetR)` yields each frame's wet samples (they
    start out as the dry ones) in frame order, as the engine's frame does them one at a time. */
template <typename Frame>
KIV_DSP_INLINE void runSpan (float* left, float* right, int frames, float mix, Frame&& frame) noexcept
{
    runInRuns (
        left, right, frames, spanChunk, mix, [&frame](const float* dryL, const float* dryR, float* wetL, float* wetR, int count) __attribute__ ((always_inline)) {
            for (int i = 0; i < count; ++i)
            {
                wetL[i] = dryL[i];
                wetR[i] = dryR[i];
                frame (dryL[i], dryR[i], wetL[i], wetR[i]);
            }
        });
}

/** Schroeder all-pass on a delay line: y = line(d) - a x, then the line takes x + a y. Reads
    before it writes; the stored value is flushed, so the stage never rings on in denormals or
    keeps a non-finite value. */
inline float allPass (dsp::DelayLine& line, dsp::DelayLine::Tap tap, float a, float x) noexcept
{
    const float y = line.read (tap) - a * x;
    line.write (dsp::flushed (x + a * y, denormalFlushLevel));
    return y;
}

} // namespace kivsuite::timeblocks
