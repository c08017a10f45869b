#pragma once

#include "plugin/lv2/Lv2Description.h"

#include <string>

/** The factory presets of a product as LV2 presets: one pset:Preset per factory preset, with the
    plain value of every catalogue parameter's control port, in a Turtle file of its own that the
    bundle's manifest lists. Without JUCE, like the rest of the bundle's description. */
namespace kivlv2
{

/** File name of the presets inside the bundle. */
inline constexpr const char* presetsFileName = "presets.ttl";

/** "https://kivaudio.com/plugins/product46#preset-wide-master": the plug-in URI with the
    preset's name in lower case, every run of other characters than letters and digits made
    one "-". */
std::string presetUri (int productId, const char* presetName);

/** Why the presets cannot be described (two names that make the same URI), or an empty string. */
std::string checkPresets (const PortLayout& layout);

/** The manifest entries of the presets (appended to manifest.ttl): each preset's URI, class,
    plug-in and the file that describes it. Empty for a product without presets. */
std::string writePresetManifest (const PortLayout& layout);

/** presets.ttl: each preset's label and port values. */
std::string writePresets (const PortLayout& layout);

} // namespace kivlv2
