/*
 * Answers from an atomic switch and a processor check, both read afresh on each call.
 */
#include "WideLanes.h"

#include "Lanes.h"

#include <atomic>

namespace kivsuite::dsp
{
namespace
{
    std::atomic<bool> wideLanesAllowed { true };
} // namespace

bool wideLanesAvailable() noexcept
{
#if KIV_WIDE_LANES
    // The support query below needs this first if called during static initialisation.
    __builtin_cpu_init();
    return wideLanesAllowed.load() && __builtin_cpu_supports ("avx2");
#else
    return false;
#endif
}

void allowWideLanes (bool allowed) noexcept
{
    wideLanesAllowed.store (allowed);
}

} // namespace kivsuite::dsp
