#pragma once

// What the tests measure in a recorded signal: levels, the amplitude or level of one
// frequency, zero-crossing frequency, and (from Spectrum.h) windowed power spectra and their
// peaks. Header-only and free of JUCE, so the core tests and the plug-in tests both use it.

#include "support/Signals.h"
#include "support/Spectrum.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace kivtest
{

/** 20 log10 of an amplitude ratio. */
inline double decibels (double ratio)
{
    return 20.0 * std::log10 (ratio);
}

/** Sum of squares of signal[first, first + count), stopping at the end of the signal. */
inline double sumOfSquares (const std::vector<float>& signal, std::size_t first, std::size_t count)
{
    double sum = 0.0;
    for (std::size_t n = first; n < first + count && n < signal.size(); ++n)
        sum += static_cast<double> (signal[n]) * signal[n];
    return sum;
}

/** Root mean square of signal[first, first + count); 0 for no samples. */
inline double rms (const std::vector<float>& signal, std::size_t first, std::size_t count)
{
    return count > 0 ? std::sqrt (sumOfSquares (signal, first, count) / static_cast<double> (count)) : 0.0;
}

/** Largest magnitude in signal[first, first + count). */
inline float peak (const std::vector<float>& signal, std::size_t first = 0, std::size_t count = static_cast<std::size_t> (-1))
{
    float largest = 0.0f;
    for (std::size_t n = first; n < signal.size() && n - first < count; ++n)
        largest = std::max (largest, std::fabs (signal[n]));
    return largest;
}

/** Amplitude of one frequency in signal[from, to): a single-bin DFT with a rectangular window,
    exact for whole periods. */
inline double amplitudeAt (const std::vector<float>& signal, double frequency, std::size_t from, std::size_t to, double sampleRate)
{
    double re = 0.0, im = 0.0;
    for (std::size_t n = from; n < to; ++n)
    {
        const double phase = 2.0 * pi * frequency * static_cast<double> (n) / sampleRate;
        re += signal[n] * std::cos (phase);
        im += signal[n] * std::sin (phase);
    }
    return 2.0 * std::hypot (re, im) / static_cast<double> (to - from);
}

/** Level in dB of one frequency over signal[first, first + count) under a Hann window: -6 dB
    for a full-scale sine (the window's coherent gain is 1/2), whatever the phase. */
inline double hannLevelDb (const std::vector<float>& signal, double frequency, std::size_t first, std::size_t count, double sampleRate)
{
    double re = 0.0, im = 0.0;
    for (std::size_t i = 0; i < count; ++i)
    {
        const double x = signal[first + i];
        const double window = 0.5 - 0.5 * std::cos (2.0 * pi * static_cast<double> (i) / static_cast<double> (count));
        const double angle = 2.0 * pi * frequency * static_cast<double> (i) / sampleRate;
        re += x * window * std::cos (angle);
        im -= x * window * std::sin (angle);
    }
    const double amplitude = 2.0 * std::sqrt (re * re + im * im) / static_cast<double> (count);
    return 20.0 * std::log10 (amplitude + 1.0e-30);
}

/** Average frequency from the rising zero crossings in signal[from, to), each crossing placed
    by linear interpolation; 0 with fewer than two crossings. */
inline double zeroCrossingFrequency (const std::vector<float>& signal, std::size_t from, std::size_t to, double sampleRate)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (std::size_t n = from + 1; n < to; ++n)
    {
        if (signal[n - 1] < 0.0f && signal[n] >= 0.0f)
        {
            const double exact = static_cast<double> (n - 1) + signal[n - 1] / (signal[n - 1] - signal[n]);
            if (first < 0.0)
                first = exact;
            else
                ++crossings;
            last = exact;
        }
    }
    return crossings > 0 ? crossings * sampleRate / (last - first) : 0.0;
}

} // namespace kivtest
