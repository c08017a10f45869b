// The dynamics building blocks on their own: follower coefficients and flushing, levels, the
// soft knee, and the cached second-order section (responses of every shape measured from its
// coefficients, limits, the design key and the non-finite rule of its state).

#include "engines/dynamics/DynamicsBlocks.h"
#include "engines/dsp/FastMaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>

namespace
{
using kivsuite::BiquadType;
using kivsuite::CachedBiquad;

constexpr double rate = 48000.0;
constexpr double pi = 3.14159265358979323846;

/** Magnitude response of a section in dB at a frequency, from its coefficients. */
double responseDb (const CachedBiquad& s, double frequency, double sampleRate = rate)
{
    const auto z1 = std::polar (1.0, -2.0 * pi * frequency / sampleRate); // z^-1
    const auto z2 = z1 * z1;
    const auto h = (s.b0 + s.b1 * z1 + s.b2 * z2) / (1.0 + s.a1 * z1 + s.a2 * z2);
    return 20.0 * std::log10 (std::abs (h));
}

CachedBiquad designed (BiquadType type, double frequency, double q, double gainDb, double sampleRate = rate)
{
    CachedBiquad section;
    kivsuite::designBiquad (section, type, frequency, q, gainDb, sampleRate);
    return section;
}

bool sameCoefficients (const CachedBiquad& a, const CachedBiquad& b)
{
    return a.b0 == b.b0 && a.b1 == b.b1 && a.b2 == b.b2 && a.a1 == b.a1 && a.a2 == b.a2;
}
} // namespace

//==============================================================================
TEST (DynamicsBlocks, SmoothingCoefficientUsesExpm1AndAShortestTime)
{
    EXPECT_EQ (kivsuite::smoothingCoefficient (10.0, rate), std::expm1 (-1.0 / (10.0 * rate * 0.001)));

    const double shortest = kivsuite::smoothingCoefficient (0.001, rate);
    for (const double t : { 0.0, -5.0, 0.0005, std::numeric_limits<double>::quiet_NaN() })
        EXPECT_EQ (kivsuite::smoothingCoefficient (t, rate), shortest) << "time " << t;

    // k stays inside [-1, 0) from the shortest time at 8 kHz (where it rounds to -1: the
    // follower jumps to its input) to minutes at a high rate.
    for (const double t : { 0.001, 0.3, 100.0, 6.0e4 })
        for (const double fs : { 8000.0, 48000.0, 1.0e7 })
        {
            const double k = kivsuite::smoothingCoefficient (t, fs);
            EXPECT_GE (k, -1.0) << t << " ms at " << fs;
            EXPECT_LT (k, 0.0) << t << " ms at " << fs;
        }
}

TEST (DynamicsBlocks, FollowerCoversOneMinusOneOverEInOneTimeConstant)
{
    const auto k = static_cast<float> (kivsuite::smoothingCoefficient (10.0, rate));
    float env = 0.0f;
    for (int i = 0; i < 480; ++i) // 10 ms
        env = kivsuite::followerStep (env, 1.0f, k);
    EXPECT_NEAR (env, 1.0 - std::exp (-1.0), 1.0e-4);
}

TEST (DynamicsBlocks, FlushStoresTinyAndNonFiniteMemoriesAsZero)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        float in;
        float out;
    };
    const Case cases[] = { { 1.0e-26f, 0.0f }, { -9.0e-26f, 0.0f }, { 1.0e-25f, 1.0e-25f }, { -0.5f, -0.5f }, { std::numeric_limits<float>::max(), std::numeric_limits<float>::max() }, { inf, 0.0f }, { -inf, 0.0f }, { nan, 0.0f } };
    for (const auto& c : cases)
    {
        EXPECT_EQ (kivsuite::flushMemory (c.in), c.out) << c.in;
        EXPECT_EQ (kivsuite::flushMemory (static_cast<double> (c.in)), static_cast<double> (c.out)) << c.in;
    }

    // A follower driven by an overflowed detector forgets it and follows ordinary input again.
    const auto k = static_cast<float> (kivsuite::smoothingCoefficient (1.0, rate));
    EXPECT_EQ (kivsuite::followerStep (0.5f, inf, k), 0.0f);
    EXPECT_GT (kivsuite::followerStep (0.0f, 0.5f, k), 0.0f);
}

TEST (DynamicsBlocks, LevelIsFlooredAtMinus240Decibels)
{
    EXPECT_EQ (kivsuite::levelDb (1.0f), 0.0f);
    EXPECT_NEAR (kivsuite::levelDb (0.5f), -6.0206f, 1.0e-4f);
    EXPECT_FLOAT_EQ (kivsuite::levelDb (0.0f), -240.0f);
    EXPECT_FLOAT_EQ (kivsuite::levelDb (1.0e-13f), -240.0f);
    EXPECT_FLOAT_EQ (kivsuite::levelDb (std::numeric_limits<float>::quiet_NaN()), -240.0f);
}

TEST (DynamicsBlocks, KneeReductionIsQuadraticInsideTheKneeAndLinearAbove)
{
    struct Case
    {
        float over, slope, knee, expected;
    };
    const Case cases[] = {
        { -4.0f, 0.5f, 6.0f, 0.0f },               // below the knee
        { -3.0f, 0.5f, 6.0f, 0.0f },               // at its start
        { 0.0f, 0.5f, 6.0f, 0.5f * 9.0f / 12.0f }, // threshold: slope (W/2)^2 / 2W
        { 2.9f, 0.5f, 6.0f, 0.5f * 5.9f * 5.9f / 12.0f },
        { 3.0f, 0.5f, 6.0f, 1.5f }, // end of the knee joins the line
        { 10.0f, 0.75f, 6.0f, 7.5f },
        { 10.0f, 0.5f, 0.0f, 5.0f }, // hard knee
        { -2.0f, 0.5f, 0.0f, 0.0f },
        { 4.0f, 0.5f, -3.0f, 2.0f }, // a negative width is hard too
        { 20.0f, 0.0f, 6.0f, 0.0f }, // ratio 1
    };
    for (const auto& c : cases)
        EXPECT_NEAR (kivsuite::kneeReduction (c.over, c.slope, c.knee), c.expected, 1.0e-5f)
            << "over " << c.over << " slope " << c.slope << " knee " << c.knee;
}

TEST (DynamicsBlocks, InlineMathMatchesTheLibrary)
{
    // tanh, e^x - 1, log2 and 2^x within a few units in the last place of their precision over
    // their whole ranges; levels and gains within a hair of 20 log10 and 10^(dB / 20).
    namespace dm = kivsuite::dsp;
    const auto ulpsOff = [] (float value, double exact) {
        const auto rounded = static_cast<float> (exact);
        const float ulp = std::nextafter (std::fabs (rounded), std::numeric_limits<float>::infinity()) - std::fabs (rounded);
        return std::fabs (value - exact) / ulp;
    };

    double tanhFloat = 0.0, tanhDouble = 0.0, expm1Double = 0.0, log2Float = 0.0, exp2Float = 0.0, level = 0.0, gain = 0.0;
    for (int i = -400000; i <= 400000; ++i)
    {
        const float x = static_cast<float> (i) * 3.0e-5f;
        if (x != 0.0f)
            tanhFloat = std::fmax (tanhFloat, ulpsOff (dm::tanh (x), std::tanh (static_cast<double> (x))));

        const double xd = static_cast<double> (i) * 6.1e-5;
        if (xd != 0.0)
            tanhDouble = std::fmax (tanhDouble, std::fabs (dm::tanh (xd) / std::tanh (xd) - 1.0));

        const float e = static_cast<float> (i) * 3.2e-4f; // -128 .. 128
        if (e > -125.0f && e < 127.0f)
            exp2Float = std::fmax (exp2Float, ulpsOff (dm::exp2Of (e), std::exp2 (static_cast<double> (e))));
    }
    for (double x = 1.0e-300; x < 700.0; x *= 1.001)
    {
        tanhDouble = std::fmax (tanhDouble, std::fabs (dm::tanh (x) / std::tanh (x) - 1.0));
        expm1Double = std::fmax (expm1Double, std::fabs (dm::expm1Positive (x) / std::expm1 (x) - 1.0));
    }
    for (float x = 1.0e-30f; x < 1.0e30f; x *= 1.0001f)
        if (x != 1.0f)
            log2Float = std::fmax (log2Float, ulpsOff (dm::log2Of (x), std::log2 (static_cast<double> (x))));
    for (float x = 1.0e-12f; x < 1.0e6f; x *= 1.001f)
        level = std::fmax (level, std::fabs (kivsuite::levelDb (x) - 20.0 * std::log10 (static_cast<double> (x))));
    for (float dB = -240.0f; dB <= 240.0f; dB += 0.01f)
        gain = std::fmax (gain, std::fabs (kivsuite::decibelsToGain (dB) / std::pow (10.0, dB / 20.0) - 1.0));

    EXPECT_LE (tanhFloat, 2.0);
    EXPECT_LE (tanhDouble, 4.0e-15);
    EXPECT_LE (expm1Double, 4.0e-15);
    EXPECT_LE (exp2Float, 2.0);
    EXPECT_LE (log2Float, 4.0);
    EXPECT_LE (level, 1.0e-4);
    EXPECT_LE (gain, 2.0e-6);

    // Exact points and the edges.
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ (kivsuite::decibelsToGain (0.0f), 1.0f);
    EXPECT_EQ (kivsuite::levelDb (1.0f), 0.0f);
    EXPECT_EQ (dm::exp2Of (-200.0f), 0.0f);
    EXPECT_EQ (dm::exp2Of (200.0f), inf);
    EXPECT_EQ (dm::tanh (20.0f), 1.0f);
    EXPECT_EQ (dm::tanh (-inf), -1.0f);
    EXPECT_EQ (dm::tanh (0.0), 0.0);
    EXPECT_EQ (dm::tanh (static_cast<double> (inf)), 1.0);
    EXPECT_TRUE (std::isnan (dm::tanh (std::numeric_limits<float>::quiet_NaN())));
    EXPECT_TRUE (std::isnan (dm::tanh (std::numeric_limits<double>::quiet_NaN())));
    EXPECT_TRUE (std::isnan (dm::exp2Of (std::numeric_limits<float>::quiet_NaN())));
}

TEST (DynamicsBlocks, PairedTanhGivesTheScalarBits)
{
    // The variable-mu runs both channels through the paired form; it must match the scalar one
    // bit for bit, so that a channel sounds the same alone and beside another.
    namespace dm = kivsuite::dsp;
    for (double x = 1.0e-12; x < 30.0; x *= 1.0007)
        for (const double signedX : { x, -x })
        {
            alignas (16) double lanes[2];
            dm::tanhByExponential (dm::Double2 (signedX, 0.5 * signedX)).store (lanes);
            ASSERT_EQ (lanes[0], dm::tanh (signedX)) << signedX;
            ASSERT_EQ (lanes[1], dm::tanh (0.5 * signedX)) << signedX;
        }
}

TEST (DynamicsBlocks, FourLaneLogAndPairedAmplitudeGiveTheScalarBits)
{
    // The dynamic bells run their four levels and two bells' amplitudes side by side.
    namespace dm = kivsuite::dsp;
    for (float x = 1.0e-30f; x < 1.0e30f; x *= 1.0003f)
    {
        alignas (16) float lanes[4];
        dm::log2Of (dm::Float4 (x, x * 1.41421356f, x * 1.5f, x * 3.0f)).store (lanes);
        ASSERT_EQ (lanes[0], dm::log2Of (x)) << x;
        ASSERT_EQ (lanes[1], dm::log2Of (x * 1.41421356f)) << x;
        ASSERT_EQ (lanes[2], dm::log2Of (x * 1.5f)) << x;
        ASSERT_EQ (lanes[3], dm::log2Of (x * 3.0f)) << x;
    }
    for (double dB = -30000.0; dB <= 30000.0; dB += 0.37)
    {
        const auto pair = kivsuite::biquadAmplitudePair (dm::Double2 (dB, -0.03 * dB));
        ASSERT_EQ (pair.first(), kivsuite::biquadAmplitude (dB)) << dB;
        ASSERT_EQ (pair.second(), kivsuite::biquadAmplitude (-0.03 * dB)) << dB;
    }
}

TEST (DynamicsBlocks, SineCosineAndExponentialMatchTheLibrary)
{
    // The vowel resonators' LFO and designs: sin and cos over a whole turn, e^x over the
    // logarithms of audio frequencies and beyond, within a few units in the last place; both
    // lanes of the paired forms carry the scalar bits.
    namespace dm = kivsuite::dsp;
    const double twoPi = 6.283185307179586476925286766559;
    double sineError = 0.0, cosineError = 0.0;
    for (double x = 0.0; x <= twoPi; x += 1.0e-5)
    {
        double sine, cosine;
        dm::sinCos (x, sine, cosine);
        sineError = std::fmax (sineError, std::fabs (sine - std::sin (x)));
        cosineError = std::fmax (cosineError, std::fabs (cosine - std::cos (x)));

        const auto pair = dm::sinCos (dm::Double2 (x, twoPi - x));
        double otherSine, otherCosine;
        dm::sinCos (twoPi - x, otherSine, otherCosine);
        ASSERT_EQ (pair.sine.first(), sine) << x;
        ASSERT_EQ (pair.cosine.first(), cosine) << x;
        ASSERT_EQ (pair.sine.second(), otherSine) << x;
        ASSERT_EQ (pair.cosine.second(), otherCosine) << x;
    }
    EXPECT_LE (sineError, 4.0e-16);
    EXPECT_LE (cosineError, 4.0e-16);

    double exponentialError = 0.0;
    for (double x = 0.0; x < 700.0; x += 0.0013)
    {
        const auto pair = dm::expPositive (dm::Double2 (x, 0.5 * x));
        exponentialError = std::fmax (exponentialError, std::fabs (pair.first() / std::exp (x) - 1.0));
        exponentialError = std::fmax (exponentialError, std::fabs (pair.second() / std::exp (0.5 * x) - 1.0));
    }
    EXPECT_LE (exponentialError, 4.0e-15);
}

//==============================================================================
TEST (DynamicsBlocks, EveryShapeHasItsResponse)
{
    struct Case
    {
        BiquadType type;
        double f, q, gain;
        double at;
        double expectedDb;
        double tolerance;
    };
    const Case cases[] = {
        { BiquadType::LowPass, 1000.0, 0.7071, 0.0, 1000.0, -3.01, 0.02 },
        { BiquadType::LowPass, 1000.0, 0.7071, 0.0, 20.0, 0.0, 0.01 },
        { BiquadType::LowPass, 1000.0, 0.7071, 0.0, 10000.0, -42.74, 0.01 }, // 40 dB a decade, and the zero at Nyquist
        { BiquadType::HighPass, 1000.0, 0.7071, 0.0, 1000.0, -3.01, 0.02 },
        { BiquadType::HighPass, 1000.0, 0.7071, 0.0, 20000.0, 0.0, 0.01 },
        { BiquadType::HighPass, 1000.0, 2.0, 0.0, 1000.0, 6.02, 0.02 },  // resonance q at fc
        { BiquadType::BandPass, 3000.0, 4.0, 0.0, 3000.0, 0.0, 1.0e-9 }, // 0 dB peak
        { BiquadType::BandPass, 3000.0, 4.0, 0.0, 300.0, -32.07, 0.01 },
        { BiquadType::Peak, 2000.0, 1.0, 6.0, 2000.0, 6.0, 1.0e-9 },
        { BiquadType::Peak, 2000.0, 1.0, -12.0, 2000.0, -12.0, 1.0e-9 },
        { BiquadType::Peak, 2000.0, 1.0, 6.0, 20.0, 0.0, 0.01 },
        { BiquadType::LowShelf, 200.0, 0.7, 9.0, 10.0, 9.0, 0.05 },
        { BiquadType::LowShelf, 200.0, 0.7, 9.0, 200.0, 4.5, 1.0e-9 }, // half the gain at f
        { BiquadType::LowShelf, 200.0, 0.7, 9.0, 20000.0, 0.0, 0.01 },
        { BiquadType::HighShelf, 5000.0, 1.0, -6.0, 20000.0, -6.0, 0.2 },
        { BiquadType::HighShelf, 5000.0, 1.0, -6.0, 5000.0, -3.0, 1.0e-9 },
        { BiquadType::HighShelf, 5000.0, 1.0, -6.0, 50.0, 0.0, 0.01 },
    };
    for (const auto& c : cases)
    {
        const auto s = designed (c.type, c.f, c.q, c.gain);
        EXPECT_NEAR (responseDb (s, c.at), c.expectedDb, c.tolerance)
            << "type " << static_cast<int> (c.type) << " at " << c.f << " Hz, q " << c.q << ", " << c.gain << " dB, measured at " << c.at << " Hz";
    }
}

TEST (DynamicsBlocks, DesignLimitsFrequencyAndQButNotGain)
{
    struct Case
    {
        double f, q, gain, fs;
        double keyF, keyQ;
    };
    const Case cases[] = {
        { 1.0, 1.0, 0.0, rate, 5.0, 1.0 },
        { -100.0, 1.0, 0.0, rate, 5.0, 1.0 },
        { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN(), 0.0, rate, 5.0, 0.2 },
        { 30000.0, 0.1, 0.0, rate, 21600.0, 0.2 },
        { 20000.0, 50.0, 0.0, 44100.0, 19845.0, 20.0 },
        { 16000.0, 1.0, 40.0, 32000.0, 14400.0, 1.0 },
    };
    for (const auto& c : cases)
    {
        const auto s = designed (BiquadType::Peak, c.f, c.q, c.gain, c.fs);
        EXPECT_EQ (s.frequency, c.keyF) << c.f << " Hz at " << c.fs;
        EXPECT_EQ (s.q, c.keyQ) << "q " << c.q;
        EXPECT_EQ (s.gainDb, c.gain);
        EXPECT_EQ (s.sampleRate, c.fs);
        EXPECT_EQ (s.type, static_cast<int> (BiquadType::Peak));
        EXPECT_TRUE (sameCoefficients (s, designed (BiquadType::Peak, c.keyF, c.keyQ, c.gain, c.fs)));
    }

    // +40 dB is designed as +40 dB.
    EXPECT_NEAR (responseDb (designed (BiquadType::Peak, 1000.0, 1.0, 40.0), 1000.0), 40.0, 1.0e-9);
}

TEST (DynamicsBlocks, ShelvesReadQAsSlopeHeldBetweenAQuarterAndOne)
{
    for (const auto type : { BiquadType::LowShelf, BiquadType::HighShelf })
    {
        EXPECT_TRUE (sameCoefficients (designed (type, 1000.0, 0.2, 6.0), designed (type, 1000.0, 0.25, 6.0)));
        EXPECT_TRUE (sameCoefficients (designed (type, 1000.0, 3.0, 6.0), designed (type, 1000.0, 1.0, 6.0)));
        EXPECT_FALSE (sameCoefficients (designed (type, 1000.0, 0.5, 6.0), designed (type, 1000.0, 1.0, 6.0)));
    }

    // A slope of 1 is the steepest shelf without a bump: the response never passes the gain.
    const auto s = designed (BiquadType::LowShelf, 1000.0, 1.0, 12.0);
    for (double f = 10.0; f < 20000.0; f *= 1.1)
        EXPECT_LE (responseDb (s, f), 12.0 + 1.0e-9) << f;
}

TEST (DynamicsBlocks, DesignComputesOnlyWhenTheKeyChanges)
{
    CachedBiquad s;
    kivsuite::designBiquad (s, BiquadType::Peak, 1000.0, 1.0, 6.0, rate);

    // A marker in the coefficients survives a design with the same key, limited or not...
    s.b1 = 42.0;
    kivsuite::designBiquad (s, BiquadType::Peak, 1000.0, 1.0, 6.0, rate);
    EXPECT_EQ (s.b1, 42.0);
    s.frequency = 5.0;
    kivsuite::designBiquad (s, BiquadType::Peak, 2.0, 1.0, 6.0, rate);
    EXPECT_EQ (s.b1, 42.0);

    // ...and any change of a key element computes again.
    struct Change
    {
        BiquadType type;
        double f, q, gain, fs;
    };
    const Change changes[] = { { BiquadType::LowShelf, 5.0, 1.0, 6.0, rate }, { BiquadType::Peak, 6.0, 1.0, 6.0, rate }, { BiquadType::Peak, 5.0, 1.1, 6.0, rate }, { BiquadType::Peak, 5.0, 1.0, 6.5, rate }, { BiquadType::Peak, 5.0, 1.0, 6.0, 44100.0 } };
    for (const auto& c : changes)
    {
        CachedBiquad t = s;
        kivsuite::designBiquad (t, c.type, c.f, c.q, c.gain, c.fs);
        EXPECT_NE (t.b1, 42.0) << "type " << static_cast<int> (c.type) << " " << c.f << " " << c.q << " " << c.gain << " " << c.fs;
    }
}

TEST (DynamicsBlocks, ResetSectionIsTheIdentityWithAKeyNoDesignMatches)
{
    CachedBiquad s;
    kivsuite::designBiquad (s, BiquadType::LowPass, 500.0, 0.7, 0.0, rate);
    kivsuite::processBiquad (s, 1.0);
    s.reset();
    EXPECT_EQ (s.z1, 0.0);
    EXPECT_EQ (s.z2, 0.0);
    for (const double x : { 1.0, -0.5, 0.25 })
        EXPECT_EQ (kivsuite::processBiquad (s, x), x);

    // The first design after a reset computes, even for type code 0 at the lowest frequency.
    kivsuite::designBiquad (s, BiquadType::LowPass, 1.0, 0.1, 0.0, 8000.0);
    EXPECT_NE (s.b0, 1.0);

    // An unknown shape keeps the coefficients but takes the key.
    const auto before = s;
    kivsuite::designBiquad (s, static_cast<BiquadType> (9), 800.0, 2.0, 3.0, rate);
    EXPECT_TRUE (sameCoefficients (s, before));
    EXPECT_EQ (s.frequency, 800.0);
    EXPECT_EQ (s.type, 9);
}

TEST (DynamicsBlocks, SectionStateFlushesTinyAndNonFiniteValues)
{
    auto s = designed (BiquadType::LowPass, 1000.0, 0.7071, 0.0);
    kivsuite::processBiquad (s, 1.0);
    for (int i = 0; i < 200000 && (s.z1 != 0.0 || s.z2 != 0.0); ++i)
        kivsuite::processBiquad (s, 0.0);
    EXPECT_EQ (s.z1, 0.0) << "the impulse tail decays to exactly 0";
    EXPECT_EQ (s.z2, 0.0);

    s.z1 = std::numeric_limits<double>::infinity();
    EXPECT_FALSE (std::isfinite (kivsuite::processBiquad (s, 0.5)));
    EXPECT_EQ (s.z1, 0.0);
    EXPECT_EQ (s.z2, 0.0);
    EXPECT_TRUE (std::isfinite (kivsuite::processBiquad (s, 0.5))) << "sounds again on the next sample";
}

TEST (DynamicsBlocks, StereoPairRunsEachChannelThroughItsOwnSection)
{
    CachedBiquad left, right, reference;
    kivsuite::designBiquad (reference, BiquadType::BandPass, 2000.0, 2.0, 0.0, rate);

    for (int i = 0; i < 64; ++i)
    {
        float l = i == 0 ? 1.0f : 0.0f;
        float r = 0.0f;
        kivsuite::processStereoBiquad (left, right, BiquadType::BandPass, 2000.0, 2.0, 0.0, rate, l, r);
        EXPECT_EQ (l, static_cast<float> (kivsuite::processBiquad (reference, i == 0 ? 1.0 : 0.0))) << "sample " << i;
        EXPECT_EQ (r, 0.0f) << "sample " << i;
    }
}
