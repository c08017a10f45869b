// Product 62: a sine bass whose pitch drops from drop semitones above the tuned pitch at the note
// start, with a noise click, driven through a soft clipper at twice the rate (two half-steps per
// output sample); the engine's output smoother follows. Legato notes glide and keep the drop
// running from the first note's start.
#include "InstrumentEngine.h"

#include "InstrumentParameters.h"
#include "VoiceLanes.h"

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

    using dsp::Double2;

    // The drop's and the click's decays side by side.
    const double time = voice.time;
    const Double2 decays = voicelanes::expOf (Double2 (-time / params[p::dropdecay], -time / clickSeconds));
    const double semitones = params[p::pitch] + params[p::drop] * decays.first();
    const double dropped = lesser (maximumFrequencyRatio * sampleRate, frequency * dsp::exp2ByTable (semitones / 12.0));
    const double increment = greater (minimumIncrement, dropped / (2.0 * sampleRate));

    const double click = params[p::click] * decays.second();
    const double drive = params[p::drive] + 1.0;

    // The two half-steps' phases first (each advances by the same increment), so that their
    // sines and clippers run side by side; the noise is drawn in the same order as before.
    const double firstPhase = voice.phases[0];
    advancePhase (voice.phases[0], increment);
    const double secondPhase = voice.phases[0];
    advancePhase (voice.phases[0], increment);
    const double firstNoise = dsp::xorshiftNoiseFloat (noiseState) * click;
    const double secondNoise = dsp::xorshiftNoiseFloat (noiseState) * click;
    const Double2 driven = voicelanes::tanhOf (Double2 (drive) * (voicelanes::sinCycles (Double2 (firstPhase, secondPhase)) + Double2 (firstNoise, secondNoise)));

    double sum = 0.0;
    sum += 0.5 * driven.first();
    sum += 0.5 * driven.second();
    return sum;
}

} // namespace kivsuite
