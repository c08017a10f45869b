// kivrender: renders audio offline through a VST3 bundle, loaded as a host loads it.
//
//   kivrender --bundle "Kiv Parvel.vst3" --signal noise --seconds 5 --set width=1.5 -o out.wav
//   kivrender --bundle "Kiv Parvel.vst3" in.flac --set "frequency=0.2 kHz" -o out.aiff
//   kivrender --bundle "Kiv Parvel.vst3" in.wav -o out.wav --bits 32 --state-out out.kivpreset
//   kivrender --bundle "Kiv Nalder.vst3" song.mid -o out.wav
//   kivrender --bundle "Kiv Parvel.vst3" --list
//
// The output is aligned with the input (the plug-in's latency removed) and written only when
// everything worked: audio and state go to temporary files that replace the targets at the end.
#include "HostedPlugin.h"
#include "MidiFileReader.h"
#include "OfflineRender.h"

#include "catalogue/ProductSpec.h"
#include "catalogue/ValueText.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <optional>
#include <string>

#if JUCE_WINDOWS
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>
#include <shellapi.h>
// Both names hide the platform's spelling of the same question: is descriptor 2, stderr, attached
// to a terminal? run() asks it once, and the answer decides whether ProgressBar may draw at all.
#define KIV_ISATTY _isatty
#define KIV_STDERR_FILENO 2
#else
#include <unistd.h>
#define KIV_ISATTY isatty
#define KIV_STDERR_FILENO STDERR_FILENO
#endif

namespace
{
using kivrender::RenderError;

// main() returns this for a failed render and exitUsage for a faulty command line, so a calling
// script can tell the two apart. 0 covers a finished render, --list and --help.
constexpr int exitFailure = 1;
constexpr int exitUsage = 2;

// Used when neither --rate nor an audio input file supplies a rate, which is the case for
// generated signals, MIDI files and --list.
constexpr double defaultRate = 48000.0;
// The two rate limits are applied twice: parseOptions() checks --rate against them, and run()
// checks the rate taken over from an input file. The text of the --rate error spells the same
// numbers out, so change them together.
constexpr double minimumRate = 8000.0;
constexpr double maximumRate = 768000.0;
constexpr int defaultBlockSize = 512;
constexpr int maximumBlockSize = 65536;
constexpr double defaultSeconds = 5.0;
constexpr double maximumSeconds = 24.0 * 3600.0; // a day of audio is plenty for one render
constexpr double defaultSineHz = 1000.0;
constexpr double defaultLevelDb = -12.0;
constexpr double defaultImpulseLevelDb = 0.0;
constexpr double defaultTailCapSeconds = 60.0; // for plug-ins that report an endless tail, and MIDI renders
constexpr double silenceEndsTailSeconds = 0.1; // a render ends after this much silence past its input
// These two depths are also the bounds handed to parseInteger() for --bits. A second test there
// removes the whole numbers between them, such as 28.
constexpr int defaultBits = 24;
constexpr int floatBits = 32;
// Counted in seconds of rendered audio, not in elapsed time: at 48000 Hz the bar stays hidden
// until more than 240000 frames are done.
constexpr double progressBarAboveSeconds = 5.0;
constexpr int progressBarWidth = 40;

const char* const usage =
    "usage: kivrender --bundle PATH [INPUT] -o OUTPUT.wav|.aiff|.flac [options]\n"
    "       kivrender --bundle PATH --list\n"
    "\n"
    "  INPUT              WAV, AIFF or FLAC file (effects), or a MIDI file (instruments)\n"
    "  --signal KIND      generate sine, noise, impulse or silence instead of reading a file\n"
    "  --seconds S        length of a generated signal (default 5)\n"
    "  --frequency HZ     frequency of the sine (default 1000)\n"
    "  --level DB         level of a generated signal in dBFS (default -12, impulse 0)\n"
    "  --channels N       channels of a generated signal, 1 or 2 (default: the plug-in's input)\n"
    "  --set ID=VALUE     set a parameter (repeatable; see --list), in its own units or with a\n"
    "                     unit as the editor takes it: \"frequency=2 kHz\", \"output=-6 dB\", \"mix=50 %\"\n"
    "  --bypass           render with the plug-in bypassed\n"
    "  --preset FILE      load a preset file before applying --set\n"
    "  --state-out FILE   save the plug-in's state after rendering (a preset file)\n"
    "  --block N          block size (default 512)\n"
    "  --rate R           processing and output rate; the input is resampled when it differs\n"
    "  --tail S           seconds rendered after the input. Without it a render ends once the\n"
    "                     sound has died away (0.1 s below -120 dBFS), at most the plug-in's tail\n"
    "                     (60 s for MIDI) past the input; with it an effect renders exactly S\n"
    "                     seconds, and a MIDI render at most S\n"
    "  --bits 24|32       24-bit integer or 32-bit float (WAV only; default 24)\n"
    "  --mkdir            create the folders of the output files when they are missing\n"
    "  --list             print the plug-in's identity and parameters\n"
    "\n"
    "  The output format follows the extension of OUTPUT: .wav, .aiff (.aif) or .flac.\n";

// Kept apart from RenderError so that main() can catch it first, add the hint to --help and return
// exitUsage. Throw it for mistakes visible in the arguments alone, and RenderError for what turns
// up once files or the plug-in are involved.
struct UsageError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// The command line after parsing. An optional member means "not given" where run() has to know
// that: the level's default depends on the signal, the rate's on the input file, and the mere
// presence of a tail changes how a render ends. Paths stay as typed and are resolved later by
// fileFromArgument().
struct Options
{
    juce::String bundle;
    juce::String input;
    juce::String output;
    std::optional<kivrender::Signal> signal;
    double seconds = defaultSeconds;
    double frequency = defaultSineHz;
    std::optional<double> level;
    std::optional<int> channels;
    // Pairs of parameter key and value text in command-line order. They stay text because the unit
    // and range of a parameter are not known until the plug-in is loaded. When a key is repeated,
    // run() applies both, so the later one stands.
    std::vector<std::pair<juce::String, juce::String>> settings;
    bool bypass = false;
    juce::String preset;
    juce::String stateOut;
    int blockSize = defaultBlockSize;
    std::optional<double> rate;
    std::optional<double> tail;
    int bits = defaultBits;
    bool makeFolders = false;
    bool list = false;
};

std::string quoted (const juce::String& text)
{
    return "\"" + text.toStdString() + "\"";
}

// The whole text has to be one finite number: "12x" fails because strtod stops at the x, and
// "inf", "nan" or an overflowing "1e999" fail the isfinite test. Callers can therefore compare the
// result against limits without thinking of NaN.
double parseNumber (const juce::String& option, const juce::String& text)
{
    const auto utf8 = text.trim().toStdString();
    char* end = nullptr;
    const double value = std::strtod (utf8.c_str(), &end);
    // Empty text needs its own test: strtod then stops at the terminating zero, which would look
    // like a number read to its end.
    if (utf8.empty() || end == nullptr || *end != '\0' || ! std::isfinite (value))
        throw UsageError (option.toStdString() + " needs a number, not " + quoted (text));
    return value;
}

// Reads through parseNumber(), so "512", "512.0" and "5.12e2" all give 512, while "512.5" is
// refused.
int parseInteger (const juce::String& option, const juce::String& text, int lowest, int highest)
{
    const double value = parseNumber (option, text);
    // The range is tested on the double, before the cast, because converting a value that does not
    // fit an int is undefined behaviour.
    if (value != std::floor (value) || value < lowest || value > highest)
        throw UsageError (option.toStdString() + " needs a whole number from " + std::to_string (lowest)
                          + " to " + std::to_string (highest) + ", not " + quoted (text));
    return static_cast<int> (value);
}

/** The audio file formats kivrender writes, chosen by the output's extension. */
enum class OutputFormat
{
    wav,
    aiff,
    flac
};

// Tells the format from the last extension of the name, in any letter case, so "Take.WAV" is a WAV
// file. The result is empty for another extension or none.
std::optional<OutputFormat> outputFormatOf (const juce::String& path)
{
    // The path may still be relative here, and the ordinary File constructor expects an absolute
    // one. Only the name is looked at, so nothing needs resolving.
    const auto extension = juce::File::createFileWithoutCheckingPath (path).getFileExtension().toLowerCase();
    if (extension == ".wav")
        return OutputFormat::wav;
    if (extension == ".aiff" || extension == ".aif")
        return OutputFormat::aiff;
    if (extension == ".flac")
        return OutputFormat::flac;
    return std::nullopt;
}

/** Refuses an output whose extension names no format kivrender writes, or a bit depth the
    format cannot hold, before anything is loaded or rendered. */
void checkOutputFormat (const juce::String& output, int bits)
{
    const auto format = outputFormatOf (output);
    if (! format)
        throw UsageError ("cannot write " + quoted (output) + ": the output format follows the extension, "
                                                              "which must be .wav, .aiff (.aif) or .flac");
    // By now bits is either 24 or 32, as parseOptions() has refused other values, so this one test
    // covers AIFF and FLAC.
    if (*format != OutputFormat::wav && bits == floatBits)
        throw UsageError ("32-bit float output needs a .wav file; AIFF and FLAC are written with 24 bits");
}

// Walks the arguments once from left to right, then checks what depends on several options
// together. A repeated option overwrites its earlier value, except --set, which collects. Errors
// leave as UsageError before a file is opened or the plug-in is loaded.
Options parseOptions (const juce::StringArray& args)
{
    Options options;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto arg = args[i];
        // Takes the next argument as the current option's value and moves the loop index past it,
        // so it must be called exactly once for each option that has a value. The next argument is
        // taken whatever it looks like, which lets "--level -12" work although -12 starts with a
        // dash.
        const auto value = [&]() -> juce::String {
            if (i + 1 >= args.size())
                throw UsageError (arg.toStdString() + " needs a value");
            return args[++i];
        };

        if (arg == "--bundle")
            options.bundle = value();
        else if (arg == "-o" || arg == "--output")
            options.output = value();
        else if (arg == "--input")
            options.input = value();
        else if (arg == "--signal")
        {
            const auto kind = value();
            if (kind == "sine")
                options.signal = kivrender::Signal::sine;
            else if (kind == "noise")
                options.signal = kivrender::Signal::noise;
            else if (kind == "impulse")
                options.signal = kivrender::Signal::impulse;
            else if (kind == "silence")
                options.signal = kivrender::Signal::silence;
            else
                throw UsageError ("--signal is sine, noise, impulse or silence, not " + quoted (kind));
        }
        else if (arg == "--seconds")
        {
            // Zero is refused here because a generated signal needs a length, whereas --tail
            // further down accepts zero as a request for no tail.
            options.seconds = parseNumber (arg, value());
            if (options.seconds <= 0.0 || options.seconds > maximumSeconds)
                throw UsageError ("--seconds must be above 0 and at most a day");
        }
        else if (arg == "--frequency")
        {
            options.frequency = parseNumber (arg, value());
            if (options.frequency < 0.0)
                throw UsageError ("--frequency must not be negative");
        }
        else if (arg == "--level")
            options.level = parseNumber (arg, value());
        else if (arg == "--channels")
            options.channels = parseInteger (arg, value(), 1, 2);
        else if (arg == "--set")
        {
            const auto setting = value();
            // The first "=" separates key from value, so a value may itself contain one. A text
            // that starts with "=" has no key and is refused.
            if (! setting.containsChar ('=') || setting.startsWithChar ('='))
                throw UsageError ("--set needs ID=VALUE, not " + quoted (setting));
            // Both halves are trimmed: "frequency = 2 kHz" becomes the key "frequency" and the
            // text "2 kHz". The space inside the value stays.
            options.settings.emplace_back (setting.upToFirstOccurrenceOf ("=", false, false).trim(),
                                           setting.fromFirstOccurrenceOf ("=", false, false).trim());
        }
        else if (arg == "--bypass")
            options.bypass = true;
        else if (arg == "--preset")
            options.preset = value();
        else if (arg == "--state-out")
            options.stateOut = value();
        else if (arg == "--block")
            options.blockSize = parseInteger (arg, value(), 1, maximumBlockSize);
        else if (arg == "--rate")
        {
            options.rate = parseNumber (arg, value());
            if (*options.rate < minimumRate || *options.rate > maximumRate)
                throw UsageError ("--rate must lie between 8000 and 768000");
        }
        else if (arg == "--tail")
        {
            options.tail = parseNumber (arg, value());
            if (*options.tail < 0.0 || *options.tail > maximumSeconds)
                throw UsageError ("--tail must be 0 or more seconds, at most a day");
        }
        else if (arg == "--bits")
        {
            // parseInteger() refuses fractions and anything outside 24 to 32, and the next test
            // leaves just the two ends of that range.
            options.bits = parseInteger (arg, value(), defaultBits, floatBits);
            if (options.bits != defaultBits && options.bits != floatBits)
                throw UsageError ("--bits is 24 or 32");
        }
        else if (arg == "--list")
            options.list = true;
        else if (arg == "--mkdir")
            options.makeFolders = true;
        else if (arg.startsWith ("-") && arg != "-")
            throw UsageError ("unknown option " + quoted (arg));
        else if (options.input.isEmpty())
            options.input = arg;
        else
            throw UsageError ("more than one input file: " + quoted (options.input) + " and " + quoted (arg));
    }

    if (options.bundle.isEmpty())
        throw UsageError ("--bundle is required");

    // A listing renders nothing, so it needs no output, and an input given along with --list does
    // not have to fit the plug-in. All other runs must name an output that kivrender can write.
    if (! options.list)
    {
        if (options.output.isEmpty())
            throw UsageError ("-o OUTPUT is required");
        if (options.input.isNotEmpty() && options.signal.has_value())
            throw UsageError ("give an input file or --signal, not both");
        checkOutputFormat (options.output, options.bits);
    }

    return options;
}

// Relative paths count from the working directory. getChildFile() returns an absolute path
// unchanged, so both kinds of argument go through here.
juce::File fileFromArgument (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

// Accepts a file by its extension or, under any other name, by the four bytes "MThd" that open a
// Standard MIDI File. The extension wins without a look inside, so a wrongly named .mid file fails
// later in readMidiInput() with a reason.
bool isMidiFile (const juce::File& file)
{
    if (file.hasFileExtension ("mid;midi;smf"))
        return true;

    juce::FileInputStream stream (file);
    char magic[4] {};
    // A file shorter than four bytes gives a short read and counts as not MIDI. It then goes to
    // readAudioFile(), which reports it as unreadable.
    return stream.openedOk() && stream.read (magic, sizeof (magic)) == sizeof (magic)
           && std::memcmp (magic, "MThd", sizeof (magic)) == 0;
}

// Seven significant digits suit values that were stored as float: 0.1f widened to double is
// 0.100000001..., yet it prints as 0.1. Trailing zeros disappear, so 48000.0 prints as 48000.
juce::String formatNumber (double value)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%.7g", value);
    return text;
}

juce::String formatDb (double gain)
{
    // Digital silence has no logarithm, so it gets its own text. Otherwise a gain of 0.5 gives 20
    // * log10(0.5) = -6.02, printed as -6.0.
    if (gain <= 0.0)
        return "-inf";
    return juce::String (20.0 * std::log10 (gain), 1);
}

//==============================================================================
struct AudioInput
{
    juce::AudioBuffer<float> audio;
    double sampleRate = defaultRate;
};

// Loads the complete file into memory as float samples at the file's own rate. Resampling is left
// to run(), which also decides whether the plug-in accepts the channel count.
AudioInput readAudioFile (const juce::File& file)
{
    juce::AudioFormatManager formats;
    // The manager takes ownership of the format objects, and the reader is declared after it, so
    // the reader is destroyed first.
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);
    formats.registerFormat (new juce::FlacAudioFormat(), false);

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        throw RenderError ("cannot read input file " + quoted (file.getFullPathName()) + ": not a WAV, AIFF, FLAC or MIDI file");

    if (reader->lengthInSamples <= 0)
        throw RenderError ("input file " + quoted (file.getFullPathName()) + " holds no audio");
    // Lengths are cast to int below, so the limit is checked while the length still has 64 bits.
    // Half the int range is 1073741823 frames, a little over six hours at 48000 Hz, and it leaves
    // room for adding a tail. run() applies the same limit to its own sums.
    if (reader->lengthInSamples > static_cast<juce::int64> (std::numeric_limits<int>::max() / 2)
        || ! std::isfinite (reader->sampleRate) || reader->sampleRate < 1.0)
        throw RenderError ("cannot read input file " + quoted (file.getFullPathName()) + ": too long or no valid sample rate");

    AudioInput input;
    input.sampleRate = reader->sampleRate;
    input.audio.setSize (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
    if (! reader->read (&input.audio, 0, static_cast<int> (reader->lengthInSamples), 0, true, true))
        throw RenderError ("cannot read input file " + quoted (file.getFullPathName()) + ": read error");
    return input;
}

/** The contents of a Standard MIDI File; a failure names the file and the reason. */
kivrender::MidiFileContents readMidiInput (const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        throw RenderError ("cannot read MIDI file " + quoted (file.getFullPathName()));

    try
    {
        auto contents = kivrender::readMidiFile (static_cast<const std::uint8_t*> (bytes.getData()), bytes.getSize());
        // Written as a negated comparison so that a length of NaN is refused as well: NaN <=
        // maximumSeconds is false, and the negation makes it an error.
        if (! (contents.lengthSeconds <= maximumSeconds))
            throw RenderError ("MIDI file " + quoted (file.getFullPathName()) + " lasts more than a day");
        return contents;
    }
    catch (const kivrender::MidiFileError& error)
    {
        // The reader sees only bytes and cannot name the file. Wrapping its message here adds the
        // path and turns it into an error type that the rest of the tool uses.
        throw RenderError ("cannot read MIDI file " + quoted (file.getFullPathName()) + ": " + error.what());
    }
}

/** The file's channel messages with timestamps in samples at a rate. */
juce::MidiMessageSequence toSampleTimes (const kivrender::MidiFileContents& contents, double sampleRate)
{
    juce::MidiMessageSequence sequence;
    // A message at 0.5 s gets timestamp 24000 at 48000 Hz. addEvent() sorts by time and puts an
    // event behind those with an equal timestamp, so messages that round to the same sample keep
    // the order of the file.
    for (const auto& message : contents.messages)
        sequence.addEvent (juce::MidiMessage (message.bytes.data(), message.size, std::round (message.seconds * sampleRate)));
    return sequence;
}

//==============================================================================
/** An audio file in the format of its extension, written beside its target and moved there
    only on success. */
class PendingAudioFile
{
public:
    // Opens the temporary file and creates the writer at once, so an unwritable folder or an
    // unsupported combination of format, depth and channels stops the run before rendering. The
    // destructor of the temporary file deletes it when commit() was not reached.
    PendingAudioFile (const juce::File& target, double sampleRate, int channels, int bits)
        : temporary (target, juce::TemporaryFile::useHiddenFile)
    {
        auto stream = temporary.getFile().createOutputStream();
        if (stream == nullptr || stream->failedToOpen())
            throw RenderError ("cannot write " + quoted (target.getFullPathName()));

        std::unique_ptr<juce::AudioFormat> format;
        // parseOptions() has already refused unknown extensions, so the WAV fallback serves to
        // give the switch a value.
        switch (outputFormatOf (target.getFullPathName()).value_or (OutputFormat::wav))
        {
            // A bit depth of 32 makes the WAV writer store IEEE floats.
            case OutputFormat::wav: format = std::make_unique<juce::WavAudioFormat>(); break;
            case OutputFormat::aiff: format = std::make_unique<juce::AiffAudioFormat>(); break;
            case OutputFormat::flac: format = std::make_unique<juce::FlacAudioFormat>(); break;
        }

        writer.reset (format->createWriterFor (stream.get(), sampleRate, static_cast<unsigned int> (channels), bits, {}, 0));
        // On failure the stream still belongs to the local unique_ptr, which closes it during the
        // throw. Ownership may therefore be released only after this test; releasing earlier would
        // leak the stream, and never releasing would delete it twice.
        if (writer == nullptr)
            throw RenderError ("cannot write a " + std::to_string (bits) + "-bit " + format->getFormatName().toStdString()
                               + " file with " + std::to_string (channels) + " channels");
        stream.release(); // the writer owns it now
    }

    // Appends numFrames frames of the buffer from startFrame on. False means that the data could
    // not be written, and run() passes that result back to the renderer.
    bool write (const juce::AudioBuffer<float>& buffer, int startFrame, int numFrames)
    {
        return writer->writeFromAudioSampleBuffer (buffer, startFrame, numFrames);
    }

    // Must be the last call, since write() needs the writer that is destroyed here.
    void commit()
    {
        // The file also has to be closed before it is moved, as an open file cannot be replaced on
        // Windows.
        writer.reset(); // flushes the header
        if (! temporary.overwriteTargetFileWithTemporary())
            throw RenderError ("cannot write " + quoted (temporary.getTargetFile().getFullPathName()));
    }

private:
    // Declared before the writer on purpose: members are destroyed in reverse order, so when an
    // error abandons the render the writer closes the file before the temporary file is deleted.
    juce::TemporaryFile temporary;
    std::unique_ptr<juce::AudioFormatWriter> writer;
};

/** Per-channel peak and sum of squares of what was written. */
struct Levels
{
    std::vector<double> peak, sumOfSquares;
    juce::int64 frames = 0;

    // Both vectors start at zero. Their size fixes the channel count, and add() must not be called
    // with more channels than that.
    explicit Levels (int channels) : peak (static_cast<std::size_t> (channels)), sumOfSquares (static_cast<std::size_t> (channels)) {}

    // Called for each block that goes to the file, so the figures describe the aligned output and
    // not the latency that was cut off.
    void add (const juce::AudioBuffer<float>& buffer, int channels, int start, int count)
    {
        for (int c = 0; c < channels; ++c)
        {
            const auto* samples = buffer.getReadPointer (c, start);
            auto& p = peak[static_cast<std::size_t> (c)];
            auto& s = sumOfSquares[static_cast<std::size_t> (c)];
            for (int i = 0; i < count; ++i)
            {
                p = std::max (p, static_cast<double> (std::fabs (samples[i])));
                // The sum is kept in double because a long render adds up millions of small
                // squares, which a float total would soon swallow.
                s += static_cast<double> (samples[i]) * samples[i];
            }
        }
        // Counted once per block and not per channel, so it serves as the divisor for every
        // channel's mean and as the length of the output.
        frames += count;
    }

    juce::String describe() const
    {
        juce::StringArray peaks, rms;
        for (std::size_t c = 0; c < peak.size(); ++c)
        {
            peaks.add (formatDb (peak[c]));
            // The guard avoids 0 / 0 when nothing was written. For a sine of amplitude 0.5 the
            // mean square is 0.125, so RMS is 0.354 or -9.0 dBFS, against a peak of -6.0 dBFS.
            rms.add (formatDb (frames > 0 ? std::sqrt (sumOfSquares[c] / static_cast<double> (frames)) : 0.0));
        }
        return "peak " + peaks.joinIntoString (" / ") + " dBFS, RMS " + rms.joinIntoString (" / ") + " dBFS";
    }
};

/** A progress line on stderr, drawn only when stderr is a terminal and only once the render
    has passed a few seconds of audio, so that short renders and redirected output stay quiet.
    The tail of a MIDI render has no known end: the bar measures the file, and the line adds how
    long the tail has run so far. */
class ProgressBar
{
public:
    ProgressBar (bool terminal, double sampleRate, bool openEndedTail)
        : enabled (terminal), rate (sampleRate), tailOpenEnded (openEndedTail) {}

    // Also covers an exception thrown during the render: the line is gone before main() prints the
    // error.
    ~ProgressBar() { clear(); }

    /** Removes the line, so that what is printed next starts on a clean line. */
    void clear()
    {
        // Overwrites the line with blanks between two carriage returns, which leaves the cursor in
        // the first column. Without a drawn line nothing is printed, so redirected output gets no
        // stray characters.
        if (drawn)
            std::fprintf (stderr, "\r%*s\r", lineWidth, "");
        std::fflush (stderr);
        drawn = false;
    }

    void update (const kivrender::RenderProgress& progress)
    {
        if (! enabled || static_cast<double> (progress.framesDone) <= progressBarAboveSeconds * rate)
            return;

        const auto seconds = static_cast<double> (progress.framesDone) / rate;
        const auto tenths = static_cast<juce::int64> (seconds * 10.0);
        // The text shows tenths of a second, so drawing more often would change nothing visible
        // and would slow the render. With 512-frame blocks at 48000 Hz about nine calls share one
        // tenth.
        if (tenths == lastTenths)
            return;
        lastTenths = tenths;

        // When silence may end the tail early, the final length is unknown and the bar fills over
        // the input alone. Otherwise mostFrames is the measure. An empty total counts as complete,
        // which avoids dividing by zero.
        const auto whole = tailOpenEnded ? progress.inputFrames : progress.mostFrames;
        const auto fraction = whole > 0 ? static_cast<double> (progress.framesDone) / static_cast<double> (whole) : 1.0;
        // With 40 columns, 10 s of a 40 s total gives 0.25 and thus 10 marks. The clamp keeps the
        // bar full once the tail runs past the input; without it the count of dots below would
        // turn negative.
        const int filled = std::clamp (static_cast<int> (fraction * progressBarWidth), 0, progressBarWidth);
        std::string line = "[" + std::string (static_cast<std::size_t> (filled), '#')
                           + std::string (static_cast<std::size_t> (progressBarWidth - filled), '.') + "] "
                           + juce::String (seconds, 1).toStdString() + " s";
        if (progress.framesDone > progress.inputFrames)
            line += " (tail " + juce::String (static_cast<double> (progress.framesDone - progress.inputFrames) / rate, 1).toStdString() + " s)";
        // Padding to a fixed width erases what is left of a longer previous line.
        std::fprintf (stderr, "\r%-*s", lineWidth, line.c_str());
        std::fflush (stderr);
        drawn = true;
    }

private:
    // Brackets, bar and the space behind them take 43 columns, which leaves 29 for the elapsed
    // time and the tail. Longer text would need a larger width, or clear() would leave its end on
    // screen.
    static constexpr int lineWidth = progressBarWidth + 32;

    bool enabled;
    double rate;
    bool tailOpenEnded;
    bool drawn = false;
    // Starts at a value that no real time can have, so the first update past the threshold is
    // drawn.
    juce::int64 lastTenths = -1;
};

//==============================================================================
void printList (kivrender::HostedPlugin& plugin, const juce::File& bundle, double rate)
{
    auto& instance = plugin.getInstance();
    const auto& description = plugin.getDescription();

    std::cout << description.name << "\n"
              << "vendor: " << description.manufacturerName << "\n"
              << "version: " << description.version << "\n"
              << "category: " << description.category << (description.isInstrument ? " (instrument)" : "") << "\n"
              << "bundle: " << bundle.getFullPathName() << "\n"
              << "buses: " << instance.getTotalNumInputChannels() << " in, " << instance.getTotalNumOutputChannels()
              << " out, MIDI in: " << (instance.acceptsMidi() ? "yes" : "no") << "\n"
              << "latency: " << instance.getLatencySamples() << " samples at " << formatNumber (rate) << " Hz\n"
              << "tail: " << formatNumber (instance.getTailLengthSeconds()) << " s\n"
              << "parameters: " << plugin.getParameters().size() << "\n";

    for (const auto& info : plugin.getParameters())
    {
        std::cout << "  " << info.id.paddedRight (' ', 12) << " " << ("\"" + info.name + "\"").paddedRight (' ', 20) << " ";
        // The bypass test comes first because describeParameters() never marks the bypass as
        // numeric, and it would otherwise be listed as a range of two texts. Other parameters
        // without numeric texts, such as choices, do print that way.
        if (info.isBypass)
            std::cout << "bypass switch, default " << info.defaultText << "\n";
        else if (info.numeric)
        {
            const auto unit = info.unit.isEmpty() ? juce::String() : " " + info.unit;
            std::cout << formatNumber (info.min) << " to " << formatNumber (info.max) << unit
                      << ", default " << formatNumber (info.defaultValue) << unit << "\n";
        }
        else
            std::cout << info.minText << " to " << info.maxText << ", default " << info.defaultText << "\n";
    }
}

// One and two channels use the named sets, because JUCE treats mono and one discrete channel as
// different layouts and a plug-in may accept just the named one. Input files with more channels
// are offered as discrete channels.
juce::AudioChannelSet channelSetFor (int channels)
{
    return channels == 1   ? juce::AudioChannelSet::mono()
           : channels == 2 ? juce::AudioChannelSet::stereo()
                           : juce::AudioChannelSet::discreteChannels (channels);
}

/** A small file written beside its target and moved there only on commit. */
class PendingFile
{
public:
    // Writes all the bytes at once, so running out of disk space shows here, while the target is
    // still untouched.
    PendingFile (const juce::File& target, const juce::MemoryBlock& bytes)
        : temporary (target, juce::TemporaryFile::useHiddenFile)
    {
        if (! temporary.getFile().replaceWithData (bytes.getData(), bytes.getSize()))
            throw RenderError ("cannot write " + quoted (target.getFullPathName()));
    }

    void commit()
    {
        if (! temporary.overwriteTargetFileWithTemporary())
            throw RenderError ("cannot write " + quoted (temporary.getTargetFile().getFullPathName()));
    }

private:
    juce::TemporaryFile temporary;
};

/** Prepares the plug-in so that its latency is known. JUCE's VST3 host reads the latency just
    before it activates the plug-in, while plug-ins settle their latency on activation; the
    plug-in's report of that arrives later through the message loop. A second prepare at the
    same rate and block size reads the settled value directly. */
/** The folder an output goes to exists, or is created when --mkdir asks for it. A missing folder
    is more often a mistyped path than a wish, so it is not made silently. */
void checkOutputFolder (const juce::File& target, bool makeFolders)
{
    // The temporary files are created in this same folder, so it has to exist before
    // PendingAudioFile is constructed and not merely at commit.
    const auto folder = target.getParentDirectory();
    if (folder.isDirectory())
        return;

    if (! makeFolders)
        throw RenderError ("the folder " + quoted (folder.getFullPathName()) + " of " + quoted (target.getFileName())
                           + " does not exist (pass --mkdir to create it)");
    if (! folder.createDirectory())
        throw RenderError ("cannot create the folder " + quoted (folder.getFullPathName()));
}

/** A --set value as the editor reads it: a number in the parameter's unit, or with a unit or
    suffix the parameter can take. A parameter of a Kiv product takes its unit from the
    catalogue; any other plug-in's from its label. */
std::optional<double> settingValue (const kivrender::ParameterInfo& info, const juce::String& text)
{
    // This copy must outlive the parse call, because param.unit is a plain pointer into its
    // characters.
    const auto unit = info.unit.toStdString();
    kivsuite::ParamSpec param;
    param.min = info.min;
    param.max = info.max;
    param.unit = unit.c_str();

    const auto value = kivsuite::parseValueText (text.toStdString(), param);
    // Empty when the text cannot be read as a value. The range is not judged here; setPlainValue()
    // does that and throws.
    return value ? std::optional<double> (*value) : std::nullopt;
}

// Leaves the plug-in prepared, so the caller owes a releaseResources(). Call it after the bus
// layout and before the latency is used.
void prepare (juce::AudioPluginInstance& instance, double rate, int blockSize)
{
    instance.prepareToPlay (rate, blockSize);
    instance.releaseResources();
    instance.prepareToPlay (rate, blockSize);
}

// Does one complete job: read inputs, load the plug-in, match its channels, apply preset, settings
// and bypass, prepare, render into temporary files, then move them into place. Failures are
// thrown, so a return means success. The order matters throughout, as later steps read channel
// counts, latency and tail that earlier ones settle.
int run (const Options& options)
{
    const auto bundle = fileFromArgument (options.bundle);

    // Inputs are read first: a missing file fails before anything is loaded.
    std::optional<AudioInput> audioInput;
    std::optional<juce::File> midiFile;
    std::optional<kivrender::MidiFileContents> midiContents;

    // At most one of audioInput and midiContents is filled, and midiFile is set together with
    // midiContents. With --signal or a bare --list all three stay empty, and the code below
    // chooses by which one holds a value.
    if (options.input.isNotEmpty())
    {
        const auto file = fileFromArgument (options.input);
        if (! file.existsAsFile())
            throw RenderError ("cannot read input file " + quoted (file.getFullPathName()) + ": no such file");
        if (isMidiFile (file))
        {
            midiFile = file;
            midiContents = readMidiInput (file);
        }
        else
            audioInput = readAudioFile (file);
    }

    juce::MemoryBlock presetBytes;
    if (options.preset.isNotEmpty())
    {
        const auto file = fileFromArgument (options.preset);
        // An empty file is refused here, because empty presetBytes later mean that no preset was
        // given.
        if (! file.existsAsFile() || ! file.loadFileAsData (presetBytes) || presetBytes.isEmpty())
            throw RenderError ("cannot read preset " + quoted (file.getFullPathName()));
    }

    // An explicit --rate wins, then the file's own rate, then the default. A 44100 Hz file with
    // --rate 96000 is thus resampled to 96000, and without the option everything runs at 44100.
    const double rate = options.rate.value_or (audioInput ? audioInput->sampleRate : defaultRate);
    // Guards a rate that came from the file, which no option check has seen. A 6000 Hz file is
    // refused by itself but works with --rate 48000.
    if (audioInput && (rate < minimumRate || rate > maximumRate))
        throw RenderError ("input rate " + formatNumber (rate).toStdString() + " Hz is not supported; pass --rate");

    kivrender::HostedPlugin plugin (bundle, rate, options.blockSize);
    auto& instance = plugin.getInstance();
    const auto name = plugin.getDescription().name.toStdString();
    // An audio input bus is what separates an effect from an instrument here. The plug-in's
    // declared category plays no part in it.
    const bool hasAudioInput = instance.getBusCount (true) > 0;

    if (options.list)
    {
        // The bus layout, presets and settings have not been touched at this point, so the listing
        // shows the plug-in as it starts.
        prepare (instance, rate, options.blockSize);
        printList (plugin, bundle, rate);
        instance.releaseResources();
        return 0;
    }

    // What to feed: audio for effects, MIDI for instruments.
    if (hasAudioInput && midiFile)
        throw RenderError (name + " is an effect: give it a WAV, AIFF or FLAC file or --signal");
    if (! hasAudioInput && (audioInput || options.signal))
        throw RenderError (name + " is an instrument: give it a MIDI file");
    if (! hasAudioInput && ! midiFile)
        throw RenderError (name + " is an instrument: give it a MIDI file");
    if (hasAudioInput && ! audioInput && ! options.signal)
        throw RenderError ("give an input file or --signal");
    if (midiFile && ! instance.acceptsMidi())
        throw RenderError (name + " takes no MIDI");

    if (hasAudioInput)
    {
        // A file's channel count takes precedence and --channels is then not consulted. Without
        // either, the plug-in keeps the width of its main input.
        const int channels = audioInput ? audioInput->audio.getNumChannels()
                                        : options.channels.value_or (instance.getChannelCountOfBus (true, 0));
        // This is a copy, so editing it changes nothing until setBusesLayout() accepts it. Input
        // and output get the same width: a mono file gives a mono output file. Later channel
        // counts are read from the instance and follow this choice.
        auto layout = instance.getBusesLayout();
        layout.getChannelSet (true, 0) = channelSetFor (channels);
        layout.getChannelSet (false, 0) = channelSetFor (channels);
        if (! instance.checkBusesLayoutSupported (layout) || ! instance.setBusesLayout (layout))
            throw RenderError (name + " does not accept " + std::to_string (channels) + "-channel audio");
    }

    // The preset goes in before --set, because loading a state replaces the parameter values and
    // would undo them.
    if (! presetBytes.isEmpty())
        plugin.loadPluginState (presetBytes, options.preset);

    for (const auto& [key, text] : options.settings)
    {
        // The pointer refers to an entry in the plug-in's own list, which is filled once in the
        // constructor and stays put during this loop.
        const auto* info = plugin.findParameter (key);
        if (info == nullptr)
            throw RenderError ("unknown parameter " + quoted (key) + " for " + name + " (see --list)");

        // Numeric parameters pass through the unit parser and a range check. For all others, such
        // as choices, the text goes straight to the plug-in, which turns its own display texts
        // into a host value.
        if (info->numeric)
        {
            const auto value = settingValue (*info, text);
            if (! value)
                throw RenderError ("value " + quoted (text) + " for " + quoted (key) + " is not a number"
                                   + (info->unit.isEmpty() ? std::string() : " in " + info->unit.toStdString()));
            plugin.setPlainValue (*info, *value);
        }
        else
        {
            info->parameter->setValueNotifyingHost (info->parameter->getValueForText (text));
        }
    }

    // Applied last so that neither the preset nor a setting can switch the plug-in back on.
    if (options.bypass)
    {
        auto* bypass = instance.getBypassParameter();
        if (bypass == nullptr)
            throw RenderError (name + " has no bypass switch");
        bypass->setValueNotifyingHost (1.0f);
    }

    // Everything the user asked for is in place: build the input timeline and render.
    kivrender::RenderRequest request;
    request.blockSize = options.blockSize;

    // The request keeps only a pointer to this buffer, so it is declared at function level and
    // must stay alive and unchanged until the render is over.
    juce::AudioBuffer<float> inputAudio;
    if (audioInput)
    {
        // With equal rates the samples are moved, not copied, which spares memory for long files.
        // After that audioInput holds no usable audio, though its sample rate can still be read.
        inputAudio = rate != audioInput->sampleRate ? kivrender::resample (audioInput->audio, audioInput->sampleRate, rate)
                                                    : std::move (audioInput->audio);
    }
    else if (options.signal)
    {
        const auto frames = static_cast<int> (std::llround (options.seconds * rate));
        // An impulse defaults to full scale, the other kinds to -12 dBFS. A level given on the
        // command line replaces either.
        const auto level = options.level.value_or (*options.signal == kivrender::Signal::impulse ? defaultImpulseLevelDb : defaultLevelDb);
        // The channel count is asked of the plug-in after its layout was set, so --channels 1
        // yields a signal of one channel.
        inputAudio = kivrender::generateSignal (*options.signal, instance.getChannelCountOfBus (true, 0), frames,
                                                rate, options.frequency, level);
    }

    if (midiContents)
    {
        // The input lasts to the file's last event (end-of-track markers included).
        const double lastFrame = std::round (midiContents->lengthSeconds * rate);
        // Compared as double, before the cast to int below, since a day of MIDI at a high rate
        // exceeds the int range.
        if (lastFrame + 1.0 > static_cast<double> (std::numeric_limits<int>::max() / 2))
            throw RenderError ("MIDI file " + quoted (midiFile->getFullPathName()) + " is too long to render at this rate");
        request.midi = toSampleTimes (*midiContents, rate);
        // The extra frame makes an event on the last position part of the input: a file of 2 s at
        // 48000 Hz ends at frame 96000 and needs 96001 frames. An empty file still gives one
        // frame.
        request.inputFrames = static_cast<int> (lastFrame) + 1;
        // 4800 frames at 48000 Hz. It is set even when --tail is given, so for MIDI that option is
        // an upper limit.
        request.silenceEndsTail = static_cast<int> (std::llround (silenceEndsTailSeconds * rate));
    }
    else
    {
        request.input = &inputAudio;
        request.inputFrames = inputAudio.getNumSamples();
    }

    // Set before prepare() so that the plug-in is already in offline mode when it is activated.
    instance.setNonRealtime (true);
    prepare (instance, rate, options.blockSize);

    // A render runs its tail until the sound has died away, within the plug-in's tail (the cap
    // for MIDI). --tail sets the cap of a MIDI render and the exact tail of an effect's.
    double tailSeconds = options.tail.value_or (midiFile ? defaultTailCapSeconds : instance.getTailLengthSeconds());
    // A tail reported by the plug-in may be infinite, negative or very long, and each of these
    // falls back to the cap. A reported 3 s is kept, while 90 s becomes 60. A tail from the
    // command line is left alone, having passed its own range check.
    if (! options.tail && (! std::isfinite (tailSeconds) || tailSeconds < 0.0 || tailSeconds > defaultTailCapSeconds))
        tailSeconds = defaultTailCapSeconds;
    // With --tail an effect skips this, so silence does not shorten the length the user asked for.
    if (! midiFile && ! options.tail)
        request.silenceEndsTail = static_cast<int> (std::llround (silenceEndsTailSeconds * rate));
    // Input and tail are added as double, which cannot wrap around, and the conversion to frames
    // follows once the sum is known to fit.
    if (tailSeconds * rate + request.inputFrames > static_cast<double> (std::numeric_limits<int>::max() / 2))
        throw RenderError ("the tail is too long to render at this rate");
    request.tailFrames = static_cast<int> (std::llround (tailSeconds * rate));

    // Read after the layout is final, because it sizes both the audio file and the level meters.
    const int outputChannels = instance.getChannelCountOfBus (false, 0);
    if (outputChannels <= 0)
        throw RenderError (name + " has no audio output");

    const auto output = fileFromArgument (options.output);
    checkOutputFolder (output, options.makeFolders);
    const auto stateTarget = options.stateOut.isNotEmpty() ? std::optional<juce::File> (fileFromArgument (options.stateOut)) : std::nullopt;
    // The state file's folder is checked before the render too, so that a mistyped path does not
    // show up after minutes of work.
    if (stateTarget)
        checkOutputFolder (*stateTarget, options.makeFolders);

    PendingAudioFile audioFile (output, rate, outputChannels, options.bits);
    Levels levels (outputChannels);
    ProgressBar progress (KIV_ISATTY (KIV_STDERR_FILENO) != 0, rate, request.silenceEndsTail > 0);

    const auto started = juce::Time::getMillisecondCounterHiRes();
    const bool complete = kivrender::renderAligned (
        instance, request,
        [&] (const juce::AudioBuffer<float>& buffer, int start, int count) {
            // The levels take in a block before the write is known to succeed. That does no harm,
            // since a failed write ends in an error and the levels are never printed.
            levels.add (buffer, outputChannels, start, count);
            return audioFile.write (buffer, start, count);
        },
        [&] (const kivrender::RenderProgress& done) { progress.update (done); });
    const auto elapsedSeconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    // Cleared before the error below or the summary is printed, so neither lands behind the
    // progress line.
    progress.clear();

    instance.releaseResources();
    if (! complete)
        throw RenderError ("cannot write " + quoted (output.getFullPathName()) + " (disk full?)");

    // Both files are complete before either is moved into place, so a failure leaves neither.
    std::unique_ptr<PendingFile> stateFile;
    if (options.stateOut.isNotEmpty())
    {
        // Taken after the render, so it includes whatever the preset, the settings and the
        // processing itself changed. An empty block means that no state could be extracted from
        // what the plug-in returned.
        const auto state = plugin.getPluginState();
        if (state.isEmpty())
            throw RenderError (name + " gave no state to save");
        stateFile = std::make_unique<PendingFile> (*stateTarget, state);
    }

    audioFile.commit();
    if (stateFile != nullptr)
        stateFile->commit();

    // Length over elapsed time gives the speed: 5 s of audio rendered in 0.25 s prints as 20.0x.
    // The lower bound of a microsecond in the summary prevents a division by zero when the clock
    // shows no difference.
    const double duration = static_cast<double> (levels.frames) / rate;
    std::cout << output.getFullPathName() << ": " << name << ", " << outputChannels << " ch, " << formatNumber (rate)
              << " Hz, " << (options.bits == floatBits ? "32-bit float" : "24-bit") << ", "
              << juce::String (duration, 3) << " s, " << levels.describe() << ", "
              << juce::String (duration / std::max (elapsedSeconds, 1.0e-6), 1) << "x real time, latency "
              << instance.getLatencySamples() << " samples compensated" << std::endl;
    return 0;
}

/** The program's arguments. Windows hands main() its arguments in the ANSI code page, which
    cannot spell every file name, so there they are read again from the UTF-16 command line. */
juce::StringArray commandLineArguments (int argc, char** argv)
{
    juce::StringArray args;
#if JUCE_WINDOWS
    int count = 0;
    // When the split fails, the function falls through to the ordinary arguments below. Both loops
    // start at 1 to skip the program's own name.
    if (auto** wide = CommandLineToArgvW (GetCommandLineW(), &count))
    {
        for (int i = 1; i < count; ++i)
            args.add (juce::String (wide[i]));
        // Windows allocates the list as one block that the caller has to free. The strings have
        // been copied into args by then.
        LocalFree (wide);
        return args;
    }
#endif
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
    return args;
}
} // namespace

int main (int argc, char** argv)
{
    const auto args = commandLineArguments (argc, argv);

    // Looked for in all the arguments before parsing, so help appears even when the rest of the
    // command line is faulty, and without starting JUCE.
    if (args.contains ("-h") || args.contains ("--help"))
    {
        std::cout << usage;
        return 0;
    }

    // The VST3 host calls of JUCE need a message thread: this one.
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;

    // The JUCE initialiser stands outside this block, so it outlives the plug-in and files that
    // run() creates, even when an exception unwinds them.
    try
    {
        return run (parseOptions (args));
    }
    catch (const UsageError& error)
    {
        std::cerr << "kivrender: " << error.what() << " (see kivrender --help)" << std::endl;
        return exitUsage;
    }
    catch (const std::exception& error)
    {
        std::cerr << "kivrender: " << error.what() << std::endl;
        return exitFailure;
    }
}
