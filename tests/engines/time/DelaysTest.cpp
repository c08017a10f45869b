// The delays (36 to 39) measured through their echoes: the tape echo's wow and saturation
// bounds, the bucket delay's clock limits, the crossed echo's ping-pong and the four-tap line's
// tap placement, gains and pans.

#include "catalogue/ProductIds.h"
#include "TimeRig.h"

#include <algorithm>

namespace products = kivsuite::products;

namespace
{
using namespace timetest;

/** Centre of gravity (in frames) and sum of one side's samples over [first, first + count). */
std::pair<double, double> centroid (const std::vector<Frame>& signal, bool left, std::size_t first, std::size_t count)
{
    double weight = 0.0, moment = 0.0;
    for (std::size_t n = first; n < first + count && n < signal.size(); ++n)
    {
        const double x = left ? signal[n].l : signal[n].r;
        weight += x;
        moment += x * static_cast<double> (n);
    }
    return { weight != 0.0 ? moment / weight : -1.0, weight };
}
} // namespace

TEST (Delays, TapeWowSwaysTheEchoByAtMostTwoMilliseconds)
{
    // Small clicks every 0.2 s over one wow cycle (0.37 Hz), single echoes at 100 ms. With age
    // and wow at 1 the echo time swings +-2 ms; with either at 0 it stays exactly on 100 ms.
    constexpr float click = 0.01f;
    constexpr std::size_t spacing = 9600;
    constexpr double echoFrames = 0.1 * rate;

    struct Case
    {
        float age;
        float wow;
        double leastSwingMs;
        double mostSwingMs;
    };
    const Case cases[] = { { 1.0f, 1.0f, 1.6, 2.0 }, { 0.0f, 1.0f, 0.0, 0.0 }, { 1.0f, 0.0f, 0.0, 0.0 } };

    for (const auto& c : cases)
    {
        TimeRig rig (products::faruel, { { "time", 100.0f }, { "feedback", 0.0f }, { "age", c.age }, { "wow", c.wow }, { "tone", 16000.0f }, { "mix", 1.0f } });
        std::vector<Frame> input (spacing * 15);
        for (std::size_t n = 0; n < input.size(); n += spacing)
            input[n] = { click, click };
        const auto output = rig.run (input);

        for (const bool left : { true, false })
        {
            double lowest = 1.0e9, highest = -1.0e9;
            for (std::size_t n = 0; n + spacing < input.size(); n += spacing)
            {
                const auto [time, weight] = centroid (output, left, n + 4400, 800);
                const double offsetMs = (time - static_cast<double> (n) - echoFrames) * 1000.0 / rate;
                lowest = std::min (lowest, offsetMs);
                highest = std::max (highest, offsetMs);
                // The moving read stretches the click by up to 0.5 % (2 ms swinging at 0.37 Hz).
                EXPECT_NEAR (weight, click, 0.01 * click) << "age " << c.age << " wow " << c.wow;
            }
            const double swing = std::max (highest, -lowest);
            EXPECT_LE (swing, c.mostSwingMs + 0.03) << "age " << c.age << " wow " << c.wow << (left ? " left" : " right");
            EXPECT_GE (swing, c.leastSwingMs) << "age " << c.age << " wow " << c.wow << (left ? " left" : " right");
        }
    }
}

TEST (Delays, TapeSaturationBoundsTheLine)
{
    // The line holds tanh (x drive) / drive with drive = 1 + 3 age: however loud the input and
    // the feedback, an echo never exceeds 1 / drive; small signals pass at unity.
    struct Case
    {
        float age;
        float input;
        float bound;
    };
    const Case cases[] = { { 1.0f, 100.0f, 0.25f }, { 0.0f, 100.0f, 1.0f }, { 0.5f, 3.0f, 0.4f } };

    for (const auto& c : cases)
    {
        TimeRig rig (products::faruel, { { "time", 20.0f }, { "feedback", 0.95f }, { "age", c.age }, { "wow", 0.0f }, { "width", 1.0f }, { "mix", 1.0f } });
        float peak = 0.0f;
        for (int n = 0; n < framesFor (0.5); ++n)
        {
            const float x = n % 2 == 0 ? c.input : -c.input;
            const auto out = rig.process ({ x, x });
            // With mix 1 the output is the echo; the blend's rounding is far below the bound.
            peak = std::max (peak, std::fabs (out.l));
        }
        EXPECT_LE (peak, c.bound * 1.0001f) << "age " << c.age;
        EXPECT_GT (peak, c.bound * 0.9f) << "age " << c.age;
    }

    TimeRig quiet (products::faruel, { { "time", 20.0f }, { "feedback", 0.0f }, { "age", 0.3f }, { "wow", 0.0f }, { "mix", 1.0f } });
    const auto echo = quiet.run (impulse (framesFor (0.03), 1.0e-4f, 1.0e-4f));
    EXPECT_NEAR (echo[960].l, 1.0e-4f, 1.0e-9f);
}

TEST (Delays, BucketClockSpansTheDelayBetweenOneKilohertzAndTheRate)
{
    // With colour 1 the echo is the held signal through a one-pole low-pass at 0.15 x clock (at
    // most "tone"). Undoing the low-pass recovers the held signal, whose steps show the clock:
    // 1024 stages over 600 ms clock at 1706.7 Hz; 1500 ms would give 682.7 Hz but the clock
    // never runs below 1 kHz. At 10 ms (102.4 kHz) it is held every frame: limited to the rate.
    struct Case
    {
        float timeMs;
        double clockHz;
    };
    const Case cases[] = { { 600.0f, 1024000.0 / 600.0 }, { 1500.0f, 1000.0 }, { 10.0f, rate } };

    for (const auto& c : cases)
    {
        TimeRig rig (products::gisbel, { { "time", c.timeMs }, { "feedback", 0.0f }, { "colour", 1.0f }, { "tone", 12000.0f }, { "noise", 0.0f }, { "mix", 1.0f } });
        const double cornerHz = std::min (12000.0, 0.15 * c.clockHz);
        const auto gain = static_cast<float> (1.0 - std::exp (-2.0 * pi * std::min (cornerHz, 0.45 * rate) / rate));

        const auto delay = static_cast<std::size_t> (c.timeMs * 0.001 * rate);
        const auto output = rig.run (sineFrames (300.0, static_cast<int> (delay) + framesFor (1.0)));

        // held = previous + (output - previous) / gain, for the second after the echo starts.
        int steps = 0;
        double lastHeld = 0.0;
        for (std::size_t n = delay + 1000; n < delay + static_cast<std::size_t> (rate); ++n)
        {
            const double held = output[n - 1].l + (static_cast<double> (output[n].l) - output[n - 1].l) / gain;
            if (std::fabs (held - lastHeld) > 1.0e-3)
                ++steps;
            lastHeld = held;
        }
        const double measuredHz = steps * rate / (rate - 1000.0);
        // A 300 Hz sine at 0.5 changes by more than 1e-3 from one tick to the next except for a
        // few ticks near its peaks.
        EXPECT_NEAR (measuredHz, c.clockHz, c.clockHz * 0.05) << "time " << c.timeMs << " ms";
    }
}

TEST (Delays, CrossfeedOneIsPingPong)
{
    // An impulse on the left: its first echo comes back on the left after "timeL"; crossfeed 1
    // then sends it to the right line only, where it sounds after "timeR" more, and back again.
    TimeRig rig (products::hovrel, { { "timeL", 100.0f }, { "timeR", 150.0f }, { "feedback", 0.5f }, { "crossfeed", 1.0f }, { "damping", 18000.0f }, { "mix", 1.0f } });
    const auto output = rig.run (impulse (framesFor (0.5), 1.0f, 0.0f));

    auto sideEnergy = [&output] (double atSeconds, bool left) {
        double sum = 0.0;
        const auto centre = static_cast<std::size_t> (atSeconds * rate);
        for (std::size_t n = centre - 100; n < centre + 100; ++n)
            sum += left ? static_cast<double> (output[n].l) * output[n].l : static_cast<double> (output[n].r) * output[n].r;
        return sum;
    };

    struct Echo
    {
        double seconds;
        bool left;
    };
    for (const auto& echo : { Echo { 0.1, true }, Echo { 0.25, false }, Echo { 0.35, true } })
    {
        EXPECT_GT (sideEnergy (echo.seconds, echo.left), 1.0e-3) << echo.seconds << " s";
        EXPECT_LT (sideEnergy (echo.seconds, ! echo.left), 1.0e-12) << echo.seconds << " s";
    }
}

TEST (Delays, FourTapsSitAtTheirTimesWithConstantPowerPans)
{
    // The defaults: taps at 150, 300, 450 and 600 ms with gains 0.7, 0.5, 0.35, 0.25 and pans
    // -0.8, 0.8, -0.3, 0.3, normalised by 1 + the sum of the gains' magnitudes.
    TimeRig rig (products::istrel, { { "feedback", 0.0f }, { "mix", 1.0f } });
    const auto output = rig.run (impulse (framesFor (0.7)));

    const float times[] = { 150.0f, 300.0f, 450.0f, 600.0f };
    const float gains[] = { 0.7f, 0.5f, 0.35f, 0.25f };
    const float pans[] = { -0.8f, 0.8f, -0.3f, 0.3f };
    const float norm = 1.0f + 0.7f + 0.5f + 0.35f + 0.25f;

    for (int i = 0; i < 4; ++i)
    {
        const auto frame = static_cast<std::size_t> (times[i] * 0.001f * rate);
        const float tap = gains[i] / norm;
        EXPECT_NEAR (output[frame].l, std::sqrt ((1.0f - pans[i]) / 2.0f) * tap, 1.0e-6f) << "tap " << i + 1;
        EXPECT_NEAR (output[frame].r, std::sqrt ((1.0f + pans[i]) / 2.0f) * tap, 1.0e-6f) << "tap " << i + 1;
        EXPECT_EQ (output[frame - 1].l, 0.0f) << "tap " << i + 1;
        EXPECT_EQ (output[frame + 1].l, 0.0f) << "tap " << i + 1;
    }
}

TEST (Delays, FourTapsGainsAndFeedback)
{
    struct Case
    {
        float gain1;
        float others;
        float feedback;
        float expectedTap1;
        bool laterEchoes;
    };
    // One centred tap at gain 1: each side carries the tap x sqrt (1/2) / 2. All gains 0: no
    // output and nothing fed back. A negative gain inverts its tap.
    const Case cases[] = {
        { 1.0f, 0.0f, 0.0f, std::sqrt (0.5f) / 2.0f, false },
        { 0.0f, 0.0f, 0.9f, 0.0f, false },
        { -1.0f, 0.0f, 0.5f, -std::sqrt (0.5f) / 2.0f, true },
    };

    for (const auto& c : cases)
    {
        TimeRig rig (products::istrel, { { "time1", 100.0f }, { "gain1", c.gain1 }, { "pan1", 0.0f }, { "gain2", c.others }, { "gain3", c.others }, { "gain4", c.others }, { "feedback", c.feedback }, { "damping", 18000.0f }, { "mix", 1.0f } });
        const auto output = rig.run (impulse (framesFor (0.35)));
        EXPECT_NEAR (output[4800].l, c.expectedTap1, 1.0e-6f) << "gain1 " << c.gain1;
        EXPECT_NEAR (output[4800].r, c.expectedTap1, 1.0e-6f) << "gain1 " << c.gain1;
        const double later = energy (output, 4801, output.size() - 4801);
        EXPECT_EQ (later > 0.0, c.laterEchoes) << "gain1 " << c.gain1;
    }
}
