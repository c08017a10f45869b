#pragma once

// What the host-level tests of the factory presets share.

#include "catalogue/FactoryPresets.h"

#include <juce_core/juce_core.h>

#include <set>

namespace kivtest
{

/** A preset that moves the most parameters away from their defaults: the one a test loads to
    see parameters travel. */
inline const kivsuite::FactoryPreset& busiestPreset (int id)
{
    const auto list = kivsuite::factoryPresets (id);
    const auto* best = list.presets;
    for (const auto& preset : list)
        if (kivsuite::presetValueCount (preset) > kivsuite::presetValueCount (*best))
            best = &preset;
    return *best;
}

inline std::set<juce::String> factoryNames (int id)
{
    std::set<juce::String> names;
    for (const auto& preset : kivsuite::factoryPresets (id))
        names.insert (preset.name);
    return names;
}

} // namespace kivtest
