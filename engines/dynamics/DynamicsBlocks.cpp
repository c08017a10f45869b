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
    const double boost = dynamicsmath::expm1Positive (x) + 1.0;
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

#if KIV_DYNAMICS_SSE2
namespace dynamicsmath
{
    namespace
    {
        // The constants of tanhPair, each in both lanes. Deliberately not const: compilers then
        // read each pair as one memory operand, where a constant pair is rebuilt from a scalar
        // at every use (two instructions instead of none). Nothing writes to them.
        enum : std::size_t { signBit, largest, two, log2e, half, one, ln2High, ln2Low, firstTerm, termCount = 12 };
        alignas (16) double lanes[firstTerm + termCount][2] = {
            { -0.0, -0.0 }, { 20.0, 20.0 }, { 2.0, 2.0 }, { 1.4426950408889634, 1.4426950408889634 }, { 0.5, 0.5 }, { 1.0, 1.0 },
            { 0.693147180369123816490, 0.693147180369123816490 }, { 1.90821492927058770002e-10, 1.90821492927058770002e-10 },
            // 1 / (k + 1)! for k = 11 down to 0
            { 2.0876756987868099e-9, 2.0876756987868099e-9 }, { 2.5052108385441720e-8, 2.5052108385441720e-8 },
            { 2.7557319223985888e-7, 2.7557319223985888e-7 }, { 2.7557319223985893e-6, 2.7557319223985893e-6 },
            { 2.4801587301587302e-5, 2.4801587301587302e-5 }, { 1.9841269841269841e-4, 1.9841269841269841e-4 },
            { 1.3888888888888889e-3, 1.3888888888888889e-3 }, { 8.3333333333333332e-3, 8.3333333333333332e-3 },
            { 4.1666666666666664e-2, 4.1666666666666664e-2 }, { 1.6666666666666666e-1, 1.6666666666666666e-1 },
            { 0.5, 0.5 }, { 1.0, 1.0 },
        };

        __m128d load (std::size_t index) noexcept { return _mm_load_pd (lanes[index]); }

        /** expm1Positive on both lanes with the same operations; 0 <= x <= 700. */
        __m128d expm1PositivePair (__m128d x) noexcept
        {
            const __m128i n32 = _mm_cvttpd_epi32 (_mm_add_pd (_mm_mul_pd (x, load (log2e)), load (half)));
            const __m128d n = _mm_cvtepi32_pd (n32);
            const __m128d r = _mm_sub_pd (_mm_sub_pd (x, _mm_mul_pd (n, load (ln2High))), _mm_mul_pd (n, load (ln2Low)));

            __m128d q = load (firstTerm);
            for (std::size_t k = 1; k < termCount; ++k)
                q = _mm_add_pd (load (firstTerm + k), _mm_mul_pd (r, q));
            const __m128d rq = _mm_mul_pd (r, q);

            // 2^n from n + 1023 in the exponent field of each lane (n >= 0 here).
            const __m128i biased = _mm_add_epi64 (_mm_unpacklo_epi32 (n32, _mm_setzero_si128()), _mm_set_epi32 (0, 1023, 0, 1023));
            const __m128d scale = _mm_castsi128_pd (_mm_slli_epi64 (biased, 52));
            const __m128d scaled = _mm_sub_pd (_mm_mul_pd (scale, _mm_add_pd (load (one), rq)), load (one));

            const __m128d small = _mm_cmpeq_pd (n, _mm_setzero_pd());
            return _mm_or_pd (_mm_and_pd (small, rq), _mm_andnot_pd (small, scaled));
        }
    } // namespace

    __m128d tanhPair (__m128d x) noexcept
    {
        const __m128d z = _mm_min_pd (_mm_andnot_pd (load (signBit), x), load (largest));
        const __m128d m = expm1PositivePair (_mm_mul_pd (load (two), z));
        return _mm_or_pd (_mm_div_pd (m, _mm_add_pd (m, load (two))), _mm_and_pd (load (signBit), x));
    }

    __m128d tanhBeyondOne (__m128d x, __m128d nearZero) noexcept
    {
        const __m128d near = _mm_cmple_pd (_mm_andnot_pd (load (signBit), x), load (one));
        return _mm_or_pd (_mm_and_pd (near, nearZero), _mm_andnot_pd (near, tanhPair (x)));
    }
} // namespace dynamicsmath
#endif

dynamicsmath::DoublePair dynamicsmath::expPositive (DoublePair x) noexcept
{
#if KIV_DYNAMICS_SSE2
    return { _mm_add_pd (expm1PositivePair (x.v), _mm_set1_pd (1.0)) };
#else
    return DoublePair::of (expm1Positive (x.v[0]) + 1.0, expm1Positive (x.v[1]) + 1.0);
#endif
}

dynamicsmath::DoublePair biquadAmplitudePair (dynamicsmath::DoublePair gainDb) noexcept
{
#if KIV_DYNAMICS_SSE2
    constexpr double nepersPerDecibel = 0.057564627324851142; // ln (10) / 40
    const __m128d x = _mm_mul_pd (_mm_andnot_pd (_mm_set1_pd (-0.0), gainDb.v), _mm_set1_pd (nepersPerDecibel));
    if (_mm_movemask_pd (_mm_cmple_pd (x, _mm_set1_pd (700.0))) == 3)
    {
        const __m128d boost = _mm_add_pd (dynamicsmath::expm1PositivePair (x), _mm_set1_pd (1.0));
        const __m128d cut = _mm_cmplt_pd (gainDb.v, _mm_setzero_pd());
        return { _mm_or_pd (_mm_and_pd (cut, _mm_div_pd (_mm_set1_pd (1.0), boost)), _mm_andnot_pd (cut, boost)) };
    }
#endif
    return dynamicsmath::DoublePair::of (biquadAmplitude (gainDb.lane0()), biquadAmplitude (gainDb.lane1()));
}

} // namespace kivsuite
