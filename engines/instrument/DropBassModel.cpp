// Product 62: a sine bass whose pitch drops from drop semitones above the tuned pitch at the note
// start, with a noise click, driven through a soft clipper at twice the rate (two half-steps per
// output sample); the engine's output smoother follows. Legato notes glide and keep the drop
// running from the first note's start.
#include "InstrumentEngine.h"

#include "InstrumentParameters.h"

#include <cmath>

namespace kivsuite
{
namespace
{
    using namespace synthblocks;

    constexpr double maximumFrequencyRatio = 0.44;
    constexpr double clickSeconds = 0.004; // time constant of the click's noise burst
} // namespace

double InstrumentEngine::renderPivrel (InstrumentVoice& voice, double frequency) noexcept
{
    namespace p = instrumentparams::pivrel;

    const double time = voice.time;
    const double semitones = params[p::pitch] + params[p::drop] * dsp::expByTable (-time / params[p::dropdecay]);
    const double dropped = lesser (maximumFrequencyRatio * sampleRate, frequency * dsp::exp2ByTable (semitones / 12.0));
    const double increment = greater (minimumIncrement, dropped / (2.0 * sampleRate));

    const double click = params[p::click] * dsp::expByTable (-time / clickSeconds);
    const double drive = params[p::drive] + 1.0;

    double sum = 0.0;
    for (int half = 0; half < 2; ++half)
    {
        const double noise = dsp::xorshiftNoiseFloat (noiseState) * click;
        sum += 0.5 * dsp::tanhByTable (drive * (dsp::sinCyclesBranchless (voice.phases[0]) + noise));
        advancePhase (voice.phases[0], increment);
    }
    return sum;
}

} // namespace kivsuite
