#include "StateFormat.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <charconv>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace kivplugin
{
namespace stateformat
{
    namespace
    {
        constexpr std::size_t containerHeaderBytes = 8;      // magic, then the text length
        constexpr std::uint32_t containerMagic = 0x21324356; // "VC2!" read little-endian
        constexpr std::size_t bytesPerSample = sizeof (float);
        constexpr int bitsPerBase64Character = 6;

        /** The framework decodes UTF-8 sequences without looking at the end of its buffer, so the
        text is parsed from a copy that ends in a few zero bytes (longest sequence: 4 bytes). */
        constexpr std::size_t utf8Padding = 4;

        /** Checks the XML text before the framework's parser sees it. The parser recurses once per
        nested element and expands entities declared in a document type recursively, without a
        bound on either; our own writer emits no document type, comment or processing instruction
        after its XML declaration, and never more than a few dozen elements. Every '<' that does
        not close an element may open one, so counting them bounds both the element count and the
        nesting depth. */
        bool isPlausibleStateText (const char* text, std::size_t length) noexcept
        {
            int openings = 0;
            for (std::size_t i = 0; i < length; ++i)
            {
                if (text[i] != '<')
                    continue;

                // A processing instruction anywhere but at the start (the XML declaration) sends the
                // parser into an endless loop.
                const char next = i + 1 < length ? text[i + 1] : '\0';
                if (next == '!' || (next == '?' && i != 0))
                    return false;

                if (next != '/' && ++openings > maximumStateElements + 1) // + 1: the XML declaration
                    return false;
            }
            return true;
        }

        /** The value a decimal number too large or too small for a double rounds to: plus or minus
        infinity when its leading digit stands above the units, plus or minus zero when below.
        `text` is a number the standard parser accepted: an optional minus, digits with an
        optional point, an optional exponent. */
        double outOfRangeNumber (const std::string& text) noexcept
        {
            std::size_t i = 0;
            const bool negative = text[i] == '-';
            if (negative)
                ++i;

            // Decimal position of the first non-zero digit, counted from the units (0 = units).
            long long leadingPosition = 0;
            long long digitsBeforePoint = 0;
            bool seenPoint = false, seenNonZero = false;
            long long digitIndex = 0;
            for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i)
            {
                if (text[i] == '.')
                {
                    seenPoint = true;
                    continue;
                }
                if (! seenPoint)
                    ++digitsBeforePoint;
                if (text[i] != '0' && ! seenNonZero)
                {
                    seenNonZero = true;
                    leadingPosition = -digitIndex;
                }
                ++digitIndex;
            }
            leadingPosition += digitsBeforePoint - 1;

            // The exponent, saturated: any exponent beyond a billion decides the outcome on its own.
            constexpr long long saturation = 1000000000LL;
            long long exponent = 0;
            if (i < text.size())
            {
                ++i;
                const bool negativeExponent = i < text.size() && text[i] == '-';
                if (i < text.size() && (text[i] == '-' || text[i] == '+'))
                    ++i;
                for (; i < text.size(); ++i)
                    exponent = std::min (saturation, exponent * 10 + (text[i] - '0'));
                if (negativeExponent)
                    exponent = -exponent;
            }

            const bool overflows = seenNonZero && leadingPosition + exponent > 0;
            const double magnitude = overflows ? std::numeric_limits<double>::infinity() : 0.0;
            return negative ? -magnitude : magnitude;
        }

        /** A "value" attribute must be a finite number. Absent is allowed: the parameter tree then
        sets that parameter to its default, as it does for a parameter with no element at all. */
        bool hasFiniteValue (const juce::XmlElement& child)
        {
            if (! child.hasAttribute (valueAttribute))
                return true;

            // Parameters hold floats: a value beyond the float range would become infinite.
            const auto value = numberOf (child, valueAttribute);
            return value.has_value() && std::isfinite (*value) && std::fabs (*value) <= static_cast<double> (FLT_MAX);
        }
    } // namespace

    std::unique_ptr<juce::XmlElement> readStateXml (const void* data, std::size_t sizeInBytes)
    {
        if (data == nullptr || sizeInBytes <= containerHeaderBytes)
            return {};

        const auto* bytes = static_cast<const char*> (data);
        if (juce::ByteOrder::littleEndianInt (bytes) != containerMagic)
            return {};

        // The framework reads the length field as a signed int: above 2^31 - 1 it is not positive.
        const auto lengthField = juce::ByteOrder::littleEndianInt (bytes + 4);
        if (lengthField == 0 || lengthField > static_cast<std::uint32_t> (INT_MAX))
            return {};

        const auto textBytes = std::min (static_cast<std::size_t> (lengthField), sizeInBytes - containerHeaderBytes);
        const auto usedBytes = containerHeaderBytes + textBytes;
        if (usedBytes > static_cast<std::size_t> (INT_MAX))
            return {};

        if (! isPlausibleStateText (bytes + containerHeaderBytes, textBytes))
            return {};

        juce::MemoryBlock padded (usedBytes + utf8Padding, true);
        std::memcpy (padded.getData(), bytes, usedBytes);

        // The parser steps backwards and forwards through the text character by character and runs
        // off the end of malformed UTF-8; our writer only ever produces valid text. The check stops
        // at the first zero byte, as the framework's conversion to a string does.
        const auto* text = static_cast<const char*> (padded.getData()) + containerHeaderBytes;
        if (! juce::CharPointer_UTF8::isValidString (text, static_cast<int> (textBytes)))
            return {};

        auto xml = juce::AudioProcessor::getXmlFromBinary (padded.getData(), static_cast<int> (usedBytes));
        if (xml == nullptr || ! xml->hasTagName (stateType))
            return {};

        for (const auto* child : xml->getChildIterator())
            if (! hasFiniteValue (*child))
                return {};

        return xml;
    }

    std::optional<double> numberOf (const juce::XmlElement& element, const char* attribute)
    {
        // The framework's own number parsing overflows a signed int on long digit runs; the standard
        // parser is exact, bounded and independent of the locale.
        const auto text = element.getStringAttribute (attribute).trim().toStdString();
        double value = 0.0;
        const auto* end = text.data() + text.size();
        const auto [stop, error] = std::from_chars (text.data(), end, value);
        if (text.empty() || stop != end)
            return std::nullopt;

        // A number beyond the range of double rounds as any parser rounds it: to an infinity, or to
        // a zero when it is too small.
        if (error == std::errc::result_out_of_range)
            return outOfRangeNumber (text);

        if (error != std::errc())
            return std::nullopt;
        return value;
    }

    int productOf (const juce::XmlElement& state, int fallback)
    {
        if (! state.hasAttribute (productAttribute))
            return fallback;

        const auto text = state.getStringAttribute (productAttribute).trim().toStdString();
        int product = 0;
        const auto* end = text.data() + text.size();
        const auto [stop, error] = std::from_chars (text.data(), end, product);
        if (text.empty() || error != std::errc() || stop != end)
            return INT_MIN; // no product has this ID: the state counts as foreign
        return product;
    }

    juce::String encodeImpulse (const std::vector<float>& samples)
    {
        juce::MemoryBlock bytes (samples.size() * bytesPerSample);
        auto* out = static_cast<char*> (bytes.getData());

        for (std::size_t i = 0; i < samples.size(); ++i)
        {
            std::uint32_t bits;
            std::memcpy (&bits, &samples[i], sizeof (bits));
            const auto littleEndian = juce::ByteOrder::swapIfBigEndian (bits);
            std::memcpy (out + bytesPerSample * i, &littleEndian, sizeof (littleEndian));
        }

        return bytes.toBase64Encoding();
    }

    std::vector<float> decodeImpulse (const juce::String& text)
    {
        // The framework's text form is "<byte count>.<characters>". Its decoder allocates whatever
        // the count says, so the count is checked here first.
        const auto dot = text.indexOfChar ('.');
        constexpr int maximumCountDigits = 4; // "8192"
        if (dot < 1 || dot > maximumCountDigits)
            return {};

        const auto countText = text.substring (0, dot);
        if (! countText.containsOnly ("0123456789"))
            return {};

        const auto byteCount = countText.getIntValue();
        constexpr int maximumBytes = maximumImpulseSamples * static_cast<int> (bytesPerSample);
        if (byteCount < static_cast<int> (bytesPerSample) || byteCount > maximumBytes || byteCount % static_cast<int> (bytesPerSample) != 0)
            return {};

        // A truncated text would decode as trailing zeros: refuse it as damaged.
        const auto charactersNeeded = (byteCount * 8 + bitsPerBase64Character - 1) / bitsPerBase64Character;
        if (text.length() - (dot + 1) < charactersNeeded)
            return {};

        juce::MemoryBlock bytes;
        if (! bytes.fromBase64Encoding (text) || bytes.getSize() != static_cast<std::size_t> (byteCount))
            return {};

        std::vector<float> samples (bytes.getSize() / bytesPerSample);
        const auto* in = static_cast<const char*> (bytes.getData());

        for (std::size_t i = 0; i < samples.size(); ++i)
        {
            const auto bits = juce::ByteOrder::littleEndianInt (in + bytesPerSample * i);
            float value;
            std::memcpy (&value, &bits, sizeof (value));

            if (! std::isfinite (value) || std::fabs (value) > maximumImpulseMagnitude)
                return {};

            samples[i] = value;
        }

        return samples;
    }

} // namespace stateformat
} // namespace kivplugin
