// The reverbs' and delays' span path against their frame path, bit for bit, where the span
// routines take shortcuts of their own (lines read and written a run of frames at a time, or
// frame by frame when a read reaches into the run): delay times shorter than a span, times just
// above their minimum (a few samples at the lowest rate), the range ends, values changing
// between spans, spans of 0 and 1 frame, non-finite and absurd input, and rates from 8 kHz to
// 384 kHz.

#include "catalogue/ProductIds.h"
#include "TimeRig.h"

#include <limits>

namespace products = kivsuite::products;

namespace
{
using namespace timetest;

enum class Values
{
    defaults,
    minimums,
    nearMinimums,
    maximums,
    seeded,
    hostile
};

/** A parameter vector of a product: its defaults, every range end, seeded values inside the
    ranges, or values a host should never send (NaN, infinities, far out of range). */
std::array<float, kivsuite::maxParameters> valuesFor (const kivsuite::ProductSpec& spec, Values kind, std::uint32_t seed)
{
    std::array<float, kivsuite::maxParameters> values {};
    kivtest::Noise source (seed, 1.0f);
    for (int i = 0; i < spec.paramCount; ++i)
    {
        const auto& param = spec.params[i];
        const float u = 0.5f + 0.5f * source.next();
        float value = param.defaultValue;
        switch (kind)
        {
            case Values::defaults: break;
            case Values::minimums: value = param.min; break;
            case Values::nearMinimums: value = param.min + 0.002f * (param.max - param.min); break;
            case Values::maximums: value = param.max; break;
            case Values::seeded: value = param.min + (param.max - param.min) * u; break;
            case Values::hostile:
            {
                const float hostile[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -1.0e30f, 1.0e30f };
                value = hostile[i % 4];
                break;
            }
        }
        values[static_cast<std::size_t> (i)] = value;
    }
    return values;
}

/** Noise with a stretch of non-finite and absurd samples, then ordinary noise again. */
std::vector<Frame> programme (int frames)
{
    auto signal = noise (frames, 0.5f, 777);
    const float faults[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1.0e30f, -3.0e38f };
    for (int i = frames / 3; i < frames / 3 + 40 && i < frames; ++i)
        signal[static_cast<std::size_t> (i)] = { faults[i % 4], faults[(i + 1) % 4] };
    return signal;
}
} // namespace

TEST (ReverbDelaySpans, SpanPathGivesTheFramePathsBits)
{
    const int ids[] = { products::alvern, products::brisel, products::corwyl, products::delvane, products::elmora, products::jovane,
                        products::faruel, products::gisbel, products::hovrel, products::istrel };
    const double rates[] = { 8000.0, 48000.0, 384000.0 };
    // Span lengths in turn: 0 and 1, odd lengths, the shell's chunk and one longer than any of
    // the shortest delays at the lowest rate.
    const int spans[] = { 64, 1, 0, 7, 64, 130, 3, 64, 64, 1, 512, 64 };
    // Each setting holds for a few spans, then the next one comes.
    const Values settings[] = { Values::defaults, Values::minimums, Values::seeded, Values::nearMinimums, Values::maximums, Values::hostile, Values::seeded };

    for (const int id : ids)
    {
        for (const double sampleRate : rates)
        {
            kivsuite::TimeEngine frameEngine (id), spanEngine (id);
            frameEngine.prepare (sampleRate);
            spanEngine.prepare (sampleRate);
            const auto& spec = frameEngine.getSpec();

            const int total = 12000;
            const auto input = programme (total);
            std::vector<float> frameL (input.size()), frameR (input.size()), spanL (input.size()), spanR (input.size());
            for (std::size_t i = 0; i < input.size(); ++i)
            {
                frameL[i] = spanL[i] = input[i].l;
                frameR[i] = spanR[i] = input[i].r;
            }

            int position = 0, spanIndex = 0;
            while (position < total)
            {
                const int wanted = spans[static_cast<std::size_t> (spanIndex) % std::size (spans)];
                const int frames = std::min (wanted, total - position);
                const auto kind = settings[static_cast<std::size_t> (spanIndex / 5) % std::size (settings)];
                const auto values = valuesFor (spec, kind, static_cast<std::uint32_t> (spanIndex / 5 + 1));
                // Now and then the defaults by a null vector.
                const float* v = spanIndex % 17 == 16 ? nullptr : values.data();

                for (int i = position; i < position + frames; ++i)
                    frameEngine.process (frameL[static_cast<std::size_t> (i)], frameR[static_cast<std::size_t> (i)], v);
                spanEngine.processSpan (spanL.data() + position, spanR.data() + position, frames, v);

                for (int i = position; i < position + frames; ++i)
                {
                    const auto n = static_cast<std::size_t> (i);
                    ASSERT_TRUE (sameBits (frameL[n], spanL[n]) && sameBits (frameR[n], spanR[n]))
                        << "product " << id << " at " << sampleRate << " Hz, frame " << i << " (span " << spanIndex << " of " << frames
                        << " frames): frame path " << frameL[n] << ", " << frameR[n] << ", span path " << spanL[n] << ", " << spanR[n];
                }
                position += frames;
                ++spanIndex;
            }
        }
    }
}
