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
    with neither the doubles nor the floor. It reads a doubled ring: every frame stored twice,
    `length` frames apart, so that the two frames lie side by side behind the second copy of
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

    /** Both channels' reads of a doubled ring of 2 `length` stereo frames, left and right
        interleaved, whose frame `writeIndex` (below `length`) was just written: the left
        channel at `left`'s delay in lane 0, the right at `right`'s in lane 1. The other lanes
        hold samples of the ring. */
    static Float4 fromStereoDoubled (const float* ring, std::size_t writeIndex, std::size_t length, const FixedRingRead& left, const FixedRingRead& right) noexcept
    {
        // [L R] of the older frame, then of the newer one, for each read.
        const Float4 framesLeft = Float4::load (ring + 2 * (writeIndex + length - left.behind));
        const Float4 framesRight = Float4::load (ring + 2 * (writeIndex + length - right.behind));
        const Float4 older = Float4 (__builtin_shufflevector (framesLeft.v, framesRight.v, 0, 5, 2, 7));
        const Float4 newer = dsp::upperHalf (older);
        return older + (newer - older) * Float4 (left.fraction, right.fraction, 0.0f, 0.0f);
    }
};

} // namespace kivsuite::colourblocks
