#pragma once

#include "plugin/Processor.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

/** The workloads that both benchmarks run through Processor's block routine: 48 kHz, stereo,
    512-frame blocks. Each block's input, MIDI and automation are set up by prepareNextBlock,
    outside what is measured; processBlock is the measured call. */
namespace kivbench
{
/** Seconds of CPU time of the calling thread (of wall-clock time where there is no such clock). */
double threadSeconds();

inline constexpr double sampleRate = 48000.0;
inline constexpr int blockSize = 512;

enum class Scenario
{
    steady,  // parameters at their defaults; effects get noise at -12 dBFS
    gliding, // every parameter a new target each block, so smoothing never settles
    tail,    // effects: silence after one second of noise (the tail decays towards denormals)
    idle,    // instruments: no note held, parameters at their defaults
    notes1,  // instruments: one held note, parameters at their defaults
    notes8,  // instruments: eight held notes
    notes16, // instruments: sixteen held notes
    pitched, // the pitch products (50, 51): a steady 220 Hz tone, so the shifters work
    ir2048,  // the cabinet (53) convolving a loaded 2048-tap response, noise in
    drums16, // the drum kit (61): General MIDI notes 36 to 51 struck together every 256 ms
};

/** A product to measure: a catalogue ID, or the shell alone (product 46's parameters around an
    engine that leaves every frame as it is). */
struct Product
{
    int id = 46;
    bool shellOnly = false;

    /** "46", "shell"; nothing for anything else. */
    static std::optional<Product> parse (const std::string& text);
    std::string name() const;
};

const char* scenarioName (Scenario scenario) noexcept;
std::optional<Scenario> parseScenario (const std::string& text);

/** A whole-number option of a benchmark program's command line: its name ("--blocks"), its
    value when not given and the largest value it takes (the smallest is 1). */
struct CountOption
{
    const char* name;
    int value;
    int largest;
};

/** Reads "--product ID --scenario NAME" and the count options, in pairs and in any order, into
    `product`, `scenario` and the options' values. False when a pair is unknown or incomplete, the
    product or scenario is missing or not known, or a count is out of its range. */
bool parseCommandLine (int argc, char** argv, Product& product, Scenario& scenario, std::vector<CountOption>& counts);

/** Effects: steady, gliding, tail (and pitched for 50 and 51, ir2048 for 53). Instruments:
    gliding (eight notes), idle, 1, 8 and 16 notes (and drums16 for 61). */
std::vector<Scenario> scenariosFor (const Product& product);

class ScenarioRunner
{
public:
    /** Prepares the processor and plays the scenario's lead-in (the second of noise before a
        tail, the note-ons of an instrument). */
    ScenarioRunner (const Product& product, Scenario scenario);

    /** Input, MIDI and automation of the next block. Not part of what is measured. */
    void prepareNextBlock();

    /** The measured call: one processBlock of blockSize frames. */
    void processBlock();

private:
    void fillInput (int block);
    void strikeDrums();

    Scenario scenario;
    std::unique_ptr<kivplugin::Processor> processor;
    bool instrument = false;
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::MidiBuffer midi;
    std::vector<float> noise;
    juce::Random random;
    int block = 0;
};
} // namespace kivbench
