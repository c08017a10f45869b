// The lane types against the scalar operations they stand for: every lane must hold exactly
// the bits the scalar code gives, whatever the lane count and element type.

#include "engines/dsp/Lanes.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <type_traits>

namespace
{
using namespace kivsuite::dsp;

// The typed tests run one body for each combination of float or double with two, four or eight
// lanes, and take the plain scalar expression as the reference for every lane. Results are
// unpacked into arrays and compared by bit pattern, with looser checks where a NaN comes out of a
// division or a magnitude. The untyped tests after them cover what differs between types: masks,
// finiteness, conversions and the integer pair. Masks are read as integers there, -1 for a lane
// that holds and 0 for one that does not.
template <typename T>
class LanesArithmetic : public ::testing::Test
{
};

using LaneTypes = ::testing::Types<Float2, Float4, Float8, Double2, Double4, Double8>;
struct LaneTypeNames
{
    // GoogleTest calls this with each type of the list to label its tests, so four lanes of float
    // show up as Float4 instead of a bare index. The index argument is not needed.
    template <typename L>
    static std::string GetName (int)
    {
        return std::string (std::is_same_v<typename L::Value, float> ? "Float" : "Double") + std::to_string (L::lanes);
    }
};

TYPED_TEST_SUITE (LanesArithmetic, LaneTypes, LaneTypeNames);

// Unpacks through the lane index operator, so the comparisons also depend on that operator
// returning lanes in load order.
template <typename L>
std::array<typename L::Value, L::lanes> lanesOf (L x)
{
    std::array<typename L::Value, L::lanes> out {};
    for (int i = 0; i < L::lanes; ++i)
        out[static_cast<std::size_t> (i)] = x[i];
    return out;
}

// Value equality would not do here: it calls a NaN different from itself and takes -0 and +0 as
// equal.
template <typename Scalar>
bool sameBits (Scalar a, Scalar b)
{
    return toBits (a) == toBits (b);
}

TYPED_TEST (LanesArithmetic, EveryLaneGivesTheScalarBits)
{
    using L = TypeParam;
    using S = typename L::Value;
    const S nan = std::numeric_limits<S>::quiet_NaN();
    const S inf = std::numeric_limits<S>::infinity();
    // Rounding-sensitive values, signed zeros, non-finite values and denormals.
    const std::array<S, 16> pool { S (0.1), S (-3.7), S (1e-30), -S (0), S (0), S (7) / S (3), nan, inf,
                                   -inf, S (2.5), S (-1e30), std::numeric_limits<S>::denorm_min(), S (1), S (-0.3),
                                   S (123456.789), S (-2) };

    // Across the 16 offsets every lane sees every pool entry as its left operand. The right
    // operand runs ahead by 2i + 5 entries, so each lane gets its own pairings: at offset 0, lane
    // 1 pairs entry 1 (-3.7) with entry 8 (negative infinity).
    for (std::size_t offset = 0; offset < pool.size(); ++offset)
    {
        std::array<S, 8> a {}, b {};
        for (std::size_t i = 0; i < 8; ++i)
        {
            a[i] = pool[(offset + i) % pool.size()];
            b[i] = pool[(offset + 3 * i + 5) % pool.size()];
        }
        const L x = L::load (a.data());
        const L y = L::load (b.data());

        const auto sum = lanesOf (x + y), difference = lanesOf (x - y), product = lanesOf (x * y), quotient = lanesOf (x / y);
        const auto negated = lanesOf (-x), smaller = lanesOf (minimum (x, y)), larger = lanesOf (maximum (x, y));
        const auto magnitude = lanesOf (absolute (x)), chosen = lanesOf (select (x < y, x, y));
        for (std::size_t i = 0; i < static_cast<std::size_t> (L::lanes); ++i)
        {
            SCOPED_TRACE (::testing::Message() << "offset " << offset << " lane " << i << ": " << a[i] << ", " << b[i]);
            EXPECT_TRUE (sameBits (sum[i], S (a[i] + b[i])));
            EXPECT_TRUE (sameBits (difference[i], S (a[i] - b[i])));
            EXPECT_TRUE (sameBits (product[i], S (a[i] * b[i])));
            // Cases such as 0/0 and infinity over infinity are left out, because IEEE 754 does not
            // fix the sign and payload of the NaN they produce.
            if (! std::isnan (a[i] / b[i]))
            {
                EXPECT_TRUE (sameBits (quotient[i], S (a[i] / b[i])));
            }
            EXPECT_TRUE (sameBits (negated[i], S (-a[i])));
            // The SSE rule: b whenever the comparison fails, NaN included.
            EXPECT_TRUE (sameBits (smaller[i], a[i] < b[i] ? a[i] : b[i]));
            // Equal operands fail the comparison as well, so for -0 and +0 the second operand
            // comes back with its own sign. Swapping the arguments would therefore change the
            // bits.
            EXPECT_TRUE (sameBits (larger[i], a[i] > b[i] ? a[i] : b[i]));
            EXPECT_TRUE (sameBits (chosen[i], a[i] < b[i] ? a[i] : b[i]));
            // For a NaN input only its being a NaN is required, not its sign bit.
            if (std::isnan (a[i]))
            {
                EXPECT_TRUE (std::isnan (magnitude[i]));
            }
            else
            {
                EXPECT_TRUE (sameBits (magnitude[i], std::fabs (a[i])));
            }
        }
    }
}

TYPED_TEST (LanesArithmetic, BroadcastAndPerLaneConstruction)
{
    using L = TypeParam;
    using S = typename L::Value;
    const L all (S (1.25));
    for (int i = 0; i < L::lanes; ++i)
        EXPECT_EQ (all[i], S (1.25)) << "lane " << i;

    std::array<S, 8> values { 1, 2, 3, 4, 5, 6, 7, 8 };
    std::array<S, 9> stored {};
    // A guard value directly behind the last lane shows whether a store writes too far. The array
    // has nine entries so that the eight-lane types still have room for it.
    stored[static_cast<std::size_t> (L::lanes)] = S (-9);
    L::load (values.data()).store (stored.data());
    for (int i = 0; i < L::lanes; ++i)
        EXPECT_EQ (stored[static_cast<std::size_t> (i)], values[static_cast<std::size_t> (i)]) << "lane " << i;
    EXPECT_EQ (stored[static_cast<std::size_t> (L::lanes)], S (-9)) << "a store writes only its own lanes";
}

TEST (Lanes, MasksCountOnlyTheLanesInUse)
{
    // Two floats live in a four-lane register; whatever the upper lanes hold must not count.
    const Float2 x (1.0f, 2.0f);
    // The doubled parentheses are needed because the preprocessor would otherwise split the macro
    // argument at the comma between the template arguments.
    EXPECT_TRUE ((allOf<float, 2> (x < Float2 (3.0f))));
    EXPECT_FALSE ((allOf<float, 2> (x < Float2 (1.5f))));
    EXPECT_TRUE ((anyOf<float, 2> (x < Float2 (1.5f))));
    EXPECT_FALSE ((anyOf<float, 2> (x > Float2 (2.0f))));
    EXPECT_TRUE ((allOf<double, 2> (Double2 (1.0, 2.0) <= Double2 (2.0))));
    // Neither lane holds: a comparison with NaN is false, and 2.0 is not greater than 2.0.
    EXPECT_FALSE ((anyOf<double, 2> (Double2 (std::nan (""), 2.0) > Double2 (2.0))));
}

TEST (Lanes, FinitenessPerLane)
{
    const float inf = std::numeric_limits<float>::infinity();
    // The largest negative float is included to show that magnitude alone does not make a value
    // count as non-finite.
    const auto finite = isFinite (Float4 (1.0f, inf, std::nanf (""), -std::numeric_limits<float>::max()));
    EXPECT_EQ (finite[0], -1);
    EXPECT_EQ (finite[1], 0);
    EXPECT_EQ (finite[2], 0);
    EXPECT_EQ (finite[3], -1);
    EXPECT_TRUE (isFinite (1.0e300));
    EXPECT_FALSE (isFinite (-std::numeric_limits<double>::infinity()));
}

TEST (Lanes, ConversionsRoundAsTheScalarCasts)
{
    const Double2 x (0.1, -1.0e300);
    const Float2 f = toFloats (x);
    EXPECT_EQ (f[0], static_cast<float> (0.1));
    // -1.0e300 lies far outside the range of float, so narrowing has to give negative infinity and
    // not the largest finite value.
    EXPECT_EQ (f[1], -std::numeric_limits<float>::infinity());
    const Double2 back = toDoubles (Float2 (0.1f, -2.5f));
    EXPECT_EQ (back[0], static_cast<double> (0.1f));
    EXPECT_EQ (back[1], -2.5);
    // Truncation goes towards zero, so -2.75 becomes -2 where a floor would give -3.
    const Double2 whole = truncatedToWhole (Double2 (-2.75, 3.999));
    EXPECT_EQ (whole[0], -2.0);
    EXPECT_EQ (whole[1], 3.0);
    EXPECT_EQ (Double2 (1.0, 2.0).swapped()[0], 2.0);

    const Int2 ints = truncatedToInts (Double2 (-2.75, 3.999));
    EXPECT_EQ (ints.first(), -2);
    EXPECT_EQ (ints.second(), 3);
    EXPECT_EQ (toDoubles (ints)[1], 3.0);
    // Subtracting a mask is a conditional increment: 1.0 < 1.5 holds, so -2 - (-1) = -1, while 2.0
    // < 1.5 fails and 3 - 0 stays 3.
    const Int2 stepped = ints - asInts (Double2 (1.0, 2.0) < Double2 (1.5));
    EXPECT_EQ (stepped.first(), -1) << "a mask that holds counts as -1";
    EXPECT_EQ (stepped.second(), 3);
    EXPECT_EQ ((ints + ints).second(), 6);
}

TEST (Lanes, SameBitsTellsNaNsAndSignedZerosApart)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const auto same = sameBits (Float4 (nan, -0.0f, 1.0f, 2.0f), Float4 (nan, 0.0f, 1.0f, 2.5f));
    EXPECT_EQ (same[0], -1) << "a NaN is the same bits as itself";
    EXPECT_EQ (same[1], 0) << "-0 differs from +0";
    EXPECT_EQ (same[2], -1);
    EXPECT_EQ (same[3], 0);
    EXPECT_FALSE ((allOf<float, 4> (same)));
    EXPECT_TRUE ((allOf<float, 4> (sameBits (Float4 (nan), Float4 (nan)))));
    EXPECT_TRUE ((allOf<double, 2> (sameBits (Double2 (-0.0, 1.0), Double2 (-0.0, 1.0)))));
}
} // namespace
