// The built bundle of this build, loaded through JUCE's VST3 hosting as a host would load it:
// identity, buses, parameters, the mid/side arithmetic of a processed block, any block size and
// non-finite audio.

#include "support/BundleHost.h"

#include "catalogue/ProductSpec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
constexpr int productId = KIV_MAIN_PRODUCT_ID;
constexpr double rate = 48000.0;
constexpr int block = 256;

// Matches the name as the host displays it, cut to 64 characters. The instance owns the result,
// which is null when no parameter has that name.
juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* p : instance.getParameters())
        if (p->getName (64) == name)
            return p;
    return nullptr;
}

// A failed assertion here leaves only this helper, not the calling test. The range must be the
// parameter's real one: with 0 to 2, a plain 1 is sent as 0.5.
void setPlain (juce::AudioPluginInstance& instance, const juce::String& name, float minimum, float maximum, float plain)
{
    auto* p = findParameter (instance, name);
    ASSERT_NE (p, nullptr) << name;
    // The host sees normalised values; these parameters are linear.
    p->setValueNotifyingHost ((plain - minimum) / (maximum - minimum));
}

/** Left: a sine; right: a different sine, so mid and side both carry signal. */
juce::AudioBuffer<float> makeStereo (int samples)
{
    // The phase starts at sample 0 on each call, so two calls with one length give identical
    // buffers. Tests rely on this to get an untouched copy of their input.
    juce::AudioBuffer<float> buffer (2, samples);
    for (int i = 0; i < samples; ++i)
    {
        buffer.setSample (0, i, 0.5f * static_cast<float> (std::sin (0.05 * i)));
        buffer.setSample (1, i, 0.3f * static_cast<float> (std::sin (0.011 * i + 0.4)));
    }
    return buffer;
}
} // namespace

TEST (ParvelBundle, ReportsItsIdentity)
{
    const auto description = kivtest::describeBundle (productId);
    // The expected identity is written out as text, so a new name or version of the product needs
    // a change here as well.
    EXPECT_EQ (description.name, "Kiv Parvel");
    EXPECT_EQ (description.manufacturerName, "Kiv Audio");
    EXPECT_EQ (description.version, "0.4.0");
    EXPECT_EQ (description.pluginFormatName, "VST3");
    EXPECT_TRUE (description.category.contains ("Fx")) << description.category;
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (description.numInputChannels, 2);
    EXPECT_EQ (description.numOutputChannels, 2);
}

TEST (ParvelBundle, ExposesItsParametersBypassAndLatency)
{
    auto instance = kivtest::loadBundle (productId, rate, block);
    ASSERT_NE (instance, nullptr);

    const auto spec = kivsuite::makeProductSpec (productId);
    const auto& parameters = instance->getParameters();
    // The host sees one parameter more than the spec lists: Bypass, which has to come last so that
    // index i means the same parameter on both sides.
    ASSERT_EQ (parameters.size(), spec.paramCount + 1);
    for (int i = 0; i < spec.paramCount; ++i)
        EXPECT_EQ (parameters[i]->getName (64), spec.params[i].name) << "parameter " << i;
    EXPECT_EQ (parameters.getLast()->getName (64), "Bypass");
    // The name alone is not enough; the plug-in also has to mark the parameter as its bypass for
    // the host to find it here.
    EXPECT_NE (instance->getBypassParameter(), nullptr);

    EXPECT_FALSE (instance->acceptsMidi());
    EXPECT_EQ (instance->getTailLengthSeconds(), 0.0);

    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (juce::AudioChannelSet::mono());
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    EXPECT_TRUE (instance->checkBusesLayoutSupported (mono));
    juce::AudioProcessor::BusesLayout mixed;
    mixed.inputBuses.add (juce::AudioChannelSet::mono());
    mixed.outputBuses.add (juce::AudioChannelSet::stereo());
    // Mono in with stereo out must be refused, while mono on both sides is accepted.
    EXPECT_FALSE (instance->checkBusesLayoutSupported (mixed));

    instance->prepareToPlay (rate, block);
    // Asked after prepareToPlay, the point by which a plug-in is expected to have reported its
    // latency.
    EXPECT_EQ (instance->getLatencySamples(), 0);
    instance->releaseResources();
}

TEST (ParvelBundle, ProcessesMidSideArithmetic)
{
    auto instance = kivtest::loadBundle (productId, rate, block);
    ASSERT_NE (instance, nullptr);

    // Width 0 and output 0 dB: both outputs carry the mid signal.
    setPlain (*instance, "Width", 0.0f, 2.0f, 0.0f);
    instance->prepareToPlay (rate, block);

    // Let the parameter change arrive and settle (the host delivers it with the next block).
    for (int i = 0; i < 20; ++i)
    {
        // processBlock works in place, so each pass needs fresh input. Twenty blocks of 256
        // samples are about 107 ms at 48 kHz.
        auto warmUp = makeStereo (block);
        juce::MidiBuffer midi;
        instance->processBlock (warmUp, midi);
    }

    auto buffer = makeStereo (block);
    // Holds the same samples as buffer and is never processed, so the expected mid can be worked
    // out from it.
    const auto input = makeStereo (block);
    juce::MidiBuffer midi;
    instance->processBlock (buffer, midi);

    for (int i = 0; i < block; ++i)
    {
        // With the side scaled to nothing, left and right both become the average. At sample 0 the
        // left is 0 and the right about 0.117, so both outputs should be about 0.058.
        const float mid = (input.getSample (0, i) + input.getSample (1, i)) * 0.5f;
        ASSERT_NEAR (buffer.getSample (0, i), mid, 1.0e-4f) << "sample " << i;
        ASSERT_NEAR (buffer.getSample (1, i), mid, 1.0e-4f) << "sample " << i;
    }
    instance->releaseResources();
}

TEST (ParvelBundle, DefaultsLeaveMidOnlyAudioUnchanged)
{
    auto instance = kivtest::loadBundle (productId, rate, block);
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (rate, block);

    juce::AudioBuffer<float> buffer (2, block);
    for (int i = 0; i < block; ++i)
    {
        const auto x = 0.4f * static_cast<float> (std::sin (0.07 * i));
        // Equal channels have a side of zero, so whatever the width does, the output should be the
        // input.
        buffer.setSample (0, i, x);
        buffer.setSample (1, i, x);
    }
    // A deep copy taken before processBlock overwrites the buffer.
    const juce::AudioBuffer<float> input (buffer);
    juce::MidiBuffer midi;
    // The first block after prepareToPlay is checked with no warm-up, so a fade-in or a ramp from
    // other settings would fail here.
    instance->processBlock (buffer, midi);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < block; ++i)
            ASSERT_NEAR (buffer.getSample (ch, i), input.getSample (ch, i), 1.0e-6f) << "channel " << ch << " sample " << i;
}

TEST (ParvelBundle, AnyBlockSizeAndNonFiniteAudio)
{
    auto instance = kivtest::loadBundle (productId, rate, block);
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (rate, block);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // One instance takes all the sizes in turn, none above the prepared 256. A bad value kept from
    // one block would therefore show up in a later one. The empty block has no samples to check
    // and only has to return.
    for (const int size : { 1, 0, 3, 17, block, 1 })
    {
        juce::AudioBuffer<float> buffer (2, size);
        for (int i = 0; i < size; ++i)
        {
            // The two patterns together cover each case within four samples: both channels bad at
            // 0, neither at 1, only the right at 2 and only the left at 3.
            buffer.setSample (0, i, i % 3 == 0 ? nan : 0.5f);
            buffer.setSample (1, i, i % 2 == 0 ? inf : -0.5f);
        }
        juce::MidiBuffer midi;
        instance->processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < size; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i))) << "block " << size << " channel " << ch << " sample " << i;
    }

    // A second prepare at another rate, then more audio.
    instance->releaseResources();
    instance->prepareToPlay (96000.0, 64);
    auto buffer = makeStereo (64);
    juce::MidiBuffer midi;
    instance->processBlock (buffer, midi);
    // After the non-finite blocks and a new rate the plug-in must still pass sound; an instance
    // that had gone silent would pass the finite check above but fail here.
    EXPECT_GT (buffer.getMagnitude (0, 64), 0.0f);
    instance->releaseResources();
}

TEST (ParvelBundle, AbsurdInputIsSilence)
{
    // Samples beyond +60 dBFS are silence, as NaN and the infinities are: an instance given them
    // puts out the very bits of one given 0 in their place, on that block and the next.
    auto hostile = kivtest::loadBundle (productId, rate, block);
    // A separate instance with the same settings and history, so any difference in output can only
    // come from the replaced samples.
    auto silenced = kivtest::loadBundle (productId, rate, block);
    ASSERT_NE (hostile, nullptr);
    ASSERT_NE (silenced, nullptr);
    hostile->prepareToPlay (rate, block);
    silenced->prepareToPlay (rate, block);

    const float largest = std::numeric_limits<float>::max();
    // A level of +60 dBFS is an amplitude of 1000, so 1000.5 tests just past the limit while the
    // others lie far beyond it.
    const float absurd[] = { 1.0e30f, -largest, 3.4e38f, -1.0e30f, std::numeric_limits<float>::quiet_NaN(), 1000.5f };
    for (int round = 0; round < 2; ++round)
    {
        auto a = makeStereo (block);
        auto b = makeStereo (block);
        // Only the first round carries bad samples. The second feeds both instances the same clean
        // audio, so a difference there means something was left behind in the state.
        if (round == 0)
        {
            for (int i = 0; i < block; i += 5)
            {
                // Sample 0 goes to the left, 5 to the right, 10 to the left, and the list starts
                // again at 30. As it has six entries, each value stays on one channel; an odd
                // count would move them across.
                a.setSample (i % 2, i, absurd[(i / 5) % std::size (absurd)]);
                b.setSample (i % 2, i, 0.0f);
            }
        }
        juce::MidiBuffer midi;
        hostile->processBlock (a, midi);
        silenced->processBlock (b, midi);
        // Comparing bytes is stricter than comparing floats: even 0.0 against -0.0 would fail.
        for (int ch = 0; ch < 2; ++ch)
            ASSERT_EQ (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * block), 0) << "round " << round << ", channel " << ch;
    }
    hostile->releaseResources();
    silenced->releaseResources();
}
