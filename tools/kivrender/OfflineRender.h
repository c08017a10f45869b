#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace kivrender
{

/** What one offline run feeds a processor: audio input (may have no channels, as for
    instruments), MIDI with timestamps in samples, and how much to render after the input. */
struct RenderRequest
{
    /** Input frames; channels beyond the processor's inputs are ignored, missing ones are silent. */
    const juce::AudioBuffer<float>* input = nullptr;

    /** Length of the input timeline in frames (the input buffer's length for audio; the last
        MIDI event for instruments). */
    int inputFrames = 0;

    /** Events at sample positions on the input timeline. */
    juce::MidiMessageSequence midi;

    /** Frames rendered after the input has ended, for reverb and release tails; with
        silenceEndsTail set, the most the tail may last. */
    int tailFrames = 0;

    /** When above 0, the tail ends early, as soon as the output has stayed silent (no sample
        above silenceLevel on any channel) for this many frames after the input: what an
        instrument gives once its voices have died away. The run then ends exactly there, after
        those silent frames, whatever the block size. */
    int silenceEndsTail = 0;

    /** Largest magnitude that counts as silence (-120 dBFS by default). */
    float silenceLevel = 1.0e-6f;

    /** Largest block handed to processBlock; the last block of a run may be shorter. */
    int blockSize = 512;
};

/** Receives each finished stretch of output: numFrames frames starting at startFrame of the
    buffer, already aligned with the input. Returns false to stop the run. */
using OutputSink = std::function<bool (const juce::AudioBuffer<float>& buffer, int startFrame, int numFrames)>;

/** How far a run has come, in output frames. */
struct RenderProgress
{
    juce::int64 framesDone = 0;
    juce::int64 inputFrames = 0;
    juce::int64 mostFrames = 0; // input plus the longest tail
};

/** Called after every block. */
using ProgressCallback = std::function<void (const RenderProgress& progress)>;

/** Runs an already prepared processor over the request and hands inputFrames + tailFrames
    frames of output (fewer when silence ends the tail) to the sink, with the processor's
    reported latency removed: output frame i belongs to input frame i. The processor is fed
    latency extra frames of silence at the end so that nothing of the tail is lost. Returns
    false if the sink stopped the run. */
bool renderAligned (juce::AudioProcessor& processor, const RenderRequest& request,
                    const OutputSink& sink, const ProgressCallback& progress = {});

/** Resamples every channel from one rate to another with a windowed-sinc interpolator. When
    the rate goes down, the input is first low-passed (forward and backward, so without phase
    shift) below the new Nyquist frequency so that nothing aliases. The result is aligned with
    the input: frame i of the output sits at time i / toRate. */
juce::AudioBuffer<float> resample (const juce::AudioBuffer<float>& input, double fromRate, double toRate);

/** The generated test signals. */
enum class Signal
{
    sine,
    noise,
    impulse,
    silence
};

/** A generated test signal: a sine at frequencyHz, seeded white noise whose peaks reach the
    level, a single sample of the level at frame 0, or silence. levelDb is in dBFS. */
juce::AudioBuffer<float> generateSignal (Signal signal, int channels, int frames, double sampleRate,
                                         double frequencyHz, double levelDb);

} // namespace kivrender
