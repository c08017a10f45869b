// Product 57: four sine operators in phase modulation, run at twice the rate (two half-steps per
// output sample) so that bright indices fold back less; the engine's output smoother follows.
//
// "algorithm" morphs between two graphs:
//   0: the chain 4 -> 3 -> 2 -> 1, operator 4 modulating itself;
//   1: two parallel pairs, 2 -> 1 (operator 2 unmodulated) and 4 -> 3, mixed half and half.
#include "InstrumentEngine.h"

#include "InstrumentParameters.h"
#include "VoiceLanes.h"

#include <cmath>

namespace kivsuite
{
namespace
{
    using namespace synthblocks;

    /** An operator frequency is limited to 0.8 of the rate, 0.4 of the doubled rate. */
    constexpr double maximumOperatorRatio = 0.8;

    /** Radians of phase modulation expressed in cycles. */
    constexpr double cyclesPerRadian = 1.0 / twoPi;

    using voicelanes::Voices;

    /** The parameters of one span, as the operators use them. */
    struct FmSettings
    {
        double index2, index3, index4, feedback, algorithm, modDecay, modSustain;
    };

    /** sin(2 pi phase + modulation) for four voices, the modulation in radians. */
    template <typename Voices>
    KIV_DSP_INLINE Voices operatorOutputs (Voices phase, Voices modulation) noexcept
    {
        return voicelanes::sinCycles (phase + modulation * Voices (cyclesPerRadian));
    }

    /** `frames` output samples of the four voices from lane `first` on, frame i's in row i of
        o.operatorSamples. Every step is done for all of them before the next, so that their
        operator chains, which are long series of dependent sines, run side by side; each
        voice's result is exactly what it would be on its own. Nothing here hangs on the
        envelopes, so the stretch runs ahead of the frames: the phases, increments and operator
        4's memory stay in registers, and the voice time steps as the frames step it. */
    template <typename Voices, bool morphing, bool singleFrame>
    KIV_DSP_INLINE void renderOperatorGroup (InstrumentEngine::SpanLanes& o, int first, int stretch, double inverseRate, const FmSettings& fm) noexcept
    {
        // A stretch of one frame (every frame while a parameter glides) gets straight code.
        const int frames = singleFrame ? 1 : stretch;
        const auto at = static_cast<std::size_t> (first);
        Voices time = Voices::loadAligned (&o.time[at]);
        Voices phases[4], increments[4];
        for (std::size_t op = 0; op < 4; ++op)
        {
            phases[op] = Voices::loadAligned (&o.phases[op][at]);
            increments[op] = Voices::loadAligned (&o.increments[op][at]);
        }
        Voices feedback = Voices::loadAligned (&o.feedback[at]);

        for (int i = 0; i < frames; ++i)
        {
            const Voices modulation = Voices (1.0 - fm.modSustain) * voicelanes::expOf (-time / Voices (fm.modDecay)) + Voices (fm.modSustain);
            const Voices index2 = Voices (fm.index2) * modulation;
            const Voices index3 = Voices (fm.index3) * modulation;
            const Voices index4 = Voices (fm.index4) * modulation;
            Voices out (0.0);

#pragma GCC unroll 2
            for (int half = 0; half < 2; ++half)
            {
                const Voices o4 = operatorOutputs (phases[3], Voices (fm.feedback) * feedback);
                // Operator 4's last output is kept as a float memory.
                feedback = dsp::flushed (voicelanes::roundedToFloat (o4), static_cast<double> (memoryFlushLevel));
                const Voices o3 = operatorOutputs (phases[2], index4 * o4);
                const Voices o2 = operatorOutputs (phases[1], index3 * o3);
                const Voices chain = operatorOutputs (phases[0], index2 * o2);

                // At algorithm 0 the pairs have no weight; they are left out rather than multiplied by 0.
                Voices h = chain;
                if constexpr (morphing)
                {
                    const Voices pairs = (operatorOutputs (phases[0], index2 * voicelanes::sinCycles (phases[1])) + o3) / Voices (2.0);
                    h = chain + (pairs - chain) * Voices (fm.algorithm);
                }
                out += h * Voices (0.5);

                for (std::size_t op = 0; op < 4; ++op)
                    voicelanes::advancePhases (phases[op], increments[op]);
            }
            out.store (&o.operatorSamples[i][at]);
            // As the frame's sum steps it.
            time = time + Voices (inverseRate);
        }

        for (std::size_t op = 0; op < 4; ++op)
            phases[op].store (&o.phases[op][at]);
        feedback.store (&o.feedback[at]);
    }

    /** The groups of four voices (pairs in the plain build, which holds two voices to a
        register: a pair with no sounding voice is skipped, and its lanes are never read). Each
        lane gives the same bits at either width. */
    template <typename Voices, bool singleFrame>
    KIV_DSP_INLINE void renderOperatorGroups (InstrumentEngine::SpanLanes& o, int frames, double inverseRate, const FmSettings& fm) noexcept
    {
        for (int first = 0; first < o.count; first += Voices::lanes)
        {
            if constexpr (Voices::lanes == 2)
            {
                if (! o.pairActive (static_cast<std::size_t> (first)))
                    continue;
            }
            else if (! o.groupActive (static_cast<std::size_t> (first)))
                continue;
            if (fm.algorithm != 0.0)
                renderOperatorGroup<Voices, true, singleFrame> (o, first, frames, inverseRate, fm);
            else
                renderOperatorGroup<Voices, false, singleFrame> (o, first, frames, inverseRate, fm);
        }
    }

#if KIV_WIDE_LANES
    // The same operations with the processor's three-operand encoding, four voices a register.
    __attribute__ ((target ("avx2"))) void renderOperatorsWide (InstrumentEngine::SpanLanes& o, int frames, double inverseRate, const FmSettings& fm) noexcept
    {
        if (frames == 1)
            renderOperatorGroups<Voices, true> (o, frames, inverseRate, fm);
        else
            renderOperatorGroups<Voices, false> (o, frames, inverseRate, fm);
    }
#endif

    __attribute__ ((noinline)) void renderOperatorsNarrow (InstrumentEngine::SpanLanes& o, int frames, double inverseRate, const FmSettings& fm) noexcept
    {
        if (frames == 1)
            renderOperatorGroups<dsp::Double2, true> (o, frames, inverseRate, fm);
        else
            renderOperatorGroups<dsp::Double2, false> (o, frames, inverseRate, fm);
    }
} // namespace

void InstrumentEngine::beginKorvelSpan() noexcept
{
    namespace p = instrumentparams::korvel;

    // Pitch and bend hold for the span, so each voice's operator increments do too. The voices
    // sounding now take the lanes in voice order; the lanes after them stay silent padding.
    auto& o = spanLanes;
    const double ratios[4] = { params[p::ratio1], params[p::ratio2], params[p::ratio3], params[p::ratio4] };
    gatherSpanLanes ([&] (int index, InstrumentVoice& voice) {
        const double frequency = voiceFrequency (voice);
        const auto lane = addLane (index, InstrumentVoice::centreGain, InstrumentVoice::centreGain);
        o.feedback[lane] = voice.fmFeedback;
        for (std::size_t op = 0; op < 4; ++op)
        {
            o.phases[op][lane] = voice.phases[op];
            o.increments[op][lane] = lesser (maximumOperatorRatio * sampleRate, ratios[op] * frequency) / (2.0 * sampleRate);
        }
    });
}

void InstrumentEngine::endKorvelSpan() noexcept
{
    const auto& o = spanLanes;
    returnSpanLanes ([&] (InstrumentVoice& voice, std::size_t at) {
        voice.fmFeedback = static_cast<float> (o.feedback[at]);
        for (std::size_t op = 0; op < 4; ++op)
            voice.phases[op] = o.phases[op][at];
    });
}

void InstrumentEngine::renderKorvelOperators (int frames) noexcept
{
    namespace p = instrumentparams::korvel;

    // The operators of four voices at a time for the next `frames` frames (at most
    // operatorFrames), ahead of the frames that sum them.
    auto& o = spanLanes;
    const FmSettings fm { params[p::index2], params[p::index3], params[p::index4], params[p::feedback],
                          params[p::algorithm], params[p::moddecay], params[p::modsustain] };
#if KIV_WIDE_LANES
    if (wideVoices)
        renderOperatorsWide (o, frames, inverseRate, fm);
    else
#endif
        renderOperatorsNarrow (o, frames, inverseRate, fm);
}

void InstrumentEngine::renderKorvelVoices (double& left, double& right) noexcept
{
    // The voice frame first (every voice's envelope), then the sum in voice order of the
    // operators' samples for this frame.
    auto& o = spanLanes;
    advanceLaneEnvelopes();
    sumLanes (left, right, o.operatorSamples[static_cast<std::size_t> (o.operatorFrame)]);
}

} // namespace kivsuite
