// Product 46, Parvel: mid-side width and bass fold.
//
// Splits the input into mid and side, folds the side signal's low band to mono with a
// first-order high-pass ("bassmono" sets how much of it, "frequency" the corner), scales what
// remains of the side by "width", balances the outputs ("rotation": positive values attenuate
// the left side, negative the right) and applies "output" to the wet signal only.

#include "TimeEngine.h"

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

    const float mid = (inL + inR) * 0.5f;
    const float side = (inL - inR) * 0.5f;

    if (cutoff != cachedCutoff)
    {
        cachedCutoff = cutoff;
        cachedSidePole = timeblocks::onePoleCoefficient (cutoff, sampleRate);
    }

    sideLowpass = dsp::flushed (timeblocks::onePoleStep (sideLowpass, side, cachedSidePole), timeblocks::denormalFlushLevel);

    if (outputDb != cachedOutputDb)
    {
        cachedOutputDb = outputDb;
        cachedOutputGain = dsp::decibelsToGainByPow (outputDb);
    }

    // A first-order high-pass of the side signal when bassMono is 1: the low band folds to mono.
    const float side2 = (side - sideLowpass * bassMono) * width;

    wetL = (mid + side2) * cachedOutputGain;
    wetR = (mid - side2) * cachedOutputGain;

    if (balance > 0.0f)
        wetL *= 1.0f - balance;
    else if (balance < 0.0f)
        wetR *= 1.0f + balance;
}

} // namespace kivsuite
