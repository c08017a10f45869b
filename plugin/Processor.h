#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include "catalogue/ProductFacts.h"
#include "catalogue/ProductSpec.h"
#include "plugin/Engine.h"
#include "plugin/PresetLibrary.h"
#include "plugin/SpscRing.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace kivplugin
{

/** The plug-in's processor: one catalogue product, chosen at construction and never changed.
    It owns the product's catalogue entry, its parameter tree and the one engine behind the
    Engine interface, and runs everything around the engine: smoothing, a latency-aligned bypass
    crossfade, output sanitising, MIDI dispatch for instruments and metering.

    Threads: the block routine on the host's audio thread; prepareToPlay and releaseResources
    while no block runs; the editor reads the published values below from the message thread. */
class Processor final : public juce::AudioProcessor
{
public:
    static constexpr int waveformSize = 256;
    static constexpr int waveformDecimation = 8; // one waveform value every 8th output sample
    static constexpr int spectrumFifoFrames = 16384;
    static constexpr int bandCount = 4;

    /** The output frames queued for the spectrum view. */
    using SpectrumFeed = SpscRing<std::array<float, 2>, static_cast<std::uint32_t> (spectrumFifoFrames)>;

    explicit Processor (int productId);

    /** The product of `productId` driving `engine` in place of the one its family would create:
        tests and benchmarks measure the processor around an engine double. */
    Processor (int productId, std::unique_ptr<Engine> engine);

    ~Processor() override;

    //==============================================================================
    const juce::String getName() const override;
    void prepareToPlay (double newSampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed; // the double version keeps the framework's
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    juce::AudioProcessorParameter* getBypassParameter() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==============================================================================
    /** The binary container of the current state tree: what the host stores and what a preset
        file holds. Any thread. */
    juce::MemoryBlock createStateBlob();

    /** Chooses the eight-lane (AVX2) build of the shell's per-frame passes where the processor
        has it, or the four-lane build; both give the same bits. The eight-lane build is chosen
        at construction when available. Returns whether it is now in use. Only while no block
        is processed. */
    bool setWideLanes (bool enable) noexcept;

    /** The engine behind the processor (tests and tools inspect it; the editor never does). */
    const Engine& getEngine() const noexcept { return *engine; }

    //==============================================================================
    // Product identity, set at construction.
    const int productId;

private:
    std::unique_ptr<Engine> engine;

public:
    const kivsuite::ProductSpec spec;
    const kivsuite::ProductFacts facts;
    juce::AudioProcessorValueTreeState parameters;
    juce::MidiKeyboardState keyboardState;

    /** The preset the editor shows, kept here so that it outlives the editor window: "Default"
        until a preset is loaded or saved. Message thread. */
    PresetSelection presetSelection;

    //==============================================================================
    // Published to the editor: written once per block by the audio thread.
    std::atomic<float> inputPeak { 0.0f };
    std::atomic<float> outputPeak { 0.0f };
    std::atomic<float> reductionMeter { 0.0f };
    std::array<std::atomic<float>, bandCount> bandReductions {};

    /** Output-left history, one value every 8th sample: the audio thread overwrites, the
        editor copies the latest values. */
    SpscRing<float, static_cast<std::uint32_t> (waveformSize)> waveform;

    /** Output frames queued for the spectrum view of the products whose facts ask for a spectrum feed (the equalisers), null for
        every other product. The audio thread pushes (dropping frames while the queue is full),
        the view reads blocks. */
    std::unique_ptr<SpectrumFeed> spectrumFeed;
    std::atomic<double> hostSampleRate { 48000.0 };

    //==============================================================================
    // Cabinet impulse response (the products whose facts take one). Replaced only with processing suspended and the
    // callback lock held.
    std::vector<float> impulseResponse;
    double impulseRate = 48000.0;
    juce::String cabinetName;

    /** How long the cabinet rings on after its input: its response at the current rate (the
        procedural one until a response is loaded) and its reflections. Read by hosts on any thread. */
    std::atomic<double> cabinetTailSeconds {
        kivsuite::ColourEngine::cabinetTailSeconds (kivsuite::ColourEngine::proceduralImpulseLength, 48000.0)
    };

    /** The cabinet name, safe to read from any thread while a restore or a load may replace it.
        Never called on the audio thread. */
    juce::String getCabinetName() const;

    /** Replaces the cabinet name; any thread but the audio thread. */
    void setCabinetName (const juce::String& name);

    /** True for the products whose output feeds the spectrum view. */
    bool hasSpectrumFeed() const noexcept { return spectrumFeed != nullptr; }

    /** Resamples impulseResponse from impulseRate to the current rate (at most 2048 samples)
        and hands it to the engine. Only with processing stopped or suspended. */
    void sendImpulseResponseToEngine();

private:
    /** Stereo "Input" and "Output" for effects; only the "Output" for instruments. */
    static BusesProperties makeBuses (int productId);

    void processFrames (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool forcedBypass) noexcept;
    /** Copies the host's channel messages into keyboardMerge and adds the on-screen keyboard's
        events after them: the one MIDI stream the block dispatches. */
    void mergeKeyboardEvents (const juce::MidiBuffer& hostMidi, int numSamples) noexcept;

    /** Puts a chunk's dry frames through the latency ring in place: each comes out as the one
        of `latency` frames before. */
    void delayDry (float* dryLeft, float* dryRight, int frames) noexcept;

    /** A chunk's output frames into the waveform history (every 8th of the running count) and,
        for the products with a spectrum view, its queue; `counter` is the count before them. */
    void publishToViews (const float* outLeft, const float* outRight, int frames, std::uint32_t counter) noexcept;

    /** One MIDI event from its raw bytes; no juce::MidiMessage is built, so nothing allocates. */
    void handleMidiEvent (const juce::uint8* data, int size) noexcept;
    void releaseSustainedNotes() noexcept;

    //==============================================================================
    // Audio-thread working state.
    std::array<std::atomic<float>*, kivsuite::maxParameters> parameterValues {};
    std::atomic<float>* bypassValue = nullptr;

    std::array<float, kivsuite::maxParameters> smoothedValues {};
    std::array<float, kivsuite::maxParameters> targets {};
    float smoothingCoefficient = 0.001f;
    float wetMix = 1.0f;

    std::vector<float> dryDelayLeft, dryDelayRight;
    std::size_t dryDelayIndex = 0;

    /** The block's MIDI: the host's channel messages and the on-screen keyboard's events, sized
        once so that filling it does not allocate. */
    juce::MidiBuffer keyboardMerge;

    std::array<bool, 128> keysDown {};
    std::array<bool, 128> sustainedKeys {};
    bool sustainPedal = false;

    double sampleRate = 48000.0;
    std::uint32_t sampleCounter = 0;
    bool wideLanes = false; // the shell's passes run their AVX2 build

    mutable juce::SpinLock cabinetNameLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Processor)
};

} // namespace kivplugin
