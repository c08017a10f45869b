// Product 61: eight synthesised drums on the General MIDI percussion notes. A drum voice has no
// envelope stages: it plays its drum to the end, fades in over the attack time and frees itself
// once its time passes max(15 D, 0.1) seconds, D = (tail + 0.5) decay. Note-offs are ignored.
#include "InstrumentEngine.h"

#include "InstrumentParameters.h"
#include "VoiceLanes.h"

#include <cmath>

namespace kivsuite
{
namespace
{
    using namespace synthblocks;
    namespace p = instrumentparams::orsel;

    enum DrumType
    {
        kick = 0,
        snare = 1,
        closedHat = 2,
        openHat = 3,
        clap = 4,
        tom = 5,
        cymbal = 6,
        cowbell = 7
    };

    constexpr std::size_t metalPartials = 6;

    /** Partial ratios of the hats and the cymbal: six inharmonic sines whose product rings like
        metal. */
    constexpr double metalRatios[metalPartials] = { 1.0, 1.342, 1.791, 2.137, 2.641, 3.173 };
    constexpr double hatBaseHz = 3700.0;
    constexpr double cymbalBaseHz = 1290.0;

    /** The clap's three hand hits, seconds after the start, each a 5 ms burst. */
    constexpr double clapSecondHit = 0.011;
    constexpr double clapThirdHit = 0.023;
    constexpr double clapBurstSeconds = 0.005;

    /** A tom sounds a minor third above its key. */
    constexpr int tomNoteOffset = 3;

    constexpr double oscillatorLimitRatio = 0.45;

    /** A frequency limited to 0.45 fs, as an increment. */
    inline double drumIncrement (double frequency, double sampleRate) noexcept
    {
        return oscillatorIncrement (lesser (frequency, oscillatorLimitRatio * sampleRate), sampleRate);
    }

    /** The sine at the phase, then the phase advanced by the increment. */
    inline double sineThenAdvance (double& phase, double increment) noexcept
    {
        const double value = dsp::sinCyclesBranchless (phase);
        advancePhase (phase, increment);
        return value;
    }

    using dsp::Double2;

    /** drumIncrement for two frequencies side by side: lesser (a, b) is dsp::minimum (b, a) and
        greater (a, b) dsp::maximum (b, a). */
    inline Double2 drumIncrementPair (Double2 frequency, double sampleRate) noexcept
    {
        const Double2 limited = dsp::minimum (Double2 (oscillatorLimitRatio * sampleRate), frequency);
        return dsp::minimum (dsp::maximum (limited / Double2 (sampleRate), Double2 (minimumIncrement)), Double2 (maximumIncrement));
    }

    using dsp::Double4;

    /** Two or four oscillators side by side (their phases next to each other): the sines at the
        phases, then the phases advanced by the increments. */
    template <typename Oscillators>
    inline Oscillators sinesThenAdvance (double* phases, Oscillators increments) noexcept
    {
        auto phase = Oscillators::load (phases);
        const Oscillators sines = voicelanes::sinCycles (phase);
        voicelanes::advancePhases (phase, increments);
        phase.store (phases);
        return sines;
    }

    /** The sine at the phase, then the phase advanced by a frequency limited to 0.45 fs. */
    inline double sineThenAdvance (double& phase, double frequency, double sampleRate) noexcept
    {
        return sineThenAdvance (phase, drumIncrement (frequency, sampleRate));
    }
} // namespace

void InstrumentEngine::updateDrumIncrements() noexcept
{
    // The drums of fixed pitch turn their oscillators by increments that only the kit's pitch
    // (and the rate) move.
    auto& d = drumIncrements;
    const double kp = frame.kitPitch;
    if (kp == d.kitPitch)
        return;
    d.kitPitch = kp;
    d.snare[0] = drumIncrement (180.0 * kp, sampleRate);
    d.snare[1] = drumIncrement (330.0 * kp, sampleRate);
    const double hatBase = hatBaseHz * kp;
    const double cymbalBase = cymbalBaseHz * kp;
    for (std::size_t i = 0; i < metalPartials; ++i)
    {
        d.hat[i] = drumIncrement (hatBase * metalRatios[i], sampleRate);
        d.cymbal[i] = drumIncrement (cymbalBase * metalRatios[i], sampleRate);
    }
    d.cowbell[0] = drumIncrement (540.0 * kp, sampleRate);
    d.cowbell[1] = drumIncrement (800.0 * kp, sampleRate);
    d.cowbell[2] = drumIncrement (1130.0 * kp, sampleRate);
}

// Inline here: the drum loops below run it for every sounding drum on every frame.
inline __attribute__ ((always_inline)) double InstrumentEngine::renderOrsel (InstrumentVoice& voice) noexcept
{
    const auto& increments = drumIncrements;
    const double t = voice.time;
    const double kp = frame.kitPitch;
    const double d = frame.drumDecay;
    const double rate = sampleRate;
    auto& phases = voice.phases;

    const double n = dsp::xorshiftNoiseFloat (noiseState);
    voice.noiseLowpass = flushMemory (static_cast<float> (voice.noiseLowpass + frame.noiseLowpassCoefficient * (n - voice.noiseLowpass)));
    const double hp = n - voice.noiseLowpass;

    const double body = params[p::body];
    const double tone = params[p::tone];

    double value = 0.0;
    switch (voice.drumType)
    {
        case kick:
        {
            // A sine swept down from 173 Hz to 48 Hz, with a click of noise on top; the sweep's,
            // the click's and the body's decays side by side (the last lane is unused).
            const Double4 sweepClickAndBody = voicelanes::expOf (Double4 (-t / 0.025, -t / 0.008, -t / (0.65 * d), 0.0));
            const double frequency = kp * (125.0 * sweepClickAndBody[0] + 48.0);
            const double sine = sineThenAdvance (phases[0], frequency, rate);
            value = ((0.8 * body + 0.2) * sine * sweepClickAndBody[2] + n * tone * 0.18 * sweepClickAndBody[1]) * params[p::kick];
            break;
        }

        case snare:
        {
            const Double2 tones = sinesThenAdvance (&phases[0], Double2::load (increments.snare));
            const double low = tones.first(), high = tones.second();
            const Double2 decays = voicelanes::expOf (Double2 (-t / (0.17 * d), -t / (0.32 * d)));
            value = ((0.2 * high + body * low) * decays.first() + (0.3 + tone) * voice.noiseLowpass * decays.second()) * params[p::snare];
            break;
        }

        case closedHat:
        case openHat:
        case cymbal:
        {
            // The six partials side by side, four and two, then their product in order.
            const double* metalIncrements = voice.drumType == cymbal ? increments.cymbal : increments.hat;
            double sines[metalPartials];
            sinesThenAdvance (&phases[0], Double4::load (&metalIncrements[0])).store (&sines[0]);
            sinesThenAdvance (&phases[4], Double2::load (&metalIncrements[4])).store (&sines[4]);
            double metal = 1.0;
            for (const double sine : sines)
                metal *= sine;

            const double tau = voice.drumType == closedHat ? 0.09 * d : voice.drumType == openHat ? 0.65 * d
                                                                                                  : 1.5 * d;
            const double level = voice.drumType == cymbal ? params[p::metal] : params[p::hat];
            value = (2.0 * metal + 0.6 * hp) * dsp::expByTable (-t / tau) * level;
            break;
        }

        case clap:
        {
            // The three hits' bursts and the tail side by side; a hit still to come adds nothing.
            const Double4 hitsAndTail = voicelanes::expOf (Double4 (-t / clapBurstSeconds, -t / (0.25 * d), -(t - clapSecondHit) / clapBurstSeconds,
                                                                    -(t - clapThirdHit) / clapBurstSeconds));
            double bursts = hitsAndTail[0];
            if (t >= clapSecondHit)
                bursts += hitsAndTail[2];
            if (t >= clapThirdHit)
                bursts += hitsAndTail[3];
            value = (0.4 * hitsAndTail[1] + bursts) * hp * params[p::clap];
            break;
        }

        case tom:
        {
            // The key's frequency a minor third up, with a short downward bend at the strike.
            const Double2 bendAndDecay = voicelanes::expOf (Double2 (-t / 0.02, -t / (0.55 * d)));
            const double frequency = noteFrequencies[static_cast<std::size_t> (voice.note + tomNoteOffset + 12)] * kp * (1.0 + 0.4 * bendAndDecay.first());
            const Double2 tones = sinesThenAdvance (&phases[0], drumIncrementPair (Double2 (frequency, 1.59 * frequency), rate));
            const double first = tones.first(), second = tones.second();
            value = bendAndDecay.second() * (0.2 * second + (0.8 * body + 0.2) * first) * params[p::tom];
            break;
        }

        case cowbell:
        {
            const Double2 lowAndMid = sinesThenAdvance (&phases[0], Double2::load (increments.cowbell));
            const double low = lowAndMid.first(), mid = lowAndMid.second();
            const double high = sineThenAdvance (phases[2], increments.cowbell[2]);
            value = (0.2 * high + mid * low) * dsp::expByTable (-t / (0.25 * d)) * params[p::metal];
            break;
        }

        default:
            break;
    }

    // The voice frees itself once its time has passed the drum length; this last sample still
    // sounds, and the freed record's time advances with the others (nothing reads it again).
    const double velocity = voice.velocity;
    if (t > frame.drumLength)
        freeVoice (voice);

    const double fadeIn = t / params[instrumentparams::attack];
    if (fadeIn < 1.0)
        value *= fadeIn;
    value *= velocity;
    voice.time += inverseRate;
    return value;
}

KIV_DSP_INLINE void InstrumentEngine::renderDrumVoices (InstrumentEngine& e, double& left, double& right) noexcept
{
    // Every sounding drum in voice order, each drawing its noise in turn.
    for (auto& voice : e.voices)
    {
        if (voice.isFree())
            continue;
        const double s = e.renderOrsel (voice);
        left += s * InstrumentVoice::centreGain;
        right += s * InstrumentVoice::centreGain;
    }
}

void InstrumentEngine::renderDrumsNarrow (InstrumentEngine& engine, double& left, double& right) noexcept
{
    renderDrumVoices (engine, left, right);
}

// The same drum code in the processor's three-operand encoding (no fused multiply-add), where
// the machine has AVX2: the same operations, fewer copies between registers.
#if KIV_WIDE_LANES
__attribute__ ((target ("avx2")))
#endif
void
InstrumentEngine::renderDrumsWide (InstrumentEngine& engine, double& left, double& right) noexcept
{
    renderDrumVoices (engine, left, right);
}

void InstrumentEngine::renderOrselVoices (double& left, double& right) noexcept
{
    updateDrumIncrements();
    if (wideVoices)
        renderDrumsWide (*this, left, right);
    else
        renderDrumsNarrow (*this, left, right);
}

} // namespace kivsuite
