// The two subtractive products: 55's detuned pair of saw/pulse oscillators through a tracking,
// envelope-swept low-pass, and 56's single oscillator with a square sub an octave down, driven
// into a soft clipper ahead of its filter.
#include "InstrumentEngine.h"

#include "InstrumentParameters.h"
#include "VoiceLanes.h"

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

void InstrumentEngine::beginImbrelSpan() noexcept
{
    namespace p = instrumentparams::imbrel;

    // Pitch, bend and the parameters hold for the span: each voice's frequency, the cutoff
    // offset its key tracking gives and its pan gains do too. Keys spread across the field in
    // a pattern that repeats every seven notes.
    auto& o = spanLanes;
    gatherSpanLanes ([&] (int index, InstrumentVoice& voice) {
        const auto gains = panFor (voice, ((voice.note % 7) / 3.0 - 1.0) * params[p::spread] * 0.7);
        const auto lane = addLane (index, gains.left, gains.right);
        o.frequency[lane] = voiceFrequency (voice);
        o.tracking[lane] = (voice.note - trackingCentreNote) * params[p::tracking] / 12.0;
        o.phases[0][lane] = voice.phases[0];
        o.phases[1][lane] = voice.phases[1];
        o.filter[0][lane] = voice.filterState[0];
        o.filter[1][lane] = voice.filterState[1];
    });
}

void InstrumentEngine::endImbrelSpan() noexcept
{
    const auto& o = spanLanes;
    returnSpanLanes ([&] (InstrumentVoice& voice, std::size_t at) {
        voice.phases[0] = o.phases[0][at];
        voice.phases[1] = o.phases[1][at];
        voice.filterState[0] = static_cast<float> (o.filter[0][at]);
        voice.filterState[1] = static_cast<float> (o.filter[1][at]);
    });
}

namespace
{
    using voicelanes::Voices;

    struct ImbrelSettings
    {
        double vibratoRatio, detuneRatio, shape, width, filterenv, cutoff, damping, sampleRate;
    };

    /** synthblocks::oscillatorIncrement lane by lane: lesser (a, b) is dsp::minimum (b, a),
        greater (a, b) is dsp::maximum (b, a). */
    template <typename Voices>
    KIV_DSP_INLINE Voices oscillatorIncrements (Voices frequency, double sampleRate) noexcept
    {
        return dsp::minimum (dsp::maximum (frequency / Voices (sampleRate), Voices (minimumIncrement)), Voices (maximumIncrement));
    }

    /** synthblocks::polyBlep lane by lane: both corrections, each lane taking its own. */
    template <typename Voices>
    KIV_DSP_INLINE Voices polyBleps (Voices phase, Voices increment) noexcept
    {
        const Voices after = phase / increment;
        const Voices before = (phase - Voices (1.0)) / increment;
        const Voices rising = Voices (2.0) * after - after * after - Voices (1.0);
        const Voices falling = before * before + Voices (2.0) * before + Voices (1.0);
        return dsp::select (phase < increment, rising, dsp::keepWhere (phase > Voices (1.0) - increment, falling));
    }

    /** sawToPulse lane by lane; the saw's and the pulse's correction at the phase are one. */
    template <typename Voices>
    KIV_DSP_INLINE Voices sawsToPulses (Voices phase, Voices increment, double shape, double width) noexcept
    {
        const Voices atPhase = polyBleps (phase, increment);
        const Voices saw = Voices (2.0) * phase - Voices (1.0) - atPhase;
        Voices fall = phase - Voices (width);
        fall = dsp::select (fall < Voices (0.0), fall + Voices (1.0), fall);
        const Voices level = dsp::select (phase < Voices (width), Voices (1.0), Voices (-1.0));
        const Voices pulse = level + atPhase - polyBleps (fall, increment);
        return saw + (pulse - saw) * Voices (shape);
    }

    /** The oscillators of four voices and the filter corner their envelopes set. */
    template <typename Voices>
    KIV_DSP_INLINE void renderOscillatorGroup (InstrumentEngine::SpanLanes& o, int first, const ImbrelSettings& s) noexcept
    {
        const auto at = static_cast<std::size_t> (first);

        // Vibrato from the shared LFO, then the pair detuned by half the spread each way.
        const Voices vibrato = Voices::loadAligned (&o.frequency[at]) * Voices (s.vibratoRatio);
        const Voices increment1 = oscillatorIncrements (vibrato / Voices (s.detuneRatio), s.sampleRate);
        const Voices increment2 = oscillatorIncrements (vibrato * Voices (s.detuneRatio), s.sampleRate);

        Voices phase1 = Voices::loadAligned (&o.phases[0][at]);
        Voices phase2 = Voices::loadAligned (&o.phases[1][at]);
        const Voices osc1 = sawsToPulses (phase1, increment1, s.shape, s.width);
        const Voices osc2 = sawsToPulses (phase2, increment2, s.shape, s.width);
        voicelanes::advancePhases (phase1, increment1);
        voicelanes::advancePhases (phase2, increment2);
        phase1.store (&o.phases[0][at]);
        phase2.store (&o.phases[1][at]);
        ((osc1 + osc2) / Voices (2.0)).store (&o.samples[at]);

        // The amplitude envelope sweeps the corner by filterenv octaves; tracking follows the key.
        const Voices octaves = Voices::loadAligned (&o.tracking[at]) + Voices::loadAligned (&o.envelope[at]) * Voices (s.filterenv);
        (Voices (s.cutoff) * voicelanes::exp2Of (octaves)).store (&o.filterGain[at]);
    }

    /** The voice filters of four voices, on their oscillators' mix. */
    template <typename Voices>
    KIV_DSP_INLINE void renderFilterGroup (InstrumentEngine::SpanLanes& o, int first, double damping) noexcept
    {
        const auto at = static_cast<std::size_t> (first);
        voicelanes::lowPassSteps<Voices> (o.filter[0] + at, o.filter[1] + at, Voices::loadAligned (&o.filterGain[at]), damping, o.samples + at);
    }

    // The plain build holds two voices to a register, so it runs the pairs: a pair with no
    // sounding voice (the last pair while one voice or three sound) is skipped. Each lane gives
    // the same bits at either width, and the lanes of a silent pair are never read.
    using VoicePair = dsp::Double2;

    __attribute__ ((noinline)) void renderOscillatorsNarrow (InstrumentEngine::SpanLanes& o, const ImbrelSettings& s) noexcept
    {
        for (int first = 0; first < o.count; first += VoicePair::lanes)
            if (o.pairActive (static_cast<std::size_t> (first)))
                renderOscillatorGroup<VoicePair> (o, first, s);
    }

    __attribute__ ((noinline)) void renderFiltersNarrow (InstrumentEngine::SpanLanes& o, double damping) noexcept
    {
        for (int first = 0; first < o.count; first += VoicePair::lanes)
            if (o.pairActive (static_cast<std::size_t> (first)))
                renderFilterGroup<VoicePair> (o, first, damping);
    }

#if KIV_WIDE_LANES
    KIV_DSP_INLINE void renderOscillatorGroups (InstrumentEngine::SpanLanes& o, const ImbrelSettings& s) noexcept
    {
        for (int first = 0; first < o.count; first += voicelanes::lanes)
            if (o.groupActive (static_cast<std::size_t> (first)))
                renderOscillatorGroup<Voices> (o, first, s);
    }

    KIV_DSP_INLINE void renderFilterGroups (InstrumentEngine::SpanLanes& o, double damping) noexcept
    {
        for (int first = 0; first < o.count; first += voicelanes::lanes)
            if (o.groupActive (static_cast<std::size_t> (first)))
                renderFilterGroup<Voices> (o, first, damping);
    }

    __attribute__ ((target ("avx2"))) void renderOscillatorsWide (InstrumentEngine::SpanLanes& o, const ImbrelSettings& s) noexcept
    {
        renderOscillatorGroups (o, s);
    }

    __attribute__ ((target ("avx2"))) void renderFiltersWide (InstrumentEngine::SpanLanes& o, double damping) noexcept
    {
        renderFilterGroups (o, damping);
    }
#endif
} // namespace

void InstrumentEngine::renderImbrelVoices (double& left, double& right) noexcept
{
    namespace p = instrumentparams::imbrel;

    // The voice frame first (every voice's envelope), then the oscillators of four voices at a
    // time, each voice's filter g for its corner (a tangent only when the corner moves), the
    // filters four at a time, and the sum in voice order.
    auto& o = spanLanes;
    advanceLaneEnvelopes();

    const ImbrelSettings settings { frame.vibratoRatio, frame.detuneRatio, params[p::shape], params[p::pulse], params[p::filterenv],
                                    params[p::cutoff], frame.filterDamping, sampleRate };
#if KIV_WIDE_LANES
    if (wideVoices)
        renderOscillatorsWide (o, settings);
    else
#endif
        renderOscillatorsNarrow (o, settings);

    for (int lane = 0; lane < o.count; ++lane)
    {
        const auto at = static_cast<std::size_t> (lane);
        if (o.active[at])
            o.filterGain[at] = voiceFilterGain (voices[static_cast<std::size_t> (o.voice[at])], o.filterGain[at], sampleRate);
    }

#if KIV_WIDE_LANES
    if (wideVoices)
        renderFiltersWide (o, frame.filterDamping);
    else
#endif
        renderFiltersNarrow (o, frame.filterDamping);

    sumLanes (left, right);
}

double InstrumentEngine::renderImbrel (InstrumentVoice& voice, double frequency) noexcept
{
    namespace p = instrumentparams::imbrel;

    // One voice of renderImbrelVoices, step for step: the plain build's one-frame spans take
    // this path, where gathering the lanes would cost more than the lanes save.
    const double vibrato = frequency * frame.vibratoRatio;
    const double increment1 = oscillatorIncrement (vibrato / frame.detuneRatio, sampleRate);
    const double increment2 = oscillatorIncrement (vibrato * frame.detuneRatio, sampleRate);

    const double shape = params[p::shape];
    const double width = params[p::pulse];
    const double osc1 = sawToPulse (voice.phases[0], increment1, shape, width);
    const double osc2 = sawToPulse (voice.phases[1], increment2, shape, width);
    advancePhase (voice.phases[0], increment1);
    advancePhase (voice.phases[1], increment2);

    const double octaves = (voice.note - trackingCentreNote) * params[p::tracking] / 12.0 + voice.envelope * params[p::filterenv];
    const double cutoff = params[p::cutoff] * dsp::exp2ByTable (octaves);
    const double g = voice.filterGain.get (cutoff, [rate = sampleRate] (double hz) { return filterGain (hz, rate); });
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
