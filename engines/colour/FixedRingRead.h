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
    below 2^29), so `at` gives exactly the position that ringPosition computes for every write
    index, with neither the doubles nor the floor. The delay must be below the ring's length. */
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

    RingPosition at (std::size_t writeIndex, std::size_t ringLength) const noexcept
    {
        RingPosition position;
        position.first = indexBehind (writeIndex, behind, ringLength);
        position.second = position.first + 1 < ringLength ? position.first + 1 : 0;
        position.fraction = fraction;
        return position;
    }
};

} // namespace kivsuite::colourblocks
