#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "../dsp/Constants.h"
#include "../dsp/FastMaths.h"
#include "../dsp/Flush.h"

/** The oscillator and filter pieces that the instrument models share. Phases are in cycles,
    [0, 1); every oscillator reads its phase first and advances it afterwards. */
namespace kivsuite::synthblocks
{

using dsp::pi;
using dsp::twoPi;

/** Oscillator increments (cycles per sample) are kept within these bounds. */
inline constexpr double minimumIncrement = 1.0e-7;
inline constexpr double maximumIncrement = 0.45;

/** Filter memories below this magnitude, and non-finite ones, are stored as exactly 0: they
    never decay into denormals, and a voice that overflowed sounds again on its next note. */
inline constexpr float memoryFlushLevel = dsp::instrumentFlushLevel;

inline float flushMemory (float x) noexcept
{
    return dsp::flushed (x, memoryFlushLevel);
}

/** The smaller and larger of two finite values, without the library call that NaN-aware
    fmin and fmax cost on the per-sample path. */
inline double lesser (double a, double b) noexcept { return b < a ? b : a; }
inline double greater (double a, double b) noexcept { return a < b ? b : a; }

/** f / fs limited to the oscillator bounds. */
inline double oscillatorIncrement (double frequency, double sampleRate) noexcept
{
    return lesser (maximumIncrement, greater (minimumIncrement, frequency / sampleRate));
}

/** phase += increment, wrapped to [0, 1) by subtracting the floor. Taking away 1 first is
    exact and leaves the same result, and for increments below a cycle it is all there is to do. */
inline void advancePhase (double& phase, double increment) noexcept
{
    phase += increment;
    if (phase >= 1.0)
    {
        phase -= 1.0;
        if (phase >= 1.0)
            phase -= std::floor (phase);
    }
}

/** The PolyBLEP correction of a unit step at phase 0: 2t - t^2 - 1 just after the step,
    t^2 + 2t + 1 just before it (t in units of the increment), 0 elsewhere. */
inline double polyBlep (double phase, double increment) noexcept
{
    if (phase < increment)
    {
        const double t = phase / increment;
        return 2.0 * t - t * t - 1.0;
    }
    if (phase > 1.0 - increment)
    {
        const double t = (phase - 1.0) / increment;
        return t * t + 2.0 * t + 1.0;
    }
    return 0.0;
}

/** Band-limited saw from -1 to 1 falling at the wrap. */
inline double polyBlepSaw (double phase, double increment) noexcept
{
    return 2.0 * phase - 1.0 - polyBlep (phase, increment);
}

/** Band-limited pulse: 1 below the width, -1 above it. */
inline double polyBlepPulse (double phase, double increment, double width) noexcept
{
    double fall = phase - width;
    if (fall < 0.0)
        fall += 1.0;
    return (phase < width ? 1.0 : -1.0) + polyBlep (phase, increment) - polyBlep (fall, increment);
}

/** Lowest and highest corner of the voice filter, the latter as a fraction of the rate. */
inline constexpr double minimumCutoffHz = 10.0;
inline constexpr double maximumCutoffRatio = 0.42;

/** The voice filter's g = tan(pi fc / fs), the corner limited to [10 Hz, 0.42 fs]. */
inline double filterGain (double cutoffHz, double sampleRate) noexcept
{
    // std::fmax (10, fc), then std::fmin (0.42 fs, that), written out so that no library call
    // is made: a NaN corner gives 10 Hz as fmax does, and no zero can meet another, so the
    // results are those of fmin and fmax bit for bit.
    const double ceiling = maximumCutoffRatio * sampleRate;
    const double raised = cutoffHz > minimumCutoffHz ? cutoffHz : minimumCutoffHz;
    const double limited = raised < ceiling ? raised : ceiling;
    return std::tan (pi * limited / sampleRate);
}

/** Damping k of the voice filter for a resonance 0..1 (2 is flat, 0.15 rings). */
inline double filterDamping (double resonance) noexcept
{
    return 2.0 - 1.85 * resonance;
}

/** One step of the voice filter, a two-integrator state-variable low-pass in trapezoidal form;
    state holds the two integrators. Returns the low-pass output. */
inline double lowPassStep (std::array<float, 2>& state, double g, double k, double x) noexcept
{
    const double s1 = state[0];
    const double s2 = state[1];
    const double bp = (g * (x - s2) + s1) / (1.0 + g * (g + k));
    const double lp = s2 + g * bp;
    state[0] = flushMemory (static_cast<float> (2.0 * bp - s1));
    state[1] = flushMemory (static_cast<float> (2.0 * lp - s2));
    return lp;
}

/** Constant-power pan gains for a position g from -1 (left) to 1 (right). */
inline double panLeftGain (double g) noexcept { return std::sqrt ((1.0 - g) * 0.5); }
inline double panRightGain (double g) noexcept { return std::sqrt ((1.0 + g) * 0.5); }

} // namespace kivsuite::synthblocks
