// The time products' bundles built in this tree (31, 36, 42, 44 and 48 when configured with
// -DKIV_PRODUCTS=31,36,42,44,48), loaded through JUCE's VST3 hosting as a host loads them:
// identity, latency reported and delivered, audio that differs from the dry input, and any
// block size with non-finite audio.

#include "support/BundleHost.h"

#include "catalogue/ProductSpec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace juce
{
// JUCE's own message pump step (juce_linux_Messaging.cpp); runDispatchLoopUntil is compiled out
// because JUCE_MODAL_LOOPS_PERMITTED is 0.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;
constexpr int timeProducts[] = { 31, 36, 42, 44, 48 };

int expectedLatency (int id)
{
    return id == 42 ? 576 : id == 48 ? 64
                                     : 0;
}

/** Prepares the instance and runs the host's message loop until the latency the plug-in set in
    its prepare has reached the host: the plug-in announces it with a component restart, which a
    host handles on its message thread. */
void prepareAndSettle (juce::AudioPluginInstance& instance, double sampleRate, int blockSize, int expected)
{
    instance.prepareToPlay (sampleRate, blockSize);
    const auto end = juce::Time::getMillisecondCounter() + 2000u;
    while (instance.getLatencySamples() != expected && juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

juce::Array<int> builtTimeBundles()
{
    juce::Array<int> ids;
    const auto built = kivtest::builtBundleIds();
    for (const int id : timeProducts)
        if (built.contains (id))
            ids.add (id);
    return ids;
}

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* p : instance.getParameters())
        if (p->getName (64) == name)
            return p;
    return nullptr;
}

void process (juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    instance.processBlock (buffer, midi);
}

/** Stereo noise from a fixed seed. */
juce::AudioBuffer<float> noiseBuffer (int samples, juce::int64 seed)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (2, samples);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (ch, i, 0.5f * (2.0f * random.nextFloat() - 1.0f));
    return buffer;
}
} // namespace

TEST (TimeBundles, LoadWithTheirIdentityAndLatency)
{
    const auto ids = builtTimeBundles();
    if (ids.isEmpty())
        GTEST_SKIP() << "configure with -DKIV_PRODUCTS=31,36,42,44,48 to build the time bundles";

    for (const int id : ids)
    {
        const auto spec = kivsuite::makeProductSpec (id);
        const auto description = kivtest::describeBundle (id);
        EXPECT_EQ (description.name, juce::String ("Kiv ") + spec.name) << "ID " << id;
        EXPECT_FALSE (description.isInstrument) << "ID " << id;
        EXPECT_EQ (description.numInputChannels, 2) << "ID " << id;

        auto instance = kivtest::loadBundle (id, rate, block);
        ASSERT_NE (instance, nullptr) << "ID " << id;
        EXPECT_EQ (instance->getParameters().size(), spec.paramCount + 1) << "ID " << id;
        prepareAndSettle (*instance, rate, block, expectedLatency (id));
        EXPECT_EQ (instance->getLatencySamples(), expectedLatency (id)) << "ID " << id;
        EXPECT_EQ (instance->getTailLengthSeconds(), id <= 40 ? 30.0 : 0.0) << "ID " << id;
        instance->releaseResources();
    }
}

TEST (TimeBundles, ProcessAudioThatDiffersFromTheDryInput)
{
    const auto ids = builtTimeBundles();
    if (ids.isEmpty())
        GTEST_SKIP() << "no time bundles in this tree";

    for (const int id : ids)
    {
        auto instance = kivtest::loadBundle (id, rate, block);
        ASSERT_NE (instance, nullptr) << "ID " << id;
        instance->prepareToPlay (rate, block);

        // Half a second at the default settings (mix 0.35), compared with the input delayed by
        // the latency: the products change what they are fed.
        const int latency = expectedLatency (id);
        // The whole input is kept: the latency (576 samples for 42) may exceed a block.
        double difference = 0.0;
        std::vector<float> history[2];
        for (int b = 0; b < 48; ++b)
        {
            const auto input = noiseBuffer (block, 1000 + b);
            auto buffer = input;
            process (*instance, buffer);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block; ++i)
                {
                    history[ch].push_back (input.getSample (ch, i));
                    ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i))) << "ID " << id;
                    const int source = b * block + i - latency;
                    const float dry = source >= 0 ? history[ch][static_cast<std::size_t> (source)] : 0.0f;
                    difference += std::fabs (buffer.getSample (ch, i) - dry);
                }
        }
        EXPECT_GT (difference / (48.0 * block * 2.0), 0.01) << "ID " << id;
        instance->releaseResources();
    }
}

TEST (TimeBundles, DrySignalIsDelayedByExactlyTheReportedLatency)
{
    const auto ids = builtTimeBundles();
    if (ids.isEmpty())
        GTEST_SKIP() << "no time bundles in this tree";

    for (const int id : ids)
    {
        auto instance = kivtest::loadBundle (id, rate, block);
        ASSERT_NE (instance, nullptr) << "ID " << id;
        auto* mix = findParameter (*instance, "Mix");
        ASSERT_NE (mix, nullptr) << "ID " << id;
        mix->setValueNotifyingHost (0.0f);
        prepareAndSettle (*instance, rate, block, expectedLatency (id));

        // Two seconds of silence: the change arrives with the first block and the mix glides to
        // zero, and every tail has died away.
        for (int b = 0; b < 200; ++b)
        {
            juce::AudioBuffer<float> silence (2, block);
            silence.clear();
            process (*instance, silence);
        }

        juce::AudioBuffer<float> buffer (2, block);
        buffer.clear();
        buffer.setSample (0, 0, 1.0f);
        buffer.setSample (1, 0, -0.25f);
        process (*instance, buffer);

        const int latency = instance->getLatencySamples();
        EXPECT_EQ (latency, expectedLatency (id));
        for (int i = 0; i < block; ++i)
        {
            const float expected = i == latency ? 1.0f : 0.0f;
            ASSERT_NEAR (buffer.getSample (0, i), expected, 1.0e-6f) << "ID " << id << ", sample " << i;
            ASSERT_NEAR (buffer.getSample (1, i), -0.25f * expected, 1.0e-6f) << "ID " << id << ", sample " << i;
        }
        instance->releaseResources();
    }
}

TEST (TimeBundles, AnyBlockSizeAndNonFiniteAudio)
{
    const auto ids = builtTimeBundles();
    if (ids.isEmpty())
        GTEST_SKIP() << "no time bundles in this tree";

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    for (const int id : ids)
    {
        auto instance = kivtest::loadBundle (id, rate, block);
        ASSERT_NE (instance, nullptr) << "ID " << id;
        instance->prepareToPlay (rate, block);

        for (const int size : { 1, 0, 3, 17, block, 1 })
        {
            juce::AudioBuffer<float> buffer (2, size);
            for (int i = 0; i < size; ++i)
            {
                buffer.setSample (0, i, i % 3 == 0 ? nan : 0.5f);
                buffer.setSample (1, i, i % 2 == 0 ? inf : -std::numeric_limits<float>::max());
            }
            process (*instance, buffer);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < size; ++i)
                    ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i))) << "ID " << id << ", block " << size;
        }

        // A second prepare at another rate, then ordinary audio.
        instance->releaseResources();
        const int latencyAt96k = id == 42 ? 1152 : expectedLatency (id);
        prepareAndSettle (*instance, 96000.0, 64, latencyAt96k);
        EXPECT_EQ (instance->getLatencySamples(), latencyAt96k) << "ID " << id;
        auto buffer = noiseBuffer (64, 7);
        process (*instance, buffer);
        for (int i = 0; i < 64; ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (0, i))) << "ID " << id;
        instance->releaseResources();
    }
}
