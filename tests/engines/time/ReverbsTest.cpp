// The reverbs (31 to 35, 40) measured from their impulse responses: the 60 dB decay against the
// "decay" setting, predelay, the room's early reflections and its early/late balance, and the
// shimmer's relation to the chamber.

#include "catalogue/ProductIds.h"
#include "TimeRig.h"

#include <algorithm>

namespace products = kivsuite::products;

namespace
{
using namespace timetest;

/** The settings under which each reverb's loops are measured: bright damping, no predelay or
    modulation, full wet. */
TimeRig measuredReverb (int id, float decaySeconds)
{
    TimeRig rig (id, { { "decay", decaySeconds }, { "mix", 1.0f } });
    for (const char* name : { "damping", "tone" })
        if (rig.has (name))
            rig.set (name, name[0] == 't' ? 12000.0f : 18000.0f);
    if (rig.has ("predelay"))
        rig.set ("predelay", 0.0f);
    if (rig.has ("modulation"))
        rig.set ("modulation", 0.0f);
    if (rig.engine.getProductId() == 40)
        rig.set ("feedback", 0.0f);
    return rig;
}

/** First frame whose output magnitude on either side exceeds a threshold. */
std::size_t onset (const std::vector<Frame>& signal, float threshold = 1.0e-6f)
{
    for (std::size_t i = 0; i < signal.size(); ++i)
        if (std::fabs (signal[i].l) > threshold || std::fabs (signal[i].r) > threshold)
            return i;
    return signal.size();
}
} // namespace

TEST (Reverbs, LoopsFallSixtyDecibelsInTheDecayTime)
{
    // The decay is fitted to the energy envelope of an impulse response from a quarter of the
    // set time to 1.25 times it (about -15 to -75 dB: after the onset, far above the float
    // floor). Each loop gain makes its loop fall 60 dB in the set time. Tolerances: 8 % where the
    // loops are plain lines (the damping low-passes take the highs down a little faster); for
    // the plate and the spring the all-passes inside the loops add delay, most of it at low
    // frequencies, that the loop gain does not count, so their tails run longer than the setting.
    struct Case
    {
        int id;
        float decay;
        double lowest;
        double highest;
    };
    const Case cases[] = {
        { products::alvern, 1.0f, 0.92, 1.08 },
        { products::alvern, 3.0f, 2.76, 3.24 },
        { products::brisel, 1.0f, 0.92, 1.45 },
        { products::corwyl, 1.0f, 0.95, 1.30 },
        { products::delvane, 1.0f, 0.92, 1.08 },
        { products::elmora, 1.0f, 0.92, 1.08 },
        { products::elmora, 3.0f, 2.76, 3.24 },
        { products::jovane, 1.0f, 0.92, 1.08 },
    };

    for (const auto& c : cases)
    {
        auto rig = measuredReverb (c.id, c.decay);
        const auto response = rig.run (impulse (framesFor (1.3 * c.decay)));
        const double measured = decayTimeSeconds (response, 0.25 * c.decay, 1.25 * c.decay);
        EXPECT_GE (measured, c.lowest) << "ID " << c.id << " at decay " << c.decay;
        EXPECT_LE (measured, c.highest) << "ID " << c.id << " at decay " << c.decay;
    }
}

TEST (Reverbs, PredelayShiftsTheWholeResponse)
{
    // 50 ms is exactly 2400 frames, so the delayed response is the undelayed one, sample for
    // sample; predelay 0 uses the dry input itself, 0.001 ms already reads one frame late.
    struct Case
    {
        int id;
        float predelayMs;
        std::size_t shift;
    };
    const Case cases[] = {
        { products::alvern, 50.0f, 2400 },
        { products::brisel, 50.0f, 2400 },
        { products::elmora, 50.0f, 2400 },
        { products::alvern, 0.001f, 1 },
        { products::elmora, 0.0005f, 0 },
    };

    for (const auto& c : cases)
    {
        auto direct = measuredReverb (c.id, 1.0f);
        auto delayed = measuredReverb (c.id, 1.0f);
        delayed.set ("predelay", c.predelayMs);

        const auto a = direct.run (impulse (framesFor (0.3)));
        const auto b = delayed.run (impulse (framesFor (0.3)));
        for (std::size_t i = 0; i < c.shift; ++i)
            ASSERT_EQ (b[i].l + b[i].r, 0.0f) << "ID " << c.id << ": sound before the predelay, frame " << i;
        for (std::size_t i = c.shift; i < a.size(); ++i)
            ASSERT_TRUE (sameBits (b[i].l, a[i - c.shift].l) && sameBits (b[i].r, a[i - c.shift].r))
                << "ID " << c.id << " predelay " << c.predelayMs << ", frame " << i;
    }
}

TEST (Reverbs, RoomEarlyReflectionsArriveAtTheirImageTimes)
{
    // Early only ("earlylate" 0), size 1, predelay 20 ms, impulse in the left input. The left
    // output takes the even taps from the left line, the right output the odd taps from the left
    // line: at (3.1 + 4.7 i) + 20 ms and (4.8 + 4.7 i) + 20 ms, gains 0.24 - 0.025 i. They read
    // after this frame's write, so a tap of d frames sounds d - 1 frames after the impulse,
    // split over two frames by the interpolation.
    TimeRig rig (products::delvane, { { "earlylate", 0.0f }, { "size", 1.0f }, { "predelay", 20.0f }, { "mix", 1.0f } });
    const auto response = rig.run (impulse (framesFor (0.1), 1.0f, 0.0f));

    for (int i = 0; i < 6; ++i)
    {
        const bool left = i % 2 == 0;
        const double tapMs = (left ? 3.1 + 4.7 * i : 4.8 + 4.7 * i) + 20.0;
        const double expectedFrame = tapMs * 0.001 * rate - 1.0;
        const float expectedGain = 0.24f - 0.025f * static_cast<float> (i);

        // Gather the tap's two frames.
        const auto first = static_cast<std::size_t> (expectedFrame) - 2;
        double weight = 0.0, moment = 0.0;
        for (std::size_t n = first; n < first + 5; ++n)
        {
            const double x = left ? response[n].l : response[n].r;
            weight += x;
            moment += x * static_cast<double> (n);
        }
        EXPECT_NEAR (weight, expectedGain, 1.0e-5) << "tap " << i;
        EXPECT_NEAR (moment / weight, expectedFrame, 1.0e-3) << "tap " << i;

        // Nothing on the other side at that time, and nothing before the first tap.
        for (std::size_t n = first; n < first + 5; ++n)
            EXPECT_EQ (left ? response[n].r : response[n].l, 0.0f) << "tap " << i;
    }
    EXPECT_EQ (onset (response, 0.0f), static_cast<std::size_t> ((3.1 + 20.0) * 0.001 * rate - 1.0));

    // After the last tap the early-only output is silent.
    EXPECT_EQ (energy (response, static_cast<std::size_t> (0.07 * rate), static_cast<std::size_t> (0.03 * rate)), 0.0);
}

TEST (Reverbs, RoomEarlyLateCrossfade)
{
    // "earlylate" 1 silences the image taps: the first sound is then the late network, whose
    // shortest line (11 ms) comes after the first image tap (3.1 ms).
    TimeRig late (products::delvane, { { "earlylate", 1.0f }, { "predelay", 0.0f }, { "mix", 1.0f } });
    TimeRig early (products::delvane, { { "earlylate", 0.0f }, { "predelay", 0.0f }, { "mix", 1.0f } });
    const auto lateResponse = late.run (impulse (framesFor (0.2)));
    const auto earlyResponse = early.run (impulse (framesFor (0.2)));

    EXPECT_NEAR (static_cast<double> (onset (earlyResponse, 0.0f)), 3.1e-3 * rate - 1.0, 1.0);
    EXPECT_GE (static_cast<double> (onset (lateResponse, 0.0f)), 11.0e-3 * rate);
    EXPECT_GT (energy (lateResponse, 0, lateResponse.size()), 0.01);
}

TEST (Reverbs, ShimmerWithoutFeedbackIsTheChamber)
{
    // Shimmer feedback 0 leaves the eight-line chamber with diffusion 0.65: the outputs agree
    // bit for bit with product 31's at the same size, decay and damping.
    TimeRig shimmer (products::jovane, { { "feedback", 0.0f }, { "size", 1.3f }, { "decay", 3.0f }, { "damping", 5000.0f }, { "mix", 1.0f } });
    TimeRig chamber (products::alvern, { { "diffusion", 0.65f }, { "size", 1.3f }, { "decay", 3.0f }, { "damping", 5000.0f }, { "predelay", 0.0f }, { "mix", 1.0f } });

    const auto input = noise (framesFor (0.5), 0.5f, 51u);
    const auto a = shimmer.run (input);
    const auto b = chamber.run (input);
    for (std::size_t i = 0; i < a.size(); ++i)
        ASSERT_TRUE (sameBits (a[i].l, b[i].l) && sameBits (a[i].r, b[i].r)) << "frame " << i;
}

TEST (Reverbs, ShimmerFeedsAnOctaveUp)
{
    // A 500 Hz tone through the shimmer at +12 semitones: the tail carries 1 kHz, which the
    // chamber alone (feedback 0) does not make.
    auto energyAt1k = [] (float feedback) {
        TimeRig rig (products::jovane, { { "shift", 12.0f }, { "feedback", feedback }, { "decay", 4.0f }, { "mix", 1.0f } });
        auto response = rig.run (sineFrames (500.0, framesFor (0.5)));
        const auto tail = rig.silence (framesFor (0.6));
        return levelDb (tail, true, 1000.0, 0, tail.size()) - levelDb (tail, true, 500.0, 0, tail.size());
    };
    EXPECT_GT (energyAt1k (0.6f) - energyAt1k (0.0f), 20.0);
}

TEST (Reverbs, SpringTensionShortensTheWaveguides)
{
    // At dispersion 0 the four all-passes of the shortest waveguide are plain delays (0.35,
    // 0.52, 0.69 and 0.86 ms); the sound then runs 31 ms x (1.35 - 0.7 tension) along the
    // waveguide before it is first heard.
    auto firstSound = [] (float tension) {
        TimeRig rig (products::corwyl, { { "tension", tension }, { "dispersion", 0.0f }, { "mix", 1.0f } });
        return static_cast<double> (onset (rig.run (impulse (framesFor (0.1)))));
    };
    // Each of the five fractional delays may bring the first (tiny) sample one frame earlier.
    constexpr double dispersionMs = 0.35 + 0.52 + 0.69 + 0.86;
    EXPECT_NEAR (firstSound (0.0f), (31.0 * 1.35 + dispersionMs) * 1.0e-3 * rate, 5.0);
    EXPECT_NEAR (firstSound (1.0f), (31.0 * 0.65 + dispersionMs) * 1.0e-3 * rate, 5.0);
}
