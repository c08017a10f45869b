#include "DynamicsBlocks.h"

namespace kivsuite
{
namespace
{
    constexpr double shortestTimeMs = 0.001;
    constexpr double twoPi = 6.283185307179586476925286766559;

    // The shelves read q as their slope S and use E = 1/S - 1, held at the values of S = 0.25
    // (steepest, E = 3) and S = 1 (no bump, E = 0) outside that range.
    constexpr double steepestShelfSlope = 0.25;
    constexpr double steepestShelfE = 3.0;
    constexpr double flattestShelfSlope = 1.0;
} // namespace

double smoothingCoefficient (double timeMs, double sampleRate) noexcept
{
    // Written so that a NaN time is used as the shortest time too.
    const double t = timeMs > shortestTimeMs ? timeMs : shortestTimeMs;
    return std::expm1 (-1.0 / (t * sampleRate * 0.001));
}

double biquadAmplitude (double gainDb) noexcept
{
    // 10^(dB / 40) = e^(|dB| ln 10 / 40), inverted for cuts; beyond e^700 (some 12000 dB, or
    // NaN) the library's pow.
    constexpr double nepersPerDecibel = 0.057564627324851142; // ln (10) / 40
    const double x = std::fabs (gainDb) * nepersPerDecibel;
    if (! (x <= 700.0))
        return std::pow (10.0, gainDb / 40.0);
    const double boost = dsp::expm1Positive (x) + 1.0;
    return gainDb < 0.0 ? 1.0 / boost : boost;
}

void computeBiquad (CachedBiquad& section, BiquadType type, double f, double q, double gainDb, double fs) noexcept
{
    const double w0 = twoPi * f / fs;
    computeBiquadAt (section, type, f, q, gainDb, fs, std::cos (w0), std::sin (w0));
}

void computeBiquadAt (CachedBiquad& section, BiquadType type, double f, double q, double gainDb, double fs, double cw, double s) noexcept
{
    section.frequency = f;
    section.q = q;
    section.gainDb = gainDb;
    section.sampleRate = fs;
    section.type = static_cast<int> (type);

    const double alpha = s / (2.0 * q);

    // Only the bell and the shelves have a gain; the other shapes never need A.
    const bool hasGain = type == BiquadType::Peak || type == BiquadType::LowShelf || type == BiquadType::HighShelf;
    const double A = hasGain ? biquadAmplitude (gainDb) : 1.0;

    double b0 = 0.0, b1 = 0.0, b2 = 0.0, a0 = 1.0, a1 = 0.0, a2 = 0.0;

    switch (type)
    {
        case BiquadType::LowPass:
            b0 = (1.0 - cw) / 2.0;
            b1 = 1.0 - cw;
            b2 = (1.0 - cw) / 2.0;
            a0 = 1.0 + alpha;
            a1 = -2.0 * cw;
            a2 = 1.0 - alpha;
            break;

        case BiquadType::HighPass:
            b0 = (1.0 + cw) / 2.0;
            b1 = -(1.0 + cw);
            b2 = (1.0 + cw) / 2.0;
            a0 = 1.0 + alpha;
            a1 = -2.0 * cw;
            a2 = 1.0 - alpha;
            break;

        case BiquadType::BandPass:
            b0 = alpha;
            b1 = 0.0;
            b2 = -alpha;
            a0 = 1.0 + alpha;
            a1 = -2.0 * cw;
            a2 = 1.0 - alpha;
            break;

        case BiquadType::Peak:
            setPeakCoefficients (section, cw, alpha, A);
            return;

        case BiquadType::LowShelf:
        case BiquadType::HighShelf:
        {
            const double e = q < steepestShelfSlope ? steepestShelfE : (q > flattestShelfSlope ? 0.0 : 1.0 / q - 1.0);
            const double beta = 2.0 * std::sqrt (A) * (s / 2.0) * std::sqrt ((A + 1.0 / A) * e + 2.0);

            if (type == BiquadType::LowShelf)
            {
                b0 = A * ((A + 1.0) - (A - 1.0) * cw + beta);
                b1 = 2.0 * A * ((A - 1.0) - (A + 1.0) * cw);
                b2 = A * ((A + 1.0) - (A - 1.0) * cw - beta);
                a0 = (A + 1.0) + (A - 1.0) * cw + beta;
                a1 = -2.0 * ((A - 1.0) + (A + 1.0) * cw);
                a2 = (A + 1.0) + (A - 1.0) * cw - beta;
            }
            else
            {
                b0 = A * ((A + 1.0) + (A - 1.0) * cw + beta);
                b1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * cw);
                b2 = A * ((A + 1.0) + (A - 1.0) * cw - beta);
                a0 = (A + 1.0) - (A - 1.0) * cw + beta;
                a1 = 2.0 * ((A - 1.0) - (A + 1.0) * cw);
                a2 = (A + 1.0) - (A - 1.0) * cw - beta;
            }
            break;
        }

        default:
            // An unknown shape keeps the section as it is; only its key moves.
            return;
    }

    section.b0 = b0 / a0;
    section.b1 = b1 / a0;
    section.b2 = b2 / a0;
    section.a1 = a1 / a0;
    section.a2 = a2 / a0;
}

std::complex<double> biquadResponse (const CachedBiquad& section, double frequency, double sampleRate) noexcept
{
    const auto z1 = std::polar (1.0, -twoPi * frequency / sampleRate); // z^-1 on the unit circle
    const auto z2 = z1 * z1;
    return (section.b0 + section.b1 * z1 + section.b2 * z2) / (1.0 + section.a1 * z1 + section.a2 * z2);
}

dsp::Double2 biquadAmplitudePair (dsp::Double2 gainDb) noexcept
{
    using dsp::Double2;
    constexpr double nepersPerDecibel = 0.057564627324851142; // ln (10) / 40
    const Double2 x = dsp::absolute (gainDb) * Double2 (nepersPerDecibel);
    if (dsp::allOf<double, 2> (x <= Double2 (700.0)))
    {
        const Double2 boost = dsp::expm1Positive (x) + Double2 (1.0);
        return dsp::select (gainDb < Double2(), Double2 (1.0) / boost, boost);
    }
    return Double2 (biquadAmplitude (gainDb.first()), biquadAmplitude (gainDb.second()));
}

} // namespace kivsuite
