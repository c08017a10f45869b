#pragma once

#include "Lanes.h"

#include <cmath>
#include <limits>

/** The memory flush: what a recursive memory stores is x itself, or exactly 0 when its magnitude
    is below a level or it is not finite. Tiny values would decay into denormal arithmetic; an
    infinity or NaN left in a memory would poison every later frame, where stored as 0 the module
    sounds again on the next finite input. Finite values at or above the level pass unchanged. */
namespace kivsuite::dsp
{

/** The flush level of the time, dynamics and instrument families' memories. */
inline constexpr float timeFlushLevel = 1.0e-25f;
inline constexpr float dynamicsFlushLevel = 1.0e-25f;
inline constexpr float instrumentFlushLevel = 1.0e-25f;
/** The colour family flushes higher: its shapers' memories feed gains of up to 60 dB. */
inline constexpr float colourFlushLevel = 1.0e-20f;

/** x, or 0 when |x| < level or x is not finite. */
template <typename T>
KIV_DSP_INLINE T flushed (T x, ScalarOf<T> level) noexcept
{
    using Scalar = ScalarOf<T>;
    if constexpr (isLanes<T>)
    {
        // Both comparisons are false for NaN.
        const T magnitude = absolute (x);
        return keepWhere ((magnitude >= T (level)) & (magnitude <= T (std::numeric_limits<Scalar>::max())), x);
    }
    else
    {
        const Scalar magnitude = std::fabs (x);
        // Both comparisons are false for NaN.
        return magnitude >= level && magnitude <= std::numeric_limits<Scalar>::max() ? x : Scalar (0);
    }
}

/** x when finite, else 0. */
template <typename T>
KIV_DSP_INLINE T finiteOrZero (T x) noexcept
{
    if constexpr (isLanes<T>)
        return keepWhere (isFinite (x), x);
    else
        return std::isfinite (x) ? x : T (0);
}

/** x when |x| <= ceiling, else 0 (NaN and the infinities included). */
template <typename T>
KIV_DSP_INLINE T withinOrZero (T x, ScalarOf<T> ceiling) noexcept
{
    if constexpr (isLanes<T>)
        return keepWhere (absolute (x) <= T (ceiling), x); // false for NaN
    else
        return std::fabs (x) <= ceiling ? x : T (0); // false for NaN
}

/** x, or 0 when |x| < level; unlike `flushed`, a NaN or infinite x passes unchanged (for
    memories that a later flush guards). */
template <typename T>
KIV_DSP_INLINE T zeroedBelow (T x, ScalarOf<T> level) noexcept
{
    if constexpr (isLanes<T>)
        return zeroWhere (absolute (x) < T (level), x);
    else
        return std::fabs (x) < level ? T (0) : x;
}

} // namespace kivsuite::dsp
