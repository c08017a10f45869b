// Saved state of the processor: the "KivState" tree in the framework's binary XML container,
// with the cabinet response of the product that takes one carried as text attributes.
#include "Processor.h"
#include "StateFormat.h"

#include <cmath>
#include <limits>

namespace kivplugin
{
namespace
{
    constexpr double fallbackSampleRate = 48000.0;

    /** The tree handed to the parameter tree: only the children that name one of its parameters,
        with their id and value. Root attributes ("product", the cabinet response) and anything
        else in the blob are not kept, so they are never written back into later states. */
    juce::ValueTree makeParameterTree (const juce::XmlElement& xml, const juce::AudioProcessorValueTreeState& parameters)
    {
        const juce::Identifier idKey (stateformat::idAttribute);
        const juce::Identifier valueKey (stateformat::valueAttribute);

        juce::ValueTree tree (parameters.state.getType());

        for (const auto* child : xml.getChildIterator())
        {
            // Only the parameter elements our writer produces; a foreign tag would be written
            // back, unchecked, into every later state.
            if (! child->hasTagName (stateformat::parameterType))
                continue;

            const auto id = child->getStringAttribute (idKey);
            if (parameters.getParameter (id) == nullptr)
                continue;

            // The parameter tree applies the last entry of an id; keep only that one.
            if (auto earlier = tree.getChildWithProperty (idKey, id); earlier.isValid())
                tree.removeChild (earlier, nullptr);

            juce::ValueTree parameter (stateformat::parameterType);
            parameter.setProperty (idKey, id, nullptr);
            // Stored as a number, parsed once here, so the framework never parses the text.
            // Without a value the parameter tree sets the parameter to its default.
            if (const auto value = stateformat::numberOf (*child, stateformat::valueAttribute))
                parameter.setProperty (valueKey, *value, nullptr);

            tree.appendChild (parameter, nullptr);
        }

        return tree;
    }

    /** The parameter tree keeps its children sorted by id; states list them in layout order. */
    juce::ValueTree inLayoutOrder (const juce::ValueTree& state, const juce::AudioProcessor& processor)
    {
        const juce::Identifier idKey (stateformat::idAttribute);

        juce::ValueTree ordered (state.getType());
        ordered.copyPropertiesFrom (state, nullptr);

        for (auto* parameter : processor.getParameters())
            if (const auto* withId = dynamic_cast<const juce::AudioProcessorParameterWithID*> (parameter))
                if (auto child = state.getChildWithProperty (idKey, withId->paramID); child.isValid())
                    ordered.appendChild (child.createCopy(), nullptr);

        return ordered;
    }
} // namespace

juce::MemoryBlock Processor::createStateBlob()
{
    auto state = inLayoutOrder (parameters.copyState(), *this);
    state.setProperty (stateformat::productAttribute, productId, nullptr);

    if (facts.impulseResponse)
    {
        // The response is replaced from other threads under the callback lock; copy it out under
        // the same lock and encode it afterwards.
        std::vector<float> response;
        juce::String name;
        double rate = 0.0;
        {
            const juce::ScopedLock lock (getCallbackLock());
            response = impulseResponse;
            name = getCabinetName();
            rate = impulseRate;
        }

        if (! response.empty())
        {
            state.setProperty (stateformat::cabinetIrAttribute, stateformat::encodeImpulse (response), nullptr);
            state.setProperty (stateformat::cabinetNameAttribute, name, nullptr);
            state.setProperty (stateformat::cabinetRateAttribute, rate, nullptr);
        }
    }

    juce::MemoryBlock blob;
    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, blob);
    return blob;
}

void Processor::getStateInformation (juce::MemoryBlock& destData)
{
    destData = createStateBlob();
}

void Processor::setStateInformation (const void* data, int sizeInBytes)
{
    if (sizeInBytes <= 0)
        return;

    // Every check happens before anything changes: damaged or foreign state is ignored whole.
    const auto xml = stateformat::readStateXml (data, static_cast<std::size_t> (sizeInBytes));
    if (xml == nullptr || stateformat::productOf (*xml, productId) != productId)
        return;

    if (facts.impulseResponse && xml->hasAttribute (stateformat::cabinetIrAttribute))
    {
        auto samples = stateformat::decodeImpulse (xml->getStringAttribute (stateformat::cabinetIrAttribute));

        // An implausible response is skipped; the parameters are still restored.
        if (! samples.empty())
        {
            const auto name = xml->getStringAttribute (stateformat::cabinetNameAttribute);

            // Absent: the current rate. Text that is no number reads as 0, as the framework
            // would read it; that and the infinities are limited like any other rate. NaN is no
            // rate at all and counts as absent.
            const auto storedRate = xml->hasAttribute (stateformat::cabinetRateAttribute)
                                        ? stateformat::numberOf (*xml, stateformat::cabinetRateAttribute).value_or (0.0)
                                        : std::numeric_limits<double>::quiet_NaN();

            suspendProcessing (true);
            {
                // The lock prepareToPlay holds too: the rate and the engine's buffers stay put.
                const juce::ScopedLock lock (getCallbackLock());
                const auto currentRate = std::isfinite (sampleRate) && sampleRate > 0.0 ? sampleRate : fallbackSampleRate;
                const auto rate = std::isnan (storedRate) ? currentRate : storedRate;

                impulseResponse = std::move (samples);
                impulseRate = juce::jlimit (stateformat::minimumImpulseRate, stateformat::maximumImpulseRate, rate);
                sendImpulseResponseToEngine();
                setCabinetName (name);
            }
            suspendProcessing (false);
        }
    }

    parameters.replaceState (makeParameterTree (*xml, parameters));
}

void Processor::sendImpulseResponseToEngine()
{
    // Recursive: prepareToPlay and the restore and load paths already hold it.
    const juce::ScopedLock lock (getCallbackLock());

    const double rate = std::isfinite (sampleRate) && sampleRate > 0.0 ? sampleRate : fallbackSampleRate;

    const auto n = impulseResponse.size();
    if (n == 0)
    {
        cabinetTailSeconds.store (kivsuite::ColourEngine::cabinetTailSeconds (kivsuite::ColourEngine::proceduralImpulseLength, rate));
        return;
    }

    const double storedRate = std::isfinite (impulseRate) && impulseRate > 0.0 ? impulseRate : rate;

    const auto length = std::floor (static_cast<double> (n) * rate / storedRate);
    const auto m = static_cast<std::size_t> (juce::jlimit (1.0, static_cast<double> (stateformat::maximumImpulseSamples), length));

    std::vector<float> resampled (m);
    const auto last = n - 1;

    for (std::size_t i = 0; i < m; ++i)
    {
        const double p = static_cast<double> (i) * storedRate / rate;
        const auto k = std::min (static_cast<std::size_t> (p), last);
        const auto k2 = std::min (k + 1, last);
        const auto f = static_cast<float> (p - std::floor (p));
        resampled[i] = impulseResponse[k] + f * (impulseResponse[k2] - impulseResponse[k]);
    }

    engine->setImpulseResponse (resampled);
    cabinetTailSeconds.store (kivsuite::ColourEngine::cabinetTailSeconds (m, rate));
}

} // namespace kivplugin
