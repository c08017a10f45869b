#include "OfflineRender.h"

#include <algorithm>
#include <cmath>

namespace kivrender
{
namespace
{
    /** Anti-alias corner as a fraction of the new rate: just below its Nyquist frequency. */
    constexpr double antiAliasCornerRatio = 0.45;

    /** Q of the two sections of a fourth-order Butterworth low-pass (1 / (2 cos(pi k / 8)) for
        k = 1, 3). Run forward and backward, the pair gives eighth-order slopes and no phase. */
    constexpr double butterworthQ[] = { 0.54119610, 1.30656296 };

    /** Fixed seed, so that a rendered noise file is the same every time. */
    constexpr juce::int64 noiseSeed = 46;

    void lowPassBothWays (float* samples, int frames, double sampleRate, double cornerHz)
    {
        for (int pass = 0; pass < 2; ++pass)
        {
            for (const auto q : butterworthQ)
            {
                juce::IIRFilter filter;
                filter.setCoefficients (juce::IIRCoefficients::makeLowPass (sampleRate, cornerHz, q));
                filter.processSamples (samples, frames);
            }
            std::reverse (samples, samples + frames);
        }
    }
} // namespace

//==============================================================================
bool renderAligned (juce::AudioProcessor& processor, const RenderRequest& request,
                    const OutputSink& sink, const ProgressCallback& progress)
{
    const int blockSize = std::max (1, request.blockSize);
    const int latency = std::max (0, processor.getLatencySamples());
    const int inputChannels = processor.getTotalNumInputChannels();
    const int outputChannels = processor.getTotalNumOutputChannels();

    const auto outputFrames = static_cast<juce::int64> (request.inputFrames) + request.tailFrames;
    const auto totalFrames = outputFrames + latency;

    juce::AudioBuffer<float> buffer (std::max ({ inputChannels, outputChannels, 1 }), blockSize);
    juce::MidiBuffer midi;

    // Events are consumed in order; the sequence is sorted by time.
    int nextEvent = 0;
    const int eventCount = request.midi.getNumEvents();

    // Output frame just after the last one above the silence level.
    juce::int64 loudEnd = 0;

    for (juce::int64 position = 0; position < totalFrames;)
    {
        const int n = static_cast<int> (std::min<juce::int64> (blockSize, totalFrames - position));
        buffer.setSize (buffer.getNumChannels(), n, false, false, true);
        buffer.clear();

        if (request.input != nullptr && position < request.inputFrames)
        {
            const int available = static_cast<int> (std::min<juce::int64> (n, request.inputFrames - position));
            const int channels = std::min (inputChannels, request.input->getNumChannels());
            for (int c = 0; c < channels; ++c)
                buffer.copyFrom (c, 0, *request.input, c, static_cast<int> (position), available);
        }

        midi.clear();
        for (; nextEvent < eventCount; ++nextEvent)
        {
            const auto* event = request.midi.getEventPointer (nextEvent);
            const auto time = static_cast<juce::int64> (std::llround (std::max (0.0, event->message.getTimeStamp())));
            if (time >= position + n)
                break;
            midi.addEvent (event->message, static_cast<int> (std::max<juce::int64> (0, time - position)));
        }

        processor.processBlock (buffer, midi);

        // Drop what the processor emits during its latency; the rest lines up with the input.
        const auto emitStart = std::max (position, static_cast<juce::int64> (latency));
        auto emitEnd = position + n;
        bool silenceReached = false;

        if (request.silenceEndsTail > 0)
        {
            // Output frame o is buffer frame o + latency - position.
            for (auto frame = emitStart; frame < emitEnd; ++frame)
            {
                const auto output = frame - latency;
                if (output >= request.inputFrames && output >= loudEnd + request.silenceEndsTail)
                {
                    emitEnd = frame;
                    silenceReached = true;
                    break;
                }
                const int index = static_cast<int> (frame - position);
                for (int c = 0; c < outputChannels; ++c)
                    if (std::fabs (buffer.getSample (c, index)) > request.silenceLevel)
                        loudEnd = output + 1;
            }
        }

        if (emitEnd > emitStart)
        {
            if (! sink (buffer, static_cast<int> (emitStart - position), static_cast<int> (emitEnd - emitStart)))
                return false;
        }

        position = emitEnd;
        if (progress)
            progress ({ std::max<juce::int64> (0, position - latency), request.inputFrames, outputFrames });
        if (silenceReached)
            break;
    }

    return true;
}

//==============================================================================
juce::AudioBuffer<float> resample (const juce::AudioBuffer<float>& input, double fromRate, double toRate)
{
    const int channels = input.getNumChannels();
    const int inputFrames = input.getNumSamples();
    const double ratio = fromRate / toRate; // input samples per output sample
    const int outputFrames = static_cast<int> (std::ceil (static_cast<double> (inputFrames) / ratio));

    // The interpolator's output k sits at input position k * ratio - baseLatency plus the
    // phase it starts with. A first call of one sample with a chosen step sets that phase so
    // that, after dropping the first skip outputs, output k sits exactly at k * ratio.
    const double baseLatency = juce::WindowedSincInterpolator::getBaseLatency();
    const int skip = static_cast<int> (std::floor (baseLatency / ratio));
    const double phaseStep = baseLatency - skip * ratio;
    const int produce = outputFrames + skip;
    const int paddedInput = static_cast<int> (std::ceil ((produce + 1) * ratio + baseLatency)) + 1;

    juce::AudioBuffer<float> result (channels, outputFrames);
    std::vector<float> source (static_cast<std::size_t> (std::max (paddedInput, inputFrames)), 0.0f);
    std::vector<float> produced (static_cast<std::size_t> (produce), 0.0f);

    for (int c = 0; c < channels; ++c)
    {
        std::fill (source.begin(), source.end(), 0.0f);
        std::copy (input.getReadPointer (c), input.getReadPointer (c) + inputFrames, source.begin());

        if (toRate < fromRate)
            lowPassBothWays (source.data(), inputFrames, fromRate, antiAliasCornerRatio * toRate);

        juce::WindowedSincInterpolator interpolator;
        float discarded = 0.0f;
        const int used = interpolator.process (phaseStep, source.data(), &discarded, 1);
        interpolator.process (ratio, source.data() + used, produced.data(), produce);
        result.copyFrom (c, 0, produced.data() + skip, outputFrames);
    }

    return result;
}

//==============================================================================
juce::AudioBuffer<float> generateSignal (Signal signal, int channels, int frames, double sampleRate,
                                         double frequencyHz, double levelDb)
{
    juce::AudioBuffer<float> buffer (channels, frames);
    buffer.clear();

    const auto level = static_cast<float> (std::pow (10.0, 0.05 * levelDb));

    switch (signal)
    {
        case Signal::sine:
        {
            const double increment = frequencyHz / sampleRate;
            for (int c = 0; c < channels; ++c)
            {
                auto* out = buffer.getWritePointer (c);
                for (int i = 0; i < frames; ++i)
                {
                    // The phase is taken from the frame index, so long files keep their pitch exactly.
                    const double phase = std::fmod (increment * i, 1.0);
                    out[i] = level * static_cast<float> (std::sin (juce::MathConstants<double>::twoPi * phase));
                }
            }
            break;
        }

        case Signal::noise:
        {
            // Independent noise per channel, drawn frame by frame.
            juce::Random random (noiseSeed);
            for (int i = 0; i < frames; ++i)
                for (int c = 0; c < channels; ++c)
                    buffer.setSample (c, i, level * (2.0f * random.nextFloat() - 1.0f));
            break;
        }

        case Signal::impulse:
            if (frames > 0)
                for (int c = 0; c < channels; ++c)
                    buffer.setSample (c, 0, level);
            break;

        case Signal::silence:
            break;
    }

    return buffer;
}

} // namespace kivrender
