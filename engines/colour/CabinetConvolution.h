#pragma once

#include "../dsp/Lanes.h"

#include <cstddef>

namespace kivsuite
{

/** Direct convolution of both channels of the cabinet with one response.

    `newestFrame` points at the left sample of the newest input frame in a history of
    interleaved left/right samples (floats widened to double, which is exact); the frame j steps
    older sits 2 j values before it, for j up to count - 1, with no wrap (the caller keeps a
    doubled ring). `tapPairs` holds each tap twice, [t0 t0 t1 t1 ...]. Each channel's sum runs
    over j in increasing order with one double accumulator, newest sample first, exactly like the
    plain loop

        for (j = 0; j < count; ++j) acc += double (history[j]) * double (taps[j]);

    The left and right sums are independent, so they share one two-lane vector: one packed
    multiply and one packed add per tap, with each lane adding in the same order and rounding as
    the plain loop does. Results are bit-identical to it. */
inline void convolveStereo (const double* newestFrame, const double* tapPairs, std::size_t count, double& left, double& right) noexcept
{
    dsp::Double2 sum;
    const double* frames = newestFrame;
    const double* taps = tapPairs;
    // Unrolled only to save loop bookkeeping; the adds stay one after another.
#pragma GCC unroll 8
    for (std::size_t j = 0; j < count; ++j, frames -= 2, taps += 2)
        sum += dsp::Double2::load (frames) * dsp::Double2::load (taps);
    left = sum[0];
    right = sum[1];
}

} // namespace kivsuite
