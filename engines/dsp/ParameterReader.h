#pragma once

#include "Lanes.h"

#include <array>
#include <cstddef>

/** The per-frame parameter reading the engine families share: each product's ranges and
    defaults in one table, and the test that a vector of values is the same as last frame's. */
namespace kivsuite::dsp
{

/** A product's parameter ranges and defaults side by side, in whole groups of four: entries past
    the product's count are zero, so the rest of its last group limits to zero. */
template <std::size_t capacity>
struct ParameterLimits
{
    static_assert (capacity % 4 == 0, "the limits are read in groups of four");

    alignas (16) std::array<float, capacity> minimums {};
    alignas (16) std::array<float, capacity> maximums {};
    alignas (16) std::array<float, capacity> defaults {};
    std::size_t end = 0; // the product's parameter count rounded up to a group of four

    ParameterLimits() = default;

    /** From a product's description: `paramCount` entries of `params` with `min`, `max` and
        `defaultValue`. */
    template <typename Spec>
    explicit ParameterLimits (const Spec& spec) noexcept
    {
        const int count = spec.paramCount < static_cast<int> (capacity) ? spec.paramCount : static_cast<int> (capacity);
        for (int i = 0; i < count; ++i)
        {
            const auto index = static_cast<std::size_t> (i);
            minimums[index] = spec.params[i].min;
            maximums[index] = spec.params[i].max;
            defaults[index] = spec.params[i].defaultValue;
        }
        end = static_cast<std::size_t> ((count + 3) / 4 * 4);
    }
};

/** Whether values [0, end) are the same bits as kept [0, end), `end` a whole number of groups of
    four. Between automation moves the host's values stand still, so this is the common case
    of every frame. The comparison is of bits: a NaN that stays is unchanged, and -0 differs
    from +0. */
inline bool sameBits (const float* values, const float* kept, std::size_t end) noexcept
{
    // Kept in SSE2 integer operations: written on the lanes (sameBits and allOf), the compiler no
    // longer sees that a change found here leaves groups to limit, and every changed frame of
    // the dynamics family pays one more instruction.
    constexpr std::size_t group = 4;
    const auto load = [] (const float* at) { return _mm_loadu_si128 (reinterpret_cast<const __m128i*> (at)); };

    // Most products have five to eight parameters: two groups, compared without a loop.
    if (end == 2 * group)
    {
        const auto same = _mm_and_si128 (_mm_cmpeq_epi32 (load (values), load (kept)),
                                         _mm_cmpeq_epi32 (load (values + group), load (kept + group)));
        return _mm_movemask_epi8 (same) == 0xffff;
    }
    auto same = _mm_set1_epi32 (-1);
    for (std::size_t first = 0; first < end; first += group)
        same = _mm_and_si128 (same, _mm_cmpeq_epi32 (load (values + first), load (kept + first)));
    return _mm_movemask_epi8 (same) == 0xffff;
}

/** The values [0, end) limited to their ranges, a non-finite value replaced by its default:
    `limited` gets the result, `kept` the values as they came (for sameBits next time). Both
    aligned to 16 bytes; `end` a whole number of groups of four. */
template <std::size_t capacity>
void limitInto (const float* values, const ParameterLimits<capacity>& limits, float* limited, float* kept) noexcept
{
    // The stores may alias anything, so the end is read once.
    const std::size_t end = limits.end;
    for (std::size_t i = 0; i < end; i += 4)
    {
        const auto v = Float4::load (values + i);
        const auto ranged = minimum (maximum (v, Float4::loadAligned (limits.minimums.data() + i)), Float4::loadAligned (limits.maximums.data() + i));
        select (isFinite (v), ranged, Float4::loadAligned (limits.defaults.data() + i)).store (limited + i);
        v.store (kept + i);
    }
}

} // namespace kivsuite::dsp
