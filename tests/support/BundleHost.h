#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace kivtest
{

/** Path of the built VST3 bundle of a catalogue ID in this build tree, or an empty string when
    the tree builds no bundle for it. */
juce::String bundlePath (int productId);

/** Catalogue IDs whose bundles this build tree produces. */
juce::Array<int> builtBundleIds();

/** Loads the bundle of a catalogue ID through JUCE's VST3 hosting, as a host would: scans
    the bundle for its class, creates the instance and returns it unprepared. Fails the current
    test (and returns null) when the bundle cannot be loaded. Message thread. */
std::unique_ptr<juce::AudioPluginInstance> loadBundle (int productId, double sampleRate = 48000.0, int blockSize = 512);

/** The description of the single class the bundle exposes. */
juce::PluginDescription describeBundle (int productId);

} // namespace kivtest
