// Bit-exact renders of every instrument through a scripted performance: chords, legato pairs,
// a retrigger, a 17th note that steals a voice, notes held over by a sustain pedal and let go
// together, bends both ways, velocity-0 note-offs, all-notes-off and a fresh chord after it
// (every drum of the kit among the notes),
// with the parameters moving from the defaults to a seeded setting halfway through.
//
// The engine runs frame by frame through process and in spans cut at the script's events and at
// block boundaries of 1, 64 and 4096 frames, at 44.1, 48 and 96 kHz, with the voices' lanes in
// the AVX2 build (where the machine has one) and without it. Every way must give the
// recorded hash: the voices' arithmetic may be rearranged for speed, never their bits. A change
// meant to change the sound prints the new hashes (KIV_VOICE_HASHES_PRINT=1) and says why.

#include "catalogue/ProductIds.h"
#include "catalogue/ProductSpec.h"
#include "engines/instrument/InstrumentEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace
{
using kivsuite::InstrumentEngine;

enum class Action
{
    noteOn,
    noteOff,
    bend,
    pedalDown,
    pedalUp,
    allNotesOff,
    otherValues
};

struct Event
{
    double seconds;
    Action action;
    int note = 0;
    float amount = 0.0f; // velocity or bend in semitones
};

constexpr double scriptSeconds = 1.3;

/** The performance, in time order. Notes 35 to 53 are drums on the drum kit as well. */
std::vector<Event> script()
{
    std::vector<Event> events {
        { 0.000, Action::noteOn, 48, 0.8f },
        { 0.000, Action::noteOn, 52, 0.6f },
        { 0.000, Action::noteOn, 55, 0.7f },
        { 0.040, Action::bend, 0, 2.0f },
        { 0.060, Action::noteOn, 50, 0.9f }, // legato pair on the mono products: 48 -> 50
        { 0.090, Action::noteOff, 50 },      // hands back to 55, the latest key still down
        { 0.110, Action::noteOn, 48, 0.5f }, // retrigger
        { 0.130, Action::noteOff, 52 },
        { 0.150, Action::noteOn, 42, 1.0f }, // closed hat: chokes an open one
    };
    // Fill the pool and one more: the 17th steals.
    const int fill[] = { 35, 36, 37, 38, 39, 40, 41, 43, 44, 45, 46, 47, 49, 51 };
    double t = 0.170;
    for (const int note : fill)
    {
        events.push_back ({ t, Action::noteOn, note, 0.3f + 0.05f * static_cast<float> (note % 7) });
        t += 0.004;
    }
    const Event rest[] = {
        { 0.260, Action::bend, 0, -7.5f },
        { 0.280, Action::pedalDown },
        { 0.300, Action::noteOff, 35 },
        { 0.305, Action::noteOff, 36 },
        { 0.310, Action::noteOn, 53, 0.0f }, // velocity 0 is a note-off
        { 0.330, Action::noteOff, 48 },
        { 0.360, Action::noteOn, 46, 0.8f }, // open hat
        { 0.400, Action::pedalUp },
        { 0.420, Action::bend, 0, 0.0f },
        { 0.450, Action::otherValues },
        { 0.470, Action::noteOn, 42, 0.7f },
        { 0.520, Action::noteOff, 55 },
        { 0.600, Action::noteOn, 45, 0.9f },
        { 0.605, Action::noteOn, 47, 0.9f }, // legato pair under the seeded glide
        { 0.700, Action::noteOff, 47 },
        { 0.760, Action::allNotesOff },
        { 0.800, Action::noteOn, 36, 0.8f },
        { 0.800, Action::noteOn, 40, 0.8f },
        { 0.800, Action::noteOn, 43, 0.8f },
        { 0.850, Action::noteOn, 56, 0.9f }, // cowbell
        { 0.855, Action::noteOn, 48, 0.7f }, // and the drums not struck yet: toms, crash, ride
        { 0.860, Action::noteOn, 50, 0.6f },
        { 0.865, Action::noteOn, 57, 0.8f },
        { 0.870, Action::noteOn, 59, 0.5f },
        { 0.900, Action::bend, 0, 12.0f },
        { 1.000, Action::noteOff, 36 },
        { 1.000, Action::noteOff, 40 },
        { 1.000, Action::noteOff, 43 },
    };
    events.insert (events.end(), std::begin (rest), std::end (rest));
    return events;
}

/** Seeded plain values across each parameter's range (a 64-bit LCG, top bits used). */
std::array<float, kivsuite::maxParameters> seededValues (const kivsuite::ProductSpec& spec)
{
    std::array<float, kivsuite::maxParameters> values {};
    std::uint64_t state = 0x566f696365730000u + static_cast<std::uint64_t> (spec.paramCount);
    for (int i = 0; i < spec.paramCount; ++i)
    {
        state = state * 6364136223846793005u + 1442695040888963407u;
        const double u = static_cast<double> (state >> 11) * (1.0 / 9007199254740992.0);
        const auto& p = spec.params[i];
        values[static_cast<std::size_t> (i)] = static_cast<float> (p.min + (p.max - p.min) * u);
    }
    return values;
}

struct Hash
{
    std::uint64_t value = 1469598103934665603u; // FNV-1a

    void add (float x) noexcept
    {
        std::uint32_t bits;
        std::memcpy (&bits, &x, sizeof bits);
        for (int i = 0; i < 4; ++i)
        {
            value ^= (bits >> (8 * i)) & 0xffu;
            value *= 1099511628211u;
        }
    }
};

constexpr int framePath = 0; // a "block size" meaning process, frame by frame

struct Render
{
    std::uint64_t hash;
    int silentFrames;
};

/** Renders the script and hashes the output frame by frame (left, then right). */
Render render (int productId, double rate, int blockSize, bool wide = true)
{
    InstrumentEngine engine (productId);
    engine.setWideVoices (wide);
    engine.prepare (rate);

    const auto spec = kivsuite::makeInstrumentSpec (productId);
    std::array<float, kivsuite::maxParameters> values {};
    for (int i = 0; i < spec.paramCount; ++i)
        values[static_cast<std::size_t> (i)] = spec.params[i].defaultValue;
    const auto other = seededValues (spec);

    const auto events = script();
    const auto frameOf = [rate] (double seconds) { return static_cast<int> (seconds * rate); };
    const int total = frameOf (scriptSeconds);

    std::array<bool, InstrumentEngine::noteCount> sustained {};
    bool pedal = false;
    const auto apply = [&] (const Event& e) {
        switch (e.action)
        {
            case Action::noteOn:
                if (e.amount > 0.0f)
                    sustained[static_cast<std::size_t> (e.note)] = false;
                else if (pedal)
                {
                    sustained[static_cast<std::size_t> (e.note)] = true;
                    break;
                }
                engine.noteOn (e.note, e.amount);
                break;
            case Action::noteOff:
                if (pedal)
                    sustained[static_cast<std::size_t> (e.note)] = true;
                else
                    engine.noteOff (e.note);
                break;
            case Action::bend: engine.setPitchBend (e.amount); break;
            case Action::pedalDown: pedal = true; break;
            case Action::pedalUp:
                pedal = false;
                for (int note = 0; note < InstrumentEngine::noteCount; ++note)
                    if (std::exchange (sustained[static_cast<std::size_t> (note)], false))
                        engine.noteOff (note);
                break;
            case Action::allNotesOff:
                engine.allNotesOff();
                sustained.fill (false);
                pedal = false;
                break;
            case Action::otherValues: values = other; break;
        }
    };

    std::vector<float> left (static_cast<std::size_t> (total)), right (static_cast<std::size_t> (total));
    std::size_t next = 0;
    int frame = 0;
    while (frame < total)
    {
        while (next < events.size() && frameOf (events[next].seconds) <= frame)
            apply (events[next++]);

        const int eventFrame = next < events.size() ? frameOf (events[next].seconds) : total;
        if (blockSize == framePath)
        {
            engine.process (left[static_cast<std::size_t> (frame)], right[static_cast<std::size_t> (frame)], values.data());
            ++frame;
            continue;
        }
        const int blockEnd = (frame / blockSize + 1) * blockSize;
        const int end = std::min ({ eventFrame, blockEnd, total });
        engine.processSpan (left.data() + frame, right.data() + frame, end - frame, values.data());
        frame = end;
    }

    Hash hash;
    int silentFrames = 0;
    for (int i = 0; i < total; ++i)
    {
        hash.add (left[static_cast<std::size_t> (i)]);
        hash.add (right[static_cast<std::size_t> (i)]);
        silentFrames += left[static_cast<std::size_t> (i)] == 0.0f && right[static_cast<std::size_t> (i)] == 0.0f;
    }
    return { hash.value, silentFrames };
}

struct Expected
{
    int productId;
    double rate;
    std::uint64_t hash;
};

// Recorded from the frame-by-frame engine before its voices ran in lanes.
constexpr Expected expectedHashes[] = {
    { 55, 44100.0, 0x763e798dfd35b6b8u },
    { 55, 48000.0, 0x6729232061d31634u },
    { 55, 96000.0, 0xa4300677110fb6c4u },
    { 56, 44100.0, 0x7844048ecf480873u },
    { 56, 48000.0, 0x761f2c3d07e3677fu },
    { 56, 96000.0, 0x65c5f1e6dc5efc03u },
    { 57, 44100.0, 0x9977e0ae10318ca3u },
    { 57, 48000.0, 0x5b31eb0dc58ff62bu },
    { 57, 96000.0, 0x1b609d0733b6d887u },
    { 58, 44100.0, 0x79ae7afc906b441bu },
    { 58, 48000.0, 0xdc1a5a1df7eb912fu },
    { 58, 96000.0, 0xb0358081369dbaafu },
    { 59, 44100.0, 0x4f347e35a727324bu },
    { 59, 48000.0, 0x5eda380f4d8e8f72u },
    { 59, 96000.0, 0xa0def273e6ecf68cu },
    { 60, 44100.0, 0xd9619084f9397febu },
    { 60, 48000.0, 0x42f92b014705d656u },
    { 60, 96000.0, 0xc87f8b626b65ccdeu },
    { 61, 44100.0, 0xb50bd26d9041a27bu },
    { 61, 48000.0, 0x16423dc7c2b8f7d3u },
    { 61, 96000.0, 0x1e5a9dee068a58abu },
    { 62, 44100.0, 0xf5cef913190c883u },
    { 62, 48000.0, 0x18f6276481aac10bu },
    { 62, 96000.0, 0x888ee647150b248fu },
};
} // namespace

TEST (InstrumentVoiceRenders, EveryPathKeepsTheRecordedBits)
{
    const bool print = std::getenv ("KIV_VOICE_HASHES_PRINT") != nullptr;
    for (const auto& expected : expectedHashes)
    {
        for (const int blockSize : { framePath, 1, 64, 4096 })
        {
            const auto actual = render (expected.productId, expected.rate, blockSize);
            if (print && blockSize == framePath)
                std::printf ("    { %d, %.1f, 0x%llxu },\n", expected.productId, expected.rate, static_cast<unsigned long long> (actual.hash));
            // The script sounds nearly throughout: a hash of silence would guard nothing.
            EXPECT_LT (actual.silentFrames, static_cast<int> (0.1 * scriptSeconds * expected.rate)) << "product " << expected.productId;
            EXPECT_EQ (actual.hash, expected.hash) << "product " << expected.productId << " at " << expected.rate << " Hz, "
                                                   << (blockSize == framePath ? "frame by frame" : "spans in blocks of " + std::to_string (blockSize));
        }
        // The voices' lanes without the AVX2 build, where the machine has one.
        for (const int blockSize : { 1, 64 })
            EXPECT_EQ (render (expected.productId, expected.rate, blockSize, false).hash, expected.hash)
                << "product " << expected.productId << " at " << expected.rate << " Hz, narrow lanes in blocks of " << blockSize;
    }
}
