#pragma once

#include "Lanes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kivsuite::dsp
{

/** Ring buffer of floats with a fractional, linearly interpolated read. The array is
    allocated only by the constructor and reset (prepare time); write and read never allocate.

    A line always holds at least three slots (a fresh line holds three silent ones), so the
    per-frame read and write need no checks: they sit on the hot path of every product. */
class DelayLine
{
public:
    DelayLine() { reset (minimumLength); }
    DelayLine (const DelayLine&) = delete;
    DelayLine& operator= (const DelayLine&) = delete;
    DelayLine (DelayLine&&) noexcept = default;
    DelayLine& operator= (DelayLine&&) noexcept = default;

    /** Replaces the array by `length` zeros (at least three) and rewinds the write position.
        Prepare only. */
    void reset (std::size_t length)
    {
        length = length < minimumLength ? minimumLength : length;

        // The array is a power of two long, so that positions wrap with a mask; delays are
        // still limited by the line's own length.
        std::size_t capacity = minimumCapacity;
        while (capacity < length)
            capacity *= 2;
        buffer.assign (capacity, 0.0f);
        mask = static_cast<std::uint32_t> (capacity - 1);
        writeIndex = 0;
        slots = static_cast<int> (length);
        longest = static_cast<double> (length) - 2.0;
    }

    /** Stores x at the write position and advances it. Audio thread. */
    void write (float x) noexcept
    {
        buffer[static_cast<std::size_t> (writeIndex)] = x;
        writeIndex = (writeIndex + 1) & mask;
    }

    /** A read position split once into whole slots behind the write position and the
        interpolation weight of the older slot, so that reads at a steady delay skip the split. */
    struct Tap
    {
        int slotsBack = 1;
        float fraction = 0.0f;
    };

    /** The tap for a delay of `delaySamples`, clamped to [1, N - 2] (the clamp needs the line
        to be sized). A delay of d reads the sample written d frames ago when read before this
        frame's write; a fractional delay blends the two slots around it linearly. */
    Tap tapFor (double delaySamples) const noexcept
    {
        auto d = delaySamples < 1.0 ? 1.0 : delaySamples;
        d = d > longest ? longest : d;

        // d is at most a few million, so the int conversion truncates exactly and the
        // fractional part is exact in double.
        const auto whole = static_cast<int> (d);
        const double fraction = d - static_cast<double> (whole);
        if (fraction == 0.0)
            return { whole, 0.0f };

        // Between the slots whole + 1 and whole frames back, at 1 - fraction from the older.
        return { whole + 1, static_cast<float> (1.0 - fraction) };
    }

    /** tapFor of two delays at once, each tap exactly as tapFor makes it. */
    void tapsFor (Double2 delays, Tap& first, Tap& second) const noexcept
    {
        const auto d = minimum (Double2 (longest), maximum (Double2 (1.0), delays));
        const auto whole = truncatedToInts (d);
        const auto fraction = d - toDoubles (whole);
        const auto between = fraction != Double2 (0.0);
        // One slot further back and the older slot's weight where the delay falls between two.
        const auto slotsBack = whole - asInts (between);
        const auto weights = toFloats (keepWhere (between, Double2 (1.0) - fraction));
        first = { slotsBack.first(), weights.first() };
        second = { slotsBack.second(), weights.second() };
    }

    /** Reads at a tap made by this line's tapFor. Audio thread. */
    float read (Tap tap) const noexcept
    {
        // Unsigned 32-bit positions wrap with the mask and index the array without a widening step.
        const auto k = (writeIndex - static_cast<std::uint32_t> (tap.slotsBack)) & mask;
        const auto k1 = (k + 1) & mask;
        const float older = buffer[static_cast<std::size_t> (k)];
        const float newer = buffer[static_cast<std::size_t> (k1)];
        return older + (newer - older) * tap.fraction;
    }

    /** Reads `delaySamples` behind the write position, clamped to [1, N - 2]. Read before
        writing the current frame, a delay of 1 gives the previous frame's sample. Audio thread. */
    float read (double delaySamples) const noexcept
    {
        return read (tapFor (delaySamples));
    }

    /** What `count` frames in a row would read at one tap, each before its own frame's write,
        when every one of those reads lies behind the first frame: the tap reaches more than
        `count` slots back (tap.slotsBack > count). Then the reads need none of the span's writes
        and come out exactly as frame by frame, before the span's samples are written with
        writeSpan. Audio thread. */
    void readSpan (Tap tap, int count, float* out) const noexcept
    {
        const auto first = (writeIndex - static_cast<std::uint32_t> (tap.slotsBack)) & mask;
        const float* const data = buffer.data();
        if (first + static_cast<std::uint32_t> (count) <= mask)
        {
            // The usual case: the slots lie in one stretch of the array.
            const float* const older = data + first;
            for (int i = 0; i < count; ++i)
                out[i] = older[i] + (older[i + 1] - older[i]) * tap.fraction;
            return;
        }
        for (int i = 0; i < count; ++i)
        {
            const auto k = (first + static_cast<std::uint32_t> (i)) & mask;
            const float older = data[k];
            const float newer = data[(k + 1) & mask];
            out[i] = older + (newer - older) * tap.fraction;
        }
    }

    /** What read (tap) will give once `writes` more samples are written, read before they
        are: for a run whose writes wait until its end (writeSpan), when the tap reaches behind
        the run's first frame (tap.slotsBack > writes + 1). Audio thread. */
    float readAfter (Tap tap, int writes) const noexcept
    {
        const auto k = (writeIndex + static_cast<std::uint32_t> (writes) - static_cast<std::uint32_t> (tap.slotsBack)) & mask;
        const auto k1 = (k + 1) & mask;
        const float older = buffer[static_cast<std::size_t> (k)];
        const float newer = buffer[static_cast<std::size_t> (k1)];
        return older + (newer - older) * tap.fraction;
    }

    /** Writes `count` samples as `count` calls of write in a row would. Audio thread. */
    void writeSpan (const float* x, int count) noexcept
    {
        float* const data = buffer.data();
        if (writeIndex + static_cast<std::uint32_t> (count) <= mask + 1)
        {
            float* const slot = data + writeIndex;
            for (int i = 0; i < count; ++i)
                slot[i] = x[i];
        }
        else
        {
            for (int i = 0; i < count; ++i)
                data[(writeIndex + static_cast<std::uint32_t> (i)) & mask] = x[i];
        }
        writeIndex = (writeIndex + static_cast<std::uint32_t> (count)) & mask;
    }

    /** The line's length N, which limits its delays to N - 2. */
    std::size_t size() const noexcept { return static_cast<std::size_t> (slots); }
    std::size_t writePosition() const noexcept { return static_cast<std::size_t> (writeIndex); }

    /** The array and the mask that wraps its positions, for reads that gather several slots
        at once as read and readAfter find them. */
    const float* data() const noexcept { return buffer.data(); }
    std::uint32_t indexMask() const noexcept { return mask; }

private:
    // Below three slots the clamp range [1, N - 2] would be empty.
    static constexpr std::size_t minimumLength = 3;
    static constexpr std::size_t minimumCapacity = 4;

    std::vector<float> buffer;
    std::uint32_t writeIndex = 0;
    int slots = 0;
    std::uint32_t mask = 0;
    double longest = 0.0;
};

} // namespace kivsuite::dsp
