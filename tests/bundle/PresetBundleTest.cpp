// The factory presets as hosts find them in the built bundles: the VST3 .vstpreset files loaded
// through JUCE's VST3 hosting, and the LV2 presets listed and applied through lilv. In both
// formats every preset is listed under its name and loading it moves every parameter.
#include "catalogue/FactoryPresets.h"
#include "plugin/ParameterLayout.h"
#include "plugin/PresetLibrary.h"
#include "support/BundleHost.h"
#include "support/Lv2AndStandalone.h"
#include "support/Lv2Host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;
constexpr const char* stateKey = "https://kivaudio.com/plugins#KivState";

/** A preset that moves the most parameters away from their defaults: the one a test loads to
    see parameters travel. */
const kivsuite::FactoryPreset& busiestPreset (int id)
{
    const auto list = kivsuite::factoryPresets (id);
    const auto* best = list.presets;
    for (const auto& preset : list)
        if (kivsuite::presetValueCount (preset) > kivsuite::presetValueCount (*best))
            best = &preset;
    return *best;
}

std::set<juce::String> factoryNames (int id)
{
    std::set<juce::String> names;
    for (const auto& preset : kivsuite::factoryPresets (id))
        names.insert (preset.name);
    return names;
}

/** Loads a .vstpreset into the hosted plug-in, as a VST3 host's preset browser does. */
bool loadVst3Preset (juce::AudioPluginInstance& instance, const juce::MemoryBlock& preset)
{
    struct Visitor final : juce::ExtensionsVisitor
    {
        explicit Visitor (const juce::MemoryBlock& bytes) : data (bytes) {}
        void visitVST3Client (const VST3Client& client) override { loaded = client.setPreset (data); }
        const juce::MemoryBlock& data;
        bool loaded = false;
    };

    Visitor visitor (preset);
    instance.getExtensions (visitor);
    return visitor.loaded;
}

TEST (FactoryPresetVst3, EveryBundleListsItsPresetsAndLoadingOneMovesItsParameters)
{
    ASSERT_FALSE (kivtest::builtBundleIds().isEmpty());
    for (const auto id : kivtest::builtBundleIds())
    {
        SCOPED_TRACE ("ID " + std::to_string (id));
        const auto spec = kivsuite::makeProductSpec (id);
        const auto folder = juce::File (KIV_VST3_PRESET_DIR).getChildFile (kivplugin::productFileName (spec));

        std::set<juce::String> listed;
        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*.vstpreset"))
            listed.insert (file.getFileNameWithoutExtension());
        EXPECT_EQ (listed, factoryNames (id));

        auto instance = kivtest::loadBundle (id, rate, block);
        ASSERT_NE (instance, nullptr);
        instance->prepareToPlay (rate, block);

        const auto& preset = busiestPreset (id);
        juce::MemoryBlock bytes;
        ASSERT_TRUE (folder.getChildFile (juce::String (preset.name) + ".vstpreset").loadFileAsData (bytes));
        ASSERT_TRUE (loadVst3Preset (*instance, bytes)) << preset.name;

        const auto expected = kivsuite::presetParameterValues (spec, preset);
        const auto& hosted = instance->getParameters();
        ASSERT_GE (hosted.size(), spec.paramCount);
        int moved = 0;
        for (int i = 0; i < spec.paramCount; ++i)
        {
            const auto& param = spec.params[i];
            const auto range = kivplugin::makeParameterRange (param);
            const auto want = range.convertTo0to1 (expected[static_cast<std::size_t> (i)]);
            EXPECT_NEAR (hosted[i]->getValue(), want, 1.0e-5f) << preset.name << ": " << param.id;
            moved += std::abs (want - range.convertTo0to1 (param.defaultValue)) > 1.0e-6f ? 1 : 0;
        }
        EXPECT_GT (moved, 0) << preset.name << " moved nothing";
        instance->releaseResources();
    }
}

TEST (FactoryPresetLv2, EveryBundleListsItsPresetsAndLoadingOneMovesItsParameters)
{
    for (const auto id : kivtest::builtBundleIds())
    {
        const auto folder = kivtest::lv2BundlePath (id);
        if (folder.isEmpty())
            continue;
        SCOPED_TRACE ("ID " + std::to_string (id));

        const auto spec = kivsuite::makeProductSpec (id);
        kivtest::Lv2Host host (folder.toStdString(), kivtest::lv2PluginUri (id).toStdString(), rate, block);
        ASSERT_TRUE (host.error().empty()) << host.error();

        std::set<juce::String> labels;
        std::string busiestUri;
        const auto& preset = busiestPreset (id);
        for (const auto& listed : host.presets())
        {
            labels.insert (juce::String (listed.label));
            if (listed.label == preset.name)
                busiestUri = listed.uri;
        }
        EXPECT_EQ (labels, factoryNames (id));
        ASSERT_FALSE (busiestUri.empty());

        ASSERT_TRUE (host.loadPreset (busiestUri));
        const auto expected = kivsuite::presetParameterValues (spec, preset);
        for (int i = 0; i < spec.paramCount; ++i)
            EXPECT_FLOAT_EQ (host.control (spec.params[i].id), expected[static_cast<std::size_t> (i)]) << spec.params[i].id;

        // The plug-in takes the ports at its next run: its own state then holds the preset.
        host.activate();
        std::vector<float> silence (block, 0.0f);
        std::vector<const float*> in (static_cast<std::size_t> (host.audioInputCount()), silence.data());
        std::vector<std::vector<float>> outBuffers (static_cast<std::size_t> (host.audioOutputCount()), std::vector<float> (block));
        std::vector<float*> out;
        for (auto& buffer : outBuffers)
            out.push_back (buffer.data());
        host.run (in.data(), out.data(), block);

        const auto state = host.stateProperty (stateKey);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (state.data(), static_cast<int> (state.size()));
        ASSERT_NE (xml, nullptr);
        for (int i = 0; i < spec.paramCount; ++i)
        {
            const auto& param = spec.params[i];
            const auto range = kivplugin::makeParameterRange (param);
            const auto want = range.convertFrom0to1 (range.convertTo0to1 (expected[static_cast<std::size_t> (i)]));
            const auto* element = xml->getChildByAttribute ("id", param.id);
            ASSERT_NE (element, nullptr) << param.id;
            EXPECT_NEAR (element->getDoubleAttribute ("value"), want, 1.0e-4 * std::max (1.0, std::abs (static_cast<double> (want))))
                << preset.name << ": " << param.id;
        }
        host.deactivate();
    }
}

} // namespace
