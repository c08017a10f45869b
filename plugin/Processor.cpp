#include "Processor.h"

#include "editor/Editor.h"
#include "plugin/ParameterLayout.h"

#include <algorithm>
#include <cmath>

namespace kivplugin
{
namespace
{
    constexpr double defaultSampleRate = 48000.0;
    constexpr double smoothingTimeSeconds = 0.015; // parameter glide and bypass crossfade
    constexpr float bypassThreshold = 0.5f;
    constexpr int firstEqualiserId = 11;
    constexpr int lastEqualiserId = 18;
    constexpr int cabinetId = 53;
    constexpr int sustainController = 64;
    constexpr int allSoundOffController = 120;
    constexpr int allNotesOffController = 123;
    constexpr int pedalDownAbove = 63;
    constexpr int noteCount = 128;

    // MIDI status nibbles of the channel messages the instruments follow; all three bytes long.
    constexpr juce::uint8 noteOffStatus = 0x80;
    constexpr juce::uint8 noteOnStatus = 0x90;
    constexpr juce::uint8 controllerStatus = 0xb0;
    constexpr juce::uint8 pitchWheelStatus = 0xe0;
    constexpr int channelMessageBytes = 3;
    constexpr float velocityScale = 1.0f / 127.0f; // the velocity byte as a float, as the framework scales it

    /** Room for the MIDI of one block: several thousand channel messages (a stored event takes
        nine bytes), far beyond any host's stream. A block that ever holds more makes the buffer
        grow once and keep that size. */
    constexpr std::size_t keyboardMergeBytes = 65536;

    bool isFollowedChannelMessage (const juce::uint8* data, int size) noexcept
    {
        if (size != channelMessageBytes)
            return false;
        const auto status = static_cast<juce::uint8> (data[0] & 0xf0);
        return status == noteOffStatus || status == noteOnStatus || status == controllerStatus || status == pitchWheelStatus;
    }
    constexpr double pitchWheelCentre = 8192.0;
    constexpr double pitchWheelRangeSemitones = 2.0;

    bool isEqualiser (int id) noexcept { return id >= firstEqualiserId && id <= lastEqualiserId; }

    /** A usable rate for the shell's own coefficients, whatever the host sent. */
    double sanitiseRate (double rate) noexcept
    {
        return std::isfinite (rate) && rate > 0.0 ? rate : defaultSampleRate;
    }

    float absoluteIfFinite (float x) noexcept
    {
        return std::isfinite (x) ? std::fabs (x) : 0.0f;
    }
} // namespace

//==============================================================================
juce::AudioProcessor::BusesProperties Processor::makeBuses (int productId)
{
    const auto stereo = juce::AudioChannelSet::stereo();
    if (kivsuite::isInstrument (productId))
        return BusesProperties().withOutput ("Output", stereo, true);

    return BusesProperties()
        .withInput ("Input", stereo, true)
        .withOutput ("Output", stereo, true);
}

Processor::Processor (int id)
    : Processor (id, createEngine (id))
{
}

Processor::Processor (int id, std::unique_ptr<Engine> engineToUse)
    : juce::AudioProcessor (makeBuses (id)),
      productId (id),
      engine (std::move (engineToUse)),
      spec (kivsuite::makeProductSpec (id)),
      parameters (*this, nullptr, "KivState", createParameterLayout (id))
{
    jassert (engine != nullptr);
    cabinetName = "Original procedural cabinet";

    if (isEqualiser (productId))
        spectrumFifo.assign (spectrumFifoFrames, { 0.0f, 0.0f });

    keyboardMerge.ensureSize (keyboardMergeBytes);

    // One slot, so that a host that processes before preparing still has a dry path.
    dryDelayLeft.assign (1, 0.0f);
    dryDelayRight.assign (1, 0.0f);

    for (int i = 0; i < spec.paramCount; ++i)
        parameterValues[static_cast<std::size_t> (i)] = parameters.getRawParameterValue (spec.params[i].id);

    bypassValue = parameters.getRawParameterValue (bypassParameterId);
}

Processor::~Processor() = default;

juce::String Processor::getCabinetName() const
{
    const juce::SpinLock::ScopedLockType lock (cabinetNameLock);
    return cabinetName;
}

void Processor::setCabinetName (const juce::String& name)
{
    const juce::SpinLock::ScopedLockType lock (cabinetNameLock);
    cabinetName = name;
}

const juce::String Processor::getName() const
{
    return juce::String ("Kiv ") + spec.name;
}

//==============================================================================
void Processor::prepareToPlay (double newSampleRate, int maximumBlockSize)
{
    sampleRate = newSampleRate;
    hostSampleRate.store (newSampleRate);

    engine->prepare (newSampleRate, maximumBlockSize);

    if (productId == cabinetId && ! impulseResponse.empty())
        sendImpulseResponseToEngine();

    const int latency = engine->latencySamples();
    setLatencySamples (latency);

    const auto ringSize = static_cast<std::size_t> (latency > 0 ? latency + 1 : 1);
    dryDelayLeft.assign (ringSize, 0.0f);
    dryDelayRight.assign (ringSize, 0.0f);
    dryDelayIndex = 0;

    for (int i = 0; i < spec.paramCount; ++i)
    {
        const float value = parameterValues[static_cast<std::size_t> (i)]->load();
        smoothedValues[static_cast<std::size_t> (i)] = std::isfinite (value) ? value : spec.params[i].defaultValue;
    }

    smoothingCoefficient = static_cast<float> (1.0 - std::exp (-1.0 / (sanitiseRate (newSampleRate) * smoothingTimeSeconds)));
    wetMix = bypassValue->load() > bypassThreshold ? 0.0f : 1.0f;

    keysDown.fill (false);
    sustainedKeys.fill (false);
    sustainPedal = false;
    engine->allNotesOff();
    keyboardState.reset();
    keyboardMerge.clear();
    keyboardMerge.ensureSize (keyboardMergeBytes);
}

void Processor::releaseResources()
{
    engine->allNotesOff();
}

void Processor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    processFrames (buffer, midi, false);
}

void Processor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    processFrames (buffer, midi, true);
}

void Processor::processBlock (juce::AudioBuffer<double>&, juce::MidiBuffer&)
{
    // Double precision is not supported; hosts are told so and never call this.
}

//==============================================================================
void Processor::processFrames (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool forcedBypass) noexcept
{
    const juce::ScopedNoDenormals noDenormals;

    const int channels = buffer.getNumChannels();
    if (channels == 0)
        return;

    const int n = buffer.getNumSamples();
    const bool instrument = kivsuite::isInstrument (productId);

    if (instrument)
    {
        if (! buffer.hasBeenCleared())
            buffer.clear();
        mergeKeyboardEvents (midi, n);
    }

    float* left = buffer.getWritePointer (0);
    float* right = channels > 1 ? buffer.getWritePointer (1) : nullptr;

    const bool bypassed = forcedBypass || bypassValue->load() > bypassThreshold;
    const float wetTarget = bypassed ? 0.0f : 1.0f;

    const int paramCount = spec.paramCount;
    for (int i = 0; i < paramCount; ++i)
    {
        // A non-finite value from automation would stick in the smoothing for good; hold the
        // current value instead.
        const float target = parameterValues[static_cast<std::size_t> (i)]->load();
        targets[static_cast<std::size_t> (i)] = std::isfinite (target) ? target : smoothedValues[static_cast<std::size_t> (i)];
    }

    const std::size_t ringSize = dryDelayLeft.size();
    const bool feedsSpectrum = hasSpectrumFeed();

    auto nextEvent = keyboardMerge.cbegin();
    const auto lastEvent = keyboardMerge.cend();

    float blockInputPeak = 0.0f;
    float blockOutputPeak = 0.0f;

    for (int s = 0; s < n; ++s)
    {
        if (instrument)
        {
            for (; nextEvent != lastEvent && (*nextEvent).samplePosition <= s; ++nextEvent)
                handleMidiEvent ((*nextEvent).data, (*nextEvent).numBytes);
        }

        for (int i = 0; i < paramCount; ++i)
        {
            auto& value = smoothedValues[static_cast<std::size_t> (i)];
            value += (targets[static_cast<std::size_t> (i)] - value) * smoothingCoefficient;
        }

        const float inL = left[s];
        const float inR = right != nullptr ? right[s] : inL;

        dryDelayLeft[dryDelayIndex] = inL;
        dryDelayRight[dryDelayIndex] = inR;
        const std::size_t next = (dryDelayIndex + 1) % ringSize;

        float dryL = inL;
        float dryR = inR;
        if (engine->latencySamples() != 0)
        {
            dryL = dryDelayLeft[next];
            dryR = dryDelayRight[next];
        }

        blockInputPeak = std::max ({ blockInputPeak, absoluteIfFinite (inL), absoluteIfFinite (inR) });

        float wetL = inL;
        float wetR = inR;
        engine->process (wetL, wetR, smoothedValues.data());

        wetMix += (wetTarget - wetMix) * smoothingCoefficient;

        float outL = dryL + (wetL - dryL) * wetMix;
        float outR = dryR + (wetR - dryR) * wetMix;
        if (! std::isfinite (outL))
            outL = 0.0f;
        if (! std::isfinite (outR))
            outR = 0.0f;

        left[s] = outL;
        if (right != nullptr)
            right[s] = outR;

        if (feedsSpectrum)
        {
            const auto write = fifoWrite.load (std::memory_order_relaxed);
            if (write - fifoRead.load (std::memory_order_acquire) < static_cast<std::uint32_t> (spectrumFifoFrames))
            {
                spectrumFifo[write % static_cast<std::uint32_t> (spectrumFifoFrames)] = { outL, outR };
                fifoWrite.store (write + 1, std::memory_order_release);
            }
        }

        if (++sampleCounter % waveformDecimation == 0)
        {
            const auto index = waveformIndex.load (std::memory_order_relaxed);
            waveform[index % waveformSize].store (outL, std::memory_order_relaxed);
            waveformIndex.store (index + 1, std::memory_order_release);
        }

        dryDelayIndex = next;
        blockOutputPeak = std::max ({ blockOutputPeak, std::fabs (outL), std::fabs (outR) });
    }

    inputPeak.store (blockInputPeak);
    outputPeak.store (blockOutputPeak);
    reductionMeter.store (engine->gainReduction());
    for (int b = 0; b < bandCount; ++b)
        bandReductions[static_cast<std::size_t> (b)].store (engine->bandReduction (b));

    midi.clear();
}

//==============================================================================
void Processor::mergeKeyboardEvents (const juce::MidiBuffer& hostMidi, int numSamples) noexcept
{
    keyboardMerge.clear();

    // In a block without samples nothing is dispatched; the on-screen keyboard's events wait
    // for the next block.
    if (numSamples <= 0)
        return;

    // Only the channel messages the instruments follow: System exclusive and other long
    // messages are never dispatched, and leaving them out keeps the keyboard state from building
    // a juce::MidiMessage (which allocates beyond eight bytes) for them.
    for (const auto event : hostMidi)
        if (isFollowedChannelMessage (event.data, event.numBytes))
            keyboardMerge.addEvent (event.data, event.numBytes, event.samplePosition);

    // Shows the host's notes on the on-screen keyboard and adds its own events after the host's
    // at equal positions, under the keyboard state's short lock.
    keyboardState.processNextMidiBuffer (keyboardMerge, 0, numSamples, true);
}

void Processor::handleMidiEvent (const juce::uint8* data, int size) noexcept
{
    if (size != channelMessageBytes)
        return;

    const auto status = static_cast<juce::uint8> (data[0] & 0xf0);
    const int first = data[1];
    const int second = data[2];

    if (status == noteOnStatus || status == noteOffStatus)
    {
        // A stored event may carry any byte; notes above 127 have no key to follow.
        if (first >= noteCount)
            return;

        const auto slot = static_cast<std::size_t> (first);
        if (status == noteOnStatus && second > 0)
        {
            keysDown[slot] = true;
            sustainedKeys[slot] = false;
            engine->noteOn (first, static_cast<float> (second) * velocityScale);
            return;
        }

        // A note-off, or a note-on with velocity 0.
        keysDown[slot] = false;
        if (sustainPedal)
            sustainedKeys[slot] = true;
        else
            engine->noteOff (first);
    }
    else if (status == controllerStatus)
    {
        if (first == allNotesOffController || first == allSoundOffController)
        {
            engine->allNotesOff();
            keysDown.fill (false);
            sustainedKeys.fill (false);
            sustainPedal = false;
        }
        else if (first == sustainController)
        {
            sustainPedal = second > pedalDownAbove;
            if (! sustainPedal)
                releaseSustainedNotes();
        }
    }
    else if (status == pitchWheelStatus)
    {
        // 14 bits, least significant seven first.
        const int wheel = first | (second << 7);
        const auto semitones = (wheel - pitchWheelCentre) / pitchWheelCentre * pitchWheelRangeSemitones;
        engine->setPitchBend (static_cast<float> (semitones));
    }
}

void Processor::releaseSustainedNotes() noexcept
{
    for (int note = 0; note < noteCount; ++note)
    {
        const auto slot = static_cast<std::size_t> (note);
        if (sustainedKeys[slot] && ! keysDown[slot])
        {
            engine->noteOff (note);
            sustainedKeys[slot] = false;
        }
    }
}

//==============================================================================
bool Processor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    if (kivsuite::isInstrument (productId))
        return true;

    return layouts.getMainInputChannelSet() == output;
}

double Processor::getTailLengthSeconds() const
{
    constexpr double reverbAndDelayTailSeconds = 30.0;
    constexpr double instrumentTailSeconds = 10.0;

    if (productId >= 31 && productId <= 40)
        return reverbAndDelayTailSeconds;
    if (kivsuite::isInstrument (productId))
        return instrumentTailSeconds;
    return 0.0;
}

bool Processor::acceptsMidi() const
{
    return kivsuite::isInstrument (productId);
}

juce::AudioProcessorParameter* Processor::getBypassParameter() const
{
    return parameters.getParameter (bypassParameterId);
}

juce::AudioProcessorEditor* Processor::createEditor()
{
    return new Editor (*this);
}

} // namespace kivplugin
