// Threads that touch the processor at once, as hosts and the editor do. This program is built in
// every tree and is the one the ThreadSanitizer stage of the test command builds and runs: there
// any overlap of what should be serialised is reported as a data race.

#include "catalogue/ProductIds.h"
#include "catalogue/ProductSpec.h"
#include "engines/colour/ColourEngine.h"
#include "plugin/PresetFiles.h"
#include "plugin/Processor.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace products = kivsuite::products;

namespace
{
using kivplugin::FileOutcome;
using kivplugin::Processor;

constexpr int cabinetId = products::tamsel;
constexpr double fileRate = 48000.0;
constexpr int block = 256;

/** A mono 32-bit WAV file of a decaying ramp in the temporary folder, removed afterwards. */
struct ResponseFile
{
    explicit ResponseFile (int frames)
    {
        juce::AudioBuffer<float> samples (1, frames);
        for (int i = 0; i < frames; ++i)
            samples.setSample (0, i, 1.0f - static_cast<float> (i) / static_cast<float> (frames));

        file.deleteFile();
        auto out = file.createOutputStream();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out.get(), fileRate, 1, 32, {}, 0));
        if (writer != nullptr)
        {
            out.release(); // the writer owns the stream now
            writer->writeFromAudioSampleBuffer (samples, 0, frames);
        }
    }

    ~ResponseFile() { file.deleteFile(); }

    const juce::File file = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("kiv-race", ".wav", false);
};

const std::vector<float>& engineResponse (const Processor& processor)
{
    return static_cast<const kivplugin::Model<kivsuite::ColourEngine>&> (processor.getEngine()).get().getImpulseResponse();
}
} // namespace

TEST (CabinetResponse, LoadAndRestoreRacingPrepareNeverOverlap)
{
    // A host may prepare on its own thread while the editor loads a response and a state restore
    // arrives on a third: all three replace the engine's response, its buffers or the rate they
    // depend on, and serialise on the callback lock. Whatever the interleaving, the engine ends
    // up with the response of the last load or restore, resampled for the last prepare.
    constexpr int fileFrames = 300;
    const ResponseFile response (fileFrames);

    Processor processor (cabinetId);
    processor.prepareToPlay (fileRate, block);
    ASSERT_EQ (kivplugin::loadImpulseResponse (processor, response.file), FileOutcome::success);
    const auto state = processor.createStateBlob();

    constexpr int rounds = 40;
    std::atomic<int> ready { 0 };
    const auto startTogether = [&ready] {
        ++ready;
        while (ready.load() < 3)
            std::this_thread::yield();
    };

    std::thread host ([&] {
        startTogether();
        for (int i = 0; i < rounds; ++i)
            processor.prepareToPlay (i % 2 == 0 ? 44100.0 : 96000.0, block);
    });
    std::thread editor ([&] {
        startTogether();
        for (int i = 0; i < rounds; ++i)
            EXPECT_EQ (kivplugin::loadImpulseResponse (processor, response.file), FileOutcome::success);
    });
    std::thread restorer ([&] {
        startTogether();
        for (int i = 0; i < rounds; ++i)
            processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    });
    host.join();
    editor.join();
    restorer.join();

    constexpr double finalRate = 96000.0;
    processor.prepareToPlay (finalRate, block);
    const auto rate = processor.impulseRate;
    EXPECT_TRUE (rate == 44100.0 || rate == 96000.0 || rate == fileRate) << rate;
    const auto expected = std::floor (static_cast<double> (processor.impulseResponse.size()) * finalRate / rate);
    EXPECT_EQ (engineResponse (processor).size(), static_cast<std::size_t> (expected));
}

TEST (CabinetResponse, ConvolutionsPlannedOnManyThreadsAtOnceAllConvolveAlike)
{
    // Hosts create plug-in instances on threads of their own. Every cabinet engine plans its
    // transforms when it is built and frees them when it goes; planning shares state across the
    // whole process, so engines built and destroyed on several threads at once must each still
    // give the output of one built alone.
    constexpr int frames = 3000;
    const auto render = [] {
        kivsuite::ColourEngine engine (cabinetId);
        engine.prepare (fileRate);
        std::vector<float> response (1500);
        for (std::size_t j = 0; j < response.size(); ++j)
            response[j] = std::sin (0.37f * static_cast<float> (j)) * std::exp (-0.004f * static_cast<float> (j));
        engine.setImpulseResponse (response);

        const auto spec = kivsuite::makeProductSpec (cabinetId);
        std::vector<float> values (kivsuite::maxParameters, 0.0f);
        for (int i = 0; i < spec.paramCount; ++i)
            values[static_cast<std::size_t> (i)] = spec.params[i].defaultValue;

        std::vector<float> out;
        for (int i = 0; i < frames; ++i)
        {
            float l = std::sin (0.01f * static_cast<float> (i)), r = std::cos (0.013f * static_cast<float> (i));
            engine.process (l, r, values.data());
            out.insert (out.end(), { l, r });
        }
        return out;
    };

    const auto expected = render();
    std::atomic<int> ready { 0 };
    std::vector<std::thread> threads;
    std::atomic<int> mismatches { 0 };
    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([&] {
            ready.fetch_add (1);
            while (ready.load() < 4)
                std::this_thread::yield();
            for (int round = 0; round < 10; ++round)
                if (render() != expected)
                    mismatches.fetch_add (1);
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ (mismatches.load(), 0);
}
