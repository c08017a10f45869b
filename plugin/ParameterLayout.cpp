#include "ParameterLayout.h"

#include <cstring>

namespace kivplugin
{
namespace
{
    constexpr int parameterVersionHint = 1;

    bool isSkewedUnit (const char* unit) noexcept
    {
        return unit != nullptr && (std::strcmp (unit, "Hz") == 0 || std::strcmp (unit, "ms") == 0);
    }
} // namespace

juce::NormalisableRange<float> makeParameterRange (const kivsuite::ParamSpec& spec)
{
    return { spec.min, spec.max, parameterInterval, isSkewedUnit (spec.unit) ? frequencyTimeSkew : 1.0f, false };
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout (int productId)
{
    const auto spec = kivsuite::makeProductSpec (productId);
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (int i = 0; i < spec.paramCount; ++i)
    {
        const auto& param = spec.params[i];
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { param.id, parameterVersionHint },
                                                                 param.name,
                                                                 makeParameterRange (param),
                                                                 param.defaultValue));
    }

    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { bypassParameterId, parameterVersionHint },
                                                            "Bypass",
                                                            false));
    return layout;
}

void resetToDefaults (juce::AudioProcessorValueTreeState& parameters, const kivsuite::ProductSpec& spec)
{
    for (int i = 0; i < spec.paramCount; ++i)
    {
        if (auto* parameter = parameters.getParameter (spec.params[i].id))
        {
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (parameter->getDefaultValue());
            parameter->endChangeGesture();
        }
    }
}

} // namespace kivplugin
