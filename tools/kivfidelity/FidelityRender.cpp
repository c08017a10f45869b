// The scenario table of the fidelity program, rendered at engine level. This file is compiled
// once against each build of the engines; the same table and the same signals drive both.

#include "FidelityRender.h"

#include "catalogue/ProductIds.h"
#include "catalogue/ProductSpec.h"
#include "engines/colour/ColourEngine.h"
#include "engines/dynamics/DynamicsEngine.h"
#include "engines/instrument/InstrumentEngine.h"
#include "engines/time/TimeEngine.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>

namespace KIV_FIDELITY_SPACE::fidelity
{
namespace
{
    constexpr double twoPiD = 6.283185307179586476925;

    /** A small xorshift generator: the same numbers on every build and platform. */
    struct Random
    {
        // The state must start nonzero: xorshift maps zero to itself, so a zero seed would give a
        // stream of zeros.
        std::uint32_t state;
        float next() noexcept // [0, 1)
        {
            // The shifts 13, 17 and 5 step the 32-bit state. The result keeps the upper 24 bits,
            // which a float holds exactly, so the largest value is 16777215 / 16777216 and 1.0 is
            // never reached.
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            return static_cast<float> (state >> 8) * (1.0f / 16777216.0f);
        }
    };

    // The enumerators are the scenario numbers of a request and the indices into effectNames, so
    // both lists must stay in the same order. The positions of random1 to random3 (4 to 6) also
    // seed their settings, so moving them changes what they render. count must stay last.
    enum class Effect
    {
        defaultsNoise,
        defaultsSines,
        fullScale,
        quiet,
        random1,
        random2,
        random3,
        automation,
        defaults96k,
        sweep96k,
        mono,
        count
    };
    // Indexes playNames in the same way, with count last as the number of scenarios.
    enum class Play
    {
        chord,
        chordRandom,
        chordFeedback,
        legato,
        bends,
        sustain,
        steals,
        chord96k,
        count
    };

    // KivFidelity.cpp searches these names for "96 kHz" to choose the rate of its spectra, so that
    // text must appear in exactly the scenarios that renderEffect runs at 96000.
    constexpr const char* effectNames[] { "defaults, noise", "defaults, sines", "full-scale sines", "quiet sine", "random setting 1", "random setting 2",
                                          "random setting 3", "automation", "defaults, sines, 96 kHz",
                                          "sweep, random setting, 96 kHz", "mono, random setting" };
    // The "96 kHz" text matters here too: it must match the scenario that renderInstrument runs at
    // 96000.
    constexpr const char* playNames[] { "chord", "chord, random setting", "chord, strong feedback", "legato", "bends", "sustain", "steals",
                                        "chord, 96 kHz" };

    using Values = std::array<float, maxParameters>;

    /** A patch of strong operator feedback and high indices, where the feedback loop may be
        chaotic; products without these parameters play the chord at their defaults. */
    constexpr std::pair<const char*, float> strongFeedback[] { { "feedback", 0.887f }, { "index2", 6.8f }, { "index3", 2.5f }, { "index4", 4.2f } };

    Values defaultsOf (const ProductSpec& spec)
    {
        // Slots past paramCount stay zero, so the whole array has defined contents when it is
        // handed to an engine.
        Values values {};
        for (int i = 0; i < spec.paramCount; ++i)
            values[static_cast<std::size_t> (i)] = spec.params[i].defaultValue;
        return values;
    }

    // Draws one value per parameter, in table order and evenly between min and max, without
    // rounding to steps. The same seed gives the same setting in both builds as long as their
    // parameter tables agree.
    Values randomOf (const ProductSpec& spec, std::uint32_t seed)
    {
        // The unsigned arithmetic wraps modulo 2^32 and spreads small seeds apart: seed 3 becomes
        // 3668352332.
        Random random { seed * 2654435761u + 12345u };
        Values values {};
        for (int i = 0; i < spec.paramCount; ++i)
            values[static_cast<std::size_t> (i)] = spec.params[i].min + random.next() * (spec.params[i].max - spec.params[i].min);
        return values;
    }

    /** The input of an effect scenario: noise, two sines apart in each channel, or both. */
    struct Input
    {
        // The noise state and sweepPhase advance with each call of frame, so frames must be asked
        // for in order from 0, from a fresh Input for each render.
        Random noise { 0x9e3779b9u };
        bool useNoise = false;
        bool useSines = true;
        // Scales the sines only; noise and sweep keep their fixed amplitudes.
        double level = 1.0;
        bool useSweep = false; // a logarithmic sweep from 20 Hz to 20 kHz over `sweepFrames`
        int sweepFrames = 1;
        bool mono = false;
        double sweepPhase = 0.0;

        // The order of the steps matters: the sweep overwrites the sines, noise is added to what
        // is there, and the mono copy comes last.
        void frame (int n, double rate, float& left, float& right) noexcept
        {
            left = right = 0.0f;
            if (useSines)
            {
                // Time comes from the frame number instead of a running sum, so rounding errors do
                // not build up.
                const double t = n / rate;
                left = static_cast<float> (0.4 * std::sin (twoPiD * 220.0 * t) + 0.2 * std::sin (twoPiD * 1250.0 * t));
                right = static_cast<float> (0.4 * std::sin (twoPiD * 330.0 * t) + 0.2 * std::sin (twoPiD * 3100.0 * t));
                left = static_cast<float> (level * left);
                right = static_cast<float> (level * right);
            }
            if (useSweep)
            {
                // The exponent runs from 0 towards 1: halfway through, the frequency is 20 *
                // sqrt(1000), about 632 Hz.
                const double hz = 20.0 * std::pow (1000.0, static_cast<double> (n) / sweepFrames);
                // The frequency changes at every frame, so the phase is summed in cycles; 20 * n /
                // rate style products would not give a continuous sweep.
                sweepPhase += hz / rate;
                sweepPhase -= std::floor (sweepPhase);
                left = right = static_cast<float> (0.5 * std::sin (twoPiD * sweepPhase));
            }
            if (useNoise)
            {
                // Each channel takes its own draw, within -0.25 to 0.25. On top of sines that peak
                // at up to 0.6, the sum stays within 0.85.
                left += 0.5f * (noise.next() - 0.5f);
                right += 0.5f * (noise.next() - 0.5f);
            }
            if (mono)
                right = left;
        }
    };

    // Renders one scenario in three stages: choose settings and input, prepare a new engine, then
    // run it a frame at a time. Settings move from start to end in the automation scenario;
    // elsewhere values keeps its starting contents.
    template <typename EngineType>
    std::vector<float> renderEffect (const RenderRequest& request)
    {
        const auto spec = makeProductSpec (request.productId);
        const auto scenario = static_cast<Effect> (request.scenario);
        const double rate = scenario == Effect::defaults96k || scenario == Effect::sweep96k ? 96000.0 : 44100.0;
        // The product is truncated to whole frames: 0.5 s gives 22050 frames at 44100 and 48000 at
        // 96000.
        const int frames = static_cast<int> (request.seconds * rate);

        Values start = defaultsOf (spec);
        Values end = start;
        Input input;
        switch (scenario)
        {
            case Effect::defaultsNoise:
                input.useNoise = true;
                input.useSines = false;
                break;
            case Effect::random1:
            case Effect::random2:
            case Effect::random3:
                // The scenario number is the seed, 4 to 6 here; the other random settings use 7,
                // 11 and 13, so no two effect scenarios share one.
                start = end = randomOf (spec, static_cast<std::uint32_t> (request.scenario));
                input.useNoise = true;
                break;
            case Effect::fullScale: input.level = 1.65; break; // peaks at 0.99
            case Effect::quiet: input.level = 0.01; break;     // -40 dB
            case Effect::automation: end = randomOf (spec, 7u); break;
            case Effect::sweep96k:
                start = end = randomOf (spec, 11u);
                input.useSines = false;
                input.useSweep = true;
                // The sweep is stretched over the whole render, so a longer render sweeps more
                // slowly.
                input.sweepFrames = frames;
                break;
            case Effect::mono:
                start = end = randomOf (spec, 13u);
                input.useNoise = true;
                input.mono = true;
                break;
            // The two default-setting sine scenarios need no changes: Input starts with sines on
            // at level 1.
            default: break;
        }

        // A new engine for each render keeps state from one scenario out of the next, and lets
        // KivFidelity render on several threads without sharing an engine.
        auto engine = std::make_unique<EngineType> (request.productId);
        engine->prepare (rate);
        std::vector<float> out (static_cast<std::size_t> (2 * frames));
        Values values = start;
        for (int n = 0; n < frames; ++n)
        {
            if (scenario == Effect::automation)
            {
                // The share goes from 0 to just under 1, since the last frame is frames - 1.
                const float share = static_cast<float> (n) / static_cast<float> (frames);
                for (std::size_t i = 0; i < values.size(); ++i)
                    values[i] = start[i] + share * (end[i] - start[i]);
            }
            float left = 0.0f, right = 0.0f;
            input.frame (n, rate, left, right);
            // One step of the left sample in a single frame is the whole disturbance; any later
            // divergence comes from the engine. Frame 0 would not do for the sines, which start at
            // zero.
            if (n == 1 && request.nudged) // the first frame whose every input is nonzero
                left = std::nextafter (left, 1.0f);
            // The engine works in place: left and right carry the input in and the output back.
            engine->process (left, right, values.data());
            out[static_cast<std::size_t> (2 * n)] = left;
            out[static_cast<std::size_t> (2 * n + 1)] = right;
        }
        return out;
    }

    std::vector<float> renderInstrument (const RenderRequest& request)
    {
        // The drum kit answers the General MIDI percussion keys only.
        const bool drums = request.productId == products::orsel;
        // Folds any note into keys 35 to 50: the chord 60, 64, 67 becomes 47, 35, 38. Note-on and
        // note-off must both go through key, or the release would name another key.
        const auto key = [drums] (int note) { return drums ? 35 + note % 16 : note; };
        const auto spec = makeProductSpec (request.productId);
        const auto scenario = static_cast<Play> (request.scenario);
        const double rate = scenario == Play::chord96k ? 96000.0 : 44100.0;
        const int frames = static_cast<int> (request.seconds * rate);
        Values values = scenario == Play::chordRandom ? randomOf (spec, 3u) : defaultsOf (spec);
        if (scenario == Play::chordFeedback)
            for (const auto& [id, value] : strongFeedback)
                if (const int i = parameterIndex (spec, id); i >= 0)
                    values[static_cast<std::size_t> (i)] = value;
        // An instrument's input is its notes and its settings: the nudge moves the velocity and
        // every parameter by one unit in the last place (towards the inside of its range).
        const float velocity = request.nudged ? std::nextafter (0.8f, 1.0f) : 0.8f;
        // This runs after the settings are chosen, so the feedback patch is nudged as well. A
        // value already at its maximum steps down, others step up.
        if (request.nudged)
            for (int i = 0; i < spec.paramCount; ++i)
            {
                auto& value = values[static_cast<std::size_t> (i)];
                value = std::nextafter (value, value < spec.params[i].max ? spec.params[i].max : spec.params[i].min);
            }
        // Event times are written for a 0.5 s render and stretch with its length: at (0.35) is 70%
        // of the way through, near frame 15435 of 22050, or near 30870 of 44100 when 1 s is asked
        // for.
        const auto at = [&] (double seconds) { return static_cast<int> (seconds * request.seconds * 2.0 * rate); }; // in a 0.5 s frame

        auto engine = std::make_unique<InstrumentEngine> (request.productId);
        engine->prepare (rate);
        std::vector<float> out (static_cast<std::size_t> (2 * frames));
        for (int n = 0; n < frames; ++n)
        {
            switch (scenario)
            {
                case Play::chord:
                case Play::chordRandom:
                case Play::chordFeedback:
                case Play::chord96k:
                    for (int note : { 60, 64, 67 })
                    {
                        if (n == 0)
                            engine->noteOn (key (note), velocity);
                        // The release at 70% leaves the rest of the render for the notes' tails.
                        if (n == at (0.35))
                            engine->noteOff (key (note));
                    }
                    break;
                case Play::legato:
                    // Notes start 0.09 apart and last 0.12, so each overlaps the next by 0.03; the
                    // last ends at 0.39.
                    for (int k = 0; k < 4; ++k)
                    {
                        if (n == at (0.09 * k))
                            engine->noteOn (key (55 + 2 * k), velocity);
                        if (n == at (0.09 * k + 0.12))
                            engine->noteOff (key (55 + 2 * k));
                    }
                    break;
                case Play::bends:
                    if (n == 0)
                        engine->noteOn (key (57), velocity);
                    // The bend is a 3 Hz sine of amplitude 2, updated every 64 frames. It runs in
                    // real time, so a longer render holds more cycles, unlike the events placed by
                    // at.
                    if (n % 64 == 0)
                        engine->setPitchBend (static_cast<float> (2.0 * std::sin (twoPiD * 3.0 * n / rate)));
                    if (n == at (0.4))
                        engine->noteOff (key (57));
                    break;
                case Play::sustain:
                    if (n == 0)
                        engine->noteOn (key (48), velocity);
                    if (n == at (0.45))
                        engine->noteOff (key (48));
                    break;
                // At 0.5 s and 44100, at (0.015) is 661 frames, so 20 notes from 40 to 78 start by
                // about frame 12559, before the release at 0.4. The spacing is also a divisor, so
                // the render must be long enough for it to reach 1; the program's minimum of 0.05
                // s gives 66.
                case Play::steals:
                    // More notes than voices, each held, so the later ones take voices away.
                    if (n % at (0.015) == 0 && n / at (0.015) < 20)
                        engine->noteOn (key (40 + 2 * (n / at (0.015))), velocity);
                    if (n == at (0.4))
                        engine->allNotesOff();
                    break;
                default: break;
            }
            // Events are applied before this call, so a note starts in the frame it is due. The
            // engine gets silence in and returns its output through the same two variables.
            float left = 0.0f, right = 0.0f;
            engine->process (left, right, values.data());
            out[static_cast<std::size_t> (2 * n)] = left;
            out[static_cast<std::size_t> (2 * n + 1)] = right;
        }
        return out;
    }
} // namespace

int scenarioCount (int productId)
{
    return isInstrument (productId) ? static_cast<int> (Play::count) : static_cast<int> (Effect::count);
}

const char* scenarioName (int productId, int scenario)
{
    // The scenario must lie from 0 to scenarioCount - 1 for the same product, because it indexes
    // the table directly.
    return isInstrument (productId) ? playNames[scenario] : effectNames[scenario];
}

std::vector<float> render (const RenderRequest& request)
{
    // The family picks the engine type, and with it whether the scenario number is read as an
    // Effect or a Play.
    switch (familyOf (request.productId))
    {
        case Family::dynamics: return renderEffect<DynamicsEngine> (request);
        case Family::colour: return renderEffect<ColourEngine> (request);
        case Family::time: return renderEffect<TimeEngine> (request);
        case Family::instrument: return renderInstrument (request);
    }
    return {};
}

} // namespace KIV_FIDELITY_SPACE::fidelity
