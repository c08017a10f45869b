// Product 60: a tonewheel organ. 176 sine wheels (MIDI notes -12 to 163) turn for every sample
// whether keys are down or not, so every key reads the same wheels and the phase relation
// between notes is fixed. A key mixes nine drawbar wheels, its own decaying percussion and a
// little leakage from a neighbouring wheel; the shared LFO pans the sum as a rotor would.
#include "InstrumentEngine.h"

#include "InstrumentParameters.h"

#include <cmath>

namespace kivsuite
{
namespace
{
    using namespace synthblocks;
    namespace p = instrumentparams::nalder;

    /** Wheel offsets from the key of the nine drawbars in catalogue order: 16', 5 1/3', 8', 4',
        2 2/3', 2', 1 3/5', 1 1/3', 1'. A wheel index is the MIDI note + 12. */
    constexpr int drawbarOffsets[p::drawbarCount] = { 0, 19, 12, 24, 31, 36, 40, 43, 48 };

    constexpr int secondHarmonicOffset = 24;  // percussion on the 4' wheel
    constexpr int thirdHarmonicOffset = 31;   // or on the 2 2/3' wheel
    constexpr double thirdHarmonicFrom = 2.5; // percharm at or above this picks the third
    constexpr int leakageOffset = 13;         // the wheel a semitone above the 8'

    constexpr double wheelLimitRatio = 0.45; // wheels at or above this fraction of the rate are muted
    constexpr double mixLevel = 0.23;

} // namespace

void InstrumentEngine::advanceTonewheels() noexcept
{
    // The bend moves every wheel by one shared factor, formed only when the bend changes.
    tonewheelBend.get (pitchBend, [this] (double bend) {
        const double factor = std::exp2 (bend / 12.0);
        audibleWheels = 0;
        for (int i = 0; i < wheelCount; ++i)
        {
            const double frequency = noteFrequencies[static_cast<std::size_t> (i)] * factor;
            wheelIncrements[static_cast<std::size_t> (i)] = frequency / sampleRate;
            if (frequency < wheelLimitRatio * sampleRate)
                audibleWheels = i + 1; // frequencies rise with the index
        }
        return factor;
    });

    // Every wheel turns on every sample; only the wheels that a sounding key reads need their
    // sine (the others' outputs are read by nobody), so silence and few keys cost little.
    if (soundingVoices > 0)
    {
        // A key reads its drawbar wheels and its leakage wheel; the percussion's wheels are
        // drawbar wheels as well. Only those wheels need their sine: the others' outputs are
        // read by nobody, so silence and few keys cost little.
        wheelsRead.fill (false);
        for (const auto& voice : voices)
        {
            if (voice.isFree())
                continue;
            for (const int offset : drawbarOffsets)
                wheelsRead[static_cast<std::size_t> (voice.note + offset)] = true;
            wheelsRead[static_cast<std::size_t> (voice.note + leakageOffset)] = true;
        }

        for (int i = 0; i < wheelCount; ++i)
        {
            const auto slot = static_cast<std::size_t> (i);
            if (wheelsRead[slot])
                wheelOutputs[slot] = i < audibleWheels ? static_cast<float> (dsp::sinCyclesBranchless (wheelPhases[slot])) : 0.0f;
        }
    }

    // Every wheel turns on every sample. The sounding ones advance by less than half a cycle, so
    // their phase stays below 2 and its whole part is the floor: taking that away needs no
    // branch (the high wheels wrap in no pattern a branch predictor could follow) and runs on
    // several wheels at once. The muted ones may turn faster than the rate.
    const auto audible = static_cast<std::size_t> (audibleWheels);
    for (std::size_t i = 0; i < audible; ++i)
    {
        const double phase = wheelPhases[i] + wheelIncrements[i];
        wheelPhases[i] = phase - static_cast<double> (static_cast<int> (phase));
    }
    for (std::size_t i = audible; i < wheelPhases.size(); ++i)
        advancePhase (wheelPhases[i], wheelIncrements[i]);
}

double InstrumentEngine::renderNalder (const InstrumentVoice& voice) const noexcept
{
    const auto wheel = [this, &voice] (int offset) { return static_cast<double> (wheelOutputs[static_cast<std::size_t> (voice.note + offset)]); };

    double sum = 0.0;
    for (int bar = 0; bar < p::drawbarCount; ++bar)
        sum += frame.drawbarGains[static_cast<std::size_t> (bar)] * wheel (drawbarOffsets[bar]);

    const int percussionOffset = params[p::percharm] < thirdHarmonicFrom ? secondHarmonicOffset : thirdHarmonicOffset;
    sum += params[p::percussion] * dsp::expByTable (-voice.time / params[p::percdecay]) * wheel (percussionOffset);
    sum += params[p::leakage] * wheel (leakageOffset);

    return mixLevel * sum;
}

} // namespace kivsuite
