#pragma once

#include "ColourEngine.h"

#include "../dsp/InputCeiling.h"

/** The per-frame steps every span routine of the colour engine shares: the input sanitising
    (non-finite and absurd samples, beyond the input ceiling, are silence for dry and wet) and
    the output stage that trims the wet signal and blends it with the dry one. Included by the
    engine's own sources only. */
namespace kivsuite
{

/** Both channels of a frame, each sanitised, in lanes 0 and 1. */
KIV_DSP_INLINE colourblocks::Float4 sanitisedFrame (float left, float right) noexcept
{
    return withinInputCeiling (colourblocks::stereo (left, right));
}

inline void ColourEngine::advanceClock() noexcept
{
    clockSeconds += secondsPerFrame;
    if (clockSeconds > clockWrapSeconds)
        clockSeconds -= clockWrapSeconds;
}

/** blend + (wet x output - blend) x mix, stored to the frame. */
KIV_DSP_INLINE void storeFrame (float& left, float& right, colourblocks::Float4 blend, colourblocks::Float4 wet, float gain, float mix) noexcept
{
    const colourblocks::Float4 out = blend + (wet * gain - blend) * mix;
    left = out[0];
    right = out[1];
}

template <bool clocked, typename Frame>
KIV_DSP_INLINE void ColourEngine::runFrames (float* left, float* right, int frames, const float* values, Frame&& frame) noexcept
{
    const auto output = outputStageOf (values);
    for (int i = 0; i < frames; ++i)
    {
        const Stereo dry = sanitisedFrame (left[i], right[i]);
        if constexpr (clocked)
            advanceClock();

        Stereo blend = dry;
        const Stereo wet = frame (dry, blend);
        storeFrame (left[i], right[i], blend, wet, output.gain, output.mix);
    }
}

} // namespace kivsuite
