// Product 57: four sine operators in phase modulation, run at twice the rate (two half-steps per
// output sample) so that bright indices fold back less; the engine's output smoother follows.
//
// "algorithm" morphs between two graphs:
//   0: the chain 4 -> 3 -> 2 -> 1, operator 4 modulating itself;
//   1: two parallel pairs, 2 -> 1 (operator 2 unmodulated) and 4 -> 3, mixed half and half.
#include "InstrumentEngine.h"

#include "InstrumentParameters.h"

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

    /** sin(2 pi phase + modulation), the modulation in radians. */
    double operatorOutput (double phase, double modulation) noexcept
    {
        return dsp::sinCyclesBranchless (phase + modulation * cyclesPerRadian);
    }

    /** The parameters of one frame, as the operators use them. */
    struct FmSettings
    {
        double ratios[4];
        double index2, index3, index4, feedback, algorithm, modDecay, modSustain;
        double sampleRate;
    };

    /** One output sample of n voices at once. Every step is done for all of them before the
        next, so that their operator chains, which are long series of dependent sines, run side
        by side instead of one after another; each voice's result is exactly what it would be
        on its own. */
    template <int n>
    void renderOperators (InstrumentVoice* const* voices, const double* frequencies, double* out, const FmSettings& fm) noexcept
    {
        double index2[n], index3[n], index4[n], increments[n][4];
        for (int v = 0; v < n; ++v)
        {
            const double modulation = (1.0 - fm.modSustain) * dsp::expByTable (-voices[v]->time / fm.modDecay) + fm.modSustain;
            index2[v] = fm.index2 * modulation;
            index3[v] = fm.index3 * modulation;
            index4[v] = fm.index4 * modulation;
            for (int op = 0; op < 4; ++op)
                increments[v][op] = lesser (maximumOperatorRatio * fm.sampleRate, fm.ratios[op] * frequencies[v]) / (2.0 * fm.sampleRate);
            out[v] = 0.0;
        }

        for (int half = 0; half < 2; ++half)
        {
            double o4[n], o3[n], o2[n], chain[n];
            for (int v = 0; v < n; ++v)
            {
                o4[v] = operatorOutput (voices[v]->phases[3], fm.feedback * voices[v]->fmFeedback);
                voices[v]->fmFeedback = flushMemory (static_cast<float> (o4[v]));
            }
            for (int v = 0; v < n; ++v)
                o3[v] = operatorOutput (voices[v]->phases[2], index4[v] * o4[v]);
            for (int v = 0; v < n; ++v)
                o2[v] = operatorOutput (voices[v]->phases[1], index3[v] * o3[v]);
            for (int v = 0; v < n; ++v)
                chain[v] = operatorOutput (voices[v]->phases[0], index2[v] * o2[v]);

            for (int v = 0; v < n; ++v)
            {
                auto& phases = voices[v]->phases;
                // At algorithm 0 the pairs have no weight; they are left out rather than multiplied by 0.
                double h = chain[v];
                if (fm.algorithm != 0.0)
                {
                    const double pairs = (operatorOutput (phases[0], index2[v] * dsp::sinCyclesBranchless (phases[1])) + o3[v]) / 2.0;
                    h = chain[v] + (pairs - chain[v]) * fm.algorithm;
                }
                out[v] += h * 0.5;

                for (int op = 0; op < 4; ++op)
                    advancePhase (phases[static_cast<std::size_t> (op)], increments[v][op]);
            }
        }
    }
} // namespace

void InstrumentEngine::renderKorvelVoices (double& left, double& right) noexcept
{
    namespace p = instrumentparams::korvel;

    // The voice frame first (every voice's pitch, frequency and envelope), then the operators
    // of four voices at a time, then the sum in voice order.
    std::array<InstrumentVoice*, voiceCount> sounding {};
    std::array<double, voiceCount> frequencies {};
    int count = 0;
    for (auto& voice : voices)
    {
        if (voice.isFree())
            continue;
        voice.pitch = voice.note;
        const double frequency = voiceFrequency (voice);
        if (! advanceEnvelope (voice))
            continue;
        sounding[static_cast<std::size_t> (count)] = &voice;
        frequencies[static_cast<std::size_t> (count)] = frequency;
        ++count;
    }

    const FmSettings fm { { params[p::ratio1], params[p::ratio2], params[p::ratio3], params[p::ratio4] },
                          params[p::index2],
                          params[p::index3],
                          params[p::index4],
                          params[p::feedback],
                          params[p::algorithm],
                          params[p::moddecay],
                          params[p::modsustain],
                          sampleRate };

    constexpr int group = 4;
    std::array<double, voiceCount> samples {};
    int first = 0;
    for (; first + group <= count; first += group)
        renderOperators<group> (&sounding[static_cast<std::size_t> (first)], &frequencies[static_cast<std::size_t> (first)],
                                &samples[static_cast<std::size_t> (first)], fm);
    for (; first < count; ++first)
        renderOperators<1> (&sounding[static_cast<std::size_t> (first)], &frequencies[static_cast<std::size_t> (first)],
                            &samples[static_cast<std::size_t> (first)], fm);

    for (int v = 0; v < count; ++v)
    {
        auto& voice = *sounding[static_cast<std::size_t> (v)];
        const double s = samples[static_cast<std::size_t> (v)] * (voice.envelope * voice.velocity);
        voice.time += inverseRate;
        left += s * InstrumentVoice::centreGain;
        right += s * InstrumentVoice::centreGain;
    }
}

} // namespace kivsuite
