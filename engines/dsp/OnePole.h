#pragma once

#include "Constants.h"

#include <cmath>

/** The one-pole low-pass y += (x - y) (1 - k), k = e^(-2 pi fc / rate), as every family runs it:
    the pole in double, the update in single precision (or in float lanes). */
namespace kivsuite::dsp
{

/** The pole k = e^(-2 pi fc / rate), the corner limited to 0.45 of the rate. */
inline double onePoleCoefficient (double cornerHz, double sampleRate) noexcept
{
    const double limited = std::fmin (cornerHz, maximumCornerRatio * sampleRate);
    return std::exp (-twoPi * limited / sampleRate);
}

/** The update gain (1 - k) at a corner, rounded to float as the update uses it. */
inline float onePoleGain (double cornerHz, double sampleRate) noexcept
{
    return static_cast<float> (1.0 - onePoleCoefficient (cornerHz, sampleRate));
}

/** memory + (x - memory) gain: one update with a precomputed gain, not flushed (the caller
    stores the result under its family's flush rule). Works on floats and on float lanes. */
template <typename Signal, typename Gain>
inline Signal onePoleFollow (Signal memory, Signal x, Gain gain) noexcept
{
    return memory + (x - memory) * gain;
}

} // namespace kivsuite::dsp
