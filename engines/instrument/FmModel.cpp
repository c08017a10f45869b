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
        return sineOfCycles (phase + modulation * cyclesPerRadian);
    }
} // namespace

double InstrumentEngine::renderKorvel (InstrumentVoice& voice, double frequency) noexcept
{
    namespace p = instrumentparams::korvel;

    const double modSustain = params[p::modsustain];
    const double modulation = (1.0 - modSustain) * std::exp (-voice.time / params[p::moddecay]) + modSustain;
    const double index2 = params[p::index2] * modulation;
    const double index3 = params[p::index3] * modulation;
    const double index4 = params[p::index4] * modulation;
    const double feedback = params[p::feedback];
    const double algorithm = params[p::algorithm];

    const double ratios[] = { params[p::ratio1], params[p::ratio2], params[p::ratio3], params[p::ratio4] };
    double increments[4];
    for (int n = 0; n < 4; ++n)
        increments[n] = std::fmin (maximumOperatorRatio * sampleRate, ratios[n] * frequency) / (2.0 * sampleRate);

    auto& phases = voice.phases;
    double sum = 0.0;
    for (int half = 0; half < 2; ++half)
    {
        const double o4 = operatorOutput (phases[3], feedback * voice.fmFeedback);
        voice.fmFeedback = flushMemory (static_cast<float> (o4));
        const double o3 = operatorOutput (phases[2], index4 * o4);
        const double o2 = operatorOutput (phases[1], index3 * o3);
        const double chain = operatorOutput (phases[0], index2 * o2);

        // At algorithm 0 the pairs have no weight; they are left out rather than multiplied by 0.
        double h = chain;
        if (algorithm != 0.0)
        {
            const double pairs = (operatorOutput (phases[0], index2 * sineOfCycles (phases[1])) + o3) / 2.0;
            h = chain + (pairs - chain) * algorithm;
        }
        sum += h * 0.5;

        for (int n = 0; n < 4; ++n)
            advancePhase (phases[static_cast<std::size_t> (n)], increments[n]);
    }
    return sum;
}

} // namespace kivsuite
