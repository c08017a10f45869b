#pragma once

#include "../dsp/Cached.h"
#include "../dsp/Constants.h"
#include "../dsp/FastMaths.h"
#include "../dsp/Flush.h"
#include "../dsp/Noise.h"
#include "../dsp/OnePole.h"
#include "../dsp/RotationOscillator.h"

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

/** Small building blocks shared by every module of the colour engine. Filters and the DC blocker
    come in two forms: one channel in a float, or both channels at once in lanes 0 (left) and 1
    (right) of a vector, where each lane runs exactly the float operations of the first form. */
namespace kivsuite::colourblocks
{
using dsp::Float4;

/** One value in every lane. */
inline Float4 stereoAll (float x) noexcept
{
    return Float4 { x, x, x, x };
}

/** Left and right in lanes 0 and 1; the other lanes are zero. */
inline Float4 stereo (float left, float right) noexcept
{
    return Float4 { left, right, 0.0f, 0.0f };
}

/** Memories below this magnitude are stored as exactly 0 so they never decay into denormals. */
inline constexpr float denormalFlushLevel = dsp::colourFlushLevel;

using dsp::maximumCornerRatio;
using dsp::twoPi;

/** Corners that come from a parameter are raised to at least this, in Hz. */
inline constexpr float minimumParameterCornerHz = 5.0f;

/** Stores a memory that has decayed below the flush level, or that is not finite, as 0: the
    first keeps denormals out, the second lets a product sound again on the next finite input
    after an overflow. Any other value is kept unchanged. */
inline float flushMemory (float m) noexcept
{
    return dsp::flushed (m, denormalFlushLevel);
}

inline Float4 flushMemory (Float4 m) noexcept
{
    return dsp::flushed (m, denormalFlushLevel);
}

using dsp::onePoleGain;

/** m += (x - m) * gain in float, flushed; returns the new memory, which is the output. */
inline float onePoleStep (float& memory, float x, float gain) noexcept
{
    memory = flushMemory (dsp::onePoleFollow (memory, x, gain));
    return memory;
}

inline Float4 onePoleStep (Float4& memory, Float4 x, float gain) noexcept
{
    memory = flushMemory (dsp::onePoleFollow (memory, x, gain));
    return memory;
}

/** The gain of a one-pole whose corner comes from a parameter, recomputed only when that corner
    changes. */
struct CachedPole : dsp::Cached<float, float>
{
    float get (float cornerHz, double sampleRate) noexcept
    {
        return Cached::get (cornerHz, [sampleRate] (float corner) { return onePoleGain (std::fmax (corner, minimumParameterCornerHz), sampleRate); });
    }
};

/** 10^(0.05 dB) in float, recomputed only when the dB value changes. */
struct CachedGain : dsp::Cached<float, float>
{
    float get (float dB) noexcept
    {
        return Cached::get (dB, [] (float decibels) { return dsp::decibelsToGainByPow (decibels); });
    }
};

/** First-order DC blocker y = x - x[n-1] + 0.995 y[n-1]: a zero at DC and a pole at 0.995. */
template <typename T>
inline T dcBlock (T x, T& previousInput, T& previousOutput) noexcept
{
    constexpr float pole = 0.995f;

    const T y = x - previousInput + pole * previousOutput;
    previousInput = x;
    previousOutput = flushMemory (y);
    return previousOutput;
}

/** A sine of a running clock, sin(2 pi f t), without a library sine per frame: a unit phasor
    turned by the clock's nominal step each frame, and set afresh from the clock itself every
    `anchorFrames` frames. The clock's own additions round (by up to half its last bit, 6e-14 s
    near 1000 s), so the phasor and the clock part by a little each frame; anchoring this often
    keeps them within 1e-9 at any clock time, far below a sample's rounding. */
class ClockSine
{
public:
    static constexpr int anchorFrames = 256;

    /** Frequency and the clock's step per frame; the next call to next() sets the phasor from
        the clock. */
    void prepare (double frequencyHz, double secondsPerFrame) noexcept
    {
        omega = twoPi * frequencyHz;
        stepCos = std::cos (omega * secondsPerFrame);
        stepSin = std::sin (omega * secondsPerFrame);
        phasor.reset();
    }

    /** sin(2 pi f t) for the clock at t, which has advanced one step since the last call. */
    double next (double clockSeconds) noexcept
    {
        if (phasor.anchorDue())
        {
            auto& value = phasor.anchor();
            value.cos = std::cos (omega * clockSeconds);
            value.sin = std::sin (omega * clockSeconds);
            return value.sin;
        }
        return phasor.rotate ([this] (dsp::Phasor<double>& value) {
            value = dsp::rotated (value, stepSin, stepCos);
            return value.sin;
        });
    }

private:
    double omega = 0.0, stepCos = 1.0, stepSin = 0.0;
    dsp::RotationOscillator<dsp::Phasor<double>, anchorFrames> phasor;
};

/** A ring's read index exactly `delay` whole samples behind the write index; delay is below
    the ring's length. */
inline std::size_t indexBehind (std::size_t writeIndex, std::size_t delay, std::size_t length) noexcept
{
    return writeIndex >= delay ? writeIndex - delay : writeIndex + length - delay;
}

/** Where a ring is read `delay` samples behind the slot just written at writeIndex: the two
    samples around that position and the fraction between them. Positions before the start of
    the ring wrap by its length. A delay the ring cannot hold (never met with the catalogue
    ranges) is wrapped into it rather than read out of bounds. */
struct RingPosition
{
    std::size_t first = 0, second = 0;
    float fraction = 0.0f;
};

inline RingPosition ringPosition (std::size_t ringLength, std::size_t writeIndex, double delay) noexcept
{
    const auto length = static_cast<double> (ringLength);
    double position = static_cast<double> (writeIndex) - delay;
    if (position < 0.0)
        position += length;
    if (! (position >= 0.0 && position < length))
    {
        position -= length * std::floor (position / length);
        if (! (position >= 0.0 && position < length))
            position = 0.0;
    }

    // The position lies in [0, length) here, so the signed conversion (one instruction, where
    // the unsigned one is a branchy sequence) gives the same index.
    RingPosition at;
    at.first = static_cast<std::size_t> (static_cast<std::int64_t> (position));
    at.second = at.first + 1 < ringLength ? at.first + 1 : 0;
    at.fraction = static_cast<float> (position - static_cast<double> (at.first));
    return at;
}

/** The ring's value at a position, with linear interpolation. */
inline float readAt (const std::vector<float>& ring, const RingPosition& at) noexcept
{
    return ring[at.first] + (ring[at.second] - ring[at.first]) * at.fraction;
}

/** Reads a ring `delay` samples behind the slot just written at writeIndex (see ringPosition). */
inline float readInterpolated (const std::vector<float>& ring, std::size_t writeIndex, double delay) noexcept
{
    return readAt (ring, ringPosition (ring.size(), writeIndex, delay));
}

} // namespace kivsuite::colourblocks
