#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "catalogue/FactoryPresets.h"
#include "catalogue/ProductSpec.h"
#include "plugin/PresetFiles.h"

#include <array>
#include <vector>

namespace kivplugin
{

class Processor;

/** The name shown for the catalogue defaults: a new processor's and the DEFAULT button's. */
inline constexpr const char* defaultPresetName = "Default";

/** "Kiv Parvel" for ID 46: the product's file-system name, as its bundles are named (a slash,
    which only the fallback entries have, becomes "-"). */
juce::String productFileName (const kivsuite::ProductSpec& spec);

/** The folder under which a user's presets of every product live:
    the documents folder + "Kiv Audio". */
juce::File userPresetRoot();

/** The user's own preset folder of a product: userPresetRoot() + productFileName(). */
juce::File userPresetFolder (const kivsuite::ProductSpec& spec);

/** The product's preset folder, created when it does not exist yet. When it cannot be created,
    the closest folder that exists (the documents folder, else home): a file chooser must start
    in a folder, never in a file name. */
juce::File ensureUserPresetFolder (const kivsuite::ProductSpec& spec);

/** One entry of the editor's preset menu: a factory preset of the catalogue (factoryIndex >= 0)
    or a ".kivpreset" file of the user's folder. */
struct PresetEntry
{
    juce::String name;
    int factoryIndex = -1;
    juce::File file;

    bool isFactory() const noexcept { return factoryIndex >= 0; }
};

/** The product's factory presets in catalogue order, then the ".kivpreset" files of the user's
    folder sorted by name (without descending into subfolders). Message thread. */
std::vector<PresetEntry> listPresets (int productId, const kivsuite::ProductSpec& spec);

/** Moves every catalogue parameter to the preset's value (its default where the preset names
    none), one host gesture each, in catalogue order; "bypass" is not touched. Message thread. */
void applyFactoryPreset (juce::AudioProcessorValueTreeState& parameters, const kivsuite::ProductSpec& spec,
                         const kivsuite::FactoryPreset& preset);

/** Applies a menu entry: a factory preset as above, a file through loadPreset. */
FileOutcome applyPresetEntry (Processor& processor, const PresetEntry& entry);

/** The state a fresh processor of the product holds after the factory preset: exactly the bytes
    of its ".kivpreset" file. */
juce::MemoryBlock factoryPresetState (int productId, const kivsuite::FactoryPreset& preset);

/** The preset shown by the editor: its name and the plain values of the catalogue parameters at
    the moment it was loaded, so the editor can mark it once a control moves. Message thread. */
struct PresetSelection
{
    juce::String name;
    std::array<float, kivsuite::maxParameters> values {};
    bool valid = false;

    /** Remembers the processor's current values under this name. */
    void capture (const juce::String& presetName, juce::AudioProcessorValueTreeState& parameters,
                  const kivsuite::ProductSpec& spec);

    /** True when a catalogue parameter no longer holds the value it had at capture. */
    bool isModified (juce::AudioProcessorValueTreeState& parameters, const kivsuite::ProductSpec& spec) const;
};

} // namespace kivplugin
