#pragma once

#include "catalogue/ProductSpec.h"

#include <cstdint>
#include <string>

/** The LV2 face of a product, without JUCE: its URIs, the order of its ports and the Turtle
    files that describe it. The plug-in binary and the build-time Turtle writer both use this, so
    the ports a host reads from the bundle are exactly the ports the binary serves.

    Everything here is fixed for good once released: hosts store the plug-in URI and the port
    symbols in their saved projects. */
namespace kivlv2
{

/** Every Kiv LV2 URI lives under this one. */
inline constexpr const char* projectUri = "https://kivaudio.com/plugins/";

/** Key of the state property that holds the plug-in's saved state: the same binary container a
    VST3 host stores and a preset file holds. */
inline constexpr const char* stateKeyUri = "https://kivaudio.com/plugins#KivState";

/** "https://kivaudio.com/plugins/product46" for ID 46: one URI per catalogue ID, like the
    bundle identifier "com.kivaudio.product46". */
std::string pluginUri (int productId);

/** The URI of the plug-in's editor (an X11 UI in the same binary): the plug-in URI + "#ui". */
std::string uiUri (int productId);

/** Port indices of one product. Catalogue parameter i is control input port i, so a host's port
    list reads like the catalogue; the switch, the latency report, the audio ports and (for
    instruments) the MIDI input follow. */
struct PortLayout
{
    explicit PortLayout (int productId);

    int productId;
    kivsuite::ProductSpec spec;
    bool instrument;

    int parameterCount;   ///< ports 0 to parameterCount - 1: the catalogue parameters
    int enabledPort;      ///< lv2:enabled: 1 = processing, 0 = bypassed (the "bypass" parameter)
    int latencyPort;      ///< control output reporting the latency in samples
    int audioInLeft = -1; ///< effects only; -1 for instruments
    int audioInRight = -1;
    int audioOutLeft;
    int audioOutRight;
    int midiInPort = -1; ///< instruments only: an atom sequence of MIDI events; -1 for effects

    // Meters, as control outputs after every other port (so that adding them moved no port).
    int reductionPort = -1; ///< gain reduction in dB for the products that reduce gain; -1 otherwise
    int firstBandPort = -1; ///< the first of bandMeterCount per-band dynamic gains in dB; -1 if none
    int bandMeterCount = 0;
    int portCount;
};

/** Announced range of the gain-reduction meter port in dB; the plug-in writes values inside it. */
inline constexpr float reductionMeterMaximumDb = 60.0f;

/** Announced range of a band meter port in dB (the dynamic bells reach at most their range). */
inline constexpr float bandMeterLimitDb = 18.0f;

/** The symbol rules of LV2 ([A-Za-z_][A-Za-z0-9_]*). */
bool isValidSymbol (const char* symbol) noexcept;

/** Why the product cannot be described (a parameter id that is no valid symbol or clashes with a
    fixed port), or an empty string. */
std::string checkLayout (const PortLayout& layout);

/** manifest.ttl of a bundle whose binary file is binaryFileName and whose description is in
    descriptionFileName (both plain file names inside the bundle). */
std::string writeManifest (const PortLayout& layout, const std::string& binaryFileName,
                           const std::string& descriptionFileName);

/** The plug-in's description: name, class, ports with ranges and units, features, state and UI. */
std::string writeDescription (const PortLayout& layout, const std::string& binaryFileName, const char* version);

} // namespace kivlv2
