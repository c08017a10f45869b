// kiv_suite_benchmark: times the block routine of Processor for every product and prints a
// Markdown table (ID, name, family, ns per frame, real-time factor, peak memory of the process,
// and what the output shows the engine doing).
//
//   kiv_suite_benchmark [--seconds S] [--ids 2,46,60]
//
// Effects run on white noise peaking at -12 dBFS with default parameters; instruments hold eight
// notes. Only the processBlock calls are timed, after half a second of warm-up.
#include "plugin/Processor.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#if JUCE_LINUX || JUCE_MAC
 #include <sys/resource.h>
#endif

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int channels = 2;
constexpr double defaultSeconds = 3.0;
constexpr double warmUpSeconds = 0.5;
constexpr double noiseLevelDb = -12.0;
constexpr int firstId = 2;
constexpr int lastId = 62;
constexpr int heldNotes[] = { 48, 52, 55, 59, 60, 64, 67, 71 }; // eight held notes, two octaves
constexpr float noteVelocity = 0.8f;
constexpr juce::int64 noiseSeed = 46;
constexpr double nanosecondsPerSecond = 1.0e9;
constexpr double bytesPerMegabyte = 1024.0 * 1024.0;

/** Peak resident memory of the whole process so far, in MiB (0 where unknown). */
double peakMemoryMegabytes()
{
   #if JUCE_LINUX
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return static_cast<double> (usage.ru_maxrss) * 1024.0 / bytesPerMegabyte; // Linux reports KiB
   #elif JUCE_MAC
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return static_cast<double> (usage.ru_maxrss) / bytesPerMegabyte; // macOS reports bytes
   #else
    return 0.0;
   #endif
}

struct Result
{
    double nsPerFrame = 0.0;
    double realTimeFactor = 0.0;
    const char* behaviour = "";
};

Result measure (int id, double seconds)
{
    kivplugin::Processor processor (id);
    processor.prepareToPlay (sampleRate, blockSize);

    const bool instrument = kivsuite::isInstrument (id);
    const int warmUpBlocks = static_cast<int> (warmUpSeconds * sampleRate / blockSize);
    const int timedBlocks = static_cast<int> (seconds * sampleRate / blockSize);

    // One block of noise per timed block, made up front so that only the processor is timed.
    const auto level = static_cast<float> (std::pow (10.0, 0.05 * noiseLevelDb));
    juce::Random random (noiseSeed);
    std::vector<float> noise (static_cast<std::size_t> ((warmUpBlocks + timedBlocks) * blockSize * channels));
    for (auto& x : noise)
        x = level * (2.0f * random.nextFloat() - 1.0f);

    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;
    std::chrono::nanoseconds busy { 0 };
    bool passesInput = true, silent = true;

    for (int b = 0; b < warmUpBlocks + timedBlocks; ++b)
    {
        const float* source = noise.data() + static_cast<std::size_t> (b) * blockSize * channels;
        for (int c = 0; c < channels; ++c)
        {
            if (instrument)
                buffer.clear (c, 0, blockSize);
            else
                buffer.copyFrom (c, 0, source + c * blockSize, blockSize);
        }

        midi.clear();
        if (instrument && b == 0)
            for (const int note : heldNotes)
                midi.addEvent (juce::MidiMessage::noteOn (1, note, noteVelocity), 0);

        const auto start = std::chrono::steady_clock::now();
        processor.processBlock (buffer, midi);
        const auto end = std::chrono::steady_clock::now();

        if (b >= warmUpBlocks)
        {
            busy += end - start;
            for (int c = 0; c < channels; ++c)
            {
                const float* out = buffer.getReadPointer (c);
                for (int i = 0; i < blockSize; ++i)
                {
                    silent = silent && out[i] == 0.0f;
                    passesInput = passesInput && ! instrument && out[i] == source[c * blockSize + i];
                }
            }
        }
    }

    const auto frames = static_cast<double> (timedBlocks) * blockSize;
    const auto busySeconds = static_cast<double> (busy.count()) / nanosecondsPerSecond;

    Result result;
    result.nsPerFrame = static_cast<double> (busy.count()) / frames;
    result.realTimeFactor = busySeconds > 0.0 ? (frames / sampleRate) / busySeconds : 0.0;
    result.behaviour = silent ? "silent" : passesInput ? "passes input" : "processes";
    return result;
}
} // namespace

int main (int argc, char** argv)
{
    double seconds = defaultSeconds;
    std::vector<int> ids;

    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = juce::jlimit (0.1, 3600.0, juce::String (argv[++i]).getDoubleValue());
        else if (std::strcmp (argv[i], "--ids") == 0 && i + 1 < argc)
        {
            for (const auto& token : juce::StringArray::fromTokens (argv[++i], ",", ""))
                ids.push_back (token.getIntValue());
        }
        else
        {
            std::fprintf (stderr, "usage: kiv_suite_benchmark [--seconds S] [--ids 2,46,60]\n");
            return 2;
        }
    }

    if (ids.empty())
        for (int id = firstId; id <= lastId; ++id)
            ids.push_back (id);

    const juce::ScopedJuceInitialiser_GUI juce;

    std::printf ("| ID | name | family | ns per frame | real-time factor | peak memory (MiB) | output |\n");
    std::printf ("|---:|---|---|---:|---:|---:|---|\n");
    for (const int id : ids)
    {
        const auto spec = kivsuite::makeProductSpec (id);
        const auto result = measure (id, seconds);
        std::printf ("| %d | %s | %s | %.1f | %.0f | %.1f | %s |\n", id, spec.name, kivsuite::familyName (kivsuite::familyOf (id)),
                     result.nsPerFrame, result.realTimeFactor, peakMemoryMegabytes(), result.behaviour);
        std::fflush (stdout);
    }
    return 0;
}
