// The span path of every engine against its frame path: two engines of the same product, one
// fed spans of frames (processSpan), the other the same frames one by one (process), with the
// same values, input and note events, must give the same bits. The spans are cut at lengths
// that cross every grouping an engine may use inside (1, primes, around 64 and long runs), and
// the values change between spans: new settings, held settings, out-of-range and non-finite
// values, and the defaults (no vector at all).

#include "catalogue/ProductSpec.h"
#include "plugin/Engine.h"
#include "support/ProductTable.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace
{
using kivplugin::Engine;

constexpr int valueCount = 32;
constexpr int framesPerRate = 6000;
constexpr int spanLengths[] = { 1, 2, 3, 7, 13, 63, 64, 65, 128, 200, 511, 1 };

std::unique_ptr<Engine> engineFor (int id)
{
    switch (kivsuite::familyOf (id))
    {
        case kivsuite::Family::time: return std::make_unique<kivplugin::Model<kivsuite::TimeEngine>> (id);
        case kivsuite::Family::colour: return std::make_unique<kivplugin::Model<kivsuite::ColourEngine>> (id);
        case kivsuite::Family::instrument: return std::make_unique<kivplugin::Model<kivsuite::InstrumentEngine>> (id);
        case kivsuite::Family::dynamics: break;
    }
    return std::make_unique<kivplugin::Model<kivsuite::DynamicsEngine>> (id);
}

/** A small deterministic generator for the test's choices. */
class Choices
{
public:
    explicit Choices (std::uint32_t seed) : state (seed) {}

    std::uint32_t next()
    {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }

    int below (int count) { return static_cast<int> (next() % static_cast<std::uint32_t> (count)); }
    float unit() { return static_cast<float> (next()) / 16777216.0f; }

private:
    std::uint32_t state;
};

/** The next span's values: mostly held as they were, sometimes a new setting, now and then a
    value out of range or not finite (each engine limits or replaces it). */
void changeValues (const kivsuite::ProductSpec& spec, std::array<float, valueCount>& values, Choices& choices)
{
    const int kind = choices.below (8);
    if (kind < 4 || spec.paramCount == 0)
        return; // held: the common case between automation moves

    const int index = choices.below (spec.paramCount);
    const auto& param = spec.params[index];
    auto& value = values[static_cast<std::size_t> (index)];
    switch (kind)
    {
        case 4:
        case 5: value = param.min + (param.max - param.min) * choices.unit(); break;
        case 6: value = choices.below (2) == 0 ? param.min - 1.0f : param.max + 1.0f; break;
        default: value = choices.below (2) == 0 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity(); break;
    }
}

/** Between spans an instrument gets note events, the same on both engines: chords beyond the
    voice count (steals), releases, a bend and now and then all notes off. */
void playNotes (Engine& spans, Engine& frames, Choices& choices)
{
    const int kind = choices.below (10);
    const int note = 36 + choices.below (48);
    const float velocity = 0.1f + 0.9f * choices.unit();
    for (Engine* engine : { &spans, &frames })
    {
        switch (kind)
        {
            case 0:
            case 1:
            case 2: engine->noteOn (note, velocity); break;
            case 3:
            case 4: engine->noteOff (note); break;
            case 5: engine->setPitchBend (4.0f * (velocity - 0.55f)); break;
            case 6:
                if (note % 5 == 0)
                    engine->allNotesOff();
                break;
            default: break;
        }
    }
}

class SpanPath : public kivtest::ProductTest
{
};

TEST_P (SpanPath, SpansGiveTheBitsOfFrameByFrame)
{
    const int id = GetParam();
    const auto spec = kivsuite::makeProductSpec (id);
    const bool instrument = kivsuite::familyOf (id) == kivsuite::Family::instrument;

    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        auto spans = engineFor (id);
        auto frames = engineFor (id);
        spans->prepare (rate, 512);
        frames->prepare (rate, 512);

        std::array<float, valueCount> values {};
        for (int i = 0; i < spec.paramCount; ++i)
            values[static_cast<std::size_t> (i)] = spec.params[i].defaultValue;

        // Noise at -12 dBFS with a short sine burst near full scale, and a few samples an
        // engine must take as silence.
        kivtest::Noise noise (static_cast<std::uint32_t> (id) * 7919u + static_cast<std::uint32_t> (rate));
        std::vector<float> left (framesPerRate), right (framesPerRate);
        for (int n = 0; n < framesPerRate; ++n)
        {
            const float burst = n > 2000 && n < 2600 ? kivtest::sine (441.0, n, rate, 0.9f) : 0.0f;
            left[static_cast<std::size_t> (n)] = 0.25f * noise.next() + burst;
            right[static_cast<std::size_t> (n)] = 0.25f * noise.next() - burst;
        }
        left[3001] = std::numeric_limits<float>::quiet_NaN();
        right[3002] = 1.0e30f;

        std::vector<float> spanLeft = left, spanRight = right;
        std::vector<float> frameLeft = left, frameRight = right;

        Choices choices (static_cast<std::uint32_t> (id * 31 + static_cast<int> (rate)));
        if (instrument)
            for (const int note : { 48, 52, 55, 60 })
                for (Engine* engine : { spans.get(), frames.get() })
                    engine->noteOn (note, 0.8f);

        int start = 0;
        for (int cut = 0; start < framesPerRate; ++cut)
        {
            const int length = std::min (spanLengths[static_cast<std::size_t> (cut) % std::size (spanLengths)], framesPerRate - start);
            changeValues (spec, values, choices);
            if (instrument)
                playNotes (*spans, *frames, choices);

            // Now and then the engines run on their defaults, without a vector.
            const float* vector = cut % 17 == 16 ? nullptr : values.data();
            const auto at = static_cast<std::size_t> (start);
            spans->processSpan (spanLeft.data() + at, spanRight.data() + at, length, vector);
            for (int n = start; n < start + length; ++n)
                frames->process (frameLeft[static_cast<std::size_t> (n)], frameRight[static_cast<std::size_t> (n)], vector);
            start += length;
        }

        for (int n = 0; n < framesPerRate; ++n)
        {
            const auto at = static_cast<std::size_t> (n);
            const bool same = std::memcmp (&spanLeft[at], &frameLeft[at], sizeof (float)) == 0
                              && std::memcmp (&spanRight[at], &frameRight[at], sizeof (float)) == 0;
            ASSERT_TRUE (same) << "at " << rate << " Hz, frame " << n << ": spans " << spanLeft[at] << ", " << spanRight[at]
                               << ", frames " << frameLeft[at] << ", " << frameRight[at];
        }
    }
}

INSTANTIATE_TEST_SUITE_P (EveryProduct, SpanPath, ::testing::ValuesIn (kivtest::allProductIds()), kivtest::ProductTestName());

} // namespace
