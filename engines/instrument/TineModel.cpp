// Product 59: a struck tine as four decaying sine modes. The second mode phase-modulates the
// fundamental for a velocity-dependent bark at the strike; the sum passes a pickup-style soft
// clipper and the shared LFO's tremolo.
#include "InstrumentEngine.h"

#include "InstrumentParameters.h"
#include "VoiceLanes.h"

#include <cmath>
#include <cstdint>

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

void InstrumentEngine::updateTineModes (InstrumentVoice& voice, double frequency) noexcept
{
    // The modes' increments follow the voice's frequency and the inharmonicity only.
    const double inharmonic = params[instrumentparams::morvaine::inharmonic];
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
}

void InstrumentEngine::beginMorvaineSpan() noexcept
{
    // Pitch, bend and the parameters hold for the span, and with them each voice's mode
    // increments and pan gains. Low keys lean left, high keys right.
    auto& o = spanLanes;
    gatherSpanLanes ([&] (int index, InstrumentVoice& voice) {
        updateTineModes (voice, voiceFrequency (voice));
        const auto gains = panFor (voice, (voice.note - 60) * 0.25 / 60.0);
        const auto lane = addLane (index, gains.left, gains.right);
        for (std::size_t i = 0; i < modeCount; ++i)
        {
            o.phases[i][lane] = voice.phases[i];
            o.increments[i][lane] = voice.partialIncrements[i];
            o.audible[i][lane] = (voice.audiblePartials & (1u << i)) != 0 ? ~std::uint64_t { 0 } : 0;
        }
    });
}

void InstrumentEngine::endMorvaineSpan() noexcept
{
    const auto& o = spanLanes;
    returnSpanLanes ([&] (InstrumentVoice& voice, std::size_t at) {
        for (std::size_t i = 0; i < modeCount; ++i)
            voice.phases[i] = o.phases[i][at];
    });
}

namespace
{
    using voicelanes::Voices;

    struct TineSettings
    {
        double decay, tine, tone, drive, tremolo;
    };

    /** The model's sample of the four voices from lane `first` on, before envelope, velocity
        and panning. */
    template <typename Voices>
    KIV_DSP_INLINE void renderModeGroup (InstrumentEngine::SpanLanes& o, int first, const TineSettings& t) noexcept
    {
        const auto at = static_cast<std::size_t> (first);
        const Voices time = Voices::loadAligned (&o.time[at]);
        const Voices velocity = Voices::loadAligned (&o.velocity[at]);
        Voices phases[modeCount];
        for (std::size_t i = 0; i < modeCount; ++i)
            phases[i] = Voices::loadAligned (&o.phases[i][at]);

        // Modulation of the fundamental by the second mode, strongest at the strike.
        const Voices strike = Voices (t.tine) * velocity * Voices (2.0) * voicelanes::sinCycles (phases[1]) * voicelanes::expOf (Voices (-strikeFadeRate) * time);

        // Mode i decays with time constant decay / (1.8 i + 1): the fundamental's decay times a
        // further factor per mode.
        Voices envelope = voicelanes::expOf (-time / Voices (t.decay));
        const Voices fasterPerMode = voicelanes::expOf (Voices (-1.8) * time / Voices (t.decay));

        Voices x (0.0);
        for (std::size_t i = 0; i < modeCount; ++i)
        {
            const auto audible = voicelanes::maskAt<Voices> (&o.audible[i][at]);
            if (i == 0)
                x = dsp::select (audible, x + voicelanes::sinCycles (phases[i] + strike / Voices (twoPi)) * envelope, x);
            else
                x = dsp::select (audible, x + Voices (t.tine * t.tone / (static_cast<double> (i) + 1.0)) * voicelanes::sinCycles (phases[i]) * envelope, x);
            envelope *= fasterPerMode;
            voicelanes::advancePhases (phases[i], Voices::loadAligned (&o.increments[i][at]));
            phases[i].store (&o.phases[i][at]);
        }

        const Voices out = Voices (t.tremolo) * voicelanes::tanhOf (Voices (t.drive + 1.0) * x) / Voices (0.5 * t.drive + 1.0);
        out.store (&o.samples[at]);
    }

    // The plain build holds two voices to a register, so it runs the pairs: a pair with no
    // sounding voice (the last pair while one voice or three sound) is skipped. Each lane gives
    // the same bits at either width, and the lanes of a silent pair are never read.
    __attribute__ ((noinline)) void renderModesNarrow (InstrumentEngine::SpanLanes& o, const TineSettings& t) noexcept
    {
        for (int first = 0; first < o.count; first += dsp::Double2::lanes)
            if (o.pairActive (static_cast<std::size_t> (first)))
                renderModeGroup<dsp::Double2> (o, first, t);
    }

#if KIV_WIDE_LANES
    KIV_DSP_INLINE void renderModeGroups (InstrumentEngine::SpanLanes& o, const TineSettings& t) noexcept
    {
        for (int first = 0; first < o.count; first += voicelanes::lanes)
        {
            if (o.groupActive (static_cast<std::size_t> (first)))
                renderModeGroup<Voices> (o, first, t);
        }
    }

    __attribute__ ((target ("avx2"))) void renderModesWide (InstrumentEngine::SpanLanes& o, const TineSettings& t) noexcept
    {
        renderModeGroups (o, t);
    }
#endif
} // namespace

void InstrumentEngine::renderMorvaineVoices (double& left, double& right) noexcept
{
    namespace p = instrumentparams::morvaine;

    // The voice frame first (every voice's envelope), then the modes of four voices at a time,
    // then the sum in voice order.
    auto& o = spanLanes;
    advanceLaneEnvelopes();

    const TineSettings t { params[instrumentparams::decay], params[p::tine], params[p::tone], params[p::drive], frame.tremolo };
#if KIV_WIDE_LANES
    if (wideVoices)
        renderModesWide (o, t);
    else
#endif
        renderModesNarrow (o, t);

    sumLanes (left, right);
}

} // namespace kivsuite
