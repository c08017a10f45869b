#pragma once

#include "DynamicsBlocks.h"

/** Chains of stereo second-order sections run over a span of frames, section by section, with
    every sample going through exactly the operations of processBiquadChain: processBiquadPair on
    each section, the result rounded to float before the next one. Only the order in which the
    frames meet the sections changes, which a section's state cannot notice.

    The span is one buffer of interleaved pairs (left, right, left, right...) that the chain
    rewrites in place; pair k of the chain is sections[2k] (lane 0) and sections[2k + 1] (lane 1).
    Audio thread: no allocation, no state of its own. */
namespace kivsuite
{

/** The most frames a caller's interleaved span buffer holds: spans longer than this are run in
    pieces of it. */
inline constexpr int sectionSpanFrames = 64;

/** Runs `count` section pairs in series over `frames` interleaved frames of `samples`. With
    `wide`, the AVX2 build runs two sections at once, the second one frame behind the first;
    it gives the same bits as the plain build, which runs one section at a time. `wide` must
    only be set where the processor has AVX2 (DynamicsEngine::setWideLadder tells). */
void runSectionChain (CachedBiquad* sections, int count, float* samples, int frames, bool wide) noexcept;

} // namespace kivsuite
