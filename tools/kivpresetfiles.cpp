// Writes the factory preset files of one product at build time.
//
//   kivpresetfiles kivpreset ID FOLDER
//       one "<preset name>.kivpreset" per factory preset: exactly the state bytes a processor of
//       the product holds after that preset, as the editor's SAVE would write them;
//   kivpresetfiles vstpreset ID BUNDLE FOLDER
//       one "<preset name>.vstpreset" per factory preset, written by JUCE's VST3 hosting from the
//       built bundle with that state loaded, so the container holds what a VST3 host would save.
//
// Existing preset files of the product in FOLDER are replaced; other files are left alone.
#include "catalogue/FactoryPresets.h"
#include "tools/kivrender/HostedPlugin.h"
#include "plugin/PresetLibrary.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>

namespace
{
constexpr double renderRate = 48000.0;
constexpr int renderBlock = 512;

juce::File presetFile (const juce::File& folder, const kivsuite::FactoryPreset& preset, const char* extension)
{
    return folder.getChildFile (juce::File::createLegalFileName (preset.name) + extension);
}

bool writeBytes (const juce::File& file, const juce::MemoryBlock& bytes)
{
    if (bytes.isEmpty() || ! file.replaceWithData (bytes.getData(), bytes.getSize()))
    {
        std::fprintf (stderr, "kivpresetfiles: cannot write %s\n", file.getFullPathName().toRawUTF8());
        return false;
    }
    return true;
}

bool writeStates (int id, const juce::File& folder)
{
    for (const auto& preset : kivsuite::factoryPresets (id))
        if (! writeBytes (presetFile (folder, preset, ".kivpreset"), kivplugin::factoryPresetState (id, preset)))
            return false;
    return true;
}

/** The .vstpreset container of the hosted plug-in's current state. */
juce::MemoryBlock vst3Preset (juce::AudioPluginInstance& instance)
{
    struct Visitor final : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { preset = client.getPreset(); }
        juce::MemoryBlock preset;
    };

    Visitor visitor;
    instance.getExtensions (visitor);
    return visitor.preset;
}

bool writeVst3Presets (int id, const juce::File& bundle, const juce::File& folder)
{
    kivrender::HostedPlugin hosted (bundle, renderRate, renderBlock);

    for (const auto& preset : kivsuite::factoryPresets (id))
    {
        hosted.loadPluginState (kivplugin::factoryPresetState (id, preset), preset.name);
        if (! writeBytes (presetFile (folder, preset, ".vstpreset"), vst3Preset (hosted.getInstance())))
            return false;
    }
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    const juce::String mode (argc > 1 ? argv[1] : "");
    const bool states = mode == "kivpreset" && argc == 4;
    const bool vst3 = mode == "vstpreset" && argc == 5;
    if (! states && ! vst3)
    {
        std::fprintf (stderr, "usage: kivpresetfiles kivpreset ID FOLDER\n"
                              "       kivpresetfiles vstpreset ID BUNDLE FOLDER\n");
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juceInitialiser;

    const int id = std::atoi (argv[2]);
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[argc - 1]));
    if (kivsuite::factoryPresets (id).count == 0)
    {
        std::fprintf (stderr, "kivpresetfiles: ID %d has no factory presets\n", id);
        return 1;
    }
    if (! folder.createDirectory())
    {
        std::fprintf (stderr, "kivpresetfiles: cannot create %s\n", folder.getFullPathName().toRawUTF8());
        return 1;
    }

    try
    {
        const bool written = states ? writeStates (id, folder)
                                    : writeVst3Presets (id, juce::File::getCurrentWorkingDirectory().getChildFile (argv[3]), folder);
        return written ? 0 : 1;
    }
    catch (const kivrender::RenderError& error)
    {
        std::fprintf (stderr, "kivpresetfiles: %s\n", error.what());
        return 1;
    }
}
