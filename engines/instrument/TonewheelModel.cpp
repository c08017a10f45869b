// Product 60: a tonewheel organ. 176 sine wheels (MIDI notes -12 to 163) turn for every sample
// whether keys are down or not, so every key reads the same wheels and the phase relation
// between notes is fixed. A key mixes nine drawbar wheels, its own decaying percussion and a
// little leakage from a neighbouring wheel; the shared LFO pans the sum as a rotor would.
#include "InstrumentEngine.h"

#include "InstrumentParameters.h"
#include "VoiceLanes.h"

#include <cmath>
#include <cstring>

#if KIV_WIDE_LANES
#include <immintrin.h>
#endif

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

    /** Each lane's place within its group of wheels. */
    constexpr double wheelOffsets[4] = { 0.0, 1.0, 2.0, 3.0 };

} // namespace

/** The wheels' sines and their turn, four wheels to a lane group. A sounding wheel's output is
    sin(2 pi phase) as a float, a muted one's 0. Every wheel then turns: phase + increment,
    less its whole part. For the sounding wheels (increments below half a cycle) that is
    advancePhase itself; for the muted ones, which may turn faster than the rate, it is the same
    fraction that advancePhase's floor leaves, since every step of it is exact. */
template <typename Voices>
KIV_DSP_INLINE void InstrumentEngine::readWheels (InstrumentEngine& e) noexcept
{
    typedef float Floats __attribute__ ((vector_size (sizeof (typename Voices::Vector) / 2)));

    const Voices audible (static_cast<double> (e.audibleWheels));
    const Voices offsets = Voices::load (wheelOffsets);
    for (std::size_t first = 0; first < wheelCount; first += Voices::lanes)
    {
        bool read = false;
        for (std::size_t j = 0; j < static_cast<std::size_t> (Voices::lanes); ++j)
            read = read || e.wheelsRead[first + j];
        if (! read)
            continue;
        const auto index = Voices (static_cast<double> (first)) + offsets;
        const Voices sine = dsp::keepWhere (index < audible, voicelanes::sinCycles (Voices::loadAligned (&e.wheelPhases[first])));
        const Floats outputs = __builtin_convertvector(sine.v, Floats);
        std::memcpy (&e.wheelOutputs[first], &outputs, sizeof outputs);
    }
}

// The plain build turns and reads the wheels two to a register, as its registers hold them:
// the conversions to whole numbers need no shuffling then, and a pair no key reads is skipped.
void InstrumentEngine::turnWheelsNarrow (InstrumentEngine& e) noexcept
{
    using Voices = dsp::Double2;
    typedef int Ints __attribute__ ((vector_size (8)));

    if (e.soundingVoices > 0)
        readWheels<Voices> (e);
    for (std::size_t first = 0; first < wheelCount; first += Voices::lanes)
    {
        const Voices turned = Voices::loadAligned (&e.wheelPhases[first]) + Voices::loadAligned (&e.wheelIncrements[first]);
        const Voices whole (__builtin_convertvector(__builtin_convertvector(turned.v, Ints), Voices::Vector));
        (turned - whole).store (&e.wheelPhases[first]);
    }
}

// The same operations with the processor's three-operand encoding, four wheels a register; the
// whole part by rounding toward zero, which is the same number as the conversion to an integer
// and back for these phases.
#if KIV_WIDE_LANES
__attribute__ ((target ("avx2"))) void InstrumentEngine::turnWheelsWide (InstrumentEngine& e) noexcept
{
    using voicelanes::Voices;

    if (e.soundingVoices > 0)
        readWheels<voicelanes::Voices> (e);
    for (std::size_t first = 0; first < wheelCount; first += voicelanes::lanes)
    {
        const Voices turned = Voices::loadAligned (&e.wheelPhases[first]) + Voices::loadAligned (&e.wheelIncrements[first]);
        const Voices whole (_mm256_round_pd (turned.v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC));
        (turned - whole).store (&e.wheelPhases[first]);
    }
}
#else
void InstrumentEngine::turnWheelsWide (InstrumentEngine& e) noexcept
{
    turnWheelsNarrow (e);
}
#endif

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

    // Only the wheels that a sounding key reads need their sine (the others' outputs are read by
    // nobody), so silence and few keys cost little: see markReadWheels.
    if (wideVoices)
        turnWheelsWide (*this);
    else
        turnWheelsNarrow (*this);
}

void InstrumentEngine::markReadWheels() noexcept
{
    // A key reads its drawbar wheels and its leakage wheel; the percussion's wheels are drawbar
    // wheels as well. The keys sounding at a span's start are all that can sound in it; a wheel
    // of a key freed on the way turns on as before, and its sine is read by nobody.
    wheelsRead.fill (false);
    for (const auto& voice : voices)
    {
        if (voice.isFree())
            continue;
        for (const int offset : drawbarOffsets)
            wheelsRead[static_cast<std::size_t> (voice.note + offset)] = true;
        wheelsRead[static_cast<std::size_t> (voice.note + leakageOffset)] = true;
    }
}

void InstrumentEngine::beginNalderSpan() noexcept
{
    markReadWheels();
    auto& o = spanLanes;
    gatherSpanLanes ([&] (int index, InstrumentVoice& voice) {
        voiceFrequency (voice); // kept current, as every pitched voice's is; the wheels set the pitch
        const auto lane = addLane (index, frame.panLeft, frame.panRight);
        o.note[lane] = voice.note;
    });
}

/** A key mixes nine drawbar wheels, its own decaying percussion and a little leakage from a
    neighbouring wheel: four keys at a time, their wheels read lane by lane. */
struct InstrumentEngine::KeyMixing
{
    KIV_DSP_INLINE static voicelanes::Voices wheelsAt (const InstrumentEngine& e, const int* notes, int offset) noexcept
    {
        const auto wheel = [&] (int j) { return static_cast<double> (e.wheelOutputs[static_cast<std::size_t> (notes[j] + offset)]); };
        return voicelanes::Voices (wheel (0), wheel (1), wheel (2), wheel (3));
    }

    KIV_DSP_INLINE static void renderGroup (InstrumentEngine& e, int first, double percussion, double percussionDecay, double leakage, int percussionOffset) noexcept
    {
        using voicelanes::Voices;
        auto& o = e.spanLanes;
        const auto at = static_cast<std::size_t> (first);
        const int* notes = &o.note[at];

        Voices sum (0.0);
        for (int bar = 0; bar < p::drawbarCount; ++bar)
            sum += Voices (e.frame.drawbarGains[static_cast<std::size_t> (bar)]) * wheelsAt (e, notes, drawbarOffsets[bar]);
        const Voices time = Voices::loadAligned (&o.time[at]);
        sum += Voices (percussion) * voicelanes::expOf (-time / Voices (percussionDecay)) * wheelsAt (e, notes, percussionOffset);
        sum += Voices (leakage) * wheelsAt (e, notes, leakageOffset);
        (Voices (mixLevel) * sum).store (&o.samples[at]);
    }

    KIV_DSP_INLINE static void renderGroups (InstrumentEngine& e) noexcept
    {
        auto& o = e.spanLanes;
        const auto& params = e.params;
        const int percussionOffset = params[p::percharm] < thirdHarmonicFrom ? secondHarmonicOffset : thirdHarmonicOffset;
        for (int first = 0; first < o.count; first += voicelanes::lanes)
        {
            if (o.groupActive (static_cast<std::size_t> (first)))
                renderGroup (e, first, params[p::percussion], params[p::percdecay], params[p::leakage], percussionOffset);
        }
    }
};

void InstrumentEngine::mixKeysNarrow (InstrumentEngine& engine) noexcept
{
    KeyMixing::renderGroups (engine);
}

#if KIV_WIDE_LANES
__attribute__ ((target ("avx2")))
#endif
void
InstrumentEngine::mixKeysWide (InstrumentEngine& engine) noexcept
{
    KeyMixing::renderGroups (engine);
}

void InstrumentEngine::renderNalderVoices (double& left, double& right) noexcept
{
    // The rotor's pan gains follow the shared LFO frame by frame and are the same for every key.
    auto& o = spanLanes;
    for (std::size_t lane = 0; lane < static_cast<std::size_t> (o.count); ++lane)
    {
        o.panLeft[lane] = frame.panLeft;
        o.panRight[lane] = frame.panRight;
    }
    advanceLaneEnvelopes();
    if (wideVoices)
        mixKeysWide (*this);
    else
        mixKeysNarrow (*this);
    sumLanes (left, right);
}

} // namespace kivsuite
