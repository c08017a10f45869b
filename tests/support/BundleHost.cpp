/*
 * Finds built VST3 bundles through a text list and opens them with JUCE's VST3 format. The list
 * named by KIV_BUNDLE_LIST is read again on each lookup, so no state is kept between calls.
 * loadBundle takes its description from describeBundle, which takes its path from bundlePath.
 * Failures there are recorded as non-fatal gtest expectations and end in an empty result.
 */
#include "BundleHost.h"

#include <gtest/gtest.h>

namespace kivtest
{
namespace
{
    juce::StringPairArray readBundleList()
    {
        juce::StringPairArray bundles;
        juce::StringArray lines;
        lines.addLines (juce::File (KIV_BUNDLE_LIST).loadFileAsString());

        // Lines without an equals sign are skipped. The cut is at the first one, so
        // "31=/a/b=c.vst3" gives key 31 and path /a/b=c.vst3.
        for (const auto& line : lines)
            if (line.containsChar ('='))
                bundles.set (line.upToFirstOccurrenceOf ("=", false, false).trim(),
                             line.fromFirstOccurrenceOf ("=", false, false).trim());
        return bundles;
    }
} // namespace

juce::String bundlePath (int productId)
{
    const auto bundles = readBundleList();
    return bundles.getValue (juce::String (productId), {});
}

juce::Array<int> builtBundleIds()
{
    const auto bundles = readBundleList();
    const auto keys = bundles.getAllKeys();
    juce::Array<int> ids;
    for (const auto& key : keys)
        ids.add (key.getIntValue());
    return ids;
}

juce::PluginDescription describeBundle (int productId)
{
    const auto path = bundlePath (productId);
    EXPECT_TRUE (path.isNotEmpty()) << "no bundle is built for ID " << productId;
    EXPECT_TRUE (juce::File (path).exists()) << path;

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, path);
    EXPECT_EQ (found.size(), 1) << "classes in " << path;
    // A failed EXPECT does not leave the function, so an empty scan still gets here and must not
    // index found[0].
    return found.isEmpty() ? juce::PluginDescription() : *found[0];
}

std::unique_ptr<juce::AudioPluginInstance> loadBundle (int productId, double sampleRate, int blockSize)
{
    const auto description = describeBundle (productId);
    if (description.fileOrIdentifier.isEmpty())
        return {};

    juce::VST3PluginFormat format;
    juce::String error;
    auto instance = format.createInstanceFromDescription (description, sampleRate, blockSize, error);
    EXPECT_NE (instance, nullptr) << "loading ID " << productId << ": " << error;
    return instance;
}

} // namespace kivtest
