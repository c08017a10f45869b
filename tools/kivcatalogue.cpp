// kivcatalogue: prints the whole product catalogue (IDs 0 to 63) as JSON.
//
// Usage: kivcatalogue > catalogue.json
//
// Builds without JUCE: it only needs the catalogue of the core library. The output is one
// JSON array with an object per ID, in ID order:
//
//   { "id": 46, "family": "time", "name": "Parvel", "description": "...",
//     "accent": "0xFFA5AFB4", "style": 1,
//     "parameters": [ { "id": "width", "name": "Width", "min": 0, "max": 2, "default": 1,
//                       "unit": "", "skewed": false }, ... ],
//     "presets": [ { "name": "Wide master", "values": { "width": 1.3, ... } }, ... ] }
//
// A preset lists only the parameters it sets; the others stay at their defaults.
//
// "skewed" is true exactly when the host range of the parameter is skewed, that is when the
// unit is "Hz" or "ms". Numbers are printed with the fewest digits that read back as the
// same float.

#include "catalogue/FactoryPresets.h"
#include "catalogue/ProductSpec.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
constexpr int firstListedId = 0;
constexpr int lastListedId = 63;

/** The same rule as the parameter layout: exact, case-sensitive match of "Hz" or "ms". */
bool isSkewed (const char* unit)
{
    return unit != nullptr && (std::strcmp (unit, "Hz") == 0 || std::strcmp (unit, "ms") == 0);
}

std::string jsonString (const char* text)
{
    std::string out = "\"";

    for (const char* p = text != nullptr ? text : ""; *p != '\0'; ++p)
    {
        const auto c = static_cast<unsigned char> (*p);

        switch (c)
        {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20)
                {
                    char buffer[8];
                    std::snprintf (buffer, sizeof (buffer), "\\u%04x", static_cast<unsigned> (c));
                    out += buffer;
                }
                else
                {
                    out += static_cast<char> (c); // UTF-8 bytes pass through unchanged
                }
                break;
        }
    }

    return out + "\"";
}

/** Shortest decimal text (up to 9 significant digits) that reads back as the same float. Only
    finite values occur in the catalogue. */
std::string jsonNumber (float value)
{
    char buffer[48];

    // Whole numbers print without exponent or fraction ("18000", not "1.8e+04").
    if (std::fabs (value) < 1.0e9f && std::nearbyint (value) == value)
    {
        std::snprintf (buffer, sizeof (buffer), "%.0f", static_cast<double> (value));
        return buffer;
    }

    for (int digits = 1; digits <= 9; ++digits)
    {
        std::snprintf (buffer, sizeof (buffer), "%.*g", digits, static_cast<double> (value));
        if (std::strtof (buffer, nullptr) == value)
            break;
    }

    return buffer;
}

std::string accentText (std::uint32_t accent)
{
    char buffer[16];
    std::snprintf (buffer, sizeof (buffer), "0x%08X", static_cast<unsigned> (accent));
    return buffer;
}

/** "presets": the product's factory presets, each with the plain value of every parameter it
    sets (the others stay at their defaults). */
void printPresets (int id)
{
    const auto list = kivsuite::factoryPresets (id);
    if (list.count == 0)
    {
        std::printf ("    \"presets\": []\n");
        return;
    }

    std::printf ("    \"presets\": [\n");
    for (int n = 0; n < list.count; ++n)
    {
        const auto& preset = list.presets[n];
        std::string values;
        for (int k = 0; k < kivsuite::presetValueCount (preset); ++k)
        {
            if (k > 0)
                values += ", ";
            values += jsonString (preset.values[k].id) + ": " + jsonNumber (preset.values[k].value);
        }

        std::printf ("      { \"name\": %s, \"values\": { %s } }%s\n", jsonString (preset.name).c_str(),
                     values.c_str(), n + 1 == list.count ? "" : ",");
    }
    std::printf ("    ]\n");
}

void printEntry (int id, bool last)
{
    const auto spec = kivsuite::makeProductSpec (id);

    std::printf ("  {\n");
    std::printf ("    \"id\": %d,\n", id);
    std::printf ("    \"family\": %s,\n", jsonString (kivsuite::familyName (kivsuite::familyOf (id))).c_str());
    std::printf ("    \"name\": %s,\n", jsonString (spec.name).c_str());
    std::printf ("    \"description\": %s,\n", jsonString (spec.description).c_str());
    std::printf ("    \"accent\": %s,\n", jsonString (accentText (spec.accent).c_str()).c_str());
    std::printf ("    \"style\": %d,\n", static_cast<int> (spec.style));

    if (spec.paramCount <= 0)
    {
        std::printf ("    \"parameters\": [],\n");
    }
    else
    {
        std::printf ("    \"parameters\": [\n");

        for (int i = 0; i < spec.paramCount && i < kivsuite::maxParameters; ++i)
        {
            const auto& p = spec.params[i];
            const bool lastParam = i + 1 == spec.paramCount || i + 1 == kivsuite::maxParameters;

            std::printf ("      { \"id\": %s, \"name\": %s, \"min\": %s, \"max\": %s, \"default\": %s, "
                         "\"unit\": %s, \"skewed\": %s }%s\n",
                         jsonString (p.id).c_str(),
                         jsonString (p.name).c_str(),
                         jsonNumber (p.min).c_str(),
                         jsonNumber (p.max).c_str(),
                         jsonNumber (p.defaultValue).c_str(),
                         jsonString (p.unit).c_str(),
                         isSkewed (p.unit) ? "true" : "false",
                         lastParam ? "" : ",");
        }

        std::printf ("    ],\n");
    }

    printPresets (id);
    std::printf ("  }%s\n", last ? "" : ",");
}
} // namespace

int main (int argc, char** argv)
{
    if (argc > 1)
    {
        const bool help = std::strcmp (argv[1], "--help") == 0 || std::strcmp (argv[1], "-h") == 0;
        std::fprintf (help ? stdout : stderr,
                      "Usage: %s\nPrints the Kiv product catalogue (IDs %d to %d) as JSON on standard output.\n",
                      argv[0], firstListedId, lastListedId);
        return help ? EXIT_SUCCESS : EXIT_FAILURE;
    }

    std::printf ("[\n");
    for (int id = firstListedId; id <= lastListedId; ++id)
        printEntry (id, id == lastListedId);
    std::printf ("]\n");

    return std::fflush (stdout) == 0 && ! std::ferror (stdout) ? EXIT_SUCCESS : EXIT_FAILURE;
}
