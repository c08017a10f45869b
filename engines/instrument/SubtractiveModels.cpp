// The two subtractive products: 55's detuned pair of saw/pulse oscillators through a tracking,
// envelope-swept low-pass, and 56's single oscillator with a square sub an octave down, driven
// into a soft clipper ahead of its filter.
#include "InstrumentEngine.h"

#include "InstrumentParameters.h"

#include <cmath>

namespace kivsuite
{
namespace
{
    using namespace synthblocks;

    /** A saw morphing into a pulse of the given width as shape goes from 0 to 1. */
    double sawToPulse (double phase, double increment, double shape, double width) noexcept
    {
        const double saw = polyBlepSaw (phase, increment);
        const double pulse = polyBlepPulse (phase, increment, width);
        return saw + (pulse - saw) * shape;
    }

    /** The voice filter's g for a corner, recomputed only when the corner moves. */
    double voiceFilterGain (InstrumentVoice& voice, double cutoffHz, double sampleRate) noexcept
    {
        return voice.filterGain.get (cutoffHz, [sampleRate] (double hz) { return filterGain (hz, sampleRate); });
    }

    constexpr double squareWidth = 0.5;
    constexpr double trackingCentreNote = 60.0; // key tracking leaves the cutoff alone at middle C
} // namespace

double InstrumentEngine::renderImbrel (InstrumentVoice& voice, double frequency) noexcept
{
    namespace p = instrumentparams::imbrel;

    // Vibrato from the shared LFO, then the pair detuned by half the spread each way.
    const double vibrato = frequency * frame.vibratoRatio;
    const double increment1 = oscillatorIncrement (vibrato / frame.detuneRatio, sampleRate);
    const double increment2 = oscillatorIncrement (vibrato * frame.detuneRatio, sampleRate);

    const double shape = params[p::shape];
    const double width = params[p::pulse];
    const double osc1 = sawToPulse (voice.phases[0], increment1, shape, width);
    const double osc2 = sawToPulse (voice.phases[1], increment2, shape, width);
    advancePhase (voice.phases[0], increment1);
    advancePhase (voice.phases[1], increment2);

    // The amplitude envelope sweeps the corner by filterenv octaves; tracking follows the key.
    const double octaves = (voice.note - trackingCentreNote) * params[p::tracking] / 12.0 + voice.envelope * params[p::filterenv];
    const double cutoff = params[p::cutoff] * dsp::exp2ByTable (octaves);
    const double g = voiceFilterGain (voice, cutoff, sampleRate);
    return lowPassStep (voice.filterState, g, frame.filterDamping, (osc1 + osc2) / 2.0);
}

double InstrumentEngine::renderJastel (InstrumentVoice& voice, double frequency) noexcept
{
    namespace p = instrumentparams::jastel;

    const double increment = oscillatorIncrement (frequency, sampleRate);
    const double subIncrement = oscillatorIncrement (frequency / 2.0, sampleRate);

    const double main = sawToPulse (voice.phases[0], increment, params[p::shape], params[p::pulse]);
    const double square = polyBlepPulse (voice.phases[1], subIncrement, squareWidth);
    advancePhase (voice.phases[0], increment);
    advancePhase (voice.phases[1], subIncrement);

    // The sub level also scales the sum down, so more sub never means a louder drive.
    const double sub = params[p::sub];
    const double driven = dsp::tanhByTable ((main + sub * square) / (sub + 1.0) * (params[p::drive] + 1.0));

    const double cutoff = params[p::cutoff] * dsp::exp2ByTable (voice.envelope * params[p::filterenv]);
    const double g = voiceFilterGain (voice, cutoff, sampleRate);
    return lowPassStep (voice.filterState, g, frame.filterDamping, driven);
}

} // namespace kivsuite
