// Saved state through the built bundle, loaded as a host loads it.
#include "support/BundleHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
constexpr double hostRate = 48000.0;
constexpr int hostBlock = 64;

// Lists the normalised values in the host's parameter order, bypass included, so that two
// snapshots can be compared index by index.
std::vector<float> hostValues (juce::AudioPluginInstance& instance)
{
    std::vector<float> values;
    for (auto* parameter : instance.getParameters())
        values.push_back (parameter->getValue());
    return values;
}

/** Runs a few blocks so that parameter changes reach the processor side of the bundle;
    reports whether the output stayed finite. */
bool runBlocks (juce::AudioPluginInstance& instance, int blockSize = hostBlock)
{
    constexpr int blocks = 4;
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    // Latches: one non-finite sample in any block keeps the result false. With a block size of 0
    // the sample loops do nothing, yet processBlock still runs four times.
    bool finite = true;

    for (int b = 0; b < blocks; ++b)
    {
        // The sine carries on across blocks: at 64 samples, block 1 starts at 0.01 * 64 = 0.64
        // radians, where block 0 left off.
        for (int channel = 0; channel < 2; ++channel)
            for (int s = 0; s < blockSize; ++s)
                buffer.setSample (channel, s, std::sin (0.01f * static_cast<float> (s + b * blockSize)));

        instance.processBlock (buffer, midi);

        for (int channel = 0; channel < 2; ++channel)
            for (int s = 0; s < blockSize; ++s)
                finite = finite && std::isfinite (buffer.getSample (channel, s));
    }
    return finite;
}

// Null when the bundle does not load, so callers assert on the result before using it.
std::unique_ptr<juce::AudioPluginInstance> preparedBundle()
{
    auto instance = kivtest::loadBundle (KIV_MAIN_PRODUCT_ID, hostRate, hostBlock);
    if (instance != nullptr)
        instance->prepareToPlay (hostRate, hostBlock);
    return instance;
}

/** The host keeps the bundle's state base-64 encoded in its own tree; "IComponent" holds the
    bytes of the plug-in's getStateInformation. */
juce::MemoryBlock componentState (const juce::MemoryBlock& hostState)
{
    // Stays empty when the host state is not readable XML or has no "IComponent" text; the
    // caller's size check then fails.
    juce::MemoryBlock component;
    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), static_cast<int> (hostState.getSize())))
        component.fromBase64Encoding (xml->getChildElementAllSubText ("IComponent", {}));
    return component;
}

/** A host state that hands exactly these bytes to the bundle's setStateInformation. */
juce::MemoryBlock hostStateFor (const juce::MemoryBlock& component)
{
    // The inverse of componentState: the same element name and the same base-64 form.
    juce::XmlElement xml ("VST3PluginState");
    xml.createNewChildElement ("IComponent")->addTextElement (component.toBase64Encoding());
    juce::MemoryBlock hostState;
    juce::AudioProcessor::copyXmlToBinary (xml, hostState);
    return hostState;
}

void setHostState (juce::AudioPluginInstance& instance, const juce::MemoryBlock& hostState)
{
    instance.setStateInformation (hostState.getData(), static_cast<int> (hostState.getSize()));
}

TEST (StateBundle, RoundTripThroughTheHostRestoresEveryParameterAndBypass)
{
    auto source = preparedBundle();
    ASSERT_NE (source, nullptr);

    constexpr float firstPosition = 0.137f;
    constexpr float step = 0.211f;
    auto& parameters = source->getParameters();
    ASSERT_GE (parameters.size(), 7) << "six catalogue parameters and bypass";

    // Gives neighbours different values, so that swapped parameters show up: 0.137, 0.348, 0.559,
    // 0.770, 0.981, then 1.192 wraps to 0.192.
    for (int i = 0; i < parameters.size(); ++i)
        parameters[i]->setValueNotifyingHost (std::fmod (firstPosition + step * static_cast<float> (i), 1.0f));

    // Set after the loop, which has already given bypass a value of its own.
    auto* bypass = source->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    bypass->setValueNotifyingHost (1.0f);
    EXPECT_TRUE (runBlocks (*source));

    const auto expected = hostValues (*source);
    juce::MemoryBlock state;
    source->getStateInformation (state);

    // The plug-in's own bytes inside the host's wrapper: the container with its length field.
    const auto component = componentState (state);
    // Nine bytes are the container's overhead: a 4-byte tag, a 4-byte little-endian length and a
    // closing zero. A text of 100 bytes thus takes 109. This check also keeps the reads below
    // inside the block.
    ASSERT_GT (component.getSize(), 9u);
    EXPECT_EQ (std::memcmp (component.getData(), "VC2!", 4), 0);
    const auto length = juce::ByteOrder::littleEndianInt (static_cast<const char*> (component.getData()) + 4);
    EXPECT_GT (length, 0u);
    EXPECT_LE (length + 9u, component.getSize()) << "the framework may append its own data";

    auto target = preparedBundle();
    ASSERT_NE (target, nullptr);
    // A fresh instance must differ from the saved values, or the restore would prove nothing.
    ASSERT_NE (hostValues (*target), expected);

    setHostState (*target, state);
    EXPECT_TRUE (runBlocks (*target));

    const auto restored = hostValues (*target);
    ASSERT_EQ (restored.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR (restored[i], expected[i], 1.0e-6f) << parameters[static_cast<int> (i)]->getName (64);

    ASSERT_NE (target->getBypassParameter(), nullptr);
    EXPECT_GT (target->getBypassParameter()->getValue(), 0.5f);
}

TEST (StateBundle, HostileStateLeavesTheBundleWorking)
{
    auto instance = preparedBundle();
    ASSERT_NE (instance, nullptr);
    const auto before = hostValues (*instance);

    // The host's own wrapper around damaged or hostile plug-in states.
    constexpr int garbageBytes = 4096;
    juce::MemoryBlock garbage (garbageBytes);
    // The fixed seed gives the same bytes on every run.
    juce::Random random (4);
    for (int i = 0; i < garbageBytes; ++i)
        garbage[static_cast<std::size_t> (i)] = static_cast<char> (random.nextInt (256));

    // The text must be well-formed, because the parse result is dereferenced unchecked.
    const auto containerOf = [] (const juce::String& text) {
        juce::MemoryBlock blob;
        juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (text), blob);
        return blob;
    };

    juce::String deep;
    constexpr int deepNesting = 50000;
    // Opened and never closed, so this is no valid document and containerOf cannot build it; the
    // container is written by hand below, with a length of 50000 * 3 = 150000.
    for (int i = 0; i < deepNesting; ++i)
        deep << "<a>";
    juce::MemoryBlock deepBlob;
    {
        // The stream trims the block to the written size when it is destroyed, so deepBlob is
        // complete only after this scope.
        juce::MemoryOutputStream out (deepBlob, false);
        out.write ("VC2!", 4);
        out.writeInt (deep.length());
        out << deep;
    }

    // The "other product" state differs from the one accepted at the end only in its product
    // number, 31 instead of 46.
    const std::vector<std::pair<const char*, juce::MemoryBlock>> cases {
        { "random bytes", garbage },
        { "NaN parameter", containerOf ("<KivState product=\"46\"><PARAM id=\"width\" value=\"nan\"/></KivState>") },
        { "other product", containerOf ("<KivState product=\"31\"><PARAM id=\"width\" value=\"0\"/></KivState>") },
        { "deep nesting", deepBlob },
    };

    for (const auto& [name, blob] : cases)
    {
        SCOPED_TRACE (name);
        setHostState (*instance, hostStateFor (blob));
        EXPECT_TRUE (runBlocks (*instance));
        // Compared exactly, since a refused state must touch nothing. The instance is shared, so a
        // change from one case would show in the later ones too.
        EXPECT_EQ (hostValues (*instance), before);
    }

    // The same route does reach the plug-in: a valid state of its own product is applied.
    setHostState (*instance, hostStateFor (containerOf ("<KivState product=\"46\"><PARAM id=\"width\" value=\"0\"/></KivState>")));
    EXPECT_EQ (instance->getParameters()[0]->getValue(), 0.0f);

    // Tiny blocks after a restore, as some hosts send them.
    for (const int blockSize : { 0, 1 })
        EXPECT_TRUE (runBlocks (*instance, blockSize)) << "block size " << blockSize;
}

} // namespace
