// The rotation oscillator: anchored on the first frame and every period after, and the turn
// between anchors follows the angle sum.

#include "engines/dsp/RotationOscillator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace dsp = kivsuite::dsp;

// The caller asks each frame whether an anchor is due, then either writes an exact value through
// anchor() or turns the stored one with rotate(). One of the two has to run per frame, since the
// schedule counts those calls. The first test records only the schedule, the second the accuracy
// of the turned values.
TEST (RotationOscillator, AnchorsFirstThenOnceAPeriodAndAfterAReset)
{
    dsp::RotationOscillator<dsp::Phasor<double>, 4> oscillator;
    std::vector<int> anchoredFrames;
    for (int frame = 0; frame < 10; ++frame)
    {
        if (oscillator.anchorDue())
        {
            oscillator.anchor() = { 0.0, 1.0 };
            anchoredFrames.push_back (frame);
        }
        else
        {
            oscillator.rotate ([] (dsp::Phasor<double>&) { return 0; });
        }
        // The reset follows frame 5's turn, so frame 6 anchors although the period from frame 4 is
        // not over; the next anchor would be frame 10, past the loop.
        if (frame == 5)
            oscillator.reset();
    }
    EXPECT_EQ (anchoredFrames, (std::vector<int> { 0, 4, 6 })) << "three turns between anchors; a reset anchors the next frame";
}

TEST (RotationOscillator, TurnsFollowTheExactSineAndCosine)
{
    constexpr double step = 0.0123;
    const double stepSin = std::sin (step), stepCos = std::cos (step);

    dsp::RotationOscillator<dsp::Phasor<double>> oscillator;
    double worst = 0.0;
    for (int frame = 0; frame < 1000; ++frame)
    {
        const double angle = 0.3 + step * frame;
        dsp::Phasor<double> value {};
        if (oscillator.anchorDue())
        {
            auto& anchored = oscillator.anchor();
            anchored = { std::sin (angle), std::cos (angle) };
            value = anchored;
        }
        else
        {
            // The callable must store the turned value in v as well as return it, because the next
            // turn starts from v.
            value = oscillator.rotate ([&] (dsp::Phasor<double>& v) { return v = dsp::rotated (v, stepSin, stepCos); });
        }
        worst = std::max ({ worst, std::fabs (value.sin - std::sin (angle)), std::fabs (value.cos - std::cos (angle)) });
    }
    EXPECT_LT (worst, 1.0e-13);

    // A quarter turn swaps the sine into the cosine.
    const auto quarter = dsp::rotated (dsp::Phasor<double> { 0.0, 1.0 }, 1.0, 0.0);
    EXPECT_EQ (quarter.sin, 1.0);
    EXPECT_EQ (quarter.cos, 0.0);
}
