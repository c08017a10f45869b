#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "catalogue/ProductSpec.h"

namespace kivplugin
{

/** Identifier of the host bypass switch, stored in state beside the catalogue parameters. */
inline constexpr const char* bypassParameterId = "bypass";

/** Skew of the host range for frequency and time parameters: more travel for low values. */
inline constexpr float frequencyTimeSkew = 0.45f;

/** Step of every host range, in plain units. */
inline constexpr float parameterInterval = 0.001f;

/** The host range of one catalogue parameter: interval 0.001, skew 0.45 exactly for the units
    "Hz" and "ms", otherwise linear. */
juce::NormalisableRange<float> makeParameterRange (const kivsuite::ParamSpec& spec);

/** One float parameter per catalogue parameter of the ID, in catalogue order, then "bypass". */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout (int productId);

/** Sets every catalogue parameter (not "bypass") to its default, one host gesture each.
    Message thread. */
void resetToDefaults (juce::AudioProcessorValueTreeState& parameters, const kivsuite::ProductSpec& spec);

} // namespace kivplugin
