// Modulation and pitch: seven products on the shared modulation phase and the pool's lines.
//
//  41 Kelmar, ensemble: up to six voices ("voices") reading the input history at "delay" ms,
//     each swept by "depth" ms at "rate", a sixth of a cycle apart and panned round the stereo
//     field; "width" spreads the voices and the result.
//  42 Lorvic, through-zero flange: a swept tap ("delay" offset, "depth", "rate") on a feedback
//     line ("feedback") centred on the dry signal delayed by 12 ms, so with "throughzero" on the
//     tap passes through and ahead of the dry signal; "polarity" scales and inverts the wet.
//     Reports and delivers 12 ms of latency.
//  43 Marnel, phaser: 2 to 12 first-order all-passes ("stages") swept round "centre" by up to
//     three octaves ("depth") at "rate", the right channel "spread" degrees later; "feedback"
//     returns the last stage to the first.
//  44 Nevrin, rotor: a horn and a drum behind a crossover ("crossover"), spinning at 0.75 Hz or,
//     with "fast", 6.3 Hz, reached with the "acceleration" time constant; "mic" is the Doppler
//     and level swing, "balance" the horn against the drum, "drive" the input saturation.
//  45 Ombrel, tremolo and auto-pan: a sine ("shape" 0) squaring up with its 3rd and 5th
//     harmonics, "depth" of gain swing at "rate"; the right channel runs "phase" degrees later,
//     or opposite with "pan" on.
//  47 Quorin, micro-pitch doubler: left shifted down and right up by "detune" cents through two
//     crossfaded grains of "window" ms after "delay" ms; "spread" is their stereo width,
//     "balance" leans towards one voice.
//  48 Rasmel, single-sideband shifter: a 129-tap Hilbert pair moves the spectrum by "shift" +
//     "fine" Hz (plus "stereo" on the right); "ring" blends towards plain ring modulation and
//     "output" sets the level. Reports and delivers 64 samples of latency.
//
// Product 46 shares this branch; its module is in StereoImage.cpp.

#include "TimeEngine.h"

#include "TimeBlocks.h"
#include "../dsp/WideLanes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#if KIV_WIDE_LANES
#include <immintrin.h>
#endif

namespace kivsuite
{
namespace
{
    using namespace timeblocks;

    constexpr double pi = twoPi / 2.0;
    constexpr double degreesToRadians = pi / 180.0;

    double ms (double milliseconds, double rate) noexcept
    {
        return millisecondsToSamples (milliseconds, rate);
    }

    /** Sines and cosines of `count` evenly spaced phases, in two arrays so that sums over
        them run as vectors. */
    template <int count>
    struct SpacedOffsets
    {
        std::array<double, count> sin {};
        std::array<double, count> cos {};
    };

    template <int count>
    SpacedOffsets<count> evenlySpacedOffsets()
    {
        SpacedOffsets<count> offsets;
        for (int i = 0; i < count; ++i)
        {
            const auto q = quadratureOf (static_cast<double> (i) / count);
            offsets.sin[static_cast<std::size_t> (i)] = q.sin;
            offsets.cos[static_cast<std::size_t> (i)] = q.cos;
        }
        return offsets;
    }

    // The flanger's right channel sweeps 0.03 cycles ahead of the left.
    const Quadrature flangerRightOffset = quadratureOf (0.03);

    constexpr int ensembleVoices = 6;
    const SpacedOffsets<ensembleVoices> ensembleOffsets = evenlySpacedOffsets<ensembleVoices>();

    /** tanhViaDouble of two floats at once, each lane with the bits of the scalar form: both
        the series and the exponential form are evaluated, and each lane takes the one the scalar
        form would (or +-1 beyond the saturation). */
    Float2 tanhViaDoublePair (Float2 x) noexcept
    {
        if constexpr (dsp::exactMaths)
            return Float2 (tanhViaDouble (x.first()), tanhViaDouble (x.second()));
        constexpr double twoLog2e = 2.8853900817779268;
        const Float2 magnitude = dsp::absolute (x);
        const Double2 d = dsp::toDoubles (x);
        const Double2 d2 = d * d;
        const Float2 series = toFloats (d + d * d2 * (Double2 (-1.0 / 3.0) + d2 * (Double2 (2.0 / 15.0) + d2 * Double2 (-17.0 / 315.0))));
        const Double2 e = exp2Of (d * Double2 (twoLog2e));
        const Float2 viaExponential = toFloats ((e - Double2 (1.0)) / (e + Double2 (1.0)));
        const Float2 inside = dsp::select (magnitude < Float2 (static_cast<float> (dsp::tanhViaDoubleSeriesLimit)), series, viaExponential);
        const Float2 saturated = dsp::select (x > Float2 (0.0f), Float2 (1.0f), Float2 (-1.0f));
        return dsp::select (magnitude < Float2 (9.0f), inside, saturated);
    }

    /** Rounds a stepped parameter (voices, stages; never below 1) to the nearest integer,
        halves up. For values of 1 or more the sum below is exact wherever it matters. */
    int roundedCount (float value) noexcept
    {
        return static_cast<int> (value + 0.5f);
    }
} // namespace

//==============================================================================
void TimeEngine::processEnsemble (const float* p, float dryL, float dryR, float& wetL, float& wetR) noexcept
{
    ensembleFrame (ensembleSettings (p), dryL, dryR, wetL, wetR);
}

KIV_DSP_INLINE TimeEngine::EnsembleSettings TimeEngine::ensembleSettings (const float* p) noexcept
{
    const float rate = p[0];
    const float width = p[3];
    const int voices = roundedCount (p[2]);

    // Voice i sits at sin (2 pi i / 6) across the field: centre, right, right, centre, left, left;
    // its share of each side, (1 -+ q spread) / voices, holds while the parameters do.
    constexpr int maximumVoices = ensembleVoices;
    if (ensembleGains.generation != parameterGeneration)
    {
        constexpr float halfRootThree = 0.8660254037844386f;
        constexpr float voicePans[maximumVoices] = { 0.0f, halfRootThree, halfRootThree, 0.0f, -halfRootThree, -halfRootThree };
        const float spread = width < 1.0f ? width : 1.0f;
        const auto count = static_cast<float> (voices);
        ensembleGains.generation = parameterGeneration;
        for (std::size_t i = 0; i < maximumVoices; ++i)
        {
            ensembleGains.left[i] = (1.0f - voicePans[i] * spread) / count;
            ensembleGains.right[i] = (1.0f + voicePans[i] * spread) / count;
        }
    }

    EnsembleSettings settings;
    settings.increment = rate / sampleRate;
    settings.depth = p[1];
    settings.delay = p[4];
    settings.width = width;
    settings.voices = voices;
    return settings;
}

KIV_DSP_INLINE void TimeEngine::ensembleFrame (const EnsembleSettings& settings, float dryL, float dryR, float& wetL, float& wetR) noexcept
{
    const double increment = settings.increment;
    const double depth = settings.depth;
    const double delay = settings.delay;
    const float width = settings.width;
    const int voices = settings.voices;
    constexpr int maximumVoices = ensembleVoices;

    lfoPhase = wrapPhase (lfoPhase + increment);
    const auto lfo = modulation.lfoRotation.next (lfoPhase, increment);

    // Voice i's sweep runs i/6 of a cycle after voice 0's: the sine of the sum for all six
    // voices side by side.
    double position[maximumVoices];
    for (std::size_t i = 0; i < maximumVoices; ++i)
        position[i] = ms (delay + depth * (lfo.sin * ensembleOffsets.cos[i] + lfo.cos * ensembleOffsets.sin[i]), sampleRate);

    // Their taps two at a time: the even voices read the left line and the odd ones the right,
    // and both lines have one length, so the left line's clamp serves both.
    dsp::DelayLine::Tap taps[maximumVoices];
    for (std::size_t i = 0; i < maximumVoices; i += 2)
        longLines[leftLine].tapsFor (Double2::load (position + i), taps[i], taps[i + 1]);

    float sL = 0.0f, sR = 0.0f;
    for (int i = 0; i < voices; ++i)
    {
        const auto index = static_cast<std::size_t> (i);
        const float v = longLines[index % 2].read (taps[index]);
        sL += ensembleGains.left[index] * v;
        sR += ensembleGains.right[index] * v;
    }

    longLines[leftLine].write (dryL);
    longLines[rightLine].write (dryR);

    const float mid = (sL + sR) * 0.5f;
    const float side = (sL - sR) * 0.5f * width;
    wetL = mid + side;
    wetR = mid - side;
}

//==============================================================================
void TimeEngine::processFlanger (const float* p, float& dryL, float& dryR, float& wetL, float& wetR) noexcept
{
    const float offset = p[0];
    const float depth = p[1];
    const float feedback = p[2];
    const float throughZero = p[3];
    const float rate = p[4];
    const float polarity = p[5];

    lfoPhase = advancePhase (lfoPhase, rate, sampleRate);

    // The dry signal is delayed by the latency, so the tap can sweep up to 10 ms either side
    // of it; without through-zero it stays 1 to 21 ms behind.
    constexpr double behindDryMs = 11.0;
    const auto centre = static_cast<double> (latency);
    const double extraMs = throughZero < 0.5f ? behindDryMs : 0.0;

    const auto lfo = quadratureOf (lfoPhase);
    const double sweep[] = { lfo.sin, sinOfSum (lfo, flangerRightOffset) };

    // The aligned dry read sits at the latency, fixed for the rate; both lines have one length.
    if (! fixedTapsReady)
    {
        fixedTaps[0] = longLines[leftLine].tapFor (centre);
        fixedTapsReady = true;
    }

    float* dry[] = { &dryL, &dryR };
    float* wet[] = { &wetL, &wetR };

    for (std::size_t ch = 0; ch < 2; ++ch)
    {
        const float in = *dry[ch];
        const float aligned = longLines[ch].read (fixedTaps[0]);
        const double tapMs = offset + depth * sweep[ch] + extraMs;
        const float tap = tankLines[ch].read (ms (tapMs, sampleRate) + centre);

        longLines[ch].write (in);
        tankLines[ch].write (dsp::flushed (in + feedback * tap, denormalFlushLevel));

        *dry[ch] = aligned;
        *wet[ch] = polarity * tap;
    }
}

//==============================================================================
void TimeEngine::processPhaser (const float* p, float dryL, float dryR, float& wetL, float& wetR) noexcept
{
    phaserFrame (p, dryL, dryR, wetL, wetR);
}

KIV_DSP_INLINE void TimeEngine::phaserFrame (const float* p, float dryL, float dryR, float& wetL, float& wetR) noexcept
{
    const int stages = roundedCount (p[0]);
    const float rate = p[1];
    const float depth = p[2];
    const float feedback = p[3];
    const float centre = p[4];
    const float spread = p[5];

    const double increment = rate / sampleRate;
    lfoPhase = wrapPhase (lfoPhase + increment);

    constexpr double sweepOctaves = 3.0;
    constexpr double lowestCornerHz = 20.0;
    constexpr double highestCornerRatio = 0.4;

    // The right channel's sweep runs "spread" degrees ahead of the left one's.
    const auto lfo = modulation.lfoRotation.next (lfoPhase, increment);
    const auto offset = phaserOffset.get (spread, [] (float degrees) { return Quadrature { std::sin (degrees * degreesToRadians), std::cos (degrees * degreesToRadians) }; });
    const Double2 sweep (lfo.sin, sinOfSum (lfo, offset));

    // Both channels' corners side by side.
    Double2 corner = dsp::maximum (Double2 (lowestCornerHz), static_cast<double> (centre) * exp2Of (sweepOctaves * depth * sweep));
    corner = dsp::minimum (Double2 (highestCornerRatio * sampleRate), corner);

    // First-order all-pass coefficient for the corner (bilinear transform):
    // a = (1 - t) / (1 + t) with t = tan (pi fc / rate), which is tan (pi / 4 - pi fc / rate);
    // the corner limits keep that angle within [-0.15 pi, pi / 4).
    constexpr double quarterTurn = pi / 4.0;
    const Float2 a = toFloats (tanOfSmallAngle (quarterTurn - corner * (pi / sampleRate)));

    // Both channels step through the stages side by side. Only the first `stages` memories
    // run; the others keep their values for when the count grows again. Inside the chain only
    // tiny memories are flushed: a non-finite memory always reaches the chain's output, which
    // is checked once per frame below.
    Float2 x = Float2 (dryL, dryR) + Float2 (feedback) * Float2::load (modulation.phaserFeedback.data());
    float* memories = modulation.phaserStages[0].data();
    int stage = 0;
    // Two stages per step: their four memories are adjacent, so they load, flush and store as
    // one register. The upper lanes of a are zero, so the upper lanes of x and y carry nothing
    // into the lanes that count.
    const dsp::Float4 a4 (a.v);
    for (; stage + 2 <= stages; stage += 2, memories += 4)
    {
        const auto both = dsp::Float4::load (memories);
        const auto first = both - a4 * dsp::Float4 (x.v);
        const auto firstMemory = dsp::Float4 (x.v) + a4 * first;
        const auto second = dsp::upperHalf (both) - a4 * first;
        const auto secondMemory = first + a4 * second;
        dsp::zeroedBelow (dsp::joinLowerHalves (firstMemory, secondMemory), denormalFlushLevel).store (memories);
        x = Float2 (second.v);
    }
    for (; stage < stages; ++stage, memories += 2)
    {
        const Float2 y = Float2::load (memories) - a * x;
        dsp::zeroedBelow (x + a * y, denormalFlushLevel).store (memories);
        x = y;
    }

    // The feedback memory is flushed like every other; a non-finite output clears its channel.
    const Float2 flushed = dsp::flushed (x, denormalFlushLevel);
    flushed.store (modulation.phaserFeedback.data());
    const float out[] = { x.first(), x.second() };
    if (! dsp::allOf<float, 2> (dsp::isFinite (x)))
        for (std::size_t ch = 0; ch < 2; ++ch)
            if (! std::isfinite (out[ch]))
                for (auto& stageMemories : modulation.phaserStages)
                    stageMemories[ch] = 0.0f;

    wetL = out[0];
    wetR = out[1];
}

//==============================================================================
struct TimeEngine::RotorSettings
{
    double target = 0.0;    // the horn's rate to spin towards, Hz
    double smoothing = 0.0; // the share of the way there per frame
    float splitGain = 0.0f; // the crossover low-pass's 1 - k
    float balance = 0.0f;
    float mic = 0.0f;
    float drive = 1.0f;
};

/** One frame of the rotor before its lines: the four read taps, what goes into the horn's and
    the drum's lines, and the level swings. */
struct TimeEngine::RotorFrame
{
    dsp::DelayLine::Tap hornTapL, hornTapR, drumTapL, drumTapR;
    float high = 0.0f;
    float low = 0.0f;
    float hornSwing = 0.0f;
    float drumSwing = 0.0f;
};

namespace
{
    /** The rotor's output from its horn and drum reads and their level swings, lane by lane:
        one frame's two mics (the right mic hears the swings negated), or four frames of one mic. */
    template <typename L, typename Settings>
    KIV_DSP_INLINE L rotorOutputOf (const Settings& settings, L horn, L drum, L hornSwing, L drumSwing) noexcept
    {
        const float drumLevel = 2.0f * (1.0f - settings.balance);
        const float hornLevel = 2.0f * settings.balance;
        const L drumPart = (L (1.0f) + drumSwing) * drum * L (drumLevel);
        const L hornPart = (L (1.0f) + hornSwing) * horn * L (hornLevel);
        return drumPart + hornPart;
    }
} // namespace

KIV_DSP_INLINE TimeEngine::RotorSettings TimeEngine::rotorSettings (const float* p) noexcept
{
    const float fast = p[0];
    const float acceleration = p[1];
    const float crossover = p[4];

    constexpr double fastHz = 6.3, slowHz = 0.75;
    RotorSettings settings;
    settings.target = fast >= 0.5f ? fastHz : slowHz;
    settings.smoothing = rotorSmoothing.get (acceleration, [this] (float seconds) { return 1.0 - std::exp (-1.0 / (static_cast<double> (seconds) * sampleRate)); });
    settings.splitGain = crossoverGain.get (crossover, [this] (float hz) { return onePoleGain (hz, sampleRate); });
    settings.balance = p[2];
    settings.mic = p[3];
    settings.drive = p[5];
    return settings;
}

void TimeEngine::processRotor (const float* p, float dryL, float dryR, float& wetL, float& wetR) noexcept
{
    const auto settings = rotorSettings (p);
    const float drive = settings.drive;
    rotorFrame (settings, tanhViaDouble ((dryL + dryR) * 0.5f * drive) / drive, wetL, wetR);
}

KIV_DSP_INLINE void TimeEngine::rotorStep (const RotorSettings& settings, float x, RotorFrame& frame) noexcept
{
    const float mic = settings.mic;

    // Spin towards the target with the acceleration time constant; the drum turns at 0.78 of
    // the horn's rate.
    constexpr double drumRatio = 0.78;
    modulation.rotorSpeed += (settings.target - modulation.rotorSpeed) * settings.smoothing;
    const double hornIncrement = modulation.rotorSpeed / sampleRate;
    const double drumIncrement = drumRatio * modulation.rotorSpeed / sampleRate;
    lfoPhase = wrapRisingPhase (lfoPhase + hornIncrement);
    modulation.drumPhase = wrapRisingPhase (modulation.drumPhase + drumIncrement);

    modulation.crossoverState = dsp::flushed (onePoleFollow (modulation.crossoverState, x, settings.splitGain), denormalFlushLevel);
    const float low = modulation.crossoverState;
    const float high = x - low;

    // The horn sways 1.2 ms round 3 ms and the drum 0.4 ms round 4 ms at full mic distance; the
    // two mics hear each rotor from opposite sides. Read before writing.
    constexpr double hornMs = 3.0, hornSwayMs = 1.2;
    constexpr double drumMs = 4.0, drumSwayMs = 0.4;
    // The rotors turn at most 6.3 Hz, so at 8 kHz and above they advance well within the
    // rotation's limit of 1/1024 of a cycle per frame.
    const auto rotation = modulation.rotorRotation.next (Double2 (lfoPhase, modulation.drumPhase), Double2 (hornIncrement, drumIncrement));
    const double h = rotation.sin.first();
    const double d = rotation.sin.second();
    const double micDistance = mic;

    // Each rotor's two reads (left mic, right mic) as one pair of delays.
    const double hornSway = hornSwayMs * micDistance * h;
    const double drumSway = drumSwayMs * micDistance * d;
    longLines[hornLine].tapsFor ((Double2 (hornMs) + Double2 (hornSway, -hornSway)) * 0.001 * sampleRate, frame.hornTapL, frame.hornTapR);
    longLines[drumLine].tapsFor ((Double2 (drumMs) + Double2 (drumSway, -drumSway)) * 0.001 * sampleRate, frame.drumTapL, frame.drumTapR);
    frame.high = high;
    frame.low = low;

    // Level swing: the horn by half the mic distance, the drum by a quarter, rising at one mic
    // as it falls at the other.
    constexpr float hornSwing = 0.5f, drumSwing = 0.25f;
    frame.hornSwing = hornSwing * mic * static_cast<float> (h);
    frame.drumSwing = drumSwing * mic * static_cast<float> (d);
}

KIV_DSP_INLINE void TimeEngine::rotorFrame (const RotorSettings& settings, float x, float& wetL, float& wetR) noexcept
{
    RotorFrame frame;
    rotorStep (settings, x, frame);

    // Read before writing.
    const float hornL = longLines[hornLine].read (frame.hornTapL);
    const float hornR = longLines[hornLine].read (frame.hornTapR);
    const float drumL = longLines[drumLine].read (frame.drumTapL);
    const float drumR = longLines[drumLine].read (frame.drumTapR);

    longLines[hornLine].write (frame.high);
    longLines[drumLine].write (frame.low);

    const Float2 wet = rotorOutputOf (settings, Float2 (hornL, hornR), Float2 (drumL, drumR), Float2 (frame.hornSwing, -frame.hornSwing), Float2 (frame.drumSwing, -frame.drumSwing));
    wetL = wet.first();
    wetR = wet.second();
}

//==============================================================================
void TimeEngine::processTremolo (const float* p, float dryL, float dryR, float& wetL, float& wetR) noexcept
{
    const float rate = p[0];
    const float shape = p[1];
    const float depth = p[2];
    const float phase = p[3];
    const float pan = p[4];

    lfoPhase = advancePhase (lfoPhase, rate, sampleRate);

    // The right channel runs "phase" degrees later, or half a cycle with "pan" on.
    const double offsetDegrees = pan >= 0.5f ? 180.0 : static_cast<double> (phase);
    const auto offset = tremoloOffset.get (offsetDegrees, [] (double degrees) { return Quadrature { std::sin (degrees * degreesToRadians), std::cos (degrees * degreesToRadians) }; });
    const auto lfo = quadratureOf (lfoPhase);

    // Sine plus odd harmonics at 1/3 and 1/5, normalised by 1 + 1/3 + 1/5 times the shape. The
    // harmonics come from the fundamental's sine by the multiple-angle identities
    // sin 3x = 3 s - 4 s^3 and sin 5x = 5 s - 20 s^3 + 16 s^5.
    constexpr double harmonicSum = 0.5333333333333333;
    const double h = shape;
    const double norm = 1.0 + harmonicSum * h;
    const auto wave = [h, norm] (double s) {
        const double s2 = s * s;
        const double third = s * (3.0 - 4.0 * s2);
        const double fifth = s * (5.0 + s2 * (16.0 * s2 - 20.0));
        return (s + h * third / 3.0 + h * fifth / 5.0) / norm;
    };

    const auto waveL = static_cast<float> (wave (lfo.sin));
    const auto waveR = static_cast<float> (wave (sinOfSum (lfo, offset)));

    wetL = (1.0f - depth * (waveL + 1.0f) * 0.5f) * dryL;
    wetR = (1.0f - depth * (waveR + 1.0f) * 0.5f) * dryR;
}

//==============================================================================
void TimeEngine::updateDoublerGeometry (const float* p) noexcept
{
    const float detune = p[0];
    const float delay = p[1];
    const float window = p[3];

    constexpr double centsPerOctave = 1200.0;
    auto& geometry = doublerGeometry;
    geometry.generation = parameterGeneration;
    geometry.base = ms (delay, sampleRate);
    geometry.grain = ms (window, sampleRate);
    for (std::size_t v = 0; v < 2; ++v)
    {
        const double cents = v == 0 ? -static_cast<double> (detune) : static_cast<double> (detune);
        const double ratio = std::exp2 (cents / centsPerOctave);
        geometry.increments[v] = (1.0 - ratio) / geometry.grain;
    }
}

void TimeEngine::processDoubler (const float* p, float dryL, float dryR, float& wetL, float& wetR) noexcept
{
    const float spread = p[2];
    const float balance = p[4];

    // Voice 0 (left input) goes down by the detune, voice 1 (right input) up. Each reads two
    // taps half a window apart that sweep through its line at the speed of its ratio, and
    // crossfades them with a raised cosine so that each tap is silent as it wraps.
    auto& geometry = doublerGeometry;
    if (geometry.generation != parameterGeneration)
        updateDoublerGeometry (p);
    const double base = geometry.base;
    const double grain = geometry.grain;

    const float in[] = { dryL, dryR };
    float voice[2] = {};

    for (std::size_t v = 0; v < 2; ++v)
    {
        const double increment = geometry.increments[v];
        modulation.voicePhase[v] = wrapPhase (modulation.voicePhase[v] + increment);
        // Half a cycle on from a phase in [0, 1): one turn back at most.
        const double halfOn = modulation.voicePhase[v] + 0.5;
        const double phaseB = halfOn < 1.0 ? halfOn : halfOn - 1.0;
        const float tapA = auxLines[v].read (modulation.voicePhase[v] * grain + base);
        const float tapB = auxLines[v].read (phaseB * grain + base);
        auxLines[v].write (in[v]);

        const double cosine = modulation.voiceRotations[v].next (modulation.voicePhase[v], increment).cos;
        const auto w = static_cast<float> (0.5 - 0.5 * cosine);
        voice[v] = tapB * (1.0f - w) + tapA * w;
    }

    const float mid = (voice[0] + voice[1]) * 0.5f;
    const float side = (voice[0] - voice[1]) * 0.5f * spread;
    wetL = mid + side;
    wetR = mid - side;

    if (balance > 0.0f)
        wetL *= 1.0f - balance;
    else if (balance < 0.0f)
        wetR *= 1.0f + balance;
}

//==============================================================================
void TimeEngine::processFrequencyShifter (const float* p, float& dryL, float& dryR, float& wetL, float& wetR) noexcept
{
    const float shift = p[0];
    const float fine = p[1];
    const float ring = p[2];
    const float stereo = p[3];
    const float outputDb = p[4];

    const float gain = shifterGain.get (outputDb, [] (float dB) { return dsp::decibelsToGainByPow (dB); });

    // This frame's sample goes to the ring of its parity; the quadrature sum runs over the
    // 64 newest samples of the other parity (the inputs 1, 3, ..., 127 frames ago), and the
    // in-phase signal is the input 64 frames ago, 32 places back in this frame's own ring.
    const int parity = hilbertIndex & 1;
    const int position = hilbertIndex >> 1;
    const int previousPosition = (parity == 1 ? position : position - 1 + hilbertHalf) % hilbertHalf;
    constexpr int centreOffset = hilbertHalf / 2;

    float* dry[] = { &dryL, &dryR };
    float* wet[] = { &wetL, &wetR };

    for (std::size_t ch = 0; ch < 2; ++ch)
    {
        auto& own = hilbertHistory[ch][static_cast<std::size_t> (parity)];
        own[static_cast<std::size_t> (position)] = *dry[ch];
        own[static_cast<std::size_t> (position + hilbertHalf)] = *dry[ch];
        const float inPhase = own[static_cast<std::size_t> (position + hilbertHalf - centreOffset)];

        // Four partial sums, so that the compiler can run them side by side.
        const float* history = hilbertHistory[ch][static_cast<std::size_t> (1 - parity)].data() + previousPosition + 1;
        const float* taps = hilbertOddTaps.data();
        float partial[4] = {};
        for (int k = 0; k < hilbertHalf; k += 4)
        {
            partial[0] += taps[k] * history[k];
            partial[1] += taps[k + 1] * history[k + 1];
            partial[2] += taps[k + 2] * history[k + 2];
            partial[3] += taps[k + 3] * history[k + 3];
        }
        const float quadrature = (partial[0] + partial[1]) + (partial[2] + partial[3]);

        // Shift and offsets are summed in double: in float the phase increment would drift
        // audibly from the set frequency within seconds.
        double frequency = static_cast<double> (shift) + static_cast<double> (fine);
        if (ch == 1)
            frequency += static_cast<double> (stereo);
        modulation.voicePhase[ch] = advancePhase (modulation.voicePhase[ch], frequency, sampleRate);
        const auto oscillator = quadratureOf (modulation.voicePhase[ch]);
        const auto sn = static_cast<float> (oscillator.sin);
        const auto cs = static_cast<float> (oscillator.cos);

        const float sideband = cs * inPhase - sn * quadrature;
        const float ringModulated = cs * inPhase;
        *wet[ch] = (sideband * (1.0f - ring) + ringModulated * ring) * gain;
        *dry[ch] = inPhase;
    }

    hilbertIndex = (hilbertIndex + 1) % (2 * hilbertHalf);
}

//==============================================================================
// Span routines: each module's frame routine run over the span, inlined into the loop.
void TimeEngine::processEnsembleSpan (float* left, float* right, int frames, const float* p) noexcept
{
    // The settings and the voices' gains once for the span, then the frame routine.
    const auto settings = ensembleSettings (p);
    runFrames (left, right, frames, p, [this, &settings] (float& dryL, float& dryR, float& wetL, float& wetR) { ensembleFrame (settings, dryL, dryR, wetL, wetR); });
}

/** What the flanger's sweep holds for a span: the phase step and the tap's terms. */
struct TimeEngine::FlangerSweep
{
    double increment = 0.0; // the sweep's phase step per frame
    double offset = 0.0;    // ms
    double depth = 0.0;     // ms
    double extraMs = 0.0;   // 11 ms without through-zero, else 0
    double centre = 0.0;    // the latency in samples, where the dry read sits
};

KIV_DSP_INLINE bool TimeEngine::flangerSweep (const FlangerSweep& sweep, int count, dsp::DelayLine::Tap* tapsL, dsp::DelayLine::Tap* tapsR, float* tapL, float* tapR) noexcept
{
    // The tap of one frame's sweep, both channels as a pair (both tank lines have one length).
    const auto tapsOf = [&] (double sweepL, double sweepR, dsp::DelayLine::Tap& left, dsp::DelayLine::Tap& right) {
        const Double2 tapMs = Double2 (sweep.offset) + Double2 (sweep.depth) * Double2 (sweepL, sweepR) + Double2 (sweep.extraMs);
        tankLines[0].tapsFor (tapMs * Double2 (0.001) * Double2 (sampleRate) + Double2 (sweep.centre), left, right);
    };

    // The sweep of every frame of the block, two frames' sines at a time, as taps.
    const double increment = sweep.increment;
    int i = 0;
    for (; i + 2 <= count; i += 2)
    {
        const double first = wrapPhase (lfoPhase + increment);
        lfoPhase = wrapPhase (first + increment);
        const auto lfo = quadratureOf (Double2 (first, lfoPhase));
        const Double2 shifted = lfo.sin * Double2 (flangerRightOffset.cos) + lfo.cos * Double2 (flangerRightOffset.sin);
        tapsOf (lfo.sin.first(), shifted.first(), tapsL[i], tapsR[i]);
        tapsOf (lfo.sin.second(), shifted.second(), tapsL[i + 1], tapsR[i + 1]);
    }
    if (i < count)
    {
        lfoPhase = wrapPhase (lfoPhase + increment);
        const auto lfo = quadratureOf (lfoPhase);
        tapsOf (lfo.sin, sinOfSum (lfo, flangerRightOffset), tapsL[i], tapsR[i]);
    }

    // When every tap of the block reaches behind the block's first frame, each frame's tap is
    // read where it would stand after the frames before it.
    int nearest = tapsL[0].slotsBack;
    for (i = 0; i < count; ++i)
        nearest = std::min (nearest, std::min (tapsL[i].slotsBack, tapsR[i].slotsBack));
    if (nearest <= count)
        return false;
    for (i = 0; i < count; ++i)
    {
        tapL[i] = tankLines[0].readAfter (tapsL[i], i);
        tapR[i] = tankLines[1].readAfter (tapsR[i], i);
    }
    return true;
}

#if KIV_WIDE_LANES
namespace
{
// Inlined only into code built for AVX2, as the intrinsics in it need.
#define KIV_WIDE_INLINE inline __attribute__ ((always_inline, target ("avx2")))

    /** hornerOf on four lanes, each coefficient broadcast from its pair. */
    template <int count>
    KIV_WIDE_INLINE __m256d hornerOfFour (const dsp::PolynomialCoefficients<count>& c, __m256d x) noexcept
    {
        __m256d p = _mm256_broadcast_sd (c.pairs[0]);
        for (int i = 1; i < count; ++i)
            p = _mm256_add_pd (_mm256_mul_pd (p, x), _mm256_broadcast_sd (c.pairs[i]));
        return p;
    }

    /** quadratureOf on four lanes, each lane with the operations (and so the bits) of the
        scalar and the two-lane forms. */
    KIV_WIDE_INLINE void quadratureOfFour (__m256d phase, __m256d& sines, __m256d& cosines) noexcept
    {
        // The phase folded into quarter turns and an angle within an eighth of a cycle.
        const __m256d fraction = _mm256_sub_pd (phase, _mm256_cvtepi32_pd (_mm256_cvttpd_epi32 (phase)));
        const __m256d quarters = _mm256_mul_pd (fraction, _mm256_set1_pd (4.0));
        const __m256d negative = _mm256_cmp_pd (quarters, _mm256_setzero_pd(), _CMP_LT_OQ);
        const __m128i quarter = _mm256_cvttpd_epi32 (_mm256_add_pd (quarters, _mm256_blendv_pd (_mm256_set1_pd (0.5), _mm256_set1_pd (-0.5), negative)));
        const __m256d rest = _mm256_sub_pd (fraction, _mm256_mul_pd (_mm256_set1_pd (0.25), _mm256_cvtepi32_pd (quarter)));
        const __m256d angle = _mm256_mul_pd (_mm256_set1_pd (twoPi), rest);

        // The series of sinOfSmallAngle and cosOfSmallAngle.
        const __m256d x2 = _mm256_mul_pd (angle, angle);
        const __m256d s = _mm256_add_pd (angle, _mm256_mul_pd (_mm256_mul_pd (angle, x2), hornerOfFour (dsp::sineSeries, x2)));
        const __m256d c = _mm256_add_pd (_mm256_set1_pd (1.0), _mm256_mul_pd (x2, hornerOfFour (dsp::cosineSeries, x2)));

        // Quarters 1 and 3 swap sine and cosine; the sine is negative in quarters 2 and 3, the
        // cosine in quarters 1 and 2.
        const __m256i wide = _mm256_cvtepi32_epi64 (quarter);
        const __m256i one = _mm256_set1_epi64x (1);
        const __m256i half = _mm256_srli_epi64 (wide, 1);
        const __m256d swap = _mm256_castsi256_pd (_mm256_cmpeq_epi64 (_mm256_and_si256 (wide, one), one));
        const __m256d sinNegative = _mm256_castsi256_pd (_mm256_cmpeq_epi64 (_mm256_and_si256 (half, one), one));
        const __m256d cosNegative = _mm256_castsi256_pd (_mm256_cmpeq_epi64 (_mm256_and_si256 (_mm256_xor_si256 (wide, half), one), one));
        const __m256d signBit = _mm256_set1_pd (-0.0);
        sines = _mm256_xor_pd (_mm256_blendv_pd (s, c, swap), _mm256_and_pd (sinNegative, signBit));
        cosines = _mm256_xor_pd (_mm256_blendv_pd (c, s, swap), _mm256_and_pd (cosNegative, signBit));
    }

    /** DelayLine::tapsFor of four delays on a line whose delays end at `longest`: the whole
        slots back and the older slot's weights, each as tapFor makes them. */
    KIV_WIDE_INLINE void tapsOfFour (__m256d delays, double longest, __m128i& slots, __m128& weights) noexcept
    {
        const __m256d d = _mm256_min_pd (_mm256_set1_pd (longest), _mm256_max_pd (_mm256_set1_pd (1.0), delays));
        const __m128i whole = _mm256_cvttpd_epi32 (d);
        const __m256d fraction = _mm256_sub_pd (d, _mm256_cvtepi32_pd (whole));
        const __m256d between = _mm256_cmp_pd (fraction, _mm256_setzero_pd(), _CMP_NEQ_UQ);
        // One slot further back where the delay falls between two: the masks' low halves are -1.
        const __m128i betweenInts = _mm256_castsi256_si128 (_mm256_permutevar8x32_epi32 (_mm256_castpd_si256 (between), _mm256_setr_epi32 (0, 2, 4, 6, 0, 2, 4, 6)));
        slots = _mm_sub_epi32 (whole, betweenInts);
        weights = _mm256_cvtpd_ps (_mm256_and_pd (between, _mm256_sub_pd (_mm256_set1_pd (1.0), fraction)));
    }

    /** The flanger's delays in samples for four sweeps: (offset + depth x sweep + extra) ms
        after the centre, in the frame routine's order. */
    KIV_WIDE_INLINE __m256d delaysOf (__m256d sweep, __m256d offset, __m256d depth, __m256d extraMs, __m256d perMs, __m256d rate, __m256d centre) noexcept
    {
        const __m256d tapMs = _mm256_add_pd (_mm256_add_pd (offset, _mm256_mul_pd (depth, sweep)), extraMs);
        return _mm256_add_pd (_mm256_mul_pd (_mm256_mul_pd (tapMs, perMs), rate), centre);
    }

    /** Four taps as Tap structures, slots and weight side by side. */
    KIV_WIDE_INLINE void storeTaps (__m128i slots, __m128 weights, dsp::DelayLine::Tap* taps) noexcept
    {
        static_assert (sizeof (dsp::DelayLine::Tap) == 8, "a tap is its slots and its weight");
        const __m128i bits = _mm_castps_si128 (weights);
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (taps), _mm_unpacklo_epi32 (slots, bits));
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (taps + 2), _mm_unpackhi_epi32 (slots, bits));
    }

    /** readAfter of four taps, the first `writes` samples on: the slots gathered, then the
        blend of each pair as read makes it. */
    KIV_WIDE_INLINE __m128 readAfterFour (const dsp::DelayLine& line, __m128i slots, __m128 weights, int writes) noexcept
    {
        const __m128i mask = _mm_set1_epi32 (static_cast<int> (line.indexMask()));
        const __m128i position = _mm_add_epi32 (_mm_set1_epi32 (static_cast<int> (line.writePosition()) + writes), _mm_setr_epi32 (0, 1, 2, 3));
        const __m128i k = _mm_and_si128 (_mm_sub_epi32 (position, slots), mask);
        const __m128i k1 = _mm_and_si128 (_mm_add_epi32 (k, _mm_set1_epi32 (1)), mask);
        const __m128 older = _mm_i32gather_ps (line.data(), k, 4);
        const __m128 newer = _mm_i32gather_ps (line.data(), k1, 4);
        return _mm_add_ps (older, _mm_mul_ps (_mm_sub_ps (newer, older), weights));
    }
} // namespace

__attribute__ ((target ("avx2"))) bool TimeEngine::flangerSweepWide (const FlangerSweep& sweep, int count, dsp::DelayLine::Tap* tapsL, dsp::DelayLine::Tap* tapsR, float* tapL, float* tapR) noexcept
{
    // The phases of the block, and beyond it to a whole group of four (those are only read).
    alignas (32) double phases[maximumBlock];
    const int groups = (count + 3) / 4;
    double phase = lfoPhase;
    for (int i = 0; i < count; ++i)
        phases[i] = phase = wrapPhase (phase + sweep.increment);
    lfoPhase = phase;
    for (int i = count; i < groups * 4; ++i)
        phases[i] = phase = wrapPhase (phase + sweep.increment);

    // Four frames to a register: the sweep, its taps on both lines and the reads at them as
    // if every tap reached behind the block, kept only when they all do.
    const double longest = static_cast<double> (tankLines[0].size()) - 2.0;
    const __m256d offset = _mm256_set1_pd (sweep.offset);
    const __m256d depth = _mm256_set1_pd (sweep.depth);
    const __m256d extraMs = _mm256_set1_pd (sweep.extraMs);
    const __m256d perMs = _mm256_set1_pd (0.001);
    const __m256d rate = _mm256_set1_pd (sampleRate);
    const __m256d centre = _mm256_set1_pd (sweep.centre);
    const __m256d rightCos = _mm256_set1_pd (flangerRightOffset.cos);
    const __m256d rightSin = _mm256_set1_pd (flangerRightOffset.sin);

    __m128i nearest = _mm_set1_epi32 (std::numeric_limits<int>::max());
    for (int g = 0; g < groups; ++g)
    {
        const int i = g * 4;
        __m256d sines, cosines;
        quadratureOfFour (_mm256_load_pd (phases + i), sines, cosines);
        const __m256d shifted = _mm256_add_pd (_mm256_mul_pd (sines, rightCos), _mm256_mul_pd (cosines, rightSin));

        __m128i slotsL, slotsR;
        __m128 weightsL, weightsR;
        tapsOfFour (delaysOf (sines, offset, depth, extraMs, perMs, rate, centre), longest, slotsL, weightsL);
        tapsOfFour (delaysOf (shifted, offset, depth, extraMs, perMs, rate, centre), longest, slotsR, weightsR);
        storeTaps (slotsL, weightsL, tapsL + i);
        storeTaps (slotsR, weightsR, tapsR + i);
        nearest = _mm_min_epi32 (nearest, _mm_min_epi32 (slotsL, slotsR));

        _mm_storeu_ps (tapL + i, readAfterFour (tankLines[0], slotsL, weightsL, i));
        _mm_storeu_ps (tapR + i, readAfterFour (tankLines[1], slotsR, weightsR, i));
    }

    // The lanes beyond the block sweep on from its last frame: counting them can only send a
    // block the frame-by-frame way, which gives the same bits.
    nearest = _mm_min_epi32 (nearest, _mm_shuffle_epi32 (nearest, _MM_SHUFFLE (1, 0, 3, 2)));
    nearest = _mm_min_epi32 (nearest, _mm_shuffle_epi32 (nearest, _MM_SHUFFLE (2, 3, 0, 1)));
    return _mm_cvtsi128_si32 (nearest) > count;
}
#endif

bool TimeEngine::setWideSweep (bool enable) noexcept
{
#if KIV_WIDE_LANES
    wideSweep = enable && ! dsp::exactMaths && dsp::wideLanesAvailable();
#else
    static_cast<void> (enable);
    wideSweep = false;
#endif
    return wideSweep;
}

void TimeEngine::processFlangerSpan (float* left, float* right, int frames, const float* p) noexcept
{
    const float feedback = p[2];
    const float throughZero = p[3];
    const float rate = p[4];
    const float polarity = p[5];

    constexpr double behindDryMs = 11.0;
    FlangerSweep sweep;
    sweep.offset = static_cast<double> (p[0]);
    sweep.depth = static_cast<double> (p[1]);
    sweep.centre = static_cast<double> (latency);
    sweep.extraMs = throughZero < 0.5f ? behindDryMs : 0.0;
    sweep.increment = static_cast<double> (rate) / sampleRate;
    if (! fixedTapsReady)
    {
        fixedTaps[0] = longLines[leftLine].tapFor (sweep.centre);
        fixedTapsReady = true;
    }
    const auto aligned = fixedTaps[0];

    runBlocks (left, right, frames, p, [&] (float* dryL, float* dryR, float* wetL, float* wetR, int count) {
        // First the sweep of every frame of the block as taps. When every tap of the block
        // reaches behind the block's first frame (always, at the usual rates), no read needs a
        // sample the block writes: each frame's tap is read where it would stand after the
        // frames before it, the feedback sums run four frames at a time, and the block is
        // written at its end.
        dsp::DelayLine::Tap tapsL[maximumBlock];
        dsp::DelayLine::Tap tapsR[maximumBlock];
        alignas (16) float tapL[maximumBlock];
        alignas (16) float tapR[maximumBlock];
#if KIV_WIDE_LANES
        const bool behind = wideSweep && count >= 4 ? flangerSweepWide (sweep, count, tapsL, tapsR, tapL, tapR)
                                                    : flangerSweep (sweep, count, tapsL, tapsR, tapL, tapR);
#else
        const bool behind = flangerSweep (sweep, count, tapsL, tapsR, tapL, tapR);
#endif
        int i = 0;
        if (behind)
        {
            alignas (16) float fedL[maximumBlock];
            alignas (16) float fedR[maximumBlock];
            using dsp::Float4;
            for (; i + 4 <= count; i += 4)
            {
                const auto left4 = Float4::loadAligned (tapL + i);
                const auto right4 = Float4::loadAligned (tapR + i);
                dsp::flushed (Float4::loadAligned (dryL + i) + Float4 (feedback) * left4, denormalFlushLevel).store (fedL + i);
                dsp::flushed (Float4::loadAligned (dryR + i) + Float4 (feedback) * right4, denormalFlushLevel).store (fedR + i);
                (Float4 (polarity) * left4).store (wetL + i);
                (Float4 (polarity) * right4).store (wetR + i);
            }
            for (; i < count; ++i)
            {
                const float fed[] = { dsp::flushed (dryL[i] + feedback * tapL[i], denormalFlushLevel),
                                      dsp::flushed (dryR[i] + feedback * tapR[i], denormalFlushLevel) };
                fedL[i] = fed[0];
                fedR[i] = fed[1];
                wetL[i] = polarity * tapL[i];
                wetR[i] = polarity * tapR[i];
            }
            tankLines[0].writeSpan (fedL, count);
            tankLines[1].writeSpan (fedR, count);
        }
        else
        {
            for (; i < count; ++i)
            {
                const Float2 in (dryL[i], dryR[i]);
                const Float2 tap (tankLines[0].read (tapsL[i]), tankLines[1].read (tapsR[i]));
                const Float2 fed = dsp::flushed (in + Float2 (feedback) * tap, denormalFlushLevel);
                tankLines[0].write (fed.first());
                tankLines[1].write (fed.second());

                const Float2 wet = Float2 (polarity) * tap;
                wetL[i] = wet.first();
                wetR[i] = wet.second();
            }
        }

        // Last the dry signal through its delay, one channel at a time: each frame reads the
        // input of the latency ago and leaves its own, which is all the dry lines carry. The
        // latency reaches further back than a block is long, so the block's reads come before
        // its writes.
        for (std::size_t ch = 0; ch < 2; ++ch)
        {
            auto& line = longLines[ch];
            float* const dry = ch == 0 ? dryL : dryR;
            if (aligned.slotsBack > count)
            {
                alignas (16) float delayed[maximumBlock];
                line.readSpan (aligned, count, delayed);
                line.writeSpan (dry, count);
                std::copy (delayed, delayed + count, dry);
                continue;
            }
            for (i = 0; i < count; ++i)
            {
                const float delayed = line.read (aligned);
                line.write (dry[i]);
                dry[i] = delayed;
            }
        }
    });
}

void TimeEngine::processPhaserSpan (float* left, float* right, int frames, const float* p) noexcept
{
    runFrames (left, right, frames, p, [this, p] (float& dryL, float& dryR, float& wetL, float& wetR) { phaserFrame (p, dryL, dryR, wetL, wetR); });
}

void TimeEngine::processRotorSpan (float* left, float* right, int frames, const float* p) noexcept
{
    // The settings once for the span; the saturated input of two frames at a time, then the
    // frame routine frame by frame.
    const auto settings = rotorSettings (p);
    const float drive = settings.drive;

    // The horn's nearest read sits (3 - 1.2 mic) ms back, the drum's further: when that reaches
    // behind a whole block (at the usual rates), the block's reads need none of its writes.
    constexpr double nearestMs = 3.0 - 1.2 * 1.001; // a hair beyond the deepest sway
    const bool readsBehind = nearestMs * 0.001 * sampleRate > maximumBlock + 1;

    runBlocks (left, right, frames, p, [&] (float* dryL, float* dryR, float* wetL, float* wetR, int count) {
        alignas (16) float inputs[maximumBlock];
        int i = 0;
        for (; i + 2 <= count; i += 2)
        {
            const Float2 in = (Float2::load (dryL + i) + Float2::load (dryR + i)) * Float2 (0.5f) * Float2 (drive);
            (tanhViaDoublePair (in) / Float2 (drive)).store (inputs + i);
        }
        for (; i < count; ++i)
            inputs[i] = tanhViaDouble ((dryL[i] + dryR[i]) * 0.5f * drive) / drive;

        if (! readsBehind)
        {
            for (i = 0; i < count; ++i)
                rotorFrame (settings, inputs[i], wetL[i], wetR[i]);
            return;
        }

        // Each frame's reads where the frame would find them, its samples for the lines and its
        // swings kept; the lines written at the block's end and the output four frames at a time.
        // One array for all of it, so that the loop addresses it from one base.
        enum Kept
        {
            hornL,
            hornR,
            drumL,
            drumR,
            highs,
            lows,
            hornSwings,
            drumSwings,
            keptCount
        };
        alignas (16) float kept[keptCount][maximumBlock];
        auto& horn = longLines[hornLine];
        auto& drum = longLines[drumLine];
        for (i = 0; i < count; ++i)
        {
            RotorFrame frame;
            rotorStep (settings, inputs[i], frame);
            kept[hornL][i] = horn.readAfter (frame.hornTapL, i);
            kept[hornR][i] = horn.readAfter (frame.hornTapR, i);
            kept[drumL][i] = drum.readAfter (frame.drumTapL, i);
            kept[drumR][i] = drum.readAfter (frame.drumTapR, i);
            kept[highs][i] = frame.high;
            kept[lows][i] = frame.low;
            kept[hornSwings][i] = frame.hornSwing;
            kept[drumSwings][i] = frame.drumSwing;
        }
        horn.writeSpan (kept[highs], count);
        drum.writeSpan (kept[lows], count);

        using dsp::Float4;
        const auto four = [&kept] (Kept row, int at) { return Float4::loadAligned (kept[row] + at); };
        for (i = 0; i + 4 <= count; i += 4)
        {
            const auto hs = four (hornSwings, i);
            const auto ds = four (drumSwings, i);
            rotorOutputOf (settings, four (hornL, i), four (drumL, i), hs, ds).store (wetL + i);
            rotorOutputOf (settings, four (hornR, i), four (drumR, i), -hs, -ds).store (wetR + i);
        }
        for (; i < count; ++i)
        {
            const float hs = kept[hornSwings][i], ds = kept[drumSwings][i];
            const Float2 wet = rotorOutputOf (settings, Float2 (kept[hornL][i], kept[hornR][i]), Float2 (kept[drumL][i], kept[drumR][i]), Float2 (hs, -hs), Float2 (ds, -ds));
            wetL[i] = wet.first();
            wetR[i] = wet.second();
        }
    });
}

void TimeEngine::processTremoloSpan (float* left, float* right, int frames, const float* p) noexcept
{
    const double rate = p[0];
    const double h = p[1];
    const float depth = p[2];
    const float phase = p[3];
    const float pan = p[4];

    // The frame routine's work, two frames at a time: their phases advance one after the
    // other, then both frames' sines and both channels' waves run side by side.
    const double increment = rate / sampleRate;
    const double offsetDegrees = pan >= 0.5f ? 180.0 : static_cast<double> (phase);
    const auto offset = tremoloOffset.get (offsetDegrees, [] (double degrees) { return Quadrature { std::sin (degrees * degreesToRadians), std::cos (degrees * degreesToRadians) }; });
    const double norm = 1.0 + 0.5333333333333333 * h;
    const auto wave = [h, norm] (Double2 s) {
        const Double2 s2 = s * s;
        const Double2 third = s * (3.0 - 4.0 * s2);
        const Double2 fifth = s * (5.0 + s2 * (16.0 * s2 - 20.0));
        return (s + h * third / 3.0 + h * fifth / 5.0) / norm;
    };
    const auto gainOf = [depth] (Float2 w) { return Float2 (1.0f) - Float2 (depth) * (w + Float2 (1.0f)) * Float2 (0.5f); };

    runBlocks (left, right, frames, p, [&] (float* dryL, float* dryR, float* wetL, float* wetR, int count) {
        int i = 0;
        for (; i + 2 <= count; i += 2)
        {
            const double first = wrapPhase (lfoPhase + increment);
            lfoPhase = wrapPhase (first + increment);
            const auto lfo = quadratureOf (Double2 (first, lfoPhase));
            const Double2 shifted = lfo.sin * offset.cos + lfo.cos * offset.sin;
            (gainOf (toFloats (wave (lfo.sin))) * Float2::load (dryL + i)).store (wetL + i);
            (gainOf (toFloats (wave (shifted))) * Float2::load (dryR + i)).store (wetR + i);
        }
        for (; i < count; ++i)
            processTremolo (p, dryL[i], dryR[i], wetL[i], wetR[i]);
    });
}

void TimeEngine::processDoublerSpan (float* left, float* right, int frames, const float* p) noexcept
{
    const float spread = p[2];
    const float balance = p[4];

    // The frame routine with both voices side by side: their phases, read positions and taps
    // as pairs (the two lines have one length, so one line's clamp serves both), and the
    // balance as a gain per side, exactly 1 on the side it leaves alone.
    if (doublerGeometry.generation != parameterGeneration)
        updateDoublerGeometry (p);
    const Double2 base (doublerGeometry.base);
    const Double2 grain (doublerGeometry.grain);
    const Double2 increments = Double2::load (doublerGeometry.increments.data());
    const Float2 balanceGains (balance > 0.0f ? 1.0f - balance : 1.0f, balance < 0.0f ? 1.0f + balance : 1.0f);
    auto& lineA = auxLines[0];
    auto& lineB = auxLines[1];

    runBlocks (left, right, frames, p, [&] (float* dryL, float* dryR, float* wetL, float* wetR, int count) {
        Double2 phases = Double2::load (modulation.voicePhase.data());
        for (int i = 0; i < count; ++i)
        {
            const Double2 advanced = phases + increments;
            phases = Double2 (wrapPhase (advanced.first()), wrapPhase (advanced.second()));
            const Double2 halfOn = phases + Double2 (0.5);
            const Double2 phasesB = dsp::select (halfOn < Double2 (1.0), halfOn, halfOn - Double2 (1.0));

            dsp::DelayLine::Tap tapA0, tapA1, tapB0, tapB1;
            lineA.tapsFor (phases * grain + base, tapA0, tapA1);
            lineA.tapsFor (phasesB * grain + base, tapB0, tapB1);
            const Float2 a (lineA.read (tapA0), lineB.read (tapA1));
            const Float2 b (lineA.read (tapB0), lineB.read (tapB1));
            lineA.write (dryL[i]);
            lineB.write (dryR[i]);

            const double cosine0 = modulation.voiceRotations[0].next (phases.first(), increments.first()).cos;
            const double cosine1 = modulation.voiceRotations[1].next (phases.second(), increments.second()).cos;
            const Float2 w = toFloats (Double2 (0.5) - Double2 (0.5) * Double2 (cosine0, cosine1));
            const Float2 voice = b * (Float2 (1.0f) - w) + a * w;

            const float mid = (voice.first() + voice.second()) * 0.5f;
            const float side = (voice.first() - voice.second()) * 0.5f * spread;
            const Float2 wet = Float2 (mid + side, mid - side) * balanceGains;
            wetL[i] = wet.first();
            wetR[i] = wet.second();
        }
        phases.store (modulation.voicePhase.data());
    });
}

void TimeEngine::processFrequencyShifterSpan (float* left, float* right, int frames, const float* p) noexcept
{
    const float shift = p[0];
    const float fine = p[1];
    const float ring = p[2];
    const float stereo = p[3];
    const float outputDb = p[4];

    // The frame routine with both channels side by side: one pass over the kernel feeds both
    // quadrature sums, and both oscillators take their sines at once.
    const float gain = shifterGain.get (outputDb, [] (float dB) { return dsp::decibelsToGainByPow (dB); });
    const double frequency = static_cast<double> (shift) + static_cast<double> (fine);
    const Double2 increments = Double2 (frequency, frequency + static_cast<double> (stereo)) / Double2 (sampleRate);
    constexpr int centreOffset = hilbertHalf / 2;

    runBlocks (left, right, frames, p, [&] (float* dryL, float* dryR, float* wetL, float* wetR, int count) {
        Double2 phases = Double2::load (modulation.voicePhase.data());
        for (int i = 0; i < count; ++i)
        {
            // The index never goes negative, so the wraps are masks (both lengths are powers of two).
            static_assert ((hilbertHalf & (hilbertHalf - 1)) == 0, "the parity rings wrap with a mask");
            const int parity = hilbertIndex & 1;
            const int position = hilbertIndex >> 1;
            const int previousPosition = (parity == 1 ? position : position - 1 + hilbertHalf) & (hilbertHalf - 1);
            const auto own = static_cast<std::size_t> (parity);
            const auto other = static_cast<std::size_t> (1 - parity);

            auto& ownL = hilbertHistory[0][own];
            auto& ownR = hilbertHistory[1][own];
            ownL[static_cast<std::size_t> (position)] = dryL[i];
            ownL[static_cast<std::size_t> (position + hilbertHalf)] = dryL[i];
            ownR[static_cast<std::size_t> (position)] = dryR[i];
            ownR[static_cast<std::size_t> (position + hilbertHalf)] = dryR[i];
            const auto centre = static_cast<std::size_t> (position + hilbertHalf - centreOffset);
            const Float2 inPhase (ownL[centre], ownR[centre]);

            // Four partial sums per channel, as the frame routine keeps them.
            const float* historyL = hilbertHistory[0][other].data() + previousPosition + 1;
            const float* historyR = hilbertHistory[1][other].data() + previousPosition + 1;
            const float* taps = hilbertOddTaps.data();
            dsp::Float4 partialL (0.0f), partialR (0.0f);
            for (int k = 0; k < hilbertHalf; k += 4)
            {
                const auto t = dsp::Float4::load (taps + k);
                partialL = partialL + t * dsp::Float4::load (historyL + k);
                partialR = partialR + t * dsp::Float4::load (historyR + k);
            }
            // (p0 + p1) + (p2 + p3) of each channel, both channels' pairs in one register.
            const dsp::Float4 firsts (__builtin_shufflevector (partialL.v, partialR.v, 0, 2, 4, 6));
            const dsp::Float4 seconds (__builtin_shufflevector (partialL.v, partialR.v, 1, 3, 5, 7));
            const auto pairs = firsts + seconds;
            const Float2 quadrature = Float2 (__builtin_shufflevector (pairs.v, pairs.v, 0, 2, 0, 2)) + Float2 (__builtin_shufflevector (pairs.v, pairs.v, 1, 3, 1, 3));

            const Double2 advanced = phases + increments;
            phases = Double2 (wrapPhase (advanced.first()), wrapPhase (advanced.second()));
            const auto oscillator = quadratureOf (phases);
            const Float2 sn = toFloats (oscillator.sin);
            const Float2 cs = toFloats (oscillator.cos);

            const Float2 sideband = cs * inPhase - sn * quadrature;
            const Float2 ringModulated = cs * inPhase;
            const Float2 wet = (sideband * Float2 (1.0f - ring) + ringModulated * Float2 (ring)) * Float2 (gain);
            wetL[i] = wet.first();
            wetR[i] = wet.second();
            dryL[i] = inPhase.first();
            dryR[i] = inPhase.second();

            hilbertIndex = (hilbertIndex + 1) & (2 * hilbertHalf - 1);
        }
        phases.store (modulation.voicePhase.data());
    });
}

} // namespace kivsuite
