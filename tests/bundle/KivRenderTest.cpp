// kivrender end to end: the tool runs as a child process on the built bundles, and its files are
// compared with what the processor gives in-process. The alignment logic is also driven
// directly with a plain processor of known latency.

#include "catalogue/ProductIds.h"
#include "OfflineRender.h"
#include "plugin/Processor.h"
#include "support/TestProcessor.h"
#include "support/BundleHost.h"
#include "support/RenderFiles.h"

#include "catalogue/ProductSpec.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdio>
#include <regex>

namespace products = kivsuite::products;

namespace
{
using namespace kivtest;

// Frame counts written out in this file, such as 480 for a tail of 0.01 s and 25 samples per MIDI
// tick, assume this rate. Changing it means working those numbers out again.
constexpr double rate = 48000.0;
constexpr int parvelId = products::parvel;

// One generator fills channel 0 and then channel 1, so the channels differ, while the same
// arguments give the same samples again. nextFloat lies in [0, 1), so the values lie in [-0.5,
// 0.5) and leave room for a louder impulse such as the 1.0 in the bypass test.
juce::AudioBuffer<float> seededNoise (int channels, int frames, juce::int64 seed)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> audio (channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            audio.setSample (c, i, 0.5f * (2.0f * random.nextFloat() - 1.0f));
    return audio;
}

/** The first catalogue parameter set halfway between its default and its maximum. */
std::pair<juce::String, juce::String> firstParameterSetting (int productId)
{
    const auto spec = kivsuite::makeProductSpec (productId);
    const auto& param = spec.params[0];
    char text[64];
    // The midpoint lies inside the range and differs from the default unless the default is the
    // maximum: a default of 150 and a maximum of 500 give 150 + 0.5 * 350 = 325. Nine significant
    // digits are enough to bring a float back unchanged from its text, so the tool and the
    // in-process run start from the same value.
    std::snprintf (text, sizeof (text), "%.9g", static_cast<double> (param.defaultValue + 0.5f * (param.max - param.defaultValue)));
    return { param.id, text };
}

/** The processor of an ID run in-process over the request, with the same alignment as the tool. */
std::vector<std::vector<float>> renderInProcess (int productId, int channels, const kivrender::RenderRequest& request,
                                                 const std::pair<juce::String, juce::String>& setting)
{
    // A new processor for each call keeps audio history and parameter values of an earlier case
    // out of the expected result.
    kivplugin::Processor processor (productId);

    // An effect gets the same channel set on input and output, to match the file the tool is
    // given. An instrument keeps the bus layout it was built with, so the channels argument has no
    // effect on it.
    if (! kivsuite::isInstrument (productId))
    {
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        EXPECT_TRUE (processor.setBusesLayout (layout));
    }

    // The same text the tool hands the plug-in, read by the parameter itself.
    auto* parameter = processor.parameters.getParameter (setting.first);
    // The ASSERT macros of GoogleTest return without a value and so do not compile in a function
    // that returns one. The failure is recorded here, and the check after it keeps a null pointer
    // from being used.
    EXPECT_NE (parameter, nullptr);
    if (parameter != nullptr)
        parameter->setValueNotifyingHost (parameter->getValueForText (setting.second));

    // Preparation comes after the bus layout and the parameter, so the processor starts with both
    // in place, at the block size the tool is told to use.
    processor.prepareToPlay (rate, request.blockSize);

    const int outputs = processor.getTotalNumOutputChannels();
    std::vector<std::vector<float>> result (static_cast<std::size_t> (outputs));
    // The callback appends each stretch of aligned output to a vector per channel, so the length
    // does not have to be known beforehand. That matters when silence may end the run early.
    kivrender::renderAligned (processor, request, [&] (const juce::AudioBuffer<float>& buffer, int start, int count) {
        for (int c = 0; c < outputs; ++c)
            result[static_cast<std::size_t> (c)].insert (result[static_cast<std::size_t> (c)].end(),
                                                         buffer.getReadPointer (c, start),
                                                         buffer.getReadPointer (c, start) + count);
        return true;
    });
    return result;
}

/** A MIDI file with a chord held for a while and released, in whole samples at 48 kHz. */
juce::MidiMessageSequence writeChordMidi (const juce::File& file)
{
    constexpr int ticksPerQuarter = 960; // at the default 120 bpm one tick is 1/1920 s, 25 samples
    constexpr int samplesPerTick = 25;
    // The note number is added to the tick, so no two events share a time: note 48 starts at tick
    // 58 and ends at 1548, note 64 starts at 74 and ends at 1564.
    const int notes[] = { 48, 55, 60, 64 };

    juce::MidiMessageSequence track;
    for (const int note : notes)
    {
        track.addEvent (juce::MidiMessage::noteOn (1, note, 0.8f), 10.0 + note);
        track.addEvent (juce::MidiMessage::noteOff (1, note), 1500.0 + note);
    }
    track.sort();

    juce::MidiFile midiFile;
    midiFile.setTicksPerQuarterNote (ticksPerQuarter);
    midiFile.addTrack (track);
    // FileOutputStream opens an existing file at its end. Without the delete, a second write would
    // append to the old MIDI data instead of replacing it.
    file.deleteFile();
    juce::FileOutputStream stream (file);
    EXPECT_TRUE (midiFile.writeTo (stream));

    // The same events with timestamps in samples, as the tool feeds them.
    juce::MidiMessageSequence inSamples;
    for (const auto* event : track)
    {
        // The message is copied, so the track keeps its ticks and only the returned sequence is in
        // samples. The note-on at tick 58 lands on sample 58 * 25 = 1450, and the last note-off at
        // 1564 * 25 = 39100.
        auto message = event->message;
        message.setTimeStamp (message.getTimeStamp() * samplesPerTick);
        inSamples.addEvent (message);
    }
    return inSamples;
}
} // namespace

//==============================================================================
// The rendered file equals the in-process processor sample for sample, for every built bundle,
// at several block sizes and channel counts.
TEST (KivRender, RenderedFileEqualsInProcessProcessorBitExactly)
{
    struct Case
    {
        int block;
        int channels;
    };
    // Blocks of 512 and 64 frames put MIDI events at offsets inside a block, while with blocks of
    // one frame each event can only fall on a block start. For an instrument the channel count
    // changes no more than the unused noise and the trace text.
    const Case cases[] = { { 512, 2 }, { 64, 1 }, { 1, 2 } };

    for (const int id : kivtest::builtBundleIds())
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE ("ID " + std::to_string (id) + ", block " + std::to_string (c.block) + ", channels " + std::to_string (c.channels));
            // The block size is part of the folder name because it differs between the cases, so a
            // case cannot read the output of another one. Two cases with the same block size would
            // share a folder.
            const auto folder = freshFolder ("kivrender", "bitexact-" + juce::String (id) + "-" + juce::String (c.block));
            const auto setting = firstParameterSetting (id);
            const auto output = folder.getChildFile ("out.wav");

            kivrender::RenderRequest request;
            request.blockSize = c.block;
            // The arguments and the request describe the same run twice, once for the tool and
            // once for the in-process processor, and have to be changed together. 32-bit float
            // output is needed because 24-bit rounding would break the exact comparison.
            juce::StringArray args { "--bundle", kivtest::bundlePath (id), "-o", output.getFullPathName(), "--bits", "32",
                                     "--block", juce::String (c.block), "--set", setting.first + "=" + setting.second };

            const auto input = seededNoise (c.channels, 12000, id);
            if (kivsuite::isInstrument (id))
            {
                const auto midiFile = folder.getChildFile ("chord.mid");
                request.midi = writeChordMidi (midiFile);
                // The last note-off sits at sample 39100, so the input has to be 39101 frames long
                // to include it.
                request.inputFrames = static_cast<int> (request.midi.getEndTime()) + 1;
                // These 4800 frames are the 0.1 s passed as --tail below, at 48 kHz. Both sides
                // need the same limit or their lengths would differ.
                request.tailFrames = 4800;
                request.silenceEndsTail = 4800; // what the tool does for MIDI input
                args.addArray ({ midiFile.getFullPathName(), "--tail", "0.1" });
            }
            else
            {
                const auto inputFile = folder.getChildFile ("in.wav");
                writeWav (inputFile, input, rate);
                // The request holds a pointer to the noise, so the buffer must outlive the
                // in-process render further down. Both live in the same loop body.
                request.input = &input;
                request.inputFrames = input.getNumSamples();
                args.addArray ({ inputFile.getFullPathName(), "--tail", "0" });
            }

            const auto result = runRender (args);
            // An ASSERT ends the whole test, remaining bundles included. It stands before the file
            // is read because a failed run leaves nothing useful to compare.
            ASSERT_EQ (result.exitCode, 0) << result.output;

            const auto expected = renderInProcess (id, c.channels, request, setting);
            const auto rendered = readWav (output);
            ASSERT_TRUE (rendered.floatingPoint);
            // Channel count and length are checked before the sample loop, which indexes the
            // expected vectors by the size of the rendered file and would run past their end if
            // they were shorter.
            ASSERT_EQ (rendered.audio.getNumChannels(), static_cast<int> (expected.size()));
            ASSERT_EQ (rendered.audio.getNumSamples(), static_cast<int> (expected[0].size()));
            // The exact length is checked for effects alone. An instrument's run has
            // silenceEndsTail set and may stop before its full tail, so there the comparison with
            // the in-process length above has to do.
            if (! kivsuite::isInstrument (id))
            {
                ASSERT_EQ (rendered.audio.getNumSamples(), request.inputFrames + request.tailFrames);
            }

            // The comparison is exact on purpose, with no tolerance: both sides run the same
            // processing on the same blocks. It stops at the first differing frame instead of
            // reporting thousands.
            for (int ch = 0; ch < rendered.audio.getNumChannels(); ++ch)
                for (int i = 0; i < rendered.audio.getNumSamples(); ++i)
                    ASSERT_EQ (rendered.audio.getSample (ch, i), expected[static_cast<std::size_t> (ch)][static_cast<std::size_t> (i)])
                        << "channel " << ch << " frame " << i;
        }
    }
}

// Bypassed, an effect's output is its dry signal delayed by its latency; with the latency
// compensated the file must equal the input exactly, whatever the latency (42 reports 576).
TEST (KivRender, BypassedEffectRendersItsInputAlignedForEveryBundle)
{
    for (const int id : kivtest::builtBundleIds())
    {
        // An instrument has no audio input, so there is no dry signal to compare with.
        if (kivsuite::isInstrument (id))
            continue;

        SCOPED_TRACE ("ID " + std::to_string (id));
        const auto folder = freshFolder ("kivrender", "bypass-" + juce::String (id));
        auto input = seededNoise (2, 9000, id);
        // At 1.0 the impulse stands above the noise, which stays within 0.5. It replaces one noise
        // sample on the left channel, so a shift by a single frame is plain to see in a failure.
        input.setSample (0, 1000, 1.0f); // an impulse that must stay at frame 1000
        writeWav (folder.getChildFile ("in.wav"), input, rate);

        const auto output = folder.getChildFile ("out.wav");
        // A block of 100 frames does not divide a latency of 576: that is five blocks and 76
        // frames, so the first kept frame lies in the middle of a block. Float output keeps the
        // samples exact.
        const auto result = runRender ({ "--bundle", kivtest::bundlePath (id), folder.getChildFile ("in.wav").getFullPathName(),
                                         "-o", output.getFullPathName(), "--bypass", "--bits", "32", "--tail", "0.01", "--block", "100" });
        ASSERT_EQ (result.exitCode, 0) << result.output;

        const auto rendered = readWav (output);
        // The tail of 0.01 s is 480 frames at 48 kHz, so 9000 input frames have to give 9480. The
        // latency must not show up in the length.
        ASSERT_EQ (rendered.audio.getNumSamples(), input.getNumSamples() + 480);
        for (int ch = 0; ch < 2; ++ch)
        {
            for (int i = 0; i < input.getNumSamples(); ++i)
                ASSERT_EQ (rendered.audio.getSample (ch, i), input.getSample (ch, i)) << "channel " << ch << " frame " << i;
            // Once the latency is taken out, the frames after the input can only hold the silence
            // that followed it. A non-zero value here would mean the output is shifted or the
            // bypass is not passing the dry signal.
            for (int i = input.getNumSamples(); i < rendered.audio.getNumSamples(); ++i)
                ASSERT_EQ (rendered.audio.getSample (ch, i), 0.0f) << "tail frame " << i;
        }
    }
}

//==============================================================================
namespace
{
/** Delays stereo audio by a fixed latency that it reports, and writes 1.0 on the left channel
    at the frame of every note-on (after the same delay). */
class DelayingProcessor final : public kivtest::TestProcessor
{
public:
    // The latency is kept here but reported in prepareToPlay, so the tests prepare the processor
    // before they hand it to renderAligned.
    explicit DelayingProcessor (int latencyFrames)
        : kivtest::TestProcessor (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo()).withOutput ("Out", juce::AudioChannelSet::stereo())),
          delay (latencyFrames)
    {
    }

    const juce::String getName() const override { return "Delaying"; }
    void prepareToPlay (double, int) override
    {
        setLatencySamples (delay);
        // One slot more than the delay lets a single ring serve a delay of zero as well: with one
        // slot, the sample just written is the one read back. The zero fill makes the first output
        // frames silent until real input comes through.
        for (auto& ring : rings)
            ring.assign (static_cast<std::size_t> (delay + 1), 0.0f);
        // Starting again from slot 0 along with the cleared rings makes a second prepareToPlay
        // begin from the same state as the first.
        index = 0;
    }
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        // The marks go in before the delay runs, so a note-on comes out as late as audio from the
        // same frame. Adding 1.0 instead of setting it keeps input that is already there.
        for (const auto event : midi)
            if (event.getMessage().isNoteOn())
                buffer.setSample (0, event.samplePosition, buffer.getSample (0, event.samplePosition) + 1.0f);

        // Both rings have the same size, so one size and one index serve the two channels.
        const auto size = rings[0].size();
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            // Both channels are written before the shared index moves on and read after it. The
            // slot after the newest is the oldest: with a delay of 37 there are 38 slots, and the
            // one read at frame i was last written at frame i - 37.
            for (int c = 0; c < 2; ++c)
                rings[static_cast<std::size_t> (c)][index] = buffer.getSample (c, i);
            index = (index + 1) % size;
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, i, rings[static_cast<std::size_t> (c)][index]);
        }
    }
    bool acceptsMidi() const override { return true; }

private:
    int delay;
    std::array<std::vector<float>, 2> rings;
    // The next slot to write, kept from one processBlock call to the next so that the delay runs
    // on across block borders whatever the block size.
    std::size_t index = 0;
};
} // namespace

TEST (KivRender, AlignmentRemovesTheReportedLatencyAtAnyBlockSize)
{
    struct Case
    {
        int latency;
        int block;
    };
    // The pairs cover no latency, a latency of many one-frame blocks, one that ends inside the
    // first block, and one longer than a block. With 600 and 7 the latency is 85 blocks and 5
    // frames, so the first kept frame lies inside a block.
    const Case cases[] = { { 0, 512 }, { 37, 1 }, { 37, 64 }, { 600, 512 }, { 600, 7 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("latency " + std::to_string (c.latency) + ", block " + std::to_string (c.block));
        DelayingProcessor processor (c.latency);
        processor.prepareToPlay (rate, c.block);

        juce::AudioBuffer<float> input (2, 2000);
        // A new AudioBuffer holds undefined samples, so it has to be cleared before single frames
        // are set.
        input.clear();
        input.setSample (0, 300, 0.5f);
        // With a latency of 600 this sample leaves the processor at frame 2599, so the render has
        // to keep feeding silence after the input. To deliver 2100 aligned frames the processor
        // has to run for 2700.
        input.setSample (1, 1999, -0.25f); // the last input frame must survive as well

        kivrender::RenderRequest request;
        request.input = &input;
        request.inputFrames = input.getNumSamples();
        request.tailFrames = 100;
        request.blockSize = c.block;
        // The time is in samples, as renderAligned expects. The processor turns the note into 1.0
        // on the left channel, which shows that MIDI is aligned together with the audio.
        request.midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 1234.0);

        juce::AudioBuffer<float> output (2, 2100);
        output.clear();
        int written = 0;
        kivrender::renderAligned (processor, request, [&] (const juce::AudioBuffer<float>& buffer, int start, int count) {
            // Too many frames are recorded as a failure, and the copy below is cut to the space
            // that is left so that the chunk does not run past the buffer.
            EXPECT_LE (written + count, output.getNumSamples());
            for (int ch = 0; ch < 2; ++ch)
                output.copyFrom (ch, written, buffer, ch, start, std::min (count, output.getNumSamples() - written));
            // The full count is added even when the copy was shortened, so the check after the
            // render sees surplus frames.
            written += count;
            return true;
        });

        EXPECT_EQ (written, 2100);
        for (int i = 0; i < output.getNumSamples(); ++i)
        {
            // The three marks are 0.5, 1.0 and -0.25, which a float holds exactly, so the test can
            // ask for equality. Every other frame has to be zero, the 100 tail frames included.
            const float left = i == 300 ? 0.5f : i == 1234 ? 1.0f
                                                           : 0.0f;
            const float right = i == 1999 ? -0.25f : 0.0f;
            ASSERT_EQ (output.getSample (0, i), left) << "frame " << i;
            ASSERT_EQ (output.getSample (1, i), right) << "frame " << i;
        }
    }
}

// With silenceEndsTail the run ends at the same output frame whatever the block size and
// latency: after the input and after that many silent frames, within the longest tail.
TEST (KivRender, SilenceEndsTheTailAtTheSameFrameForAnyBlockAndLatency)
{
    struct Case
    {
        int latency;
        int block;
        int loudFrame; // the only non-silent output frame
        int tailFrames;
        int expectedFrames;
    };
    // With 1000 input frames and a limit of 400 silent ones, the end is the larger of 1000 and
    // loudFrame + 1 + 400, but at most 1000 + tailFrames. A loud frame at 900 gives 1301 and one
    // at 950 gives 1351. One at 990 would give 1391, so the tail of 200 stops it at 1200.
    const Case cases[] = {
        { 0, 512, 300, 10000, 1000 },  // silent long enough by the end of the input: no tail
        { 37, 7, 900, 10000, 1301 },   // 400 silent frames after the impulse
        { 600, 64, 950, 10000, 1351 }, // a note-on from the MIDI
        { 37, 1, 990, 200, 1200 },     // the longest tail ends it first
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("latency " + std::to_string (c.latency) + ", block " + std::to_string (c.block));
        DelayingProcessor processor (c.latency);
        processor.prepareToPlay (rate, c.block);

        juce::AudioBuffer<float> input (2, 1000);
        input.clear();
        kivrender::RenderRequest request;
        // The loud frame 950 doubles as the sign for the MIDI case, so another row with that value
        // would also use a note-on. The note sounds on the left channel and the other impulses on
        // the right, so the test also fails if silence is judged from a single channel.
        if (c.loudFrame == 950)
            request.midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), c.loudFrame);
        else
            input.setSample (1, c.loudFrame, 0.5f);
        request.input = &input;
        request.inputFrames = input.getNumSamples();
        request.tailFrames = c.tailFrames;
        request.silenceEndsTail = 400;
        request.blockSize = c.block;

        int written = 0;
        // The length is all that matters here, so the callback counts frames and ignores the
        // samples.
        kivrender::renderAligned (processor, request, [&] (const juce::AudioBuffer<float>&, int, int count) {
            written += count;
            return true;
        });
        EXPECT_EQ (written, c.expectedFrames);
    }
}

TEST (KivRender, ResamplingKeepsPitchLevelAndTiming)
{
    constexpr double toneHz = 1000.0;
    // One pair raises the rate and the other halves it, so both directions are covered.
    const std::pair<double, double> rates[] = { { 44100.0, 48000.0 }, { 96000.0, 48000.0 } };

    for (const auto& [from, to] : rates)
    {
        SCOPED_TRACE (juce::String (from) + " to " + juce::String (to));
        // Passing the rate as the frame count makes one second of signal, so the resampled result
        // must have exactly as many frames as the new rate. The ideal sine below has amplitude 1
        // and phase 0, which the generated tone has to match.
        const auto input = kivrender::generateSignal (kivrender::Signal::sine, 1, static_cast<int> (from), from, toneHz, 0.0);
        const auto output = kivrender::resample (input, from, to);
        ASSERT_EQ (output.getNumSamples(), static_cast<int> (to));

        // Away from the ends the result is the same sine sampled at the new rate: same phase,
        // level within 0.1 dB.
        double error = 0.0, reference = 0.0;
        // A thousand frames at either end are left out, because a resampling filter has no signal
        // beyond the edges to work with.
        for (int i = 1000; i < output.getNumSamples() - 1000; ++i)
        {
            const double ideal = std::sin (juce::MathConstants<double>::twoPi * toneHz * i / to);
            error += std::pow (output.getSample (0, i) - ideal, 2.0);
            reference += ideal * ideal;
        }
        // The sums are of squares, hence a factor of 10. A limit of -35 dB allows a relative error
        // of about 0.018. A level error of 0.1 dB gives about -39 dB and passes, while a shift of
        // one frame, 0.13 radians at 1 kHz and 48 kHz, gives about -18 dB and fails.
        EXPECT_LT (10.0 * std::log10 (error / reference), -35.0);
    }
}

//==============================================================================
TEST (KivRender, ListMatchesTheCatalogueEntry)
{
    // From "40 to 500 Hz, default 150 Hz" groups 3 to 6 take 40, 500, Hz and 150; groups 1 and 2
    // are the ID and the quoted name. Group 5 stays unmatched for a parameter without a unit. The
    // raw string needs its own delimiter because the pattern contains a closing bracket followed
    // by a quote, which would end a plain one.
    const std::regex parameterLine (R"re(^  (\S+) +"([^"]*)" +(\S+) to (\S+)(?: (\S+))?, default (\S+)(?: \S+)?$)re");

    for (const int id : kivtest::builtBundleIds())
    {
        SCOPED_TRACE ("ID " + std::to_string (id));
        const auto spec = kivsuite::makeProductSpec (id);
        const auto result = runRender ({ "--bundle", kivtest::bundlePath (id), "--list" });
        ASSERT_EQ (result.exitCode, 0) << result.output;

        juce::StringArray lines;
        lines.addLines (result.output);
        EXPECT_EQ (lines[0], juce::String ("Kiv ") + spec.name);
        EXPECT_TRUE (lines.contains ("vendor: Kiv Audio")) << result.output;
        EXPECT_TRUE (lines.contains ("version: 0.4.0")) << result.output;
        EXPECT_TRUE (lines.contains (kivsuite::isInstrument (id) ? "buses: 0 in, 2 out, MIDI in: yes" : "buses: 2 in, 2 out, MIDI in: no"))
            << result.output;
        // The tool counts one parameter more than the catalogue, the bypass, which is looked for
        // separately at the end of the loop.
        EXPECT_TRUE (lines.contains ("parameters: " + juce::String (spec.paramCount + 1))) << result.output;

        int matched = 0;
        for (const auto& line : lines)
        {
            std::smatch match;
            // The match results point into the searched string, so the text needs a variable that
            // lives as long as they are read.
            const auto text = line.toStdString();
            if (! std::regex_match (text, match, parameterLine))
                continue;

            // This keeps the index below within the catalogue if the tool lists too many
            // parameters.
            ASSERT_LT (matched, spec.paramCount) << line;
            // The n-th matching line is compared with the n-th catalogue entry, so the order of
            // the list is tested along with its content.
            const auto& param = spec.params[matched++];
            EXPECT_EQ (match[1].str(), param.id) << line;
            EXPECT_EQ (match[2].str(), param.name) << line;
            EXPECT_FLOAT_EQ (std::stof (match[3].str()), param.min) << line;
            EXPECT_FLOAT_EQ (std::stof (match[4].str()), param.max) << line;
            // The host parameters carry no units; the tool shows the catalogue's.
            EXPECT_EQ (match[5].matched ? match[5].str() : std::string(), param.unit != nullptr ? param.unit : "") << line;
            // The default travels through the host's normalised value: exact to a few float steps.
            EXPECT_NEAR (std::stof (match[6].str()), param.defaultValue, 0.0005f + 1.0e-6f * std::fabs (param.defaultValue)) << line;
        }
        // A line whose layout changed would no longer match the pattern and would be passed over
        // in silence. The final count turns that into a failure.
        EXPECT_EQ (matched, spec.paramCount) << result.output;
        EXPECT_TRUE (result.output.contains ("bypass")) << result.output;
    }
}

//==============================================================================
// A state saved with --state-out is a preset file: the processor takes it, and rendering with it
// as --preset gives the same audio as the settings that made it.
TEST (KivRender, StateOutIsAPresetThatRendersTheSame)
{
    const auto folder = freshFolder ("kivrender", "state");
    const auto bundle = kivtest::bundlePath (parvelId);
    ASSERT_TRUE (bundle.isNotEmpty());

    const auto setting = firstParameterSetting (parvelId);
    const auto preset = folder.getChildFile ("saved.kivpreset");
    // No --tail is given, here or in the second run, so the tool decides the length in both and
    // the two files should agree on that too.
    const auto first = runRender ({ "--bundle", bundle, "--signal", "noise", "--seconds", "0.5", "--bits", "32",
                                    "--set", setting.first + "=" + setting.second, "--state-out", preset.getFullPathName(),
                                    "-o", folder.getChildFile ("first.wav").getFullPathName() });
    ASSERT_EQ (first.exitCode, 0) << first.output;

    juce::MemoryBlock bytes;
    ASSERT_TRUE (preset.loadFileAsData (bytes));
    kivplugin::Processor processor (parvelId);
    processor.setStateInformation (bytes.getData(), static_cast<int> (bytes.getSize()));
    // The expected text is made by sending the setting through the same parameter, text to value
    // and back. Both sides then share its rounding, and the test does not depend on how many
    // decimals it shows.
    EXPECT_EQ (processor.parameters.getParameter (setting.first)->getCurrentValueAsText(),
               processor.parameters.getParameter (setting.first)->getText (processor.parameters.getParameter (setting.first)->getValueForText (setting.second), 0));
    // Loading the state and writing it again has to give the same bytes, so anything lost or
    // altered on the way in would show up here, including parameters the test did not set.
    EXPECT_TRUE (processor.createStateBlob() == bytes) << "the file holds exactly the processor's own state";

    // There is no --set this time, so the changed parameter can come from the preset alone.
    const auto second = runRender ({ "--bundle", bundle, "--signal", "noise", "--seconds", "0.5", "--bits", "32",
                                     "--preset", preset.getFullPathName(), "-o", folder.getChildFile ("second.wav").getFullPathName() });
    ASSERT_EQ (second.exitCode, 0) << second.output;

    const auto a = readWav (folder.getChildFile ("first.wav"));
    const auto b = readWav (folder.getChildFile ("second.wav"));
    ASSERT_EQ (a.audio.getNumSamples(), b.audio.getNumSamples());
    for (int ch = 0; ch < a.audio.getNumChannels(); ++ch)
        for (int i = 0; i < a.audio.getNumSamples(); ++i)
            ASSERT_EQ (a.audio.getSample (ch, i), b.audio.getSample (ch, i)) << "channel " << ch << " frame " << i;
}

TEST (KivRender, WritesTwentyFourBitByDefaultWithASummary)
{
    const auto folder = freshFolder ("kivrender", "summary");
    // The folder "sub" does not exist yet in the fresh folder, so the run depends on --mkdir.
    // Without that option the tool refuses a missing folder, as the error test shows.
    const auto output = folder.getChildFile ("sub").getChildFile ("out.wav");
    const auto result = runRender ({ "--bundle", kivtest::bundlePath (parvelId), "--signal", "sine", "--seconds", "1",
                                     "--rate", "44100", "--bypass", "--mkdir", "-o", output.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    // The summary has to be at the very start of the output, so a message printed before it would
    // fail here as well.
    EXPECT_TRUE (result.output.startsWith (output.getFullPathName() + ": Kiv Parvel, 2 ch")) << "the summary names where the file went";

    const auto rendered = readWav (output);
    EXPECT_EQ (rendered.bits, 24);
    EXPECT_FALSE (rendered.floatingPoint);
    EXPECT_EQ (rendered.sampleRate, 44100.0);
    EXPECT_EQ (rendered.audio.getNumSamples(), 44100);

    // A bypassed -12 dBFS sine: peak -12.0, RMS 3 dB lower, on one line.
    EXPECT_TRUE (result.output.contains ("peak -12.0 / -12.0 dBFS, RMS -15.0 / -15.0 dBFS")) << result.output;
    EXPECT_TRUE (result.output.contains ("1.000 s")) << result.output;
    EXPECT_TRUE (result.output.contains ("x real time")) << result.output;
    // One line in total also means that no progress display or warning is mixed into the output of
    // a short render.
    EXPECT_EQ (juce::StringArray::fromLines (result.output.trim()).size(), 1) << result.output;
}

// A render of more than a few seconds draws a progress line when stderr is a terminal (here a
// pseudo-terminal from script(1)), and nothing when it is not.
TEST (KivRender, ProgressLineOnlyOnATerminal)
{
    const juce::File script ("/usr/bin/script");
    if (! script.existsAsFile())
        GTEST_SKIP() << "script(1) is not installed";

    const auto folder = freshFolder ("kivrender", "progress");
    const auto output = folder.getChildFile ("out.wav").getFullPathName();
    // The same arguments are used for both runs, so a difference in output comes from the
    // terminal. Eight seconds leave room for the 7.5 s mark that is expected below.
    const juce::StringArray args { "--bundle", kivtest::bundlePath (parvelId), "--signal", "noise", "--seconds", "8", "-o", output };

    const auto piped = runRender (args);
    ASSERT_EQ (piped.exitCode, 0) << piped.output;
    // A progress line that is redrawn in place needs carriage returns, so their absence shows that
    // none was drawn.
    EXPECT_FALSE (piped.output.containsChar ('\r')) << piped.output;
    EXPECT_EQ (juce::StringArray::fromLines (piped.output.trim()).size(), 1) << piped.output;

    juce::StringArray quoted;
    // The command reaches a shell as one string, so the tool and each argument are quoted to keep
    // a path with spaces in one piece.
    quoted.add (juce::String (KIV_RENDER_TOOL).quoted ('\''));
    for (const auto& arg : args)
        quoted.add (arg.quoted ('\''));
    // The option e makes script return the exit code of the command, without which the check below
    // would say nothing about the tool. The option q leaves out the start and end messages of
    // script, and the session copy goes to /dev/null.
    const auto terminal = runCommand ({ script.getFullPathName(), "-qfec", quoted.joinIntoString (" "), "/dev/null" });
    const auto& onTerminal = terminal.output;
    EXPECT_EQ (terminal.exitCode, 0) << onTerminal;
    EXPECT_TRUE (onTerminal.contains ("] 7.5 s")) << onTerminal;
    EXPECT_FALSE (onTerminal.contains ("] 4.9 s")) << "nothing during the first few seconds";
    EXPECT_TRUE (onTerminal.contains ("out.wav: ")) << "the summary follows";
}

//==============================================================================
// The output's format follows its extension; each format holds the same 24-bit samples.
TEST (KivRender, OutputFormatFollowsTheExtension)
{
    const auto folder = freshFolder ("kivrender", "formats");
    const auto bundle = kivtest::bundlePath (parvelId);
    ASSERT_TRUE (bundle.isNotEmpty());

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    struct Case
    {
        const char* file;
        const char* formatName;
    };
    // The upper-case name checks that the extension is matched without regard to case, and the
    // short form that .aif counts as AIFF.
    const Case cases[] = { { "out.wav", "WAV file" }, { "out.aiff", "AIFF file" }, { "out.AIF", "AIFF file" }, { "out.flac", "FLAC file" } };

    juce::AudioBuffer<float> reference;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        const auto output = folder.getChildFile (c.file);
        const auto result = runRender ({ "--bundle", bundle, "--signal", "noise", "--seconds", "0.25", "-o", output.getFullPathName() });
        ASSERT_EQ (result.exitCode, 0) << result.output;

        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (output));
        ASSERT_NE (reader, nullptr);
        // The name comes from the reader that managed to parse the file, so WAV data written under
        // another extension would fail here or at the null check.
        EXPECT_EQ (reader->getFormatName(), c.formatName);
        EXPECT_EQ (reader->bitsPerSample, 24u);
        juce::AudioBuffer<float> audio (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
        ASSERT_TRUE (reader->read (&audio, 0, audio.getNumSamples(), 0, true, true));
        // A quarter of a second at 48 kHz is 12000 frames, with no tail added since this product
        // has none.
        EXPECT_EQ (audio.getNumSamples(), 12000);

        // The first case, the WAV file, becomes the reference and is compared with itself. The
        // later formats are measured against it, so the order of the cases decides which file
        // counts as right.
        if (reference.getNumSamples() == 0)
            reference = audio;
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                ASSERT_EQ (audio.getSample (ch, i), reference.getSample (ch, i)) << "channel " << ch << " frame " << i;
    }
}

// A render without --tail ends once the sound has stayed below -120 dBFS for 100 ms: at once
// for an effect without a tail, after the reverb's decay for a reverb, never cut while it sounds.
// --tail gives an effect exactly that tail.
TEST (KivRender, TailEndsOnSilenceUnlessTailIsGiven)
{
    const auto folder = freshFolder ("kivrender", "tails");
    // The noise serves only to get a buffer of the right size. It is cleared at once, so the seed
    // has no influence.
    auto impulse = seededNoise (2, 4800, 5);
    impulse.clear();
    // The impulse leaves 4699 silent input frames after it, fewer than the 4800 that make 100 ms.
    // The silence rule alone would therefore run to at least frame 4901, so a result of exactly
    // 4800 shows that an effect without a tail stops with its input.
    impulse.setSample (0, 100, 0.5f);
    impulse.setSample (1, 100, 0.5f);
    writeWav (folder.getChildFile ("impulse.wav"), impulse, rate);

    struct Case
    {
        int product;
        // Null means that --tail is not passed. The two limits are equal where the length is known
        // exactly, and differ where the decay decides it.
        const char* tail;
        int shortest;
        int longest;
    };
    // A tail of 0.5 s adds 24000 frames and one of 0.25 s adds 12000. The open reverb case needs
    // at least one second of tail, and its upper limit is one frame short of the full 30 s, so a
    // run that stops only at the maximum fails.
    const Case cases[] = {
        { parvelId, nullptr, 4800, 4800 }, // no tail: the input's length
        { parvelId, "0.5", 4800 + 24000, 4800 + 24000 },
        { 31, nullptr, 4800 + 48000, 4800 + 30 * 48000 - 1 }, // a reverb: seconds, not its 30 s maximum
        { 31, "0.25", 4800 + 12000, 4800 + 12000 },
    };

    for (const auto& c : cases)
    {
        // A product that is not among the built bundles is passed over here, while the tests that
        // need one particular bundle fail on an empty path.
        if (kivtest::bundlePath (c.product).isEmpty())
            continue;

        SCOPED_TRACE ("ID " + std::to_string (c.product) + ", --tail " + (c.tail != nullptr ? c.tail : "none"));
        // Both cases of a product write to the same name. That works because each file is read
        // before the next run replaces it.
        const auto output = folder.getChildFile ("out-" + juce::String (c.product) + ".wav");
        juce::StringArray args { "--bundle", kivtest::bundlePath (c.product), folder.getChildFile ("impulse.wav").getFullPathName(),
                                 "--bits", "32", "-o", output.getFullPathName() };
        if (c.tail != nullptr)
            args.addArray ({ "--tail", c.tail });
        const auto result = runRender (args);
        ASSERT_EQ (result.exitCode, 0) << result.output;

        const auto rendered = readWav (output);
        EXPECT_GE (rendered.audio.getNumSamples(), c.shortest);
        EXPECT_LE (rendered.audio.getNumSamples(), c.longest);

        if (c.tail == nullptr && c.shortest != c.longest)
        {
            // It ends on 100 ms below -120 dBFS, and only there.
            const int end = rendered.audio.getNumSamples();
            float lastLoud = 0.0f;
            int lastLoudFrame = -1;
            // The channels are scanned one after the other, and the frame is replaced only by a
            // later one, so the result is the last loud frame of either channel. The limit of
            // 1.0e-6 is -120 dBFS.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < end; ++i)
                    if (std::fabs (rendered.audio.getSample (ch, i)) > 1.0e-6f && i > lastLoudFrame)
                    {
                        lastLoudFrame = i;
                        lastLoud = rendered.audio.getSample (ch, i);
                    }
            // The difference is the number of quiet frames after the last loud one: a last sound
            // at frame 60000 has to give a file of 64801 frames. Exact equality catches an end
            // that comes too early as well as one that comes too late.
            EXPECT_EQ (end - 1 - lastLoudFrame, 4800) << "last sound " << lastLoud << " at frame " << lastLoudFrame;
        }
    }
}

// --set reads units as the editor does; --list shows them.
TEST (KivRender, SetTakesTheUnitsTheEditorTakes)
{
    const auto folder = freshFolder ("kivrender", "units");
    const auto bundle = kivtest::bundlePath (parvelId);
    ASSERT_TRUE (bundle.isNotEmpty());

    struct Case
    {
        const char* plain;
        const char* withUnit;
    };
    // Each pair names one value in two ways: 0.2 kHz is 200 Hz and 50 % is 0.5, so the unit has to
    // scale the number. For dB the unit changes nothing and must simply be accepted.
    const Case cases[] = { { "frequency=200", "frequency=0.2 kHz" }, { "output=-6", "output=-6 dB" }, { "mix=0.5", "mix=50 %" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.withUnit);
        // The lambda returns the audio, so it uses EXPECT, as ASSERT cannot be used where a value
        // is returned. A failed run therefore goes on to the read, and the size checks after the
        // calls catch an empty result.
        const auto render = [&] (const char* setting, const char* name) {
            const auto output = folder.getChildFile (name);
            const auto result = runRender ({ "--bundle", bundle, "--signal", "noise", "--seconds", "0.2", "--bits", "32",
                                             "--set", setting, "-o", output.getFullPathName() });
            EXPECT_EQ (result.exitCode, 0) << result.output;
            return readWav (output).audio;
        };
        const auto plain = render (c.plain, "plain.wav");
        const auto withUnit = render (c.withUnit, "unit.wav");
        ASSERT_EQ (plain.getNumSamples(), withUnit.getNumSamples());
        // Two empty files would have equal lengths and skip the sample loop, so the test would
        // pass without comparing anything.
        ASSERT_GT (plain.getNumSamples(), 0);
        for (int ch = 0; ch < plain.getNumChannels(); ++ch)
            for (int i = 0; i < plain.getNumSamples(); ++i)
                ASSERT_EQ (plain.getSample (ch, i), withUnit.getSample (ch, i)) << "channel " << ch << " frame " << i;
    }

    const auto list = runRender ({ "--bundle", bundle, "--list" });
    EXPECT_TRUE (list.output.contains ("40 to 500 Hz, default 150 Hz")) << list.output;
    EXPECT_TRUE (list.output.contains ("-18 to 12 dB, default 0 dB")) << list.output;
}

//==============================================================================
// Every failure exits non-zero with its message on one line and leaves nothing in the output folder.
TEST (KivRender, EveryErrorExitsNonZeroAndWritesNothing)
{
    const auto folder = freshFolder ("kivrender", "errors");
    const auto fixtures = folder.getChildFile ("fixtures");
    fixtures.createDirectory();
    // The output folder is kept apart from the fixtures, so that after each failing run it can be
    // required to be completely empty.
    const auto outFolder = folder.getChildFile ("out");
    outFolder.createDirectory();
    const auto output = outFolder.getChildFile ("out.wav").getFullPathName();
    const auto stateOut = outFolder.getChildFile ("state.kivpreset").getFullPathName();
    const auto bundle = kivtest::bundlePath (parvelId);
    ASSERT_TRUE (bundle.isNotEmpty());

    writeWav (fixtures.getChildFile ("three.wav"), seededNoise (3, 1000, 3), rate);
    fixtures.getChildFile ("text.wav").replaceWithText ("not audio");
    fixtures.getChildFile ("fake.vst3").replaceWithText ("not a module");
    writeChordMidi (fixtures.getChildFile ("chord.mid"));
    {
        juce::MemoryBlock chord;
        fixtures.getChildFile ("chord.mid").loadFileAsData (chord);
        // Six bytes are cut from the end while the length in the track chunk's header stays as it
        // was, so the chunk claims more data than the file holds.
        fixtures.getChildFile ("cut.mid").replaceWithData (chord.getData(), chord.getSize() - 6);
    }
    fixtures.getChildFile ("text.mid").replaceWithText ("not a MIDI file at all");

    // A well-formed state of another product.
    juce::XmlElement foreign ("KivState");
    // The number has to differ from the product under test. The state is otherwise well formed, so
    // the tool must refuse it for its product and not for its format.
    foreign.setAttribute ("product", 9);
    juce::MemoryBlock foreignBytes;
    juce::AudioProcessor::copyXmlToBinary (foreign, foreignBytes);
    fixtures.getChildFile ("foreign.kivpreset").replaceWithData (foreignBytes.getData(), foreignBytes.getSize());
    fixtures.getChildFile ("garbage.kivpreset").replaceWithText ("garbage");

    const auto fixture = [&] (const char* name) { return fixtures.getChildFile (name).getFullPathName(); };
    const juce::StringArray noise { "--signal", "noise", "--seconds", "0.1" };
    const auto& first = kivsuite::makeProductSpec (parvelId).params[0];
    // One above the maximum is outside the range whatever the limits of the parameter are, so the
    // case does not depend on the catalogue's numbers.
    const auto aboveRange = juce::String (first.id) + "=" + juce::String (first.max + 1.0f);

    struct Case
    {
        const char* what;
        juce::StringArray args;
        const char* message;
    };
    // Each row holds a single mistake and a part of the message that names it, so a run that fails
    // for some other reason does not pass. Rows without an input of their own get the short noise
    // signal in the loop below.
    const std::vector<Case> cases = {
        { "missing input", { "--bundle", bundle, fixture ("absent.wav"), "-o", output }, "no such file" },
        { "unreadable input", { "--bundle", bundle, fixture ("text.wav"), "-o", output }, "not a WAV, AIFF, FLAC or MIDI file" },
        { "missing bundle", { "--bundle", fixture ("absent.vst3"), "--signal", "noise", "-o", output }, "cannot load bundle" },
        { "not a bundle", { "--bundle", fixture ("fake.vst3"), "--signal", "noise", "-o", output }, "cannot load bundle" },
        { "unknown parameter", { "--bundle", bundle, "--set", "nosuchthing=1", "-o", output }, "unknown parameter \"nosuchthing\"" },
        { "value above range", { "--bundle", bundle, "--set", aboveRange, "-o", output }, "is outside its range" },
        { "value not a number", { "--bundle", bundle, "--set", firstParameterSetting (parvelId).first + "=wide", "-o", output }, "is not a number" },
        { "three channels", { "--bundle", bundle, fixture ("three.wav"), "-o", output }, "does not accept 3-channel audio" },
        { "MIDI for an effect", { "--bundle", bundle, fixture ("chord.mid"), "-o", output }, "is an effect" },
        { "damaged MIDI file", { "--bundle", bundle, fixture ("cut.mid"), "-o", output }, "damaged MIDI file: chunk 1 claims" },
        { "MIDI name, other content", { "--bundle", bundle, fixture ("text.mid"), "-o", output }, "not a MIDI file" },
        { "preset of another product", { "--bundle", bundle, "--preset", fixture ("foreign.kivpreset"), "-o", output }, "another product" },
        { "preset that is no preset", { "--bundle", bundle, "--preset", fixture ("garbage.kivpreset"), "-o", output }, "is not a preset of" },
        { "missing preset", { "--bundle", bundle, "--preset", fixture ("absent.kivpreset"), "-o", output }, "cannot read preset" },
        { "unknown option", { "--bundle", bundle, "--loud", "-o", output }, "unknown option" },
        { "bad block size", { "--bundle", bundle, "--block", "0", "-o", output }, "--block needs a whole number" },
        { "state into a missing folder", { "--bundle", bundle, "--state-out", fixture ("text.wav/state.kivpreset"), "-o", output }, "does not exist (pass --mkdir" },
        { "output into a missing folder", { "--bundle", bundle, "-o", outFolder.getChildFile ("no/such/x.wav").getFullPathName() }, "does not exist (pass --mkdir to create it)" },
        { "MP3 output", { "--bundle", bundle, "-o", outFolder.getChildFile ("out.mp3").getFullPathName() }, "must be .wav, .aiff (.aif) or .flac" },
        { "output without extension", { "--bundle", bundle, "-o", outFolder.getChildFile ("out").getFullPathName() }, "must be .wav, .aiff (.aif) or .flac" },
        { "float FLAC", { "--bundle", bundle, "--bits", "32", "-o", outFolder.getChildFile ("out.flac").getFullPathName() }, "32-bit float output needs a .wav file" },
        { "value in a unit of another kind", { "--bundle", bundle, "--set", "frequency=3 dB", "-o", output }, "is not a number in Hz" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto args = c.args;
        // Without a signal the tool could stop at the missing input before it reaches the mistake
        // under test. The search compares whole strings, so a path below text.wav does not count
        // as that input. A new row that uses another fixture as its input has to be added to this
        // condition.
        if (! args.contains ("--signal") && ! args.contains (fixture ("three.wav")) && ! args.contains (fixture ("chord.mid"))
            && ! args.contains (fixture ("text.wav")) && ! args.contains (fixture ("absent.wav")) && ! args.contains (fixture ("cut.mid"))
            && ! args.contains (fixture ("text.mid")))
            args.addArray (noise);
        // Asking for a state file in the same folder makes the emptiness check cover that output
        // too, not just the audio.
        args.addArray ({ "--state-out", stateOut });
        // This row brings its own --state-out with a bad path, so the pair just appended is taken
        // off again and does not override or repeat it.
        if (juce::String (c.what) == "state into a missing folder")
            args.removeRange (args.size() - 2, 2);

        const auto result = runRender (args);
        EXPECT_NE (result.exitCode, 0) << result.output;
        EXPECT_TRUE (result.output.contains (c.message)) << result.output;
        EXPECT_EQ (juce::StringArray::fromLines (result.output.trim()).size(), 1) << result.output;
        // The folder is not emptied between rows, so a file left by one row makes the following
        // rows fail as well. The first row reported is the one to look at.
        EXPECT_EQ (outFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 0)
            << "left in the output folder after: " << c.what;
        // The second count includes hidden files, which the first leaves out, so a hidden
        // temporary file is reported under its own message.
        EXPECT_EQ (outFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0)
            << "temporary file left after: " << c.what;
    }
}
