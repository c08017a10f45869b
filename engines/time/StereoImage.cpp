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
    runFrames (left, right, frames, p, [this, p] (float& dryL, float& dryR, float& wetL, float& wetR) {
        processWidth (dryL, dryR, p, wetL, wetR);
    });
}

} // namespace kivsuite
