/*
 * Turns a product's factory presets into Turtle text: short entries for the manifest, and a
 * separate document with the port values. Both writers and the duplicate check build URIs through
 * presetUri, so a preset has the same subject in both texts. The writers do not look for clashes
 * themselves, so checkPresets has to be run before their output is used: two presets with one URI
 * would merge into a single RDF subject.
 */
#include "Lv2Presets.h"

#include "catalogue/FactoryPresets.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>

namespace kivlv2
{
namespace
{
    /** Turtle string contents: quotes and backslashes escaped. */
    std::string quoted (const char* text)
    {
        // A null text gives an empty pair of quotes.
        std::string out = "\"";
        for (const char* c = text; c != nullptr && *c != 0; ++c)
        {
            if (*c == '"' || *c == '\\')
                out += '\\';
            out += *c;
        }
        return out + "\"";
    }

    /** The fewest decimals that read back as the same float, always with a digit after the
        point as Turtle decimals need ("120.0", "1.3", "0.001"). Catalogue values are ordinary
        magnitudes, so fixed notation never grows long. */
    std::string decimal (float value)
    {
        // Room for the largest finite float: 39 digits, a sign, the point, nine decimals and the
        // terminator.
        char buffer[64] = {};
        constexpr int mostDecimals = 9;
        // 0.125 is tried as "0.1" and "0.12" before "0.125" reads back equal. If no try matches,
        // the nine-decimal text stays in the buffer.
        for (int decimals = 1; decimals <= mostDecimals; ++decimals)
        {
            std::snprintf (buffer, sizeof (buffer), "%.*f", decimals, static_cast<double> (value));
            if (std::strtof (buffer, nullptr) == value)
                break;
        }
        return buffer;
    }

    std::string slug (const char* name)
    {
        std::string out;
        bool pendingDash = false;
        for (const char* c = name; c != nullptr && *c != 0; ++c)
        {
            // isalnum and tolower are undefined for negative values, which a plain char can hold
            // for bytes above 127.
            const auto ch = static_cast<unsigned char> (*c);
            if (std::isalnum (ch) != 0)
            {
                // The dash waits for the next letter or digit, so none is written at either end: "
                // Wide & Master!" gives "wide-master".
                if (pendingDash && ! out.empty())
                    out += '-';
                pendingDash = false;
                out += static_cast<char> (std::tolower (ch));
            }
            else
            {
                pendingDash = true;
            }
        }
        return out;
    }
} // namespace

std::string presetUri (int productId, const char* presetName)
{
    return pluginUri (productId) + "#preset-" + slug (presetName);
}

std::string checkPresets (const PortLayout& layout)
{
    std::set<std::string> uris;
    // insert reports false for a URI already in the set, so the later preset of a pair is named.
    // "Wide Master" and "wide-master" collide this way.
    for (const auto& preset : kivsuite::factoryPresets (layout.productId))
        if (! uris.insert (presetUri (layout.productId, preset.name)).second)
            return std::string ("preset \"") + preset.name + "\" has the URI of another preset";
    return {};
}

std::string writePresetManifest (const PortLayout& layout)
{
    std::ostringstream os;
    // Full URIs are written out, so these entries need no prefixes from the text they are appended
    // to.
    for (const auto& preset : kivsuite::factoryPresets (layout.productId))
        os << "\n<" << presetUri (layout.productId, preset.name) << ">\n"
           << "    a <http://lv2plug.in/ns/ext/presets#Preset> ;\n"
           << "    <http://lv2plug.in/ns/lv2core#appliesTo> <" << pluginUri (layout.productId) << "> ;\n"
           << "    <http://www.w3.org/2000/01/rdf-schema#seeAlso> <" << presetsFileName << "> .\n";
    return os.str();
}

std::string writePresets (const PortLayout& layout)
{
    std::ostringstream os;
    os << "@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .\n"
          "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
          "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n";

    for (const auto& preset : kivsuite::factoryPresets (layout.productId))
    {
        // Every catalogue parameter is listed, so a preset also returns the ones it leaves at
        // their defaults; the bypass switch is not part of a preset.
        const auto values = kivsuite::presetParameterValues (layout.spec, preset);

        os << "\n<" << presetUri (layout.productId, preset.name) << ">\n"
           << "    a pset:Preset ;\n"
           << "    lv2:appliesTo <" << pluginUri (layout.productId) << "> ;\n"
           << "    rdfs:label " << quoted (preset.name) << " ;\n"
           << "    lv2:port ";

        // values is read in the order of spec.params. The comma goes before each block except the
        // first, making all ports objects of one lv2:port.
        for (int i = 0; i < layout.parameterCount; ++i)
            os << (i == 0 ? "" : " , ") << "[\n        lv2:symbol " << quoted (layout.spec.params[i].id)
               << " ;\n        pset:value " << decimal (values[static_cast<std::size_t> (i)]) << "\n    ]";

        os << " .\n";
    }

    return os.str();
}

} // namespace kivlv2
