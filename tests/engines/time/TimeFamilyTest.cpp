// What every time product promises, checked for each of IDs 31 to 48: finite and bounded
// output for non-finite input and for every parameter at both ends of its range, recovery after
// an overflow, a tail that ends in exact zeros without subnormals, the dry/wet blend, width 0
// giving mono, a clean restart on prepare, and cached coefficients that change no output bit.

#include "catalogue/ProductIds.h"
#include "TimeRig.h"
#include "support/ProductTable.h"

#include <algorithm>
#include <limits>

namespace products = kivsuite::products;

namespace
{
using namespace timetest;

/** One test per time product. */
class TimeFamily : public kivtest::ProductTest
{
};

/** Every parameter of the product at its minimum (or maximum), "mix" included. */
void setAllTo (TimeRig& rig, bool maximum)
{
    const auto& spec = rig.engine.getSpec();
    for (int i = 0; i < spec.paramCount; ++i)
        rig.values[static_cast<std::size_t> (i)] = maximum ? spec.params[i].max : spec.params[i].min;
}

/** Settings that make each product's tail short, so that it ends within a few seconds. */
void shortenTail (TimeRig& rig)
{
    for (const char* name : { "decay" })
        if (rig.has (name))
            rig.set (name, 0.15f);
    for (const char* name : { "feedback" })
        if (rig.has (name))
            rig.set (name, rig.engine.getProductId() == products::lorvic ? 0.5f : 0.3f);
    for (const char* name : { "time", "timeL", "timeR", "time1", "time2", "time3", "time4" })
        if (rig.has (name))
            rig.set (name, 50.0f);
}
} // namespace

TEST_P (TimeFamily, FiniteAndBoundedForNonFiniteInputAtBothRangeEnds)
{
    const int id = GetParam();

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    for (const int setting : { 0, 1, 2 })
    {
        TimeRig rig (id);
        if (setting < 2)
            setAllTo (rig, setting == 1);
        const char* what = setting == 0 ? "all minimum" : setting == 1 ? "all maximum"
                                                                       : "defaults";

        // Noise at full scale, with NaN and infinities mixed in on both sides.
        auto input = noise (framesFor (1.5), 1.0f, 77u + static_cast<std::uint32_t> (id));
        for (std::size_t i = 0; i < input.size(); i += 97)
            input[i] = { nan, i % 2 == 0 ? inf : -inf };

        float peak = 0.0f;
        for (std::size_t i = 0; i < input.size(); ++i)
        {
            const auto out = rig.process (input[i]);
            ASSERT_TRUE (std::isfinite (out.l) && std::isfinite (out.r)) << "ID " << id << ", " << what << ", frame " << i;
            peak = std::max ({ peak, std::fabs (out.l), std::fabs (out.r) });
        }
        // Loop gains stay below 0.9995 and the loops are energy-preserving at most, so
        // even a comb at resonance stays within a few hundred times the input.
        EXPECT_LT (peak, 200.0f) << "ID " << id << ", " << what;
    }
}

TEST_P (TimeFamily, NonFiniteAndAbsurdInputSamplesCountAsSilence)
{
    const int id = GetParam();

    // Beyond the input ceiling (+60 dBFS) a finite sample is as much silence as a NaN.
    const float absurd[] = { std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity(),
                             1.0e30f, -std::numeric_limits<float>::max(), std::nextafter (1000.0f, 2000.0f) };

    TimeRig reference (id), poisoned (id);
    const auto input = noise (framesFor (0.3), 0.5f, 5u);
    for (std::size_t i = 0; i < input.size(); ++i)
    {
        Frame clean = input[i], dirty = input[i];
        if (i % 50 == 7)
        {
            clean.l = 0.0f;
            dirty.l = absurd[(i / 50) % std::size (absurd)];
        }
        const auto a = reference.process (clean);
        const auto b = poisoned.process (dirty);
        ASSERT_TRUE (sameBits (a.l, b.l) && sameBits (a.r, b.r)) << "ID " << id << ", frame " << i;
    }
}

TEST_P (TimeFamily, SoundsAgainAfterTheLoudestInput)
{
    const int id = GetParam();

    // Samples at the input ceiling (+60 dBFS), the loudest the engines take as programme, at
    // every setting's maximum: the sums inside the loops stay finite, and the tail comes down.
    const float huge = 1000.0f;

    TimeRig rig (id);
    shortenTail (rig);
    setAllTo (rig, true);
    shortenTail (rig);
    for (int i = 0; i < 2000; ++i)
        rig.process ({ i % 2 == 0 ? huge : -huge, i % 3 == 0 ? -huge : huge });

    // The slowest part is the plate's in-loop all-pass at diffusion 0.8: about 0.7 s per
    // 60 dB, so a tail from +60 dBFS needs about a second to come down to signal level.
    rig.silence (framesFor (1.5));

    const auto after = rig.run (noise (framesFor (0.5), 0.5f, 9u));
    bool finite = true;
    float peak = 0.0f;
    for (const auto& frame : after)
    {
        finite = finite && std::isfinite (frame.l) && std::isfinite (frame.r);
        peak = std::max ({ peak, std::fabs (frame.l), std::fabs (frame.r) });
    }
    EXPECT_TRUE (finite) << "ID " << id;
    EXPECT_GT (peak, 0.01f) << "ID " << id << " went silent";
    EXPECT_LT (peak, 50.0f) << "ID " << id;
}

TEST_P (TimeFamily, TailEndsInExactZerosWithoutSubnormals)
{
    const int id = GetParam();
    TimeRig rig (id);
    shortenTail (rig);
    rig.set ("mix", 1.0f);
    rig.run (noise (framesFor (0.3)));

    // Long enough for the slowest short tail (a 50 ms echo at feedback 0.3 needs about
    // 50 repeats to fall below the 1e-25 flush level) to end.
    const auto tail = rig.silence (framesFor (6.0));
    for (std::size_t i = 0; i < tail.size(); ++i)
        ASSERT_FALSE (isSubnormal (tail[i].l) || isSubnormal (tail[i].r)) << "ID " << id << ", tail frame " << i;

    const auto last = framesFor (1.0);
    EXPECT_EQ (energy (tail, tail.size() - static_cast<std::size_t> (last), static_cast<std::size_t> (last)), 0.0) << "ID " << id;
}

TEST (TimeFamily, ClockNoiseKeepsItsFloorAfterTheInputStops)
{
    TimeRig rig (products::gisbel, { { "noise", 0.01f }, { "feedback", 0.3f }, { "mix", 1.0f } });
    rig.run (noise (framesFor (0.3)));
    const auto tail = rig.silence (framesFor (3.0));
    const auto lastSecond = static_cast<std::size_t> (framesFor (1.0));
    const double rms = std::sqrt (energy (tail, tail.size() - lastSecond, lastSecond) / (2.0 * static_cast<double> (lastSecond)));
    EXPECT_GT (rms, 1.0e-4);
    EXPECT_LT (rms, 0.01);
}

TEST_P (TimeFamily, MixZeroGivesTheLatencyAlignedDryInput)
{
    const int id = GetParam();
    TimeRig rig (id, { { "mix", 0.0f } });
    const int latency = rig.engine.latencySamples();
    const auto input = noise (framesFor (0.1), 0.5f, 3u);
    const auto output = rig.run (input);
    for (std::size_t i = 0; i < output.size(); ++i)
    {
        const Frame expected = i >= static_cast<std::size_t> (latency) ? input[i - static_cast<std::size_t> (latency)] : Frame {};
        ASSERT_TRUE (sameBits (output[i].l, expected.l) && sameBits (output[i].r, expected.r)) << "ID " << id << ", frame " << i;
    }
}

TEST_P (TimeFamily, WidthZeroCollapsesToMono)
{
    const int id = GetParam();
    TimeRig rig (id, { { "mix", 1.0f } });
    const char* control = rig.has ("width") ? "width" : rig.has ("spread") && id == 47 ? "spread"
                                                                                       : nullptr;
    if (control == nullptr)
        GTEST_SKIP() << "no width control";
    rig.set (control, 0.0f);
    if (id == 47)
        rig.set ("balance", 0.0f);

    // A mono input, so that the dry part of the blend is the same on both sides: every
    // difference between the outputs then comes from the wet signal.
    auto input = noise (framesFor (0.5), 0.5f, 11u);
    for (auto& frame : input)
        frame.r = frame.l;

    const auto output = rig.run (input);
    double side = 0.0;
    for (const auto& frame : output)
        side += std::fabs (frame.l - frame.r);
    EXPECT_EQ (side, 0.0) << "ID " << id;
    EXPECT_GT (energy (output, 0, output.size()), 0.0) << "ID " << id;

    // At the default width a stereo input comes out in stereo.
    TimeRig wide (id, { { "mix", 1.0f } });
    if (id == 47)
        wide.set ("balance", 0.0f);
    double wideSide = 0.0;
    for (const auto& frame : wide.run (noise (framesFor (0.5), 0.5f, 11u)))
        wideSide += std::fabs (frame.l - frame.r);
    EXPECT_GT (wideSide, 1.0) << "ID " << id;
}

TEST_P (TimeFamily, PrepareStartsAgainFromSilence)
{
    const int id = GetParam();
    TimeRig fresh (id), used (id);
    used.run (noise (framesFor (0.7), 0.5f, 21u));
    used.engine.prepare (rate);

    const auto input = noise (framesFor (0.2), 0.5f, 22u);
    const auto a = fresh.run (input);
    const auto b = used.run (input);
    for (std::size_t i = 0; i < a.size(); ++i)
        ASSERT_TRUE (sameBits (a[i].l, b[i].l) && sameBits (a[i].r, b[i].r)) << "ID " << id << ", frame " << i;
}

TEST_P (TimeFamily, CachedCoefficientsChangeNoOutputBit)
{
    const int id = GetParam();

    // One engine keeps its cached poles, loop gains, pan laws and taps; the other forgets them
    // before every frame and so computes them afresh. The parameters move through their ranges
    // in steps, so that both the cached and the recomputing paths run.
    TimeRig cached (id), fresh (id);
    const auto& spec = cached.engine.getSpec();
    const auto input = noise (framesFor (0.5), 0.5f, 31u);

    for (std::size_t i = 0; i < input.size(); ++i)
    {
        if (i % 480 == 0)
        {
            const auto step = static_cast<float> ((i / 480) % 7) / 6.0f;
            for (int p = 0; p < spec.paramCount; ++p)
            {
                const auto& param = spec.params[p];
                const float value = param.min + (param.max - param.min) * (p % 2 == 0 ? step : 1.0f - step);
                cached.values[static_cast<std::size_t> (p)] = value;
                fresh.values[static_cast<std::size_t> (p)] = value;
            }
        }

        fresh.engine.forgetCachedCoefficients();
        const auto a = cached.process (input[i]);
        const auto b = fresh.process (input[i]);
        ASSERT_TRUE (sameBits (a.l, b.l) && sameBits (a.r, b.r)) << "ID " << id << ", frame " << i;
    }
}

TEST_P (TimeFamily, EveryModuleChangesTheSignal)
{
    const int id = GetParam();
    TimeRig rig (id, { { "mix", 1.0f } });
    const auto input = noise (framesFor (0.5), 0.5f, 41u);
    const auto output = rig.run (input);
    double difference = 0.0;
    for (std::size_t i = 0; i < input.size(); ++i)
        difference += std::fabs (output[i].l - input[i].l) + std::fabs (output[i].r - input[i].r);
    EXPECT_GT (difference / static_cast<double> (input.size()), 0.01) << "ID " << id;
}

INSTANTIATE_TEST_SUITE_P (TimeProducts, TimeFamily, ::testing::ValuesIn (kivtest::productIdsOf (kivsuite::Family::time)), kivtest::ProductTestName());
