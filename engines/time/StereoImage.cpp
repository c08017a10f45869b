// Product 46, Parvel: mid-side width and bass fold.
//
// Splits the input into mid and side, folds the side signal's low band to mono with a
// first-order high-pass ("bassmono" sets how much of it, "frequency" the corner), scales what
// remains of the side by "width", balances the outputs ("rotation": positive values attenuate
// the left side, negative the right) and applies "output" to the wet signal only.

#include "TimeEngine.h"

#include "../dsp/MidSide.h"
#include "TimeBlocks.h"

namespace kivsuite
{

void TimeEngine::processWidth (float inL, float inR, const float* p, float& wetL, float& wetR) noexcept
{
    const float width = p[0];
    const float bassMono = p[1];
    const float cutoff = p[2];
    const float balance = p[3];
    const float outputDb = p[4];

    const auto ms = dsp::midSideOf (inL, inR, 0.5f);

    auto& state = widthState;
    const double sidePole = state.sidePole.get (cutoff, [this] (float hz) { return timeblocks::onePoleCoefficient (hz, sampleRate); });
    state.sideLowpass = dsp::flushed (timeblocks::onePoleStep (state.sideLowpass, ms.side, sidePole), timeblocks::denormalFlushLevel);
    const float outputGain = state.outputGain.get (outputDb, [] (float dB) { return dsp::decibelsToGainByPow (dB); });

    // A first-order high-pass of the side signal when bassMono is 1: the low band folds to mono.
    const float side2 = (ms.side - state.sideLowpass * bassMono) * width;

    float left = 0.0f, right = 0.0f;
    dsp::leftRightOf (ms.mid, side2, left, right);
    wetL = left * outputGain;
    wetR = right * outputGain;
    dsp::applyBalance (balance, wetL, wetR);
}

void TimeEngine::processWidthSpan (float* left, float* right, int frames, const float* p) noexcept
{
    const float width = p[0];
    const float bassMono = p[1];
    const float cutoff = p[2];
    const float balance = p[3];
    const float outputDb = p[4];
    const float mix = p[mixIndex];

    // What the frame routine works out per frame, once for the span: the low-pass gain, the
    // output gain and the balance as a gain per side. A side that the balance leaves alone is
    // multiplied by exactly 1, which changes no finite sample.
    auto& state = widthState;
    const double sidePole = state.sidePole.get (cutoff, [this] (float hz) { return timeblocks::onePoleCoefficient (hz, sampleRate); });
    const auto lowpassGain = static_cast<float> (1.0 - sidePole);
    const float outputGain = state.outputGain.get (outputDb, [] (float dB) { return dsp::decibelsToGainByPow (dB); });
    const float balanceL = balance > 0.0f ? 1.0f - balance : 1.0f;
    const float balanceR = balance < 0.0f ? 1.0f + balance : 1.0f;

    float lowpass = state.sideLowpass;
    const auto stepLowpass = [&lowpass, lowpassGain] (float side) noexcept {
        lowpass = dsp::flushed (dsp::onePoleFollow (lowpass, side, lowpassGain), timeblocks::denormalFlushLevel);
        return lowpass;
    };

    // Four frames at a time, each channel in one register: only the side low-pass runs frame
    // after frame, everything around it on the four frames at once.
    using dsp::Float4;
    int i = 0;
    for (; i + 4 <= frames; i += 4)
    {
        const auto inL = withinInputCeiling (Float4::load (left + i));
        const auto inR = withinInputCeiling (Float4::load (right + i));
        const auto mid = (inL + inR) * Float4 (0.5f);
        const auto side = (inL - inR) * Float4 (0.5f);

        alignas (16) float sides[4];
        side.store (sides);
        for (auto& s : sides)
            s = stepLowpass (s);

        const auto side2 = (side - Float4::loadAligned (sides) * Float4 (bassMono)) * Float4 (width);
        const auto wetL = (mid + side2) * Float4 (outputGain) * Float4 (balanceL);
        const auto wetR = (mid - side2) * Float4 (outputGain) * Float4 (balanceR);
        (inL + (wetL - inL) * Float4 (mix)).store (left + i);
        (inR + (wetR - inR) * Float4 (mix)).store (right + i);
    }

    // The frames left over, one at a time with both channels in one register.
    using dsp::Float2;
    for (; i < frames; ++i)
    {
        const auto in = withinInputCeiling (Float2 (left[i], right[i]));
        const float mid = (in.first() + in.second()) * 0.5f;
        const float side = (in.first() - in.second()) * 0.5f;
        const float side2 = (side - stepLowpass (side) * bassMono) * width;
        const auto wet = Float2 (mid + side2, mid - side2) * Float2 (outputGain) * Float2 (balanceL, balanceR);
        const auto out = in + (wet - in) * Float2 (mix);
        left[i] = out.first();
        right[i] = out.second();
    }

    state.sideLowpass = lowpass;
}

} // namespace kivsuite
