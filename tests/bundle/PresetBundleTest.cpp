// The factory presets as VST3 hosts find them: the .vstpreset files of every built bundle, loaded
// through JUCE's VST3 hosting. Every preset is there under its name and loading one moves every
// parameter to the preset's value.
#include "catalogue/FactoryPresets.h"
#include "plugin/ParameterLayout.h"
#include "plugin/PresetLibrary.h"
#include "support/BundleHost.h"
#include "support/FactoryPresetChecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;

/** Loads a .vstpreset into the hosted plug-in, as a VST3 host's preset browser does. */
bool loadVst3Preset (juce::AudioPluginInstance& instance, const juce::MemoryBlock& preset)
{
    // Holds only a reference to the bytes, so they must outlive it. If the instance offers no VST3
    // client, the visit method is not called and loaded stays false.
    struct Visitor final : juce::ExtensionsVisitor
    {
        explicit Visitor (const juce::MemoryBlock& bytes) : data (bytes) {}
        void visitVST3Client (const VST3Client& client) override { loaded = client.setPreset (data); }
        const juce::MemoryBlock& data;
        bool loaded = false;
    };

    Visitor visitor (preset);
    // The visit happens inside this call, so the result can be read straight after it.
    instance.getExtensions (visitor);
    return visitor.loaded;
}

TEST (FactoryPresetVst3, EveryBundleListsItsPresetsAndLoadingOneMovesItsParameters)
{
    // Without this, an empty list would skip the loop and the test would pass having checked
    // nothing.
    ASSERT_FALSE (kivtest::builtBundleIds().isEmpty());
    for (const auto id : kivtest::builtBundleIds())
    {
        SCOPED_TRACE ("ID " + std::to_string (id));
        const auto spec = kivsuite::makeProductSpec (id);
        const auto folder = juce::File (KIV_VST3_PRESET_DIR).getChildFile (kivplugin::productFileName (spec));

        std::set<juce::String> listed;
        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*.vstpreset"))
            listed.insert (file.getFileNameWithoutExtension());
        // Sets are compared, so a missing file and a stray one both fail.
        EXPECT_EQ (listed, kivtest::factoryNames (id));

        auto instance = kivtest::loadBundle (id, rate, block);
        ASSERT_NE (instance, nullptr);
        instance->prepareToPlay (rate, block);

        const auto& preset = kivtest::busiestPreset (id);
        juce::MemoryBlock bytes;
        ASSERT_TRUE (folder.getChildFile (juce::String (preset.name) + ".vstpreset").loadFileAsData (bytes));
        ASSERT_TRUE (loadVst3Preset (*instance, bytes)) << preset.name;

        const auto expected = kivsuite::presetParameterValues (spec, preset);
        const auto& hosted = instance->getParameters();
        // The plug-in may expose further parameters after those of the spec, but it needs at least
        // these for the index below to be valid.
        ASSERT_GE (hosted.size(), spec.paramCount);
        int moved = 0;
        for (int i = 0; i < spec.paramCount; ++i)
        {
            const auto& param = spec.params[i];
            const auto range = kivplugin::makeParameterRange (param);
            // Hosted parameters report 0..1, so the preset's plain value is converted through the
            // parameter's own range before comparing.
            const auto want = range.convertTo0to1 (expected[static_cast<std::size_t> (i)]);
            EXPECT_NEAR (hosted[i]->getValue(), want, 1.0e-5f) << preset.name << ": " << param.id;
            // Counts how many preset values differ from their defaults, using the expected values
            // and not the hosted ones. If none did, the comparison above would succeed even when
            // loading had no effect.
            moved += std::abs (want - range.convertTo0to1 (param.defaultValue)) > 1.0e-6f ? 1 : 0;
        }
        EXPECT_GT (moved, 0) << preset.name << " moved nothing";
        instance->releaseResources();
    }
}

} // namespace
