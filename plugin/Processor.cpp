#include "Processor.h"

#include "editor/Editor.h"
#include "engines/dsp/InputCeiling.h"
#include "plugin/ParameterLayout.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace kivplugin
{
namespace
{
    constexpr double defaultSampleRate = 48000.0;
    constexpr double smoothingTimeSeconds = 0.015; // parameter glide and bypass crossfade
    constexpr float bypassThreshold = 0.5f;
    constexpr int sustainController = 64;
    constexpr int allSoundOffController = 120;
    constexpr int allNotesOffController = 123;
    constexpr int pedalDownAbove = 63;
    constexpr int noteCount = 128;

    /** Frames per pass of the block routine (two small arrays of them on the stack). */
    constexpr int chunkFrames = 64;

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

    /** A usable rate for the shell's own coefficients, whatever the host sent. */
    double sanitiseRate (double rate) noexcept
    {
        return std::isfinite (rate) && rate > 0.0 ? rate : defaultSampleRate;
    }

    /** False for NaN and the infinities. */
    bool isFiniteSample (float x) noexcept
    {
        return std::fabs (x) <= std::numeric_limits<float>::max();
    }

    /** Equal to the last bit: tells a settled value from one that still moves, whatever its sign
        of zero or NaN payload. */
    bool sameBits (float a, float b) noexcept
    {
        std::uint32_t x = 0, y = 0;
        std::memcpy (&x, &a, sizeof (x));
        std::memcpy (&y, &b, sizeof (y));
        return x == y;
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
      facts (kivsuite::productFacts (id)),
      parameters (*this, nullptr, "KivState", createParameterLayout (id))
{
    jassert (engine != nullptr);
    cabinetName = "Original procedural cabinet";

    if (facts.spectrumFeed)
        spectrumFeed = std::make_unique<SpectrumFeed>();

    keyboardMerge.ensureSize (keyboardMergeBytes);

    // One slot, so that a host that processes before preparing still has a dry path.
    dryDelayLeft.assign (1, 0.0f);
    dryDelayRight.assign (1, 0.0f);

    for (int i = 0; i < spec.paramCount; ++i)
        parameterValues[static_cast<std::size_t> (i)] = parameters.getRawParameterValue (spec.params[i].id);

    bypassValue = parameters.getRawParameterValue (bypassParameterId);

    presetSelection.capture (defaultPresetName, parameters, spec);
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
    int latency = 0;
    {
        // Prepare, a cabinet response load and a state restore replace engine buffers and the
        // rate they depend on; all three hold the callback lock, so they never overlap. No block
        // runs during a prepare, so the audio thread does not wait for it.
        const juce::ScopedLock lock (getCallbackLock());

        sampleRate = newSampleRate;
        hostSampleRate.store (newSampleRate);

        engine->prepare (newSampleRate, maximumBlockSize);

        if (facts.impulseResponse)
            sendImpulseResponseToEngine(); // the procedural response's tail when none is loaded

        latency = engine->latencySamples();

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

    // Outside the lock: a host may react to the report at once, and must not find the callback
    // lock held by a thread it waits for.
    setLatencySamples (latency);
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

    // On a mono bus the engine sees the channel on both sides, and only the left result is kept.
    const float* rightInput = right != nullptr ? right : left;

    const bool bypassed = forcedBypass || bypassValue->load() > bypassThreshold;
    const float wetTarget = bypassed ? 0.0f : 1.0f;

    // One snapshot of the targets per block. A non-finite value from automation would stick in
    // the smoothing for good; hold the current value instead.
    const int paramCount = spec.paramCount;
    const float coefficient = smoothingCoefficient;
    int firstMoving = paramCount;
    int endMoving = 0;
    for (int i = 0; i < paramCount; ++i)
    {
        const auto slot = static_cast<std::size_t> (i);
        const float target = parameterValues[slot]->load();
        const float value = smoothedValues[slot];
        targets[slot] = std::isfinite (target) ? target : value;

        // Once a step leaves the value exactly as it is, every later step of the block does too
        // (same value, target and coefficient). The per-sample loop covers only the span from the
        // first to the last parameter that still moves; a settled one inside it steps to itself,
        // so the values the engine sees do not change by a bit.
        if (! sameBits (value + (targets[slot] - value) * coefficient, value))
        {
            firstMoving = std::min (firstMoving, i);
            endMoving = i + 1;
        }
    }

    // The engine's latency is fixed between two prepares. Without one, the dry signal is the
    // input itself and the ring is never read, so it is not written either.
    const bool delayedDry = engine->latencySamples() != 0;
    const std::size_t ringSize = dryDelayLeft.size();
    std::size_t ringIndex = dryDelayIndex;

    SpectrumFeed* const feed = spectrumFeed.get();
    float* const values = smoothedValues.data();
    float mix = wetMix;
    std::uint32_t counter = sampleCounter;

    auto nextEvent = keyboardMerge.cbegin();
    const auto lastEvent = keyboardMerge.cend();

    float blockInputPeak = 0.0f;
    float blockOutputPeak = 0.0f;

    // The frames go in chunks, each in two passes: first the engine runs over the chunk (MIDI,
    // smoothing and one virtual call per span of frames, the wet frames kept aside), then the crossfade,
    // the guards and the metering run over it with no call in between, so that nothing of theirs
    // has to be saved across the call. The engine and the shell each see their frames in the same
    // order as frame-by-frame processing, so every output sample is the same.
    float wetLeft[chunkFrames];
    float wetRight[chunkFrames];

    for (int chunkStart = 0; chunkStart < n; chunkStart += chunkFrames)
    {
        const int chunkEnd = std::min (n, chunkStart + chunkFrames);

        for (int s = chunkStart; s < chunkEnd; ++s)
        {
            wetLeft[s - chunkStart] = left[s];
            wetRight[s - chunkStart] = rightInput[s];
        }

        // The engine runs in spans of frames that share their values: cut at every MIDI event
        // and, while a parameter still glides, one frame long, its smoothing a step per frame.
        int spanStart = chunkStart;
        while (spanStart < chunkEnd)
        {
            if (instrument)
                for (; nextEvent != lastEvent && (*nextEvent).samplePosition <= spanStart; ++nextEvent)
                    handleMidiEvent ((*nextEvent).data, (*nextEvent).numBytes);

            int spanEnd = chunkEnd;
            if (firstMoving < endMoving)
            {
                for (auto i = static_cast<std::size_t> (firstMoving); i < static_cast<std::size_t> (endMoving); ++i)
                    smoothedValues[i] += (targets[i] - smoothedValues[i]) * coefficient;
                spanEnd = spanStart + 1;
            }
            else if (instrument && nextEvent != lastEvent)
            {
                spanEnd = std::clamp ((*nextEvent).samplePosition, spanStart + 1, chunkEnd);
            }

            engine->processSpan (wetLeft + (spanStart - chunkStart), wetRight + (spanStart - chunkStart), spanEnd - spanStart, values);
            spanStart = spanEnd;
        }

        for (int s = chunkStart; s < chunkEnd; ++s)
        {
            const float inL = left[s];
            const float inR = rightInput[s];

            // The dry path and the input meter take the input as the engines do: a sample beyond
            // the input ceiling, or one that is not finite, is silence. Otherwise it would swamp
            // the blend below (and, held in the latency ring, outlast the fault) where the wet
            // signal is sound. One comparison of each magnitude serves both.
            const float magnitudeL = std::fabs (inL);
            const float magnitudeR = std::fabs (inR);
            const bool keepL = magnitudeL <= kivsuite::inputCeiling;
            const bool keepR = magnitudeR <= kivsuite::inputCeiling;
            float dryL = keepL ? inL : 0.0f;
            float dryR = keepR ? inR : 0.0f;
            if (delayedDry)
            {
                dryDelayLeft[ringIndex] = dryL;
                dryDelayRight[ringIndex] = dryR;
                ringIndex = ringIndex + 1 == ringSize ? 0 : ringIndex + 1;
                dryL = dryDelayLeft[ringIndex];
                dryR = dryDelayRight[ringIndex];
            }

            blockInputPeak = std::max (blockInputPeak, std::max (keepL ? magnitudeL : 0.0f, keepR ? magnitudeR : 0.0f));

            mix += (wetTarget - mix) * coefficient;

            float outL = dryL + (wetLeft[s - chunkStart] - dryL) * mix;
            float outR = dryR + (wetRight[s - chunkStart] - dryR) * mix;
            if (! isFiniteSample (outL))
                outL = 0.0f;
            if (! isFiniteSample (outR))
                outR = 0.0f;

            left[s] = outL;
            if (right != nullptr)
                right[s] = outR;

            if (feed != nullptr)
                feed->push ({ outL, outR });

            if (++counter % waveformDecimation == 0)
                waveform.overwrite (outL);

            blockOutputPeak = std::max (blockOutputPeak, std::max (std::fabs (outL), std::fabs (outR)));
        }
    }

    wetMix = mix;
    sampleCounter = counter;
    dryDelayIndex = ringIndex;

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
    if (facts.impulseResponse)
        return cabinetTailSeconds.load();
    return facts.tailSeconds;
}

bool Processor::acceptsMidi() const
{
    return facts.midi;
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
