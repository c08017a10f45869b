#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace kivplugin
{

/** The saved-state format shared by the host state, preset files and the cabinet response:
    the "KivState" tree as XML inside the framework's binary container. Everything here reads
    data from outside the plug-in and treats it as hostile. Any thread. */
namespace stateformat
{
    inline constexpr const char* stateType = "KivState";
    inline constexpr const char* productAttribute = "product";
    inline constexpr const char* cabinetIrAttribute = "cabinetIR";
    inline constexpr const char* cabinetNameAttribute = "cabinetName";
    inline constexpr const char* cabinetRateAttribute = "cabinetRate";

    /** The parameter tree's own child type and keys. */
    inline constexpr const char* parameterType = "PARAM";
    inline constexpr const char* idAttribute = "id";
    inline constexpr const char* valueAttribute = "value";

    /** The engine's and the stored response's length limit, in samples. */
    inline constexpr int maximumImpulseSamples = 2048;

    /** A stored sample beyond +-4 (+12 dB) is not a plausible cabinet response. */
    inline constexpr float maximumImpulseMagnitude = 4.0f;

    inline constexpr double minimumImpulseRate = 8000.0;
    inline constexpr double maximumImpulseRate = 384000.0;

    /** More elements than any state of ours can hold (the largest product writes its root and 33
        parameters). The bound also keeps the recursive XML parser's depth small on any thread's
        stack. */
    inline constexpr int maximumStateElements = 256;

    /** Unwraps a state container and parses its tree. Null when the blob is not a container, the
        tree is not a "KivState", has more elements than any state of ours, or a child carries a
        "value" that is not a finite number. Reads at most the bytes present. */
    std::unique_ptr<juce::XmlElement> readStateXml (const void* data, std::size_t sizeInBytes);

    /** The number in an attribute, or nothing when it is absent or not exactly a number. A number
        beyond the range of double is rounded as any parser rounds it: to an infinity, or to a
        zero when it is too small ("1e400" is infinite, "-1e400" minus infinity). */
    std::optional<double> numberOf (const juce::XmlElement& element, const char* attribute);

    /** The product a tree was written by, or `fallback` when it has no "product" (and an ID no
        product has when the attribute is not a whole number). */
    int productOf (const juce::XmlElement& state, int fallback);

    /** Stored response samples as the framework's base-64 text of 32-bit little-endian floats. */
    juce::String encodeImpulse (const std::vector<float>& samples);

    /** The samples of a stored response; empty when the text is not a plausible response
        (undecodable or truncated, not whole floats, fewer than 1 or more than 2048 samples, a
        non-finite sample or one beyond +-4). Never allocates more than the 2048 samples. */
    std::vector<float> decodeImpulse (const juce::String& text);
} // namespace stateformat

} // namespace kivplugin
