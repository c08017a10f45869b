// Product 59: a struck tine as four decaying sine modes. The second mode phase-modulates the
// fundamental for a velocity-dependent bark at the strike; the sum passes a pickup-style soft
// clipper and the shared LFO's tremolo.
#include "InstrumentEngine.h"

#include "InstrumentParameters.h"

#include <cmath>

namespace kivsuite
{
namespace
{
    using namespace synthblocks;

    constexpr int modeCount = 4;

    /** Frequency ratios of the modes to the fundamental, before inharmonic stretching. */
    constexpr double modeRatios[modeCount] = { 1.0, 2.0, 3.98, 7.03 };

    /** Modes at or above this fraction of the rate are muted. */
    constexpr double modeLimitRatio = 0.45;

    /** The strike's phase modulation fades with this rate (per second). */
    constexpr double strikeFadeRate = 6.0;
} // namespace

double InstrumentEngine::renderMorvaine (InstrumentVoice& voice, double frequency) noexcept
{
    namespace p = instrumentparams::morvaine;

    const double time = voice.time;
    const double decay = params[instrumentparams::decay];
    const double inharmonic = params[p::inharmonic];
    const double tine = params[p::tine];
    const double tone = params[p::tone];

    // The modes' increments follow the voice's frequency and the inharmonicity only.
    if (frequency != voice.partialsFrequency || inharmonic != voice.partialsParameter)
    {
        voice.partialsFrequency = frequency;
        voice.partialsParameter = inharmonic;
        voice.audiblePartials = 0;
        for (int i = 0; i < modeCount; ++i)
        {
            const double modeFrequency = (i * i * inharmonic + 1.0) * modeRatios[i] * frequency;
            const bool audible = modeFrequency < modeLimitRatio * sampleRate;
            if (audible)
                voice.audiblePartials |= 1u << i;
            // A muted mode still turns, at the limit frequency.
            voice.partialIncrements[static_cast<std::size_t> (i)] = oscillatorIncrement (audible ? modeFrequency : modeLimitRatio * sampleRate, sampleRate);
        }
    }

    // Modulation of the fundamental by the second mode, strongest at the strike.
    const double strike = tine * voice.velocity * 2.0 * dsp::sinCyclesBranchless (voice.phases[1]) * dsp::expByTable (-strikeFadeRate * time);

    // Mode i decays with time constant decay / (1.8 i + 1): the fundamental's decay times a
    // further factor per mode.
    double envelope = dsp::expByTable (-time / decay);
    const double fasterPerMode = dsp::expByTable (-1.8 * time / decay);

    double x = 0.0;
    for (int i = 0; i < modeCount; ++i)
    {
        auto& phase = voice.phases[static_cast<std::size_t> (i)];
        if ((voice.audiblePartials & (1u << i)) != 0)
        {
            if (i == 0)
                x += dsp::sinCyclesBranchless (phase + strike / twoPi) * envelope;
            else
                x += tine * tone / (i + 1.0) * dsp::sinCyclesBranchless (phase) * envelope;
        }
        envelope *= fasterPerMode;
        advancePhase (phase, voice.partialIncrements[static_cast<std::size_t> (i)]);
    }

    const double drive = params[p::drive];
    return frame.tremolo * dsp::tanhByTable ((drive + 1.0) * x) / (0.5 * drive + 1.0);
}

} // namespace kivsuite
