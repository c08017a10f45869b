// The cached value: computes once per distinct key, again after forget, and never keeps a value
// for a NaN key.

#include "engines/dsp/Cached.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using kivsuite::dsp::Cached;

TEST (Cached, ComputesOnlyWhenAKeyChanges)
{
    Cached<double, float> cache;
    int calls = 0;
    const auto square = [&calls] (float x) { ++calls; return static_cast<double> (x) * x; };

    EXPECT_EQ (cache.get (3.0f, square), 9.0) << "a fresh cache computes";
    EXPECT_EQ (cache.get (3.0f, square), 9.0);
    EXPECT_EQ (calls, 1) << "the same key is served from the cache";
    EXPECT_EQ (cache.last(), 9.0) << "the last value is readable without a key";
    EXPECT_EQ (cache.get (-0.0f, square), 0.0);
    EXPECT_EQ (cache.get (0.0f, square), 0.0);
    EXPECT_EQ (calls, 2) << "-0 and +0 compare equal, and so give one value";

    cache.forget();
    EXPECT_EQ (cache.get (0.0f, square), 0.0);
    EXPECT_EQ (calls, 3) << "forget makes the next call compute, whatever its key";
}

TEST (Cached, EveryKeyTakesPartAndNaNNeverHits)
{
    Cached<float, double, float> cache;
    int calls = 0;
    const auto sum = [&calls] (double a, float b) { ++calls; return static_cast<float> (a) + b; };

    EXPECT_EQ (cache.get (1.0, 2.0f, sum), 3.0f);
    EXPECT_EQ (cache.get (1.0, 2.0f, sum), 3.0f);
    EXPECT_EQ (cache.get (1.0, 5.0f, sum), 6.0f) << "a change of the second key alone computes";
    EXPECT_EQ (cache.get (4.0, 5.0f, sum), 9.0f) << "a change of the first key alone computes";
    EXPECT_EQ (calls, 3);

    // A NaN key never equals the remembered one: each call computes, so a cache can never
    // serve a stale value for an input the engine failed to make finite.
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE (std::isnan (cache.get (nan, 5.0f, sum)));
    EXPECT_TRUE (std::isnan (cache.get (nan, 5.0f, sum)));
    EXPECT_EQ (calls, 5);
    EXPECT_EQ (cache.get (4.0, 5.0f, sum), 9.0f) << "an ordinary key computes afresh after a NaN";
    EXPECT_EQ (calls, 6);
}
