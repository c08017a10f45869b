/*
 * Tells a host which values of a parameter stand on their own and whether its range is skewed.
 * parameterStepsOf chooses by product ID, then by parameter id, and fills a ParameterSteps with
 * flags and labelled points. Several labels are not stored here but cut out of the parameter's
 * display name, so renaming such a parameter in the catalogue changes what a host lists. Nothing
 * is kept between calls: a result follows from the ID and the ParamSpec alone.
 */
#include "catalogue/ParameterHints.h"

#include "catalogue/ProductIds.h"

#include <cstring>

namespace products = kivsuite::products;

namespace kivsuite
{
namespace
{
    // strcmp must not be given null, and a ParamSpec slot past paramCount has a null id, so that
    // is tested first. The id passed in must not be null.
    bool named (const ParamSpec& param, const char* id) noexcept
    {
        return param.id != nullptr && std::strcmp (param.id, id) == 0;
    }

    /** "Chromatic/Major/Minor" or "Chain / Parallel Pairs" as their parts, spaces trimmed. */
    std::vector<std::string> choicesInName (const char* name)
    {
        std::vector<std::string> parts;
        std::string part;
        const auto flush = [&] {
            const auto first = part.find_first_not_of (' ');
            const auto last = part.find_last_not_of (' ');
            parts.push_back (first == std::string::npos ? std::string() : part.substr (first, last - first + 1));
            part.clear();
        };

        // A slash ends a part and is dropped: "Chain / Parallel Pairs" splits into "Chain " and "
        // Parallel Pairs", which flush trims. A null name is read as empty text.
        for (const char* c = name != nullptr ? name : ""; *c != 0; ++c)
        {
            if (*c == '/')
                flush();
            else
                part += *c;
        }
        // The last part has no slash after it, so it is flushed here. The result thus has at least
        // one entry, an empty string when the name is empty.
        flush();
        return parts;
    }

    /** One scale point per choice named in the parameter's name, at min, min + 1, ... */
    std::vector<ScalePoint> pointsFromName (const ParamSpec& param, float step)
    {
        std::vector<ScalePoint> points;
        auto value = param.min;
        // The name alone decides how many points there are; max is not looked at, so the name must
        // list as many choices as the range holds. With min 0 and step 1, "Chromatic/Major/Minor"
        // gives 0, 1 and 2.
        for (auto& choice : choicesInName (param.name))
        {
            points.push_back ({ value, std::move (choice) });
            value += step;
        }
        return points;
    }

    std::vector<ScalePoint> keyNames (const ParamSpec& param)
    {
        // "Key C=0": the keys counted in semitones up from C.
        static constexpr const char* keys[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
        std::vector<ScalePoint> points;
        // A short range cuts the list: min 0 and max 11 give all twelve keys, while max 4 would
        // stop at E.
        for (int k = 0; k < 12 && param.min + static_cast<float> (k) <= param.max; ++k)
            points.push_back ({ param.min + static_cast<float> (k), keys[k] });
        return points;
    }
} // namespace

ParameterSteps parameterStepsOf (int productId, const ParamSpec& param)
{
    ParameterSteps steps;

    switch (productId)
    {
        case products::grelby: // the quantiser rounds its word length
            if (named (param, "bits"))
                steps.integer = true;
            break;

        case products::xandel:
            // The tape runs at any speed in between; the three machine speeds are marked.
            if (named (param, "speed"))
                steps.points = { { 7.5f, "7.5 ips" }, { 15.0f, "15 ips" }, { 30.0f, "30 ips" } };
            break;

        case products::delvane:
            // The step is the whole range, so two names land on its two ends: 0 and 1 for a range
            // of 0 to 1. The integer and enumeration flags stay false, so the values in between
            // still count.
            if (named (param, "earlylate"))
                steps.points = pointsFromName (param, param.max - param.min);
            break;

        case products::kelmar:
            if (named (param, "voices"))
                steps.integer = true;
            break;

        case products::lorvic:
            if (named (param, "throughzero"))
                steps.toggle = true;
            break;

        case products::marnel:
            if (named (param, "stages"))
                steps.integer = true;
            break;

        case products::nevrin:
            if (named (param, "fast"))
            {
                steps.toggle = true;
                steps.points = { { 0.0f, "Slow" }, { 1.0f, "Fast" } };
            }
            break;

        case products::ombrel:
            if (named (param, "pan"))
                steps.toggle = true;
            break;

        case products::wemral:
        case products::varnel:
            if (named (param, "key"))
            {
                steps.integer = steps.enumeration = true;
                steps.points = keyNames (param);
            }
            else if (named (param, "scale"))
            {
                steps.integer = steps.enumeration = true;
                steps.points = pointsFromName (param, 1.0f);
            }
            break;

        case products::imbrel:
        case products::jastel:
            if (named (param, "shape"))
                steps.points = pointsFromName (param, param.max - param.min);
            break;

        case products::korvel: // the algorithm morphs between its two graphs; the ends are the pure ones
            if (named (param, "algorithm"))
                steps.points = pointsFromName (param, param.max - param.min);
            break;

        case products::nalder:
            // Only the first four characters are compared, so an id that starts with "draw"
            // matches whatever follows.
            if (param.id != nullptr && std::strncmp (param.id, "draw", 4) == 0)
            {
                steps.integer = true; // the nine stops of a drawbar
            }
            else if (named (param, "percharm"))
            {
                steps.integer = steps.enumeration = true;
                steps.points = { { 2.0f, "Second" }, { 3.0f, "Third" } };
            }
            break;

        default:
            break;
    }

    return steps;
}

bool hasSkewedRange (const ParamSpec& param) noexcept
{
    return param.unit != nullptr && (std::strcmp (param.unit, "Hz") == 0 || std::strcmp (param.unit, "ms") == 0);
}

bool isLogarithmic (const ParamSpec& param) noexcept
{
    // A logarithm needs a positive lower end, so a range in ms that starts at 0 is skewed but not
    // logarithmic.
    return hasSkewedRange (param) && param.min > 0.0f && param.max > param.min;
}

} // namespace kivsuite
