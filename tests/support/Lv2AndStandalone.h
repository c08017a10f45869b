#pragma once

#include "ChildCommand.h"

#include <juce_core/juce_core.h>

namespace kivtest
{

/** The LV2 bundle folder of a catalogue ID in this build tree ("…/lv2/Kiv Parvel.lv2"), or an
    empty string when the tree builds none for it. */
juce::String lv2BundlePath (int productId);

/** The standalone program of a catalogue ID in this build tree, or an empty string. */
juce::String standalonePath (int productId);

/** The plug-in URI under which a product's LV2 bundle is published (fixed for good). */
juce::String lv2PluginUri (int productId);

/** Runs a command line tool to its end and collects what it printed. LV2_PATH of the child is the
    folder holding this tree's LV2 bundles. */
CommandResult runTool (const juce::StringArray& command, int timeoutMs = 120000);

} // namespace kivtest
