#include "catalogue/ValueText.h"

#include "catalogue/ParameterHints.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>

namespace kivsuite
{
namespace
{
    std::string_view trimmed (std::string_view text) noexcept
    {
        constexpr std::string_view blanks = " \t\r\n";
        const auto first = text.find_first_not_of (blanks);
        if (first == std::string_view::npos)
            return {};
        const auto last = text.find_last_not_of (blanks);
        return text.substr (first, last - first + 1);
    }

    bool sameLetters (std::string_view a, std::string_view b) noexcept
    {
        const auto lower = [] (char c) { return c >= 'A' && c <= 'Z' ? static_cast<char> (c - 'A' + 'a') : c; };
        return a.size() == b.size() && std::equal (a.begin(), a.end(), b.begin(), [&] (char x, char y) { return lower (x) == lower (y); });
    }

    /** The factor that turns a number written with this suffix into the parameter's unit, or 0
        when the suffix does not fit the parameter. */
    double factorFor (std::string_view suffix, const ParamSpec& param) noexcept
    {
        const std::string_view unit = param.unit != nullptr ? param.unit : "";

        if (suffix.empty() || (! unit.empty() && sameLetters (suffix, unit)))
            return 1.0;

        if (suffix == "%")
        {
            // A share of a 0 to 1 control; a % control takes it as it is (handled above).
            if (unit.empty() && param.min >= -1.0f && param.max <= 1.0f)
                return 0.01;
            return 0.0;
        }

        if (unit == "Hz" && (sameLetters (suffix, "k") || sameLetters (suffix, "kHz")))
            return 1000.0;
        if (unit == "ms" && sameLetters (suffix, "s"))
            return 1000.0;
        if (unit == "s" && sameLetters (suffix, "ms"))
            return 0.001;

        return 0.0;
    }

    /** Decimals of the shortest decimal text that reads back as this float: 2 for 0.15f. */
    int decimalsWritten (float value)
    {
        char text[32] {};
        const auto written = std::to_chars (std::begin (text), std::end (text), value, std::chars_format::fixed);
        if (written.ec != std::errc())
            return 0;
        const std::string_view digits (text, static_cast<std::size_t> (written.ptr - text));
        const auto point = digits.find ('.');
        return point == std::string_view::npos ? 0 : static_cast<int> (digits.size() - point - 1);
    }
} // namespace

std::optional<float> parseValueText (std::string_view text, const ParamSpec& param)
{
    auto rest = trimmed (text);
    if (! rest.empty() && rest.front() == '+')
        rest.remove_prefix (1);

    double number = 0.0;
    const auto parsed = std::from_chars (rest.data(), rest.data() + rest.size(), number);
    if (parsed.ec != std::errc() || ! std::isfinite (number))
        return std::nullopt;

    const auto factor = factorFor (trimmed (std::string_view (parsed.ptr, static_cast<std::size_t> (rest.data() + rest.size() - parsed.ptr))), param);
    if (factor == 0.0)
        return std::nullopt;

    const auto value = number * factor;
    if (! std::isfinite (value) || std::fabs (value) > static_cast<double> (std::numeric_limits<float>::max()))
        return std::nullopt;

    return static_cast<float> (value);
}

int valueDecimals (int productId, const ParamSpec& param)
{
    const auto steps = parameterStepsOf (productId, param);
    if (steps.toggle || steps.integer)
        return 0;

    constexpr int mostDecimals = 3;
    const auto span = static_cast<double> (param.max) - static_cast<double> (param.min);
    int decimals = span >= 100.0 ? 0 : (span >= 10.0 ? 1 : (span >= 1.0 ? 2 : mostDecimals));

    // The ends of the range show as the catalogue writes them (0.15 s, not 0.2 s).
    decimals = std::max ({ decimals, std::min (decimalsWritten (param.min), mostDecimals), std::min (decimalsWritten (param.max), mostDecimals) });

    // A skewed range spends half its travel near its low end, which needs its own digits.
    if (isLogarithmic (param))
        decimals = std::max (decimals, std::clamp (static_cast<int> (-std::floor (std::log10 (static_cast<double> (param.min)))), 0, mostDecimals));

    return decimals;
}

std::string formatValue (float value, int decimals)
{
    char text[64];
    std::snprintf (text, sizeof (text), "%.*f", std::clamp (decimals, 0, 9), static_cast<double> (value));
    std::string out (text);

    // "-0.0" reads as a sign without a value.
    if (out.front() == '-' && out.find_first_not_of ("-0.") == std::string::npos)
        out.erase (0, 1);
    return out;
}

} // namespace kivsuite
