#include "Lv2AndStandalone.h"

#include <cstdlib>

namespace kivtest
{
namespace
{
    juce::String listedPath (const char* listFile, int productId)
    {
        juce::StringArray lines;
        lines.addLines (juce::File (listFile).loadFileAsString());
        const auto key = juce::String (productId) + "=";
        for (const auto& line : lines)
            if (line.startsWith (key))
                return line.fromFirstOccurrenceOf ("=", false, false).trim();
        return {};
    }
} // namespace

juce::String lv2BundlePath (int productId) { return listedPath (KIV_LV2_BUNDLE_LIST, productId); }

juce::String standalonePath (int productId) { return listedPath (KIV_STANDALONE_LIST, productId); }

juce::String lv2PluginUri (int productId) { return "https://kivaudio.com/plugins/product" + juce::String (productId); }

CommandResult runTool (const juce::StringArray& command, int timeoutMs)
{
    // Children inherit the environment: the LV2 tools see this tree's bundles and the system's
    // LV2 vocabulary bundles (which name the plug-in classes), but no installed copy of ours.
    const auto anyBundle = juce::File (lv2BundlePath (KIV_MAIN_PRODUCT_ID));
    const auto path = anyBundle.getParentDirectory().getFullPathName() + ":/usr/lib/lv2";
    setenv ("LV2_PATH", path.toRawUTF8(), 1);

    return runCommand (command, timeoutMs);
}

} // namespace kivtest
