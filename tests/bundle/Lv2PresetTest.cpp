// The factory presets as LV2 hosts find them: every built LV2 bundle's presets listed and applied
// through lilv. Every preset is listed under its name, and loading one moves the ports and, at the
// next run, the plug-in's own parameters to the preset's values.
#include "catalogue/FactoryPresets.h"
#include "plugin/ParameterLayout.h"
#include "support/BundleHost.h"
#include "support/FactoryPresetChecks.h"
#include "support/Lv2AndStandalone.h"
#include "support/Lv2Host.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;
// Has to match the URI under which the plug-in stores its state, or the property lookup below
// finds nothing to decode.
constexpr const char* stateKey = "https://kivaudio.com/plugins#KivState";

TEST (FactoryPresetLv2, EveryBundleListsItsPresetsAndLoadingOneMovesItsParameters)
{
    for (const auto id : kivtest::builtBundleIds())
    {
        const auto folder = kivtest::lv2BundlePath (id);
        // An ID with an empty LV2 path has nothing to load here and is passed over without
        // failing.
        if (folder.isEmpty())
            continue;
        SCOPED_TRACE ("ID " + std::to_string (id));

        const auto spec = kivsuite::makeProductSpec (id);
        kivtest::Lv2Host host (folder.toStdString(), kivtest::lv2PluginUri (id).toStdString(), rate, block);
        ASSERT_TRUE (host.error().empty()) << host.error();

        std::set<juce::String> labels;
        std::string busiestUri;
        const auto& preset = kivtest::busiestPreset (id);
        for (const auto& listed : host.presets())
        {
            labels.insert (juce::String (listed.label));
            if (listed.label == preset.name)
                busiestUri = listed.uri;
        }
        // Comparing sets catches both a missing and an unexpected name, whatever the order; a
        // label listed twice would count once.
        EXPECT_EQ (labels, kivtest::factoryNames (id));
        ASSERT_FALSE (busiestUri.empty());

        ASSERT_TRUE (host.loadPreset (busiestUri));
        const auto expected = kivsuite::presetParameterValues (spec, preset);
        // At this point no block has run, so only the host's control values are compared. Values
        // and parameters share the index order of the spec.
        for (int i = 0; i < spec.paramCount; ++i)
            EXPECT_FLOAT_EQ (host.control (spec.params[i].id), expected[static_cast<std::size_t> (i)]) << spec.params[i].id;

        // The plug-in takes the ports at its next run: its own state then holds the preset.
        host.activate();
        std::vector<float> silence (block, 0.0f);
        // Every input can point at the same silent buffer because inputs are only read; each
        // output needs a buffer of its own.
        std::vector<const float*> in (static_cast<std::size_t> (host.audioInputCount()), silence.data());
        std::vector<std::vector<float>> outBuffers (static_cast<std::size_t> (host.audioOutputCount()), std::vector<float> (block));
        std::vector<float*> out;
        // The pointers stay valid because outBuffers is not changed after this loop.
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
            // Converting to 0..1 and back puts the expected value through the parameter's own
            // range, so any rounding or limit in that conversion is in the expectation too.
            const auto want = range.convertFrom0to1 (range.convertTo0to1 (expected[static_cast<std::size_t> (i)]));
            const auto* element = xml->getChildByAttribute ("id", param.id);
            ASSERT_NE (element, nullptr) << param.id;
            // The tolerance is absolute up to 1 and relative above it: 0.0001 for a value of 0.5,
            // but 0.2 for 2000, where a float holds fewer decimals.
            EXPECT_NEAR (element->getDoubleAttribute ("value"), want, 1.0e-4 * std::max (1.0, std::abs (static_cast<double> (want))))
                << preset.name << ": " << param.id;
        }
        // Ends the run begun by activate before the host is destroyed at the end of this pass.
        host.deactivate();
    }
}

} // namespace
