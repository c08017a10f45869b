/*
 * Turns a product and a scenario name from a command line into a repeatable workload for one
 * plug-in processor. parseCommandLine gives the pair, or scenariosFor lists the scenarios of a
 * product, and a ScenarioRunner is built from the two. Its constructor fills the input noise,
 * prepares the processor and plays the lead-in. After that the caller alternates prepareNextBlock,
 * which rebuilds the shared audio and MIDI buffers, with processBlock, which hands them to the
 * processor. One seeded generator supplies the noise, the impulse response and the gliding
 * parameter values in turn, so the order of its draws is part of the workload.
 */
#include "catalogue/ProductIds.h"
#include "BenchScenario.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace products = kivsuite::products;

#if JUCE_LINUX || JUCE_MAC
#include <time.h>
#endif

namespace kivbench
{
namespace
{
    constexpr float noiseLevel = 0.25f;  // -12 dBFS
    // 94 x 512 = 48128 frames, 1.003 s at 48 kHz.
    constexpr int noiseBlocks = 94;      // about one second, then the noise repeats
    constexpr int tailLeadInBlocks = 94; // one second of noise before the silent tail
    constexpr juce::int64 randomSeed = 46;
    constexpr float noteVelocity = 0.8f;
    // notes8 takes the first eight entries and notes16 all sixteen, so the list must stay at least
    // as long as the largest value heldNotes returns.
    constexpr int chord[] = { 48, 52, 55, 59, 60, 64, 67, 71, 36, 40, 43, 47, 72, 76, 79, 83 };
    constexpr double pitchedHz = 220.0; // A3: detected, then pulled onto C major by a fraction
    constexpr int cabinetId = products::tamsel;
    constexpr int longestResponse = 2048; // the cabinet's longest response, in taps
    constexpr int drumKitId = products::orsel;
    constexpr int firstDrumNote = 36, drumNotes = 16;
    constexpr int drumStrikeBlocks = 24; // 256 ms of 512-frame blocks at 48 kHz

    /** Leaves every frame as it is: what remains is the shell's own work. */
    class PassThroughEngine final : public kivplugin::Engine
    {
    public:
        void prepare (double, int) override {}
        // The samples are passed by reference here and by pointer in processSpan, so an empty body
        // leaves the input standing as the output.
        void process (float&, float&, const float*) noexcept override {}
        void processSpan (float*, float*, int, const float*) noexcept override {}
        float bandReduction (int) const noexcept override { return 0.0f; }
        int latencySamples() const noexcept override { return 0; }
        float gainReduction() const noexcept override { return 0.0f; }
        void noteOn (int, float) noexcept override {}
        void noteOff (int) noexcept override {}
        void allNotesOff() noexcept override {}
        void setPitchBend (float) noexcept override {}
        void setImpulseResponse (const std::vector<float>&) override {}
    };

    // How many entries of chord the constructor presses for an instrument. Scenarios that end in
    // break fall through to eight, which is how gliding gets its eight notes.
    int heldNotes (Scenario scenario) noexcept
    {
        switch (scenario)
        {
            case Scenario::idle: return 0;
            case Scenario::notes1: return 1;
            case Scenario::notes16: return 16;
            case Scenario::drums16: return 0; // struck instead, see ScenarioRunner
            case Scenario::gliding:
            case Scenario::notes8:
            case Scenario::steady:
            case Scenario::tail:
            case Scenario::pitched:
            case Scenario::ir2048: break;
        }
        return 8;
    }
} // namespace

std::optional<Product> Product::parse (const std::string& text)
{
    if (text == "shell")
        return Product { 46, true };

    const auto value = juce::String (text);
    // The digits-only test refuses signs, spaces and trailing letters, so "46x" is not read as 46.
    // The empty string needs its own test because containsOnly accepts it.
    if (value.isEmpty() || ! value.containsOnly ("0123456789"))
        return std::nullopt;
    const int id = value.getIntValue();
    if (id < kivsuite::firstProductId || id > kivsuite::lastProductId)
        return std::nullopt;
    return Product { id, false };
}

std::string Product::name() const
{
    return shellOnly ? std::string ("shell") : std::to_string (id);
}

const char* scenarioName (Scenario scenario) noexcept
{
    switch (scenario)
    {
        case Scenario::steady: return "steady";
        case Scenario::gliding: return "gliding";
        case Scenario::tail: return "tail";
        case Scenario::idle: return "idle";
        case Scenario::notes1: return "notes1";
        case Scenario::notes8: return "notes8";
        case Scenario::notes16: return "notes16";
        case Scenario::pitched: return "pitched";
        case Scenario::ir2048: return "ir2048";
        case Scenario::drums16: return "drums16";
    }
    return "";
}

std::optional<Scenario> parseScenario (const std::string& text)
{
    // A scenario has to be in this list as well as in scenarioName, or its name is not recognised
    // on the command line.
    for (const auto s : { Scenario::steady, Scenario::gliding, Scenario::tail, Scenario::idle, Scenario::notes1, Scenario::notes8, Scenario::notes16,
                          Scenario::pitched, Scenario::ir2048, Scenario::drums16 })
        if (text == scenarioName (s))
            return s;
    return std::nullopt;
}

// product and scenario are written only on success, but the values in counts are overwritten while
// the pairs are read, even if the result is false.
bool parseCommandLine (int argc, char** argv, Product& product, Scenario& scenario, std::vector<CountOption>& counts)
{
    std::optional<Product> givenProduct;
    std::optional<Scenario> givenScenario;
    // argv holds the program name plus pairs, so a complete command line has an odd argc: "prog
    // --product 46 --scenario tail" has 5.
    if (argc % 2 == 0)
        return false;

    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string option = argv[i], value = argv[i + 1];
        if (option == "--product")
        {
            givenProduct = Product::parse (value);
            continue;
        }
        if (option == "--scenario")
        {
            givenScenario = parseScenario (value);
            continue;
        }
        const auto count = std::find_if (counts.begin(), counts.end(), [&] (const CountOption& c) { return option == c.name; });
        if (count == counts.end())
            return false;
        // Text that does not start with a number gives 0 here, which the range check after the
        // loop refuses.
        count->value = juce::String (value).getIntValue();
    }

    if (! givenProduct || ! givenScenario)
        return false;
    for (const auto& count : counts)
        if (count.value < 1 || count.value > count.largest)
            return false;

    product = *givenProduct;
    scenario = *givenScenario;
    return true;
}

std::vector<Scenario> scenariosFor (const Product& product)
{
    // Tested ahead of the general instrument case, which would return the list without drums16.
    if (! product.shellOnly && product.id == drumKitId)
        return { Scenario::gliding, Scenario::idle, Scenario::notes1, Scenario::notes8, Scenario::notes16, Scenario::drums16 };
    if (kivsuite::isInstrument (product.id) && ! product.shellOnly)
        return { Scenario::gliding, Scenario::idle, Scenario::notes1, Scenario::notes8, Scenario::notes16 };
    if (! product.shellOnly && (product.id == 50 || product.id == 51))
        return { Scenario::steady, Scenario::gliding, Scenario::tail, Scenario::pitched };
    if (! product.shellOnly && product.id == cabinetId)
        return { Scenario::steady, Scenario::gliding, Scenario::tail, Scenario::ir2048 };
    // Plain effects end up here, and so does the shell alone, since the branches before this one
    // ask for ! shellOnly.
    return { Scenario::steady, Scenario::gliding, Scenario::tail };
}

ScenarioRunner::ScenarioRunner (const Product& product, Scenario scenarioToRun)
    : scenario (scenarioToRun),
      processor (product.shellOnly ? std::make_unique<kivplugin::Processor> (product.id, std::make_unique<PassThroughEngine>())
                                   : std::make_unique<kivplugin::Processor> (product.id)),
      instrument (kivsuite::isInstrument (product.id)),
      random (randomSeed)
{
    // Laid out block by block: 512 left samples, then 512 right ones, then the next block.
    // fillInput depends on this layout.
    noise.resize (static_cast<std::size_t> (noiseBlocks * blockSize * 2));
    for (auto& x : noise)
        x = noiseLevel * (2.0f * random.nextFloat() - 1.0f);

    if (scenario == Scenario::pitched)
    {
        // The same tone in both channels, continuous across the repeating input.
        for (int ch = 0; ch < 2; ++ch)
            for (int n = 0; n < noiseBlocks * blockSize; ++n)
                noise[static_cast<std::size_t> (ch * blockSize + (n / blockSize) * blockSize * 2 + n % blockSize)] = noiseLevel * static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * pitchedHz * n / sampleRate));
    }

    if (scenario == Scenario::ir2048 && product.id == cabinetId)
    {
        // A decaying noise response of the full length, as a loaded file gives it.
        processor->impulseResponse.resize (longestResponse);
        // The envelope falls from 1 at the first tap to about 0.05 (e to the power -3) at the
        // last.
        for (int j = 0; j < longestResponse; ++j)
            processor->impulseResponse[static_cast<std::size_t> (j)] = (2.0f * random.nextFloat() - 1.0f) * std::exp (-3.0f * static_cast<float> (j) / longestResponse);
        // Response and rate are set before prepareToPlay, so they are in place when the processor
        // prepares itself.
        processor->impulseRate = sampleRate;
    }

    processor->prepareToPlay (sampleRate, blockSize);

    if (instrument)
    {
        // The note-ons go out with the single lead-in block below. prepareNextBlock clears midi
        // and no note-off follows, so the notes stay held throughout the measurement.
        for (int i = 0; i < heldNotes (scenario); ++i)
            midi.addEvent (juce::MidiMessage::noteOn (1, chord[i], noteVelocity), 0);
        if (scenario == Scenario::drums16)
            strikeDrums();
        processBlock();
    }

    if (scenario == Scenario::tail)
    {
        // Uses its own counter and leaves the member block at 0. The silence begins with the first
        // prepareNextBlock.
        for (int b = 0; b < tailLeadInBlocks; ++b)
        {
            fillInput (b);
            processBlock();
        }
    }
}

void ScenarioRunner::fillInput (int index)
{
    // Index 95 wraps to block 1, which starts 1024 floats into noise; the right channel follows
    // 512 floats later.
    const auto* source = noise.data() + static_cast<std::size_t> (index % noiseBlocks) * blockSize * 2;
    for (int ch = 0; ch < 2; ++ch)
        buffer.copyFrom (ch, 0, source + ch * blockSize, blockSize);
}

void ScenarioRunner::strikeDrums()
{
    for (int i = 0; i < drumNotes; ++i)
        midi.addEvent (juce::MidiMessage::noteOn (1, firstDrumNote + i, noteVelocity), 0);
}

void ScenarioRunner::prepareNextBlock()
{
    midi.clear();

    // The processor writes its output into the same buffer, so silence has to be restored for each
    // block or the last output would come back as input.
    if (instrument || scenario == Scenario::tail)
        buffer.clear();
    else
        fillInput (block);

    if (scenario == Scenario::gliding)
        for (auto* parameter : processor->getParameters())
            if (parameter != processor->getBypassParameter())
                parameter->setValueNotifyingHost (random.nextFloat());

    // Counted before the strike test. The constructor's lead-in block carries the first strike, so
    // the next is due on the 24th call; testing first would strike again on the very first call.
    ++block;
    if (scenario == Scenario::drums16 && block % drumStrikeBlocks == 0)
        strikeDrums();
}

void ScenarioRunner::processBlock()
{
    processor->processBlock (buffer, midi);
}

double threadSeconds()
{
#if JUCE_LINUX || JUCE_MAC
    // CPU time of the calling thread, so both readings of an interval must come from the same
    // thread. The starting point is arbitrary and only differences mean anything.
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double> (now.tv_sec) + 1.0e-9 * static_cast<double> (now.tv_nsec);
#else
    return std::chrono::duration<double> (std::chrono::steady_clock::now().time_since_epoch()).count();
#endif
}

} // namespace kivbench
