#include "Processor.h"

#include "editor/Editor.h"
#include "engines/dsp/InputCeiling.h"
#include "engines/dsp/Lanes.h"
#include "engines/dsp/WideLanes.h"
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

    /** Frames per pass of the block routine: the longest span an engine is handed (a few small
        arrays of them live on the stack). Long enough that what each pass costs once is small
        beside what it costs per frame. */
    constexpr int chunkFrames = 256;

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

    /** Equal to the last bit: tells a settled value from one that still moves, whatever its sign
        of zero or NaN payload. */
    bool sameBits (float a, float b) noexcept
    {
        std::uint32_t x = 0, y = 0;
        std::memcpy (&x, &a, sizeof (x));
        std::memcpy (&y, &b, sizeof (y));
        return x == y;
    }

    //==============================================================================
    // The shell's own passes over a chunk of frames, several frames side by side in the lanes and
    // the frames left over one at a time, each with the same operations as a single frame. They
    // are written once over the lane type and built twice: four lanes for every processor, eight
    // for those with AVX2 (the same operations in the three-operand encoding, no fused
    // multiply-add), so both give the same bits.
    using kivsuite::dsp::Float4;

    template <typename T>
    KIV_DSP_INLINE T loadFrames (const float* source) noexcept
    {
        if constexpr (kivsuite::dsp::isLanes<T>)
            return T::load (source);
        else
            return *source;
    }

    template <typename T>
    KIV_DSP_INLINE void storeFrames (T x, float* destination) noexcept
    {
        if constexpr (kivsuite::dsp::isLanes<T>)
            x.store (destination);
        else
            *destination = x;
    }

    /** x where the mask holds, else 0. */
    template <typename T>
    KIV_DSP_INLINE T keepWhere (kivsuite::dsp::MaskOf<T> mask, T x) noexcept
    {
        if constexpr (kivsuite::dsp::isLanes<T>)
            return kivsuite::dsp::keepWhere (mask, x);
        else
            return mask ? x : 0.0f;
    }

    template <typename L>
    KIV_DSP_INLINE float largestLane (L x, float peak) noexcept
    {
        for (int lane = 0; lane < L::lanes; ++lane)
            peak = std::max (peak, x[lane]);
        return peak;
    }

    /** The dry sample and the input meter take the input as the engines do: a sample beyond the
        input ceiling, or one that is not finite, is silence. Otherwise it would swamp the blend
        (and, held in the latency ring, outlast the fault) where the wet signal is sound. One
        comparison of the magnitude serves both. */
    template <typename T>
    KIV_DSP_INLINE void takeDryFrames (const float* input, float* dry, T& peak) noexcept
    {
        const T in = loadFrames<T> (input);
        const T magnitude = kivsuite::dsp::absolute (in);
        const auto keep = magnitude <= T (kivsuite::inputCeiling);
        storeFrames (keepWhere (keep, in), dry);
        peak = kivsuite::dsp::maximum (peak, keepWhere (keep, magnitude));
    }

    /** dry + (wet - dry) x mix in place of the wet sample, 0 where that is not finite; the
        output meter takes the result. */
    template <typename T>
    KIV_DSP_INLINE void blendFrames (T dry, float* wet, T mix, T& peak) noexcept
    {
        const T out = dry + (loadFrames<T> (wet) - dry) * mix;
        const T magnitude = kivsuite::dsp::absolute (out);
        const auto finite = magnitude <= T (std::numeric_limits<float>::max());
        storeFrames (keepWhere (finite, out), wet);
        peak = kivsuite::dsp::maximum (peak, keepWhere (finite, magnitude));
    }

    /** A chunk's frames on their way in: the dry signal and the largest magnitude it holds. */
    struct DryPass
    {
        const float* inLeft;
        const float* inRight;
        float* dryLeft;
        float* dryRight;
        int frames;
    };

    /** A chunk's frames on their way out: the blend in place of the wet frames. A null dry
        signal is silence (the instruments' input). */
    struct BlendPass
    {
        const float* dryLeft;
        const float* dryRight;
        float* wetLeft;
        float* wetRight;
        const float* mixes;
        int frames;
    };

    // The passes read their pointers into locals first: a store through one of them could
    // otherwise be taken to change the pass itself, and every step would load them again.
    template <typename L>
    KIV_DSP_INLINE float takeDryLanes (const DryPass& pass, float peak) noexcept
    {
        const float* const inLeft = pass.inLeft;
        const float* const inRight = pass.inRight;
        float* const dryLeft = pass.dryLeft;
        float* const dryRight = pass.dryRight;
        const int frames = pass.frames;

        L peakLanes (peak);
        int k = 0;
        for (; k + L::lanes <= frames; k += L::lanes)
        {
            takeDryFrames (inLeft + k, dryLeft + k, peakLanes);
            takeDryFrames (inRight + k, dryRight + k, peakLanes);
        }
        for (; k < frames; ++k)
        {
            takeDryFrames (inLeft + k, dryLeft + k, peak);
            takeDryFrames (inRight + k, dryRight + k, peak);
        }
        return largestLane (peakLanes, peak);
    }

    template <typename L>
    KIV_DSP_INLINE float blendLanes (const BlendPass& pass, float peak) noexcept
    {
        const float* const dryLeft = pass.dryLeft;
        const float* const dryRight = pass.dryRight;
        float* const wetLeft = pass.wetLeft;
        float* const wetRight = pass.wetRight;
        const float* const mixes = pass.mixes;
        const int frames = pass.frames;

        L peakLanes (peak);
        int k = 0;
        if (dryLeft == nullptr)
        {
            for (; k + L::lanes <= frames; k += L::lanes)
            {
                const auto mix = L::load (mixes + k);
                blendFrames (L (0.0f), wetLeft + k, mix, peakLanes);
                blendFrames (L (0.0f), wetRight + k, mix, peakLanes);
            }
            for (; k < frames; ++k)
            {
                blendFrames (0.0f, wetLeft + k, mixes[k], peak);
                blendFrames (0.0f, wetRight + k, mixes[k], peak);
            }
        }
        else
        {
            for (; k + L::lanes <= frames; k += L::lanes)
            {
                const auto mix = L::load (mixes + k);
                blendFrames (L::load (dryLeft + k), wetLeft + k, mix, peakLanes);
                blendFrames (L::load (dryRight + k), wetRight + k, mix, peakLanes);
            }
            for (; k < frames; ++k)
            {
                blendFrames (dryLeft[k], wetLeft + k, mixes[k], peak);
                blendFrames (dryRight[k], wetRight + k, mixes[k], peak);
            }
        }
        return largestLane (peakLanes, peak);
    }

    float takeDry (const DryPass& pass, float peak) noexcept { return takeDryLanes<Float4> (pass, peak); }
    float blend (const BlendPass& pass, float peak) noexcept { return blendLanes<Float4> (pass, peak); }

#if KIV_WIDE_LANES
    __attribute__ ((target ("avx2"))) float takeDryWide (const DryPass& pass, float peak) noexcept
    {
        return takeDryLanes<kivsuite::dsp::Float8> (pass, peak);
    }

    __attribute__ ((target ("avx2"))) float blendWide (const BlendPass& pass, float peak) noexcept
    {
        return blendLanes<kivsuite::dsp::Float8> (pass, peak);
    }
#endif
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
    setWideLanes (true);
}

bool Processor::setWideLanes (bool enable) noexcept
{
#if KIV_WIDE_LANES
    wideLanes = enable && kivsuite::dsp::wideLanesAvailable();
#else
    static_cast<void> (enable);
    wideLanes = false;
#endif
    return wideLanes;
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
        // (same value, target and coefficient). The per-sample steps cover only the registers
        // from the first to the last parameter that still moves; a settled one among them steps
        // to itself (and an unused entry, 0 towards 0, stays 0), so the values the engine sees do
        // not change by a bit.
        if (! sameBits (value + (targets[slot] - value) * coefficient, value))
        {
            firstMoving = std::min (firstMoving, i);
            endMoving = i + 1;
        }
    }

    static_assert (kivsuite::maxParameters % Float4::lanes == 0, "the smoothing steps whole registers of values");
    const auto smoothFrom = static_cast<std::size_t> (firstMoving - firstMoving % Float4::lanes);
    const auto smoothTo = static_cast<std::size_t> (std::min (kivsuite::maxParameters, (endMoving + Float4::lanes - 1) / Float4::lanes * Float4::lanes));
    const Float4 step (coefficient);

    // The engine's latency is fixed between two prepares. Without one, the dry signal is the
    // input itself and the ring is never read, so it is not written either.
    const bool delayedDry = engine->latencySamples() != 0;

    // The crossfade position steps once per frame. Once a step leaves it exactly as it is, it
    // holds for the rest of the block, and every frame blends with that one value.
    float mix = wetMix;
    bool mixHolds = false;
    int mixesStale = 0; // leading entries of `mixes` still holding the steps of the chunk it came to rest in

    std::uint32_t counter = sampleCounter;
    auto nextEvent = keyboardMerge.cbegin();
    const auto lastEvent = keyboardMerge.cend();

    float blockInputPeak = 0.0f;
    float blockOutputPeak = 0.0f;

    // The frames go in chunks, each in passes. First the dry signal and the input meter are taken
    // from the input; then the engine runs over the chunk in place (MIDI, smoothing and one virtual
    // call per span of frames); then the crossfade, the guards and the meters run over it. Each
    // pass does, frame by frame, the same operations in the same order as one frame at a time
    // would, so every output sample and every metered and queued value is the same; the passes
    // only change which frames run side by side in the lanes.
    alignas (16) float dryLeft[chunkFrames];
    alignas (16) float dryRight[chunkFrames];
    alignas (16) float mixes[chunkFrames];
    alignas (16) float monoRight[chunkFrames]; // the engine's right channel on a mono bus

    for (int chunkStart = 0; chunkStart < n; chunkStart += chunkFrames)
    {
        const int frames = std::min (n, chunkStart + chunkFrames) - chunkStart;
        float* const wetLeft = left + chunkStart;
        float* const wetRight = right != nullptr ? right + chunkStart : monoRight;

        if (! instrument)
        {
            const DryPass pass { left + chunkStart, rightInput + chunkStart, dryLeft, dryRight, frames };
#if KIV_WIDE_LANES
            if (wideLanes)
                blockInputPeak = takeDryWide (pass, blockInputPeak);
            else
#endif
                blockInputPeak = takeDry (pass, blockInputPeak);
            if (right == nullptr)
                std::copy (wetLeft, wetLeft + frames, monoRight);
            if (delayedDry)
                delayDry (dryLeft, dryRight, frames);
        }

        // The engine runs in spans of frames that share their values: cut at every MIDI event
        // and, while a parameter still glides, one frame long, its smoothing a step per frame.
        int spanStart = 0;
        while (spanStart < frames)
        {
            if (instrument)
                for (; nextEvent != lastEvent && (*nextEvent).samplePosition <= chunkStart + spanStart; ++nextEvent)
                    handleMidiEvent ((*nextEvent).data, (*nextEvent).numBytes);

            int spanEnd = frames;
            if (firstMoving < endMoving)
            {
                for (auto i = smoothFrom; i < smoothTo; i += Float4::lanes)
                {
                    const auto value = Float4::load (smoothedValues.data() + i);
                    (value + (Float4::load (targets.data() + i) - value) * step).store (smoothedValues.data() + i);
                }
                spanEnd = spanStart + 1;
            }
            else if (instrument && nextEvent != lastEvent)
            {
                spanEnd = std::clamp ((*nextEvent).samplePosition - chunkStart, spanStart + 1, frames);
            }

            engine->processSpan (wetLeft + spanStart, wetRight + spanStart, spanEnd - spanStart, smoothedValues.data());
            spanStart = spanEnd;
        }

        if (mixesStale > 0)
        {
            std::fill (mixes, mixes + mixesStale, mix);
            mixesStale = 0;
        }
        if (! mixHolds)
        {
            int k = 0;
            for (; k < frames; ++k)
            {
                const float next = mix + (wetTarget - mix) * coefficient;
                if (sameBits (next, mix))
                    break;
                mixes[k] = mix = next;
            }
            if (k < frames)
            {
                std::fill (mixes + k, mixes + chunkFrames, mix);
                mixHolds = true;
                mixesStale = k;
            }
        }

        const BlendPass pass { instrument ? nullptr : dryLeft, instrument ? nullptr : dryRight, wetLeft, wetRight, mixes, frames };
#if KIV_WIDE_LANES
        if (wideLanes)
            blockOutputPeak = blendWide (pass, blockOutputPeak);
        else
#endif
            blockOutputPeak = blend (pass, blockOutputPeak);

        publishToViews (wetLeft, wetRight, frames, counter);
        counter += static_cast<std::uint32_t> (frames);
    }

    wetMix = mix;
    sampleCounter = counter;

    inputPeak.store (blockInputPeak);
    outputPeak.store (blockOutputPeak);
    reductionMeter.store (engine->gainReduction());
    for (int b = 0; b < bandCount; ++b)
        bandReductions[static_cast<std::size_t> (b)].store (engine->bandReduction (b));

    midi.clear();
}

void Processor::delayDry (float* dryLeft, float* dryRight, int frames) noexcept
{
    // Each frame writes its dry sample and reads the slot after it: the one written `latency`
    // frames ago. With a single slot (a latency reported before any prepare) a frame reads back
    // what it has just written.
    const std::size_t ringSize = dryDelayLeft.size();
    std::size_t index = dryDelayIndex;
    for (int k = 0; k < frames; ++k)
    {
        dryDelayLeft[index] = dryLeft[k];
        dryDelayRight[index] = dryRight[k];
        index = index + 1 == ringSize ? 0 : index + 1;
        dryLeft[k] = dryDelayLeft[index];
        dryRight[k] = dryDelayRight[index];
    }
    dryDelayIndex = index;
}

void Processor::publishToViews (const float* outLeft, const float* outRight, int frames, std::uint32_t counter) noexcept
{
    // One waveform value every 8th sample of the running count: the first of this chunk is the
    // frame whose count, counting itself, reaches the next multiple of 8.
    constexpr auto decimation = static_cast<std::uint32_t> (waveformDecimation);
    const auto first = static_cast<int> (decimation - 1 - counter % decimation);
    if (first < frames)
    {
        const auto values = static_cast<std::uint32_t> ((frames - 1 - first) / waveformDecimation + 1);
        const float* next = outLeft + first;
        waveform.overwrite (values, [&next] (std::uint32_t) {
            const float value = *next;
            next += waveformDecimation;
            return value;
        });
    }

    if (spectrumFeed != nullptr)
        spectrumFeed->push (static_cast<std::uint32_t> (frames), [outLeft, outRight] (std::uint32_t k) {
            return std::array<float, 2> { outLeft[k], outRight[k] };
        });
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
