// The four engines under hostile use. The input chooses the product (2 to 62) and the rate (odd
// ones included), then drives it: parameter values anywhere within the catalogue ranges (all
// the processor can deliver), audio with NaN, infinities, huge finite values and denormals
// beside ordinary samples, and for the instruments notes of any number and velocity, the pitch
// wheel and all-notes-off. Whatever it did, ordinary input at the defaults must then give
// finite, bounded output from the very first frame: nothing absurd may be left in a memory.

#include "catalogue/ProductSpec.h"
#include "engines/colour/ColourEngine.h"
#include "engines/dynamics/DynamicsEngine.h"
#include "engines/instrument/InstrumentEngine.h"
#include "engines/time/TimeEngine.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace
{
using namespace kivsuite;

/** Bound on every output sample after the abuse, in the check stretch: +120 dBFS. The input
    the engines take as programme ends at +60 dBFS (louder samples are silence), and no product
    adds more than 60 dB to it at any setting, however long its tail rings: beyond this, a value
    the abuse left in a memory is speaking. The absurd values this guards against lie some 20
    orders of magnitude higher (1e24 and more). */
constexpr float outputBound = 1.0e6f;

/** Frames of ordinary input at the defaults after every input, all checked. */
constexpr int checkFrames = 2048;

/** At most this many frames of abuse per input, so that one run stays quick at any rate. */
constexpr int maximumAbuseFrames = 1 << 15;

void require (bool condition)
{
    if (! condition)
        __builtin_trap();
}

/** Reads the fuzzer's bytes front to back; past the end everything reads as 0. */
class Reader
{
public:
    Reader (const std::uint8_t* d, std::size_t n) : data (d), size (n) {}

    bool done() const { return position >= size; }

    std::uint8_t byte() { return position < size ? data[position++] : 0; }

    std::uint32_t word()
    {
        std::uint32_t w = 0;
        for (int i = 0; i < 4; ++i)
            w = (w << 8) | byte();
        return w;
    }

    float anyFloat()
    {
        const std::uint32_t bits = word();
        float f;
        std::memcpy (&f, &bits, sizeof f);
        return f;
    }

    /** 0..1 with both ends reachable. */
    float unit() { return static_cast<float> (word() >> 8) / static_cast<float> ((1u << 24) - 1); }

private:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position = 0;
};

double rateFrom (Reader& in)
{
    const double rates[] = { 1.0, 8000.0, 384000.0, 1234.5678, 44100.0, 48000.0, 96000.0, 22050.0, 7999.0, 192000.0, 500000.0 };
    const auto choice = in.byte();
    if (choice < 240)
        return rates[choice % std::size (rates)];
    // Any double the host may send, NaN and infinities included.
    const std::uint64_t bits = (static_cast<std::uint64_t> (in.word()) << 32) | in.word();
    double rate;
    std::memcpy (&rate, &bits, sizeof rate);
    return rate;
}

/** One input sample of the abuse: ordinary, at the edges of the input ceiling, absurd, or not
    a number at all. */
float abusiveSample (Reader& in)
{
    const float largest = std::numeric_limits<float>::max();
    const float specials[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(), largest, -largest, 1.0e30f, -1.0e30f,
                               1000.0f, -1000.0f, 1000.0001f, 999.9999f, 1.0e-40f, -1.0e-42f,
                               std::numeric_limits<float>::denorm_min(), 0.0f, 1.0f, -1.0f };
    const auto kind = in.byte();
    if (kind < 128)
        return (static_cast<float> (kind) - 64.0f) / 64.0f; // ordinary, within full scale
    if (kind < 200)
        return specials[kind % std::size (specials)];
    if (kind < 230)
        return 1000.0f * (2.0f * in.unit() - 1.0f); // loud, within the ceiling
    return in.anyFloat();
}

/** The engines behind one interface, as the processor sees them. */
struct AnyEngine
{
    explicit AnyEngine (int id) : productId (id)
    {
        switch (familyOf (id))
        {
            case Family::dynamics: dynamics = std::make_unique<DynamicsEngine> (id); break;
            case Family::colour: colour = std::make_unique<ColourEngine> (id); break;
            case Family::time: time = std::make_unique<TimeEngine> (id); break;
            case Family::instrument: instrument = std::make_unique<InstrumentEngine> (id); break;
        }
    }

    void prepare (double rate)
    {
        if (dynamics)
            dynamics->prepare (rate);
        if (colour)
            colour->prepare (rate);
        if (time)
            time->prepare (rate);
        if (instrument)
            instrument->prepare (rate);
    }

    void process (float& left, float& right, const float* values)
    {
        if (dynamics)
            dynamics->process (left, right, values);
        if (colour)
            colour->process (left, right, values);
        if (time)
            time->process (left, right, values);
        if (instrument)
            instrument->process (left, right, values);
    }

    int productId;
    std::unique_ptr<DynamicsEngine> dynamics;
    std::unique_ptr<ColourEngine> colour;
    std::unique_ptr<TimeEngine> time;
    std::unique_ptr<InstrumentEngine> instrument;
};

/** Inputs run per family, printed when the run ends (fuzz/run.sh reports them). */
std::array<unsigned long, 4> runsPerFamily {};

void printRunsPerFamily()
{
    for (const auto family : { Family::dynamics, Family::colour, Family::time, Family::instrument })
        std::fprintf (stderr, "engine family %s: %lu executions\n", familyName (family), runsPerFamily[static_cast<std::size_t> (family)]);
}

/** One engine per product for the whole run; each input prepares it afresh, which clears every
    memory, so that an input replays alone as it ran. */
AnyEngine& engineFor (int id)
{
    static std::array<std::unique_ptr<AnyEngine>, lastProductId + 1> engines;
    auto& slot = engines[static_cast<std::size_t> (id)];
    if (slot == nullptr)
        slot = std::make_unique<AnyEngine> (id);
    return *slot;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    std::atexit (printRunsPerFamily);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    Reader in (data, size);
    const int id = firstProductId + in.byte() % (lastProductId - firstProductId + 1);
    const double rate = rateFrom (in);
    const ProductSpec spec = makeProductSpec (id);
    const bool instrument = isInstrument (id);

    auto& engine = engineFor (id);
    engine.prepare (rate);
    ++runsPerFamily[static_cast<std::size_t> (familyOf (id))];

    std::array<float, maxParameters> defaults {};
    for (int i = 0; i < spec.paramCount; ++i)
        defaults[static_cast<std::size_t> (i)] = spec.params[i].defaultValue;
    auto values = defaults;

    int framesLeft = maximumAbuseFrames;
    while (! in.done() && framesLeft > 0)
    {
        const auto op = in.byte();
        switch (op % 8)
        {
            case 0:
            case 1:
            {
                // A parameter anywhere within its range, its ends included.
                if (spec.paramCount == 0)
                    break;
                const auto& param = spec.params[in.byte() % spec.paramCount];
                const auto where = in.byte();
                const float u = where < 64 ? 0.0f : (where < 128 ? 1.0f : in.unit());
                float v = param.min + (param.max - param.min) * u;
                v = v < param.min ? param.min : (v > param.max ? param.max : v);
                values[static_cast<std::size_t> (&param - spec.params)] = v;
                break;
            }
            case 2:
            case 3:
            case 4:
            {
                // A run of frames, each side its own sample.
                const int frames = 1 + in.byte() * (op & 0x80 ? 64 : 1);
                for (int f = 0; f < frames && framesLeft > 0; ++f, --framesLeft)
                {
                    float left = abusiveSample (in);
                    float right = op & 0x40 ? left : abusiveSample (in);
                    engine.process (left, right, values.data());
                }
                break;
            }
            case 5:
                if (instrument)
                {
                    // Any note number, any velocity.
                    const int note = static_cast<int> (static_cast<std::int8_t> (in.byte())) * (op & 0x80 ? 2 : 1);
                    const auto kind = in.byte();
                    const float velocity = kind < 128 ? static_cast<float> (kind) / 127.0f : in.anyFloat();
                    engine.instrument->noteOn (note, velocity);
                }
                break;
            case 6:
                if (instrument)
                    engine.instrument->noteOff (static_cast<int> (static_cast<std::int8_t> (in.byte())) + (op & 0x80 ? 128 : 0));
                break;
            case 7:
                if (instrument)
                {
                    if (op & 0x80)
                        engine.instrument->allNotesOff();
                    else if (op & 0x40)
                        engine.instrument->setPitchBend (in.anyFloat());
                    else
                        engine.instrument->setPitchBend ((static_cast<float> (in.word() & 0x3fff) - 8192.0f) / 8192.0f * 2.0f);
                }
                break;
            default:
                break;
        }
    }

    // Ordinary input at the defaults: a full-scale sine beside soft noise, and for the
    // instruments a note played through the stretch. Every frame counts, the first included.
    if (instrument)
    {
        engine.instrument->setPitchBend (0.0f);
        engine.instrument->allNotesOff();
        engine.instrument->noteOn (60, 0.8f);
    }
    std::uint32_t noise = 12345;
    for (int f = 0; f < checkFrames; ++f)
    {
        noise = noise * 1664525u + 1013904223u;
        const float n = static_cast<float> (noise >> 8) / static_cast<float> (1u << 24) - 0.5f;
        float left = 0.5f * std::sin (0.05f * static_cast<float> (f)) + 0.25f * n;
        float right = 0.5f * std::cos (0.03f * static_cast<float> (f)) - 0.25f * n;
        engine.process (left, right, defaults.data());
        require (std::isfinite (left) && std::isfinite (right));
        require (std::fabs (left) <= outputBound && std::fabs (right) <= outputBound);
    }
    return 0;
}
