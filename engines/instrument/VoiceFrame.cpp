// The voice frame shared by the pitched models: glide, frequency limit, the four-stage envelope,
// velocity, the model's sample and constant-power panning. Drum voices shape themselves.
#include "InstrumentEngine.h"

#include "InstrumentParameters.h"
#include "VoiceLanes.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace kivsuite
{
namespace
{
    namespace ip = instrumentparams;
    using namespace synthblocks;

    /** Highest voice frequency as a fraction of the rate. */
    constexpr double maximumFrequencyRatio = 0.44;

    /** The decay ends within this distance of the sustain level; the release frees the voice
        below this level (-100 dB). */
    constexpr double envelopeSettledLevel = 1.0e-5;
} // namespace

// Inline here: the voice loops of this file run it for every voice on every frame.
inline bool InstrumentEngine::advanceEnvelope (InstrumentVoice& voice) noexcept
{
    switch (voice.stage)
    {
        case InstrumentVoice::attackStage:
            voice.envelope += frame.attackStep;
            if (voice.envelope >= 1.0)
            {
                voice.envelope = 1.0;
                voice.stage = InstrumentVoice::decayStage;
            }
            break;

        case InstrumentVoice::decayStage:
        {
            const double sustain = params[ip::sustain];
            voice.envelope += (sustain - voice.envelope) * frame.decayCoefficient;
            if (std::fabs (voice.envelope - sustain) <= envelopeSettledLevel)
            {
                voice.envelope = sustain;
                voice.stage = InstrumentVoice::sustainStage;
            }
            break;
        }

        case InstrumentVoice::sustainStage:
            voice.envelope = params[ip::sustain]; // follows the parameter
            break;

        case InstrumentVoice::releaseStage:
            voice.envelope *= frame.releaseFactor;
            if (voice.envelope < envelopeSettledLevel)
            {
                freeVoice (voice);
                return false;
            }
            break;

        default:
            break;
    }
    return true;
}

void InstrumentEngine::renderImbrelOneByOne (double& left, double& right) noexcept
{
    renderPitched (
        false, [this] (InstrumentVoice& v, double f) { return renderImbrel (v, f); },
        [this] (InstrumentVoice& v) { return panFor (v, ((v.note % 7) / 3.0 - 1.0) * params[ip::imbrel::spread] * 0.7); },
        left, right);
}

void InstrumentEngine::renderLemvarOneByOne (double& left, double& right) noexcept
{
    renderPitched (
        false, [this] (InstrumentVoice& v, double f) { return renderLemvar (v, f); }, [] (const InstrumentVoice&) { return PanGains {}; },
        left, right);
}

void InstrumentEngine::renderVoices (double& left, double& right) noexcept
{
    // Without an LFO the frame's values hold for the whole span (processSpan forms them).
    if (lfoParameter >= 0)
        updateFrameValues();

    // One loop per product, so that the per-voice work has no product tests in it.
    const auto centre = [] (const InstrumentVoice&) { return PanGains {}; };

    switch (voiceRoutine)
    {
        case ip::imbrel::id:
            renderImbrelVoices (left, right);
            break;
        case imbrelOneByOne:
            renderImbrelOneByOne (left, right);
            break;
        case lemvarOneByOne:
            renderLemvarOneByOne (left, right);
            break;
        case ip::jastel::id:
            renderPitched (
                true, [this] (InstrumentVoice& v, double f) { return renderJastel (v, f); }, centre, left, right);
            break;
        case ip::korvel::id:
            renderKorvelVoices (left, right);
            break;
        case ip::lemvar::id:
            renderLemvarVoices (left, right);
            break;
        case ip::morvaine::id:
            renderMorvaineVoices (left, right);
            break;
        case ip::nalder::id:
            renderNalderVoices (left, right);
            break;
        case ip::pivrel::id:
            renderPitched (
                true, [this] (InstrumentVoice& v, double f) { return renderPivrel (v, f); }, centre, left, right);
            break;
        case ip::orsel::id:
            renderOrselVoices (left, right);
            break;
        default:
            break;
    }
}

template <typename Model, typename Pan>
void InstrumentEngine::renderPitched (bool mono, Model&& model, Pan&& pan, double& left, double& right) noexcept
{
    // A mono product plays the first voice only.
    const std::size_t used = mono ? 1 : voices.size();
    for (std::size_t index = 0; index < used; ++index)
    {
        auto& voice = voices[index];
        if (voice.isFree())
            continue;

        if (mono && frame.gliding)
            voice.pitch += (voice.note - voice.pitch) * frame.glideCoefficient;
        else
            voice.pitch = voice.note;

        const double frequency = voiceFrequency (voice);

        if (! advanceEnvelope (voice))
            continue;

        const double s = model (voice, frequency) * (voice.envelope * voice.velocity);
        voice.time += inverseRate;

        const PanGains gains = pan (voice);
        left += s * gains.left;
        right += s * gains.right;
    }
}

//==============================================================================
// The products whose voices run in lanes gather the voices sounding at a span's start into
// spanLanes, in voice order, and share this frame around their model: the envelopes first, then
// the model on four voices at a time, then the sum in voice order.

std::size_t InstrumentEngine::addLane (int voiceIndex, double panLeft, double panRight) noexcept
{
    auto& o = spanLanes;
    const auto& voice = voices[static_cast<std::size_t> (voiceIndex)];
    const auto lane = static_cast<std::size_t> (o.count++);
    o.voice[lane] = voiceIndex;
    o.active[lane] = true;
    o.activeMask[lane] = ~std::uint64_t { 0 };
    o.envelope[lane] = voice.envelope;
    o.stage[lane] = voice.stage;
    o.time[lane] = voice.time;
    o.velocity[lane] = voice.velocity;
    o.panLeft[lane] = panLeft;
    o.panRight[lane] = panRight;
    return lane;
}

template <typename Voices>
KIV_DSP_INLINE void InstrumentEngine::advanceEnvelopeGroups (InstrumentEngine& e) noexcept
{
    // advanceEnvelope lane by lane: every stage's step is formed and each lane keeps its own.
    // The plain build runs pairs of lanes (two voices fill its register), so that a pair beyond
    // the last voice costs nothing; a lane's bits are the same at either width.
    auto& o = e.spanLanes;
    const Voices sustain (e.params[ip::sustain]);
    for (std::size_t first = 0; first < static_cast<std::size_t> (o.count); first += Voices::lanes)
    {
        const Voices envelope = Voices::loadAligned (&o.envelope[first]);
        const Voices stage = Voices::loadAligned (&o.stage[first]);
        const auto inAttack = stage == Voices (InstrumentVoice::attackStage);
        const auto inDecay = stage == Voices (InstrumentVoice::decayStage);
        const auto inSustain = stage == Voices (InstrumentVoice::sustainStage);
        const auto inRelease = stage == Voices (InstrumentVoice::releaseStage);

        const Voices attacked = envelope + Voices (e.frame.attackStep);
        const auto attackDone = attacked >= Voices (1.0);
        const Voices decayed = envelope + (sustain - envelope) * Voices (e.frame.decayCoefficient);
        const auto decayDone = dsp::absolute (decayed - sustain) <= Voices (envelopeSettledLevel);
        const Voices released = envelope * Voices (e.frame.releaseFactor);

        const Voices next = dsp::select (inAttack, dsp::select (attackDone, Voices (1.0), attacked),
                                         dsp::select (inDecay, dsp::select (decayDone, sustain, decayed),
                                                      dsp::select (inSustain, sustain, dsp::select (inRelease, released, envelope))));
        const Voices nextStage = dsp::select (inAttack & attackDone, Voices (InstrumentVoice::decayStage),
                                              dsp::select (inDecay & decayDone, Voices (InstrumentVoice::sustainStage), stage));
        next.store (&o.envelope[first]);
        nextStage.store (&o.stage[first]);

        // A released voice that has faded out is freed: it sounds no more in this span. Its lane
        // still runs with the others and gives finite samples, which a velocity of 0 makes a
        // share of +-0.
        const auto ended = inRelease & (released < Voices (envelopeSettledLevel)) & voicelanes::maskAt<Voices> (&o.activeMask[first]);
        std::uint64_t endedBits[Voices::lanes];
        std::memcpy (endedBits, &ended, sizeof endedBits);
        std::uint64_t anyEnded = 0;
        for (const auto bits : endedBits)
            anyEnded |= bits;
        if (anyEnded == 0)
            continue;
        for (std::size_t j = 0; j < static_cast<std::size_t> (Voices::lanes); ++j)
        {
            if (endedBits[j] == 0)
                continue;
            const auto lane = first + j;
            e.freeVoice (e.voices[static_cast<std::size_t> (o.voice[lane])]);
            o.active[lane] = false;
            o.activeMask[lane] = 0;
            o.velocity[lane] = 0.0;
        }
    }
}

void InstrumentEngine::advanceEnvelopesNarrow (InstrumentEngine& engine) noexcept
{
    advanceEnvelopeGroups<dsp::Double2> (engine);
}

#if KIV_WIDE_LANES
__attribute__ ((target ("avx2")))
#endif
void
InstrumentEngine::advanceEnvelopesWide (InstrumentEngine& engine) noexcept
{
    advanceEnvelopeGroups<voicelanes::Voices> (engine);
}

void InstrumentEngine::advanceLaneEnvelopes() noexcept
{
    if (wideVoices)
        advanceEnvelopesWide (*this);
    else
        advanceEnvelopesNarrow (*this);
}

template <typename Voices>
KIV_DSP_INLINE void InstrumentEngine::sumLaneGroups (InstrumentEngine& e, double& left, double& right, const double* samples) noexcept
{
    // Each voice's share four lanes at a time (two in the plain build), then the sums in voice
    // order. A freed voice (or a padding lane) adds +-0, which leaves a sum as it is: a sum that
    // starts at +0 is never -0.
    auto& o = e.spanLanes;
    alignas (32) double shares[2][voiceCount];
    for (std::size_t first = 0; first < static_cast<std::size_t> (o.count); first += Voices::lanes)
    {
        const Voices s = Voices::loadAligned (&samples[first]) * (Voices::loadAligned (&o.envelope[first]) * Voices::loadAligned (&o.velocity[first]));
        (s * Voices::loadAligned (&o.panLeft[first])).store (&shares[0][first]);
        (s * Voices::loadAligned (&o.panRight[first])).store (&shares[1][first]);
        (Voices::loadAligned (&o.time[first]) + Voices (e.inverseRate)).store (&o.time[first]);
    }
    for (std::size_t lane = 0; lane < static_cast<std::size_t> (o.count); ++lane)
    {
        left += shares[0][lane];
        right += shares[1][lane];
    }
}

void InstrumentEngine::sumLanesNarrow (InstrumentEngine& engine, double& left, double& right, const double* samples) noexcept
{
    sumLaneGroups<dsp::Double2> (engine, left, right, samples);
}

#if KIV_WIDE_LANES
__attribute__ ((target ("avx2")))
#endif
void
InstrumentEngine::sumLanesWide (InstrumentEngine& engine, double& left, double& right, const double* samples) noexcept
{
    sumLaneGroups<voicelanes::Voices> (engine, left, right, samples);
}

void InstrumentEngine::sumLanes (double& left, double& right) noexcept
{
    if (wideVoices)
        sumLanesWide (*this, left, right, spanLanes.samples);
    else
        sumLanesNarrow (*this, left, right, spanLanes.samples);
}

void InstrumentEngine::sumLanes (double& left, double& right, const double* samples) noexcept
{
    if (wideVoices)
        sumLanesWide (*this, left, right, samples);
    else
        sumLanesNarrow (*this, left, right, samples);
}

void InstrumentEngine::finishLanes() noexcept
{
    // A voice freed in the span keeps the record that freeing left it.
    auto& o = spanLanes;
    for (std::size_t lane = 0; lane < static_cast<std::size_t> (o.count); ++lane)
    {
        if (! o.active[lane])
            continue;
        auto& voice = voices[static_cast<std::size_t> (o.voice[lane])];
        voice.time = o.time[lane];
        voice.envelope = o.envelope[lane];
        voice.stage = static_cast<int> (o.stage[lane]);
    }
    o.count = 0;
}

InstrumentEngine::PanGains InstrumentEngine::panFor (InstrumentVoice& voice, double position) noexcept
{
    // An unchanged position compares exactly equal, so the pan gains are recomputed only when the
    // note's position or a parameter behind it moves.
    if (position != voice.panKey)
    {
        voice.panKey = position;
        voice.panLeft = panLeftGain (position);
        voice.panRight = panRightGain (position);
    }
    return { voice.panLeft, voice.panRight };
}

double InstrumentEngine::voiceFrequency (InstrumentVoice& voice) const noexcept
{
    const auto frequencyOf = [this] (double key) { return lesser (maximumFrequencyRatio * sampleRate, 440.0 * dsp::exp2ByTable ((key - 69.0) / 12.0)); };
    return voice.frequency.get (voice.pitch + pitchBend, frequencyOf);
}

} // namespace kivsuite
