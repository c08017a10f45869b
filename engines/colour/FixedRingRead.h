#pragma once

#include "ColourBlocks.h"

#include <cmath>
#include <cstddef>

namespace kivsuite::colourblocks
{

/** An interpolated ring read at a fixed delay, worked out once rather than per frame.

    Reading d = n + f samples behind write index w interpolates from slot w - n - 1 (wrapped) at
    1 - f; a whole delay reads w - n itself at 0. In double, w - d, its wrap by the ring's
    length and its distance to the lower slot are all exact (d is a float, w and the length far
    below 2^29), so the read gives exactly what readInterpolated gives for every write index,
    with neither the doubles nor the floor. It reads a doubled ring: every sample stored twice,
    `length` slots apart, so that the two samples lie side by side behind the second copy of
    the write index. The delay must be below the ring's length. */
struct FixedRingRead
{
    std::size_t behind = 0; // slots from the write index back to the older sample
    float fraction = 0.0f;  // towards the newer sample

    static FixedRingRead of (float delay) noexcept
    {
        const double exact = delay;
        const double whole = std::ceil (exact);
        FixedRingRead read;
        read.behind = static_cast<std::size_t> (whole);
        read.fraction = static_cast<float> (whole - exact);
        return read;
    }

    /** The read of a doubled ring of 2 `length` samples whose slot `writeIndex` (below
        `length`) was just written, in both copies. */
    float fromDoubled (const float* ring, std::size_t writeIndex, std::size_t length) const noexcept
    {
        const float* older = ring + (writeIndex + length - behind);
        return older[0] + (older[1] - older[0]) * fraction;
    }
};

} // namespace kivsuite::colourblocks
