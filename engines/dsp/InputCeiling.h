#pragma once

#include "Flush.h"

namespace kivsuite
{

/** The largest input sample magnitude the engines take as programme: 1000, that is +60 dBFS.
    Hosts hand us floats in which full scale is 1; a hot floating-point mix bus may run some
    tens of dB over it, so the ceiling stands 60 dB above full scale, well clear of any real
    programme. Anything beyond it (1e30, the largest float) is a fault upstream, and is taken as
    silence, as NaN and the infinities are. Bounding the input this way also bounds what reaches
    a memory: 1000 times the largest gain a product applies at any setting stays more than 30
    orders of magnitude below float overflow, so no gain stage or feedback sum can hold an
    absurd value for seconds after the fault has passed. */
inline constexpr float inputCeiling = 1000.0f;

/** x when |x| is within the ceiling, else 0 (NaN and the infinities included), per lane for
    lane types: ordinary samples pass bit for bit. */
template <typename T>
inline T withinInputCeiling (T x) noexcept
{
    return dsp::withinOrZero (x, dsp::ScalarOf<T> (inputCeiling));
}

} // namespace kivsuite
