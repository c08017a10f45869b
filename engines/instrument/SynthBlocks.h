#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

/** The oscillator and filter pieces that the instrument models share. Phases are in cycles,
    [0, 1); every oscillator reads its phase first and advances it afterwards. */
namespace kivsuite::synthblocks
{

inline constexpr double pi = 3.14159265358979323846264338327950288;
inline constexpr double twoPi = 2.0 * pi;

/** Oscillator increments (cycles per sample) are kept within these bounds. */
inline constexpr double minimumIncrement = 1.0e-7;
inline constexpr double maximumIncrement = 0.45;

/** Filter memories below this magnitude, and non-finite ones, are stored as exactly 0: they
    never decay into denormals, and a voice that overflowed sounds again on its next note. */
inline constexpr float memoryFlushLevel = 1.0e-25f;

inline float flushMemory (float x) noexcept
{
    const float magnitude = std::fabs (x);
    return magnitude >= memoryFlushLevel && magnitude <= std::numeric_limits<float>::max() ? x : 0.0f;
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

/** sin(2 pi cycles) for any finite argument (a non-finite one gives NaN). The argument is
    reduced in cycles and folded into a quarter wave without branches; there a polynomial of
    degree 15, fitted to the sine over the quarter wave (Chebyshev), is accurate to 1e-15. It
    costs a fraction of a library sine, never stalls on a mispredicted branch, and gives the
    same result on every platform. */
inline double sineOfCycles (double cycles) noexcept
{
    // Adding and taking away 1.5 * 2^52 rounds to the nearest integer in the default rounding
    // mode, so r lies in [-0.5, 0.5]. sin(2 pi r) = sin(2 pi (0.5 - r)) = sin(2 pi (-0.5 - r))
    // folds it into [-0.25, 0.25]; every subtraction here is exact.
    constexpr double roundingShift = 6755399441055744.0;
    const double r = cycles - ((cycles + roundingShift) - roundingShift);
    const double upper = std::min (r, 0.5 - r);
    const double folded = std::max (upper, -0.5 - upper);

    // sin x = x + x y p(y), y = x^2, with p evaluated in pairs (Estrin's scheme) so that the
    // steps can run side by side.
    const double x = twoPi * folded;
    const double y = x * x;
    const double y2 = y * y;
    const double y4 = y2 * y2;
    const double p01 = -0.1666666666666665 + y * 0.008333333333325933;
    const double p23 = -0.00019841269836469024 + y * 2.7557318055685783e-06;
    const double p45 = -2.505197292154555e-08 + y * 1.6050972244135636e-10;
    const double p6 = -7.40805488954261e-13;
    const double p = (p01 + y2 * p23) + y4 * (p45 + y2 * p6);
    return x + x * y * p;
}

/** 2^(j / 32) for j = 0..31, correctly rounded. */
inline constexpr double exponentialSteps[32] = {
    1.0, 1.0218971486541166, 1.0442737824274138, 1.0671404006768237,
    1.0905077326652577, 1.1143867425958924, 1.1387886347566916, 1.1637248587775775,
    1.189207115002721, 1.215247359980469, 1.241857812073484, 1.2690509571917332,
    1.2968395546510096, 1.3252366431597413, 1.3542555469368927, 1.383909881963832,
    1.4142135623730951, 1.4451808069770467, 1.4768261459394993, 1.5091644275934228,
    1.5422108254079407, 1.5759808451078865, 1.6104903319492543, 1.645755478153965,
    1.681792830507429, 1.718619298122478, 1.7562521603732995, 1.7947090750031072,
    1.8340080864093424, 1.8741676341103, 1.9152065613971474, 1.9571441241754002,
};

/** e^x to within two units in the last place, for the decays and sweeps that run per voice
    and per sample, at about half the cost of the library call: x = (k / 32) ln 2 + r with
    |r| <= ln 2 / 64, e^r by its series to r^6, 2^(k / 32) from the table and the exponent
    bits. Below -708 it gives 0 (no denormal results), above 709 infinity; NaN stays NaN. */
inline double exponential (double x) noexcept
{
    constexpr double stepsPerNat = 46.16624130844683;          // 32 / ln 2
    constexpr double natsPerStepHigh = 0.021660849392446835;   // ln 2 / 32 in 36 bits, so that
    constexpr double natsPerStepLow = 5.145609244655338e-14;   // k times it is exact, and the rest
    constexpr double roundingShift = 6755399441055744.0;      // 1.5 * 2^52: rounds to an integer

    if (! (x > -708.0))
        return x < -708.0 ? 0.0 : x;
    if (x > 709.0)
        return std::numeric_limits<double>::infinity();

    const double k = (x * stepsPerNat + roundingShift) - roundingShift;
    const double r = (x - k * natsPerStepHigh) - k * natsPerStepLow;
    const double series = 1.0 + r * (1.0 + r * (1.0 / 2.0 + r * (1.0 / 6.0 + r * (1.0 / 24.0 + r * (1.0 / 120.0 + r * (1.0 / 720.0))))));

    // k = 32 octave + step, step in 0..31, octave in -1022..1022 over the range above.
    const auto whole = static_cast<std::int64_t> (k);
    const auto step = static_cast<std::uint64_t> (whole) & 31u;
    const auto octave = (whole - static_cast<std::int64_t> (step)) / 32;
    const auto bits = static_cast<std::uint64_t> (octave + 1023) << 52;
    double octaveScale = 0.0;
    std::memcpy (&octaveScale, &bits, sizeof (octaveScale));
    return series * exponentialSteps[step] * octaveScale;
}

/** 2^x through exponential. */
inline double exponentialOfTwo (double x) noexcept
{
    constexpr double ln2 = 0.69314718055994530942;
    return exponential (x * ln2);
}

/** tanh(x) = 1 - 2 / (e^(2|x|) + 1) with the sign of x: one exponential, absolute error below
    1e-16 everywhere (which is what a sample needs), saturating to exactly 1. */
inline double softClip (double x) noexcept
{
    const double magnitude = 1.0 - 2.0 / (exponential (2.0 * std::fabs (x)) + 1.0);
    return x < 0.0 ? -magnitude : magnitude;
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
    const double limited = std::fmin (maximumCutoffRatio * sampleRate, std::fmax (minimumCutoffHz, cutoffHz));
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
