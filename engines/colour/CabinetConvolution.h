#pragma once

#include <cstddef>
#include <cstring>

namespace kivsuite
{

/** Direct convolution of both channels of the cabinet with one response.

    `newestFrame` points at the left sample of the newest input frame in a history of
    interleaved left/right floats; the frame j steps older sits 2 j floats before it, for j up to
    count - 1, with no wrap (the caller keeps a doubled ring). Each channel's sum runs over j in
    increasing order with one double accumulator, newest sample first, exactly like the plain
    loop

        for (j = 0; j < count; ++j) acc += double (history[j]) * taps[j];

    The left and right sums are independent, so they share one two-lane vector: one packed
    multiply and one packed add per tap, with each lane adding in the same order and rounding as
    the plain loop does. Results are bit-identical to it. */
inline void convolveStereo (const float* newestFrame, const double* taps, std::size_t count, double& left, double& right) noexcept
{
#if defined(__GNUC__)
    using FloatPair = float __attribute__ ((vector_size (8)));
    using DoublePair = double __attribute__ ((vector_size (16)));

    DoublePair sum = { 0.0, 0.0 };
    for (std::size_t j = 0; j < count; ++j)
    {
        FloatPair frame;
        std::memcpy (&frame, newestFrame - 2 * j, sizeof (frame));
        sum += __builtin_convertvector (frame, DoublePair) * taps[j];
    }
    left = sum[0];
    right = sum[1];
#else
    double sumLeft = 0.0, sumRight = 0.0;
    for (std::size_t j = 0; j < count; ++j)
    {
        const float* frame = newestFrame - 2 * j;
        sumLeft += static_cast<double> (frame[0]) * taps[j];
        sumRight += static_cast<double> (frame[1]) * taps[j];
    }
    left = sumLeft;
    right = sumRight;
#endif
}

} // namespace kivsuite
