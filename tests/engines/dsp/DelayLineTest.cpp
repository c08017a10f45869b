// The delay line: clamped, interpolated reads, taps made once, and the wrap of the ring.

#include "engines/dsp/DelayLine.h"

#include <gtest/gtest.h>

#include <algorithm>

using kivsuite::dsp::DelayLine;

TEST (DelayLine, ReadsClampInterpolateAndWrap)
{
    DelayLine line;
    line.reset (8);
    for (int i = 1; i <= 5; ++i)
        line.write (static_cast<float> (i)); // 1..5, write position now 5

    EXPECT_FLOAT_EQ (line.read (1.0), 5.0f) << "delay 1 is the previous frame";
    EXPECT_FLOAT_EQ (line.read (2.5), 3.5f) << "linear interpolation between 4 and 3";
    EXPECT_FLOAT_EQ (line.read (0.2), 5.0f) << "delays below 1 clamp to 1";
    EXPECT_FLOAT_EQ (line.read (100.0), line.read (6.0)) << "delays above N - 2 clamp to N - 2";
    EXPECT_FLOAT_EQ (line.read (6.0), 0.0f) << "the slot written 6 frames ago is still zero";

    for (int i = 6; i <= 9; ++i)
        line.write (static_cast<float> (i)); // wraps around the end
    EXPECT_EQ (line.writePosition(), 1u);
    EXPECT_FLOAT_EQ (line.read (1.0), 9.0f);
    EXPECT_FLOAT_EQ (line.read (1.5), 8.5f) << "interpolation across the wrap";
}

TEST (DelayLine, UnsizedLineIsSilentAndSafe)
{
    DelayLine line;
    EXPECT_EQ (line.read (1.0), 0.0f);
    EXPECT_EQ (line.read (1.0e9), 0.0f);
    line.write (1.0f);
    EXPECT_EQ (line.read (1.0), 1.0f) << "a fresh line holds three slots";
    line.reset (0);
    EXPECT_EQ (line.size(), 3u) << "reset never makes a line too short to read";
    EXPECT_EQ (line.read (1.0), 0.0f);
}

TEST (DelayLine, TapsReadLikeTheirDelays)
{
    // A tap made once reads what the delay it was made from reads, and the split into whole
    // slots and weight follows the linear interpolation between the two neighbouring slots.
    DelayLine line;
    line.reset (64);
    for (int i = 0; i < 100; ++i)
        line.write (static_cast<float> (i * i % 37));

    for (const double delay : { 0.5, 1.0, 1.25, 7.0, 7.999, 30.5, 61.9, 80.0 })
    {
        const auto tap = line.tapFor (delay);
        EXPECT_EQ (line.read (tap), line.read (delay)) << "delay " << delay;

        const double d = std::min (std::max (delay, 1.0), 62.0);
        const auto whole = static_cast<int> (d);
        const float newer = line.read (static_cast<double> (whole));
        const float older = line.read (static_cast<double> (whole + 1));
        const auto fraction = static_cast<float> (d - whole);
        EXPECT_NEAR (line.read (tap), newer + (older - newer) * fraction, 1.0e-4f) << "delay " << delay;
    }
}

TEST (DelayLine, PairedTapsEqualSingleTaps)
{
    // Taps made two at a time are the taps made one at a time, through the clamps at both ends
    // and for whole-slot delays.
    DelayLine line;
    line.reset (64);
    const double delays[] = { -3.0, 0.25, 1.0, 1.5, 7.0, 7.999, 30.5, 61.9, 62.0, 80.0, 1.0e6 };
    for (const double a : delays)
        for (const double b : delays)
        {
            DelayLine::Tap first, second;
            line.tapsFor (kivsuite::dsp::Double2 (a, b), first, second);
            const auto singleA = line.tapFor (a);
            const auto singleB = line.tapFor (b);
            EXPECT_EQ (first.slotsBack, singleA.slotsBack) << a;
            EXPECT_EQ (first.fraction, singleA.fraction) << a;
            EXPECT_EQ (second.slotsBack, singleB.slotsBack) << b;
            EXPECT_EQ (second.fraction, singleB.fraction) << b;
        }
}

TEST (DelayLine, RunsReadAndWriteAsFrameByFrame)
{
    // A run of frames read at a tap that reaches behind it, and then written at once, leaves the
    // same reads and the same line as the frames one by one: at every write position, so that
    // runs cross the end of the ring, and for whole-slot and fractional taps.
    for (int start = 0; start < 64; ++start)
        for (const double delay : { 9.0, 9.5, 30.25, 61.0 })
        {
            DelayLine byFrame, byRun;
            byFrame.reset (64);
            byRun.reset (64);
            for (int i = 0; i < 64 + start; ++i)
            {
                const auto x = static_cast<float> ((i * 7919) % 101) - 50.0f;
                byFrame.write (x);
                byRun.write (x);
            }

            const auto tap = byFrame.tapFor (delay);
            const int count = tap.slotsBack - 1 < 8 ? tap.slotsBack - 1 : 8;
            float frameReads[8], runReads[8], afterReads[8], written[8];
            byRun.readSpan (tap, count, runReads);
            for (int i = 0; i < count; ++i)
            {
                afterReads[i] = byRun.readAfter (tap, i);
                frameReads[i] = byFrame.read (tap);
                written[i] = static_cast<float> (i) + 0.5f;
                byFrame.write (written[i]);
            }
            byRun.writeSpan (written, count);

            for (int i = 0; i < count; ++i)
            {
                EXPECT_EQ (runReads[i], frameReads[i]) << "start " << start << ", delay " << delay << ", frame " << i;
                EXPECT_EQ (afterReads[i], frameReads[i]) << "start " << start << ", delay " << delay << ", frame " << i;
            }
            EXPECT_EQ (byRun.writePosition(), byFrame.writePosition()) << "start " << start;
            for (const double back : { 1.0, 2.0, 8.0, 20.5, 62.0 })
                EXPECT_EQ (byRun.read (back), byFrame.read (back)) << "start " << start << ", delay " << delay << ", " << back << " back";
        }
}
