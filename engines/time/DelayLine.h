#pragma once

#include <cstddef>
#include <vector>

namespace kivsuite
{

/** Ring buffer of floats with a fractional, linearly interpolated read. The array is
    allocated only by reset (prepare time); write and read never allocate. */
class DelayLine
{
public:
    DelayLine() = default;
    DelayLine (const DelayLine&) = delete;
    DelayLine& operator= (const DelayLine&) = delete;
    DelayLine (DelayLine&&) noexcept = default;
    DelayLine& operator= (DelayLine&&) noexcept = default;

    /** Replaces the array by `length` zeros and rewinds the write position. Prepare only. */
    void reset (std::size_t length)
    {
        buffer.assign (length, 0.0f);
        writeIndex = 0;
    }

    /** Stores x at the write position and advances it. Audio thread. */
    void write (float x) noexcept
    {
        if (buffer.empty())
            return;

        buffer[writeIndex] = x;
        if (++writeIndex == buffer.size())
            writeIndex = 0;
    }

    /** Reads `delaySamples` behind the write position, clamped to [1, N - 2]. Read before
        writing the current frame, a delay of 1 gives the previous frame's sample. Audio thread. */
    float read (double delaySamples) const noexcept
    {
        const auto n = buffer.size();
        if (n < minimumLength)
            return 0.0f;

        const auto limit = static_cast<double> (n - 2);
        auto d = delaySamples < 1.0 ? 1.0 : delaySamples;
        d = d > limit ? limit : d;

        auto position = static_cast<double> (writeIndex) - d;
        if (position < 0.0)
            position += static_cast<double> (n);
        if (! (position < static_cast<double> (n)))
            return buffer[0];

        const auto k = static_cast<std::size_t> (position);
        const auto f = static_cast<float> (position - static_cast<double> (k));
        const auto k1 = k + 1 == n ? 0 : k + 1;
        return buffer[k] + (buffer[k1] - buffer[k]) * f;
    }

    std::size_t size() const noexcept { return buffer.size(); }
    std::size_t writePosition() const noexcept { return writeIndex; }

private:
    // Below three slots the clamp range [1, N - 2] is empty; the pool never makes such lines.
    static constexpr std::size_t minimumLength = 3;

    std::vector<float> buffer;
    std::size_t writeIndex = 0;
};

} // namespace kivsuite
