#include "HostedPlugin.h"

#include "catalogue/ProductSpec.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>

namespace kivrender
{
namespace
{
    // The host's own state container around a plug-in's component and controller states.
    const juce::Identifier hostStateTag ("VST3PluginState");
    const juce::Identifier componentStateTag ("IComponent");

    // Kiv states name their product; the plug-in ignores a state of another product without a
    // word, so the renderer checks it to say so instead of rendering with the wrong settings.
    const juce::Identifier productAttribute ("product");

    // Marker at the very end of a component state written by JUCE's VST3 wrapper: the wrapper
    // appends 8 zero bytes, its private data, the private data's size (8 bytes) and the marker.
    constexpr const char* wrapperTrailerMarker = "JUCEPrivateData";

    constexpr int maximumTextLength = 128; // VST3 strings hold 128 characters

    /** A whole string read as one finite number, or nothing. */
    bool parseNumber (const juce::String& text, double& result)
    {
        const auto trimmed = text.trim();
        if (trimmed.isEmpty())
            return false;

        const auto utf8 = trimmed.toStdString();
        char* end = nullptr;
        result = std::strtod (utf8.c_str(), &end);
        return end != nullptr && *end == '\0' && std::isfinite (result);
    }

    /** The file that JUCE's VST3 hosting opens for a bundle. On Linux it finds the module inside
        the bundle folder itself; on Windows it loads whatever path it is given as a DLL, so a
        bundle folder is turned into its module, Contents/x86_64-win/<bundle name>. */
    juce::File moduleToLoad (const juce::File& bundle)
    {
#if JUCE_WINDOWS
        if (bundle.isDirectory())
            return bundle.getChildFile ("Contents").getChildFile ("x86_64-win").getChildFile (bundle.getFileName());
#endif
        return bundle;
    }
} // namespace

//==============================================================================
juce::String vst3NumberForId (const juce::String& textualId)
{
    // The wrapper keeps the hash positive (the top bit cleared) for hosts that dislike
    // negative parameter numbers.
    constexpr std::uint32_t positiveMask = 0x7fffffffu;
    return juce::String (static_cast<std::uint32_t> (textualId.hashCode()) & positiveMask);
}

juce::MemoryBlock stripWrapperTrailer (const juce::MemoryBlock& componentState)
{
    const auto markerSize = std::strlen (wrapperTrailerMarker);
    const auto size = componentState.getSize();
    const auto* bytes = static_cast<const char*> (componentState.getData());

    if (size < markerSize + 2 * sizeof (juce::uint64)
        || std::memcmp (bytes + size - markerSize, wrapperTrailerMarker, markerSize) != 0)
        return componentState;

    juce::uint64 privateSize = 0;
    std::memcpy (&privateSize, bytes + size - markerSize - sizeof (juce::uint64), sizeof (privateSize));
    privateSize = juce::ByteOrder::swapIfBigEndian (privateSize);

    const auto trailerSize = markerSize + 2 * sizeof (juce::uint64);
    if (privateSize > size - trailerSize)
        return componentState; // not a trailer after all

    return { bytes, static_cast<std::size_t> (size - trailerSize - privateSize) };
}

//==============================================================================
HostedPlugin::HostedPlugin (const juce::File& bundle, double sampleRate, int blockSize)
{
    if (! bundle.exists())
        throw RenderError ("cannot load bundle \"" + bundle.getFullPathName().toStdString() + "\": no such file or folder");

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, moduleToLoad (bundle).getFullPathName());

    if (found.isEmpty())
        throw RenderError ("cannot load bundle \"" + bundle.getFullPathName().toStdString() + "\": not a VST3 module with a plug-in class");

    description = *found[0];

    juce::String error;
    instance = format.createInstanceFromDescription (description, sampleRate, blockSize, error);
    if (instance == nullptr)
        throw RenderError ("cannot load bundle \"" + bundle.getFullPathName().toStdString() + "\": "
                           + (error.isEmpty() ? juce::String ("the plug-in did not start") : error).toStdString());

    describeParameters();
}

/** The catalogue entry of a Kiv product by its plug-in name and vendor ("Kiv Parvel", "Kiv
    Audio"), so that its parameters show and take the units the editor shows; nothing for any
    other plug-in. */
std::optional<kivsuite::ProductSpec> catalogueEntryOf (const juce::PluginDescription& description)
{
    if (description.manufacturerName != "Kiv Audio" || ! description.name.startsWith ("Kiv "))
        return std::nullopt;

    const auto productName = description.name.fromFirstOccurrenceOf ("Kiv ", false, false);
    for (int id = kivsuite::firstProductId; id <= kivsuite::lastProductId; ++id)
        if (auto spec = kivsuite::makeProductSpec (id); productName == spec.name)
            return spec;
    return std::nullopt;
}

void HostedPlugin::describeParameters()
{
    const auto catalogue = catalogueEntryOf (description);
    const auto catalogueUnitOf = [&catalogue] (const juce::String& id) -> juce::String {
        if (catalogue)
            for (int i = 0; i < catalogue->paramCount; ++i)
                if (id == catalogue->params[i].id)
                    return catalogue->params[i].unit;
        return {};
    };

    // Textual ids from the saved state, keyed by the VST3 number JUCE derives from them.
    std::map<juce::String, juce::String> idsByNumber;
    for (const auto& id : getStateIds())
        idsByNumber[vst3NumberForId (id)] = id;

    auto* bypass = instance->getBypassParameter();

    for (auto* parameter : instance->getParameters())
    {
        // JUCE's wrapper adds thousands of hidden, non-automatable parameters to instruments
        // to carry MIDI controllers; they are not settings of the plug-in.
        if (! parameter->isAutomatable() && parameter != bypass)
            continue;

        ParameterInfo info;
        info.parameter = parameter;
        info.name = parameter->getName (maximumTextLength);
        info.unit = parameter->getLabel();
        info.isBypass = parameter == bypass;

        info.id = juce::String (parameter->getParameterIndex());
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
        {
            const auto number = hosted->getParameterID();
            const auto known = idsByNumber.find (number);
            info.id = known != idsByNumber.end() ? known->second : number;
        }

        if (info.unit.isEmpty())
            info.unit = catalogueUnitOf (info.id);

        info.minText = parameter->getText (0.0f, maximumTextLength);
        info.maxText = parameter->getText (1.0f, maximumTextLength);
        info.defaultText = parameter->getText (parameter->getDefaultValue(), maximumTextLength);

        double min = 0.0, max = 0.0, defaultValue = 0.0;
        info.numeric = ! info.isBypass
                       && parseNumber (info.minText, min)
                       && parseNumber (info.maxText, max)
                       && parseNumber (info.defaultText, defaultValue);
        info.min = static_cast<float> (min);
        info.max = static_cast<float> (max);
        info.defaultValue = static_cast<float> (defaultValue);

        parameters.push_back (info);
    }
}

const ParameterInfo* HostedPlugin::findParameter (const juce::String& key) const
{
    for (const auto& info : parameters)
        if (info.id == key)
            return &info;

    // A textual id of a JUCE-built plug-in that the state does not show.
    const auto number = vst3NumberForId (key);
    for (const auto& info : parameters)
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (info.parameter))
            if (hosted->getParameterID() == number || hosted->getParameterID() == key)
                return &info;

    for (const auto& info : parameters)
        if (info.name.equalsIgnoreCase (key))
            return &info;

    return nullptr;
}

void HostedPlugin::setPlainValue (const ParameterInfo& info, double value)
{
    if (info.numeric)
    {
        // The range texts are rounded for display; allow half of their last digit.
        constexpr double displayTolerance = 5.0e-4;
        const double lowest = std::min (info.min, info.max);
        const double highest = std::max (info.min, info.max);

        if (! std::isfinite (value) || value < lowest - displayTolerance || value > highest + displayTolerance)
            throw RenderError ("value " + juce::String (value).toStdString() + " for \"" + info.id.toStdString()
                               + "\" is outside its range " + info.minText.toStdString() + " to "
                               + info.maxText.toStdString());
    }

    // The plug-in itself maps plain units to the host range, exactly as a host's text entry does.
    char text[64];
    std::snprintf (text, sizeof (text), "%.9g", value);
    info.parameter->setValueNotifyingHost (info.parameter->getValueForText (text));
}

//==============================================================================
juce::MemoryBlock HostedPlugin::getPluginState()
{
    juce::MemoryBlock hostState;
    instance->getStateInformation (hostState);

    const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), static_cast<int> (hostState.getSize()));
    if (xml == nullptr)
        return {};

    juce::MemoryBlock component;
    if (auto* child = xml->getChildByName (componentStateTag))
        if (! component.fromBase64Encoding (child->getAllSubText().trim()))
            return {};

    return stripWrapperTrailer (component);
}

juce::StringArray HostedPlugin::getStateIds()
{
    juce::StringArray ids;
    const auto state = getPluginState();
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), static_cast<int> (state.getSize()));
    if (xml == nullptr)
        return ids;

    for (auto* element : xml->getChildIterator())
        if (element->hasAttribute ("id"))
            ids.add (element->getStringAttribute ("id"));
    return ids;
}

void HostedPlugin::loadPluginState (const juce::MemoryBlock& state, const juce::String& sourceName)
{
    const auto current = getPluginState();
    const auto currentXml = juce::AudioProcessor::getXmlFromBinary (current.getData(), static_cast<int> (current.getSize()));

    if (currentXml != nullptr)
    {
        // The plug-in keeps its state as XML: the preset must be that kind of XML, of this product.
        const auto presetXml = juce::AudioProcessor::getXmlFromBinary (state.getData(), static_cast<int> (state.getSize()));
        if (presetXml == nullptr || ! presetXml->hasTagName (currentXml->getTagName()))
            throw RenderError ("preset \"" + sourceName.toStdString() + "\" is not a preset of " + description.name.toStdString());

        if (currentXml->hasAttribute (productAttribute)
            && presetXml->getStringAttribute (productAttribute) != currentXml->getStringAttribute (productAttribute))
            throw RenderError ("preset \"" + sourceName.toStdString() + "\" belongs to another product than " + description.name.toStdString());
    }

    juce::XmlElement hostState (hostStateTag);
    hostState.createNewChildElement (componentStateTag)->addTextElement (state.toBase64Encoding());

    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (hostState, blob);
    instance->setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
}

} // namespace kivrender
