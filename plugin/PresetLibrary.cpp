/*
 * Builds the list of presets a user can pick, applies the picked one and detects later changes to
 * it. Factory entries carry an index into the catalogue and move the parameters directly, while
 * file entries carry a path and go through loadPreset. PresetSelection then holds a snapshot of
 * plain values to compare against, so capture has to run after the preset has been applied, or the
 * preset's own changes count as edits.
 */
#include "PresetLibrary.h"

#include "plugin/ParameterLayout.h"
#include "plugin/Processor.h"

#include <algorithm>

namespace kivplugin
{
namespace
{
    constexpr const char* vendorFolderName = "Kiv Audio";

    /** The parameter's current plain value, as the host sees it. */
    float plainValue (juce::AudioProcessorValueTreeState& parameters, const char* id)
    {
        // An ID without a parameter reads as 0 both at capture and at comparison, so it cannot
        // mark a preset as modified.
        if (auto* value = parameters.getRawParameterValue (id))
            return value->load();
        return 0.0f;
    }
} // namespace

juce::String productFileName (const kivsuite::ProductSpec& spec)
{
    // A slash left in the name would be taken as a path separator by getChildFile and split the
    // folder in two.
    return ("Kiv " + juce::String (spec.name)).replaceCharacter ('/', '-');
}

juce::File userPresetRoot()
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile (vendorFolderName);
}

juce::File userPresetFolder (const kivsuite::ProductSpec& spec)
{
    return userPresetRoot().getChildFile (productFileName (spec));
}

juce::File ensureUserPresetFolder (const kivsuite::ProductSpec& spec)
{
    const auto folder = userPresetFolder (spec);
    if (folder.isDirectory() || folder.createDirectory().wasOk())
        return folder;

    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    if (documents.isDirectory())
        return documents;
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

std::vector<PresetEntry> listPresets (int productId, const kivsuite::ProductSpec& spec)
{
    std::vector<PresetEntry> entries;

    const auto factory = kivsuite::factoryPresets (productId);
    for (int i = 0; i < factory.count; ++i)
        entries.push_back ({ juce::String (factory.presets[i].name), i, {} });

    const auto folder = userPresetFolder (spec);
    if (folder.isDirectory())
    {
        auto files = folder.findChildFiles (juce::File::findFiles, false, presetPattern);
        // Natural order compares runs of digits as numbers: "Lead 2" comes before "Lead 10", which
        // plain text order would reverse.
        std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b) { return a.getFileName().compareNatural (b.getFileName()) < 0; });

        for (const auto& file : files)
            entries.push_back ({ file.getFileNameWithoutExtension(), -1, file });
    }

    return entries;
}

void applyFactoryPreset (juce::AudioProcessorValueTreeState& parameters, const kivsuite::ProductSpec& spec,
                         const kivsuite::FactoryPreset& preset)
{
    const auto values = kivsuite::presetParameterValues (spec, preset);

    for (int i = 0; i < spec.paramCount && i < kivsuite::maxParameters; ++i)
    {
        if (auto* parameter = parameters.getParameter (spec.params[i].id))
        {
            parameter->beginChangeGesture();
            // The host works with normalised values, so the plain one is converted first: 5 in a
            // linear range of 0 to 10 is sent as 0.5.
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (values[static_cast<std::size_t> (i)]));
            parameter->endChangeGesture();
        }
    }
}

FileOutcome applyPresetEntry (Processor& processor, const PresetEntry& entry)
{
    if (! entry.isFactory())
        return loadPreset (processor, entry.file);

    const auto factory = kivsuite::factoryPresets (processor.productId);
    // isFactory() has already ruled out negative indices, so only the upper end is checked: with 8
    // presets, 7 is the last index accepted.
    if (entry.factoryIndex >= factory.count)
        return FileOutcome::nothingHappened;

    applyFactoryPreset (processor.parameters, processor.spec, factory.presets[entry.factoryIndex]);
    return FileOutcome::success;
}

juce::MemoryBlock factoryPresetState (int productId, const kivsuite::FactoryPreset& preset)
{
    // A temporary processor starts from the defaults and keeps the parameters of any running
    // instance untouched.
    Processor processor (productId);
    applyFactoryPreset (processor.parameters, processor.spec, preset);
    return processor.createStateBlob();
}

void PresetSelection::capture (const juce::String& presetName, juce::AudioProcessorValueTreeState& parameters,
                               const kivsuite::ProductSpec& spec)
{
    name = presetName;
    // Clears the slots past paramCount, which the loop does not write.
    values = {};
    for (int i = 0; i < spec.paramCount && i < kivsuite::maxParameters; ++i)
        values[static_cast<std::size_t> (i)] = plainValue (parameters, spec.params[i].id);
    valid = true;
}

bool PresetSelection::isModified (juce::AudioProcessorValueTreeState& parameters, const kivsuite::ProductSpec& spec) const
{
    if (! valid)
        return false;

    // The comparison is exact, without tolerance: 0.5 against 0.5001 counts as modified, and
    // moving the control back to exactly 0.5 clears the mark.
    for (int i = 0; i < spec.paramCount && i < kivsuite::maxParameters; ++i)
        if (plainValue (parameters, spec.params[i].id) != values[static_cast<std::size_t> (i)])
            return true;
    return false;
}

} // namespace kivplugin
