#pragma once

#include "DynamicsBlocks.h"

#include <cstdint>
#include <limits>

namespace kivsuite
{

/** dsp::flushed at the dynamics flush level for lanes of doubles, the same bits in four
    operations instead of five: |x| lies in [level, largest finite] exactly when its bit pattern
    m does, and with the sign shifted out, 2m - 2 level as an unsigned number is at most
    2 (largest - level) exactly then; the unsigned comparison is a signed one on values offset
    by 2^63. NaN and the infinities lie above the largest finite pattern, so they flush too.
    For code built for AVX2, which compares 64-bit integers in one instruction; elsewhere
    dsp::flushed is the cheaper form. */
template <typename Lanes>
KIV_DSP_INLINE Lanes flushedByBits (Lanes x) noexcept
{
    static_assert (std::is_same_v<typename Lanes::Value, double>, "double lanes");
    using Bits = typename Lanes::Bits;
    using Signed = typename Lanes::Mask;
    constexpr std::uint64_t signBit = std::uint64_t { 1 } << 63;
    constexpr auto levelBits = __builtin_bit_cast(std::uint64_t, static_cast<double> (dynamicsFlushLevel));
    constexpr auto largestBits = __builtin_bit_cast(std::uint64_t, std::numeric_limits<double>::max());
    constexpr std::uint64_t offset = signBit - 2 * levelBits;
    constexpr auto ceiling = static_cast<std::int64_t> ((2 * (largestBits - levelBits)) ^ signBit);

    const Bits bits = reinterpret_cast<Bits> (x.v);
    const Signed shifted = reinterpret_cast<Signed> (bits + bits + offset);
    const Signed flush = shifted > ceiling;
    return Lanes (reinterpret_cast<typename Lanes::Vector> (bits & ~reinterpret_cast<Bits> (flush)));
}

/** A filter memory's flush at the dynamics flush level, in its cheaper form where the build
    is wide (AVX2) and as dsp::flushed elsewhere: the same bits either way. */
template <bool wide, typename Lanes>
KIV_DSP_INLINE Lanes flushedMemory (Lanes x) noexcept
{
    if constexpr (wide)
        return flushedByBits (x);
    else
        return dsp::flushed (x, static_cast<double> (dynamicsFlushLevel));
}

} // namespace kivsuite
