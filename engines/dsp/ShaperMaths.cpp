// The constants of the shapers' maths, kept in a table of their own (see ShaperMaths.h).
#include "ShaperMaths.h"

#include "FastMaths.h"

namespace kivsuite::dsp::shaper
{
namespace
{
    // The argument's type picks the overload: 127u gives integer lanes, 1.0f gives float lanes. A
    // plain 127 converts equally well to either and would not compile.
    constexpr Float4 all (float x) noexcept { return Float4 (x); }
    constexpr Bits4 all (std::uint32_t x) noexcept { return Bits4 { x, x, x, x }; }
} // namespace

// Values are matched to the members of ShapeConstants by position alone, and nearly all share one
// type, so a swapped pair still compiles. The low parts carry their sign: 0.693359375 -
// 2.12194440e-4 gives ln 2, and 3.140625 + 9.67653589793e-4 gives pi.
const ShapeConstants shapeConstants {
    all (127u),
    all (0.0f),
    all (1.0f),
    all (2.0f),
    all (-1.0f),
    all (12582912.0f),
    all (-87.0f),
    all (88.0f),
    all (1.44269504088896341f),
    all (0.693359375f),
    all (-2.12194440e-4f),
    all (1.9875691500e-4f),
    all (1.3981999507e-3f),
    all (8.3334519073e-3f),
    all (4.1665795894e-2f),
    all (1.6666665459e-1f),
    all (5.0000001201e-1f),
    all (dsp::tanhSeriesLimit),
    all (dsp::tanhSeries[0]),
    all (dsp::tanhSeries[1]),
    all (dsp::tanhSeries[2]),
    all (dsp::tanhSeries[3]),
    all (dsp::tanhSeries[4]),
    all (2.414213562373095f),
    all (0.4142135623730950f),
    all (1.5707963267948966f),
    all (0.7853981633974483f),
    all (8.05374449538e-2f),
    all (-1.38776856032e-1f),
    all (1.99777106478e-1f),
    all (-3.33329491539e-1f),
    all (1.5707964f),
    all (0.63661975f),
    all (0.318309886f),
    all (3.140625f),
    all (9.67653589793e-4f),
};

} // namespace kivsuite::dsp::shaper
