#pragma once

// Spectrum measurements for the tests: a Blackman-Harris windowed power spectrum, interpolated
// peak frequencies, the fundamental estimated from a note's partials, and the strongest
// component that is not a partial (aliasing). Header-only and free of JUCE, so the core tests
// and the plug-in tests both use it.

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

namespace kivtest::spectrum
{

inline constexpr double pi = 3.14159265358979323846;

/** The discrete Fourier transform of `data` in place (iterative radix-2; the size a power of
    two), with the sign convention e^(-2 pi i k n / N). */
inline void fftInPlace (std::vector<std::complex<double>>& data)
{
    const std::size_t n = data.size();
    for (std::size_t i = 1, j = 0; i < n; ++i)
    {
        std::size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (data[i], data[j]);
    }
    for (std::size_t length = 2; length <= n; length <<= 1)
    {
        const double angle = -2.0 * pi / static_cast<double> (length);
        const std::complex<double> step (std::cos (angle), std::sin (angle));
        for (std::size_t start = 0; start < n; start += length)
        {
            std::complex<double> w (1.0, 0.0);
            for (std::size_t k = 0; k < length / 2; ++k)
            {
                const auto even = data[start + k];
                const auto odd = data[start + k + length / 2] * w;
                data[start + k] = even + odd;
                data[start + k + length / 2] = even - odd;
                w *= step;
            }
        }
    }
}

/** Power per bin (bins 0 to n/2) of n samples starting at `samples`, n a power of two, under a
    four-term Blackman-Harris window (side lobes below -92 dB, main lobe +-4 bins). */
inline std::vector<double> powerSpectrum (const float* samples, std::size_t n)
{
    std::vector<std::complex<double>> data (n);
    for (std::size_t i = 0; i < n; ++i)
    {
        const double x = 2.0 * pi * static_cast<double> (i) / static_cast<double> (n);
        const double w = 0.35875 - 0.48829 * std::cos (x) + 0.14128 * std::cos (2.0 * x) - 0.01168 * std::cos (3.0 * x);
        data[i] = samples[i] * w;
    }

    fftInPlace (data);

    std::vector<double> power (n / 2 + 1);
    for (std::size_t i = 0; i < power.size(); ++i)
        power[i] = std::norm (data[i]);
    return power;
}

/** Half the width of the window's main lobe in bins. */
inline constexpr int mainLobeBins = 4;

/** Power of the component whose strongest bin is `bin`: the sum over its main lobe, which does
    not depend on where the frequency falls between two bins. */
inline double componentPower (const std::vector<double>& power, std::size_t bin)
{
    const std::size_t first = bin > static_cast<std::size_t> (mainLobeBins) ? bin - mainLobeBins : 0;
    const std::size_t last = std::min (power.size() - 1, bin + mainLobeBins);
    double sum = 0.0;
    for (std::size_t i = first; i <= last; ++i)
        sum += power[i];
    return sum;
}

/** A spectral component: its interpolated frequency and its power. */
struct Peak
{
    double frequency = 0.0;
    double power = 0.0;
};

/** The strongest bin between two frequencies, its frequency refined by a parabola through the
    logarithms of it and its neighbours (accurate to a few hundredths of a bin here). */
inline Peak findPeak (const std::vector<double>& power, double sampleRate, double lowHz, double highHz)
{
    const double binHz = sampleRate / (2.0 * static_cast<double> (power.size() - 1));
    const auto first = static_cast<std::size_t> (std::max (1.0, std::floor (lowHz / binHz)));
    const auto last = std::min (power.size() - 2, static_cast<std::size_t> (std::ceil (highHz / binHz)));

    std::size_t best = first;
    for (std::size_t i = first; i <= last; ++i)
        if (power[i] > power[best])
            best = i;

    Peak peak { static_cast<double> (best) * binHz, componentPower (power, best) };
    const double a = std::log (power[best - 1] + 1.0e-300);
    const double b = std::log (power[best] + 1.0e-300);
    const double c = std::log (power[best + 1] + 1.0e-300);
    const double denominator = a - 2.0 * b + c;
    if (denominator < 0.0)
        peak.frequency += 0.5 * (a - c) / denominator * binHz;
    return peak;
}

inline double centsBetween (double frequency, double reference)
{
    return 1200.0 * std::log2 (frequency / reference);
}

/** The fundamental estimated from a note's partials: each partial ratio r (to the fundamental)
    is looked for within a third of a semitone of r times the expected fundamental; every partial
    within 60 dB of the strongest contributes its frequency / r, weighted by r (a partial r times
    higher pins the fundamental r times more closely). */
inline double fundamentalFromPartials (const std::vector<double>& power, double sampleRate, double expectedHz,
                                       const std::vector<double>& partialRatios)
{
    constexpr double searchSemitones = 0.33;
    const double searchRatio = std::exp2 (searchSemitones / 12.0);

    std::vector<Peak> peaks;
    double strongest = 0.0;
    for (const double ratio : partialRatios)
    {
        const double centre = ratio * expectedHz;
        if (centre * searchRatio >= 0.5 * sampleRate)
        {
            peaks.push_back ({});
            continue;
        }
        peaks.push_back (findPeak (power, sampleRate, centre / searchRatio, centre * searchRatio));
        strongest = std::max (strongest, peaks.back().power);
    }

    double weighted = 0.0, weights = 0.0;
    for (std::size_t i = 0; i < peaks.size(); ++i)
    {
        if (peaks[i].power <= strongest * 1.0e-6)
            continue;
        weighted += partialRatios[i] * (peaks[i].frequency / partialRatios[i]);
        weights += partialRatios[i];
    }
    return weights > 0.0 ? weighted / weights : 0.0;
}

/** The strongest component that is not a multiple of baseHz (nor DC below 20 Hz): for a held
    note of a band-limited oscillator, its strongest aliased component. Its level is in dB
    relative to the component at referenceHz. Only local maxima count, and none within two main
    lobes of a multiple, so that no harmonic's own lobe is taken for an alias. */
inline Peak strongestNonHarmonic (const std::vector<double>& power, double sampleRate, double baseHz, double referenceHz)
{
    constexpr int guardBins = 2 * mainLobeBins;
    const double binHz = sampleRate / (2.0 * static_cast<double> (power.size() - 1));
    const auto reference = findPeak (power, sampleRate, referenceHz * 0.98, referenceHz * 1.02);

    std::size_t worst = 0;
    for (std::size_t i = 1; i + 1 < power.size(); ++i)
    {
        const double frequency = static_cast<double> (i) * binHz;
        if (frequency < 20.0 || power[i] < power[i - 1] || power[i] < power[i + 1])
            continue;
        const double multiple = std::round (frequency / baseHz);
        if (multiple >= 1.0 && std::fabs (frequency - multiple * baseHz) <= guardBins * binHz)
            continue;
        if (worst == 0 || power[i] > power[worst])
            worst = i;
    }
    return { static_cast<double> (worst) * binHz, 10.0 * std::log10 ((componentPower (power, worst) + 1.0e-300) / reference.power) };
}

/** The frequency, on a 5 Hz grid from `lowestHz` to `highestHz`, where a response's magnitude
    spectrum (a direct transform) is largest. */
inline double spectralPeakHz (const std::vector<float>& response, double sampleRate, double lowestHz, double highestHz)
{
    double bestHz = 0.0, best = -1.0;
    for (double f = lowestHz; f <= highestHz; f += 5.0)
    {
        std::complex<double> sum;
        for (std::size_t n = 0; n < response.size(); ++n)
            sum += static_cast<double> (response[n]) * std::polar (1.0, -2.0 * pi * f * static_cast<double> (n) / sampleRate);
        if (std::abs (sum) > best)
        {
            best = std::abs (sum);
            bestHz = f;
        }
    }
    return bestHz;
}

} // namespace kivtest::spectrum
