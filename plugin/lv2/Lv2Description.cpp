/*
 * Turns one product's catalogue entry into the Turtle text an LV2 host reads, returned as strings
 * with nothing written to disk. The PortLayout constructor hands out the port indices, and both
 * writers and their helpers take that finished layout, so numbering is decided in one place.
 * checkLayout belongs before writeDescription, which puts parameter ids into the text as they are.
 * The text is assembled by appending fragments whose commas, semicolons and full stops must fit
 * together, so the order of the stream writes is part of the syntax. No state is kept between
 * calls.
 */
#include "Lv2Description.h"

#include "catalogue/ProductFacts.h"
#include "catalogue/ParameterHints.h"
#include "catalogue/ProductKinds.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace kivlv2
{
namespace
{
    // Symbols of the ports that follow the catalogue parameters; a parameter may not take one.
    constexpr const char* enabledSymbol = "enabled";
    constexpr const char* latencySymbol = "latency";
    constexpr const char* reductionSymbol = "reduction";
    // Indexed in step with bandNames, so both arrays need the same length and order.
    constexpr const char* bandSymbols[] = { "band1", "band2", "band3", "band4" };
    constexpr const char* bandNames[] = { "Band 1 gain", "Band 2 gain", "Band 3 gain", "Band 4 gain" };
    // The names are reserved for every product, whether or not it has the port: an effect may not
    // call a parameter "midi_in" although only instruments have that port. A new fixed port needs
    // its symbol here too, or checkLayout will not notice a parameter that clashes with it. The
    // band symbols repeat bandSymbols and must stay equal to them.
    constexpr const char* fixedSymbols[] = { enabledSymbol, latencySymbol, "in_l", "in_r", "out_l", "out_r", "midi_in",
                                             reductionSymbol, "band1", "band2", "band3", "band4" };
    // Taken from the array, so it is 4 here and follows when a band symbol is added.
    constexpr int bandMeterPorts = static_cast<int> (sizeof (bandSymbols) / sizeof (bandSymbols[0]));

    /** The products that publish a gain reduction: the compressors, gate, de-esser, limiter and
        multiband compressor, and the dynamic bells (their deepest band). */
    bool metersReduction (int productId) noexcept
    {
        return kivsuite::productFacts (productId).reductionMeter;
    }

    /** The dynamic bells publish each band's present gain. */
    int bandMetersOf (int productId) noexcept
    {
        // The result is either all the band ports or none, so a layout never holds part of the
        // set.
        return kivsuite::productFacts (productId).spectrum.style == kivsuite::SpectrumStyle::dynamicRanges ? bandMeterPorts : 0;
    }

    // Upper bound announced for the latency report: a second at the highest rate we prepare for.
    constexpr int latencyReportMaximum = 384000;

    /** A Turtle string literal body: backslashes, quotes and line breaks escaped. */
    std::string escaped (const char* text)
    {
        std::string out;
        // A null text is treated as an empty one, so the result is then an empty literal body.
        for (const char* c = text != nullptr ? text : ""; *c != 0; ++c)
        {
            // These four characters may not stand raw inside a Turtle string in double quotes. All
            // other bytes pass unchanged, which keeps multi-byte UTF-8 characters whole. Example:
            // a"b becomes a\"b.
            switch (*c)
            {
                case '\\': out += "\\\\"; break;
                case '"': out += "\\\""; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                default: out += *c; break;
            }
        }
        return out;
    }

    /** A Turtle decimal or double that reads back as exactly this float. */
    std::string number (float value)
    {
        char text[48];
        // Nine significant digits are enough to tell any two floats apart, which is what makes the
        // text read back as the same value.
        std::snprintf (text, sizeof (text), "%.9g", static_cast<double> (value));
        std::string out (text);
        // Without a point or an exponent Turtle would read the text as an integer. So 20 is
        // printed as "20" and becomes "20.0", while "0.5" and "1e+10" stay as they are. The 'n' in
        // the set matches "inf" and "nan", which get no suffix.
        if (out.find_first_of (".en") == std::string::npos)
            out += ".0";
        return out;
    }

    /** A file name as a relative IRI inside the bundle (spaces and reserved characters escaped). */
    std::string relativeIri (const std::string& fileName)
    {
        static const char* hex = "0123456789ABCDEF";
        std::string out;
        for (const auto c : fileName)
        {
            // The unsigned value is needed twice: std::isalnum must not be given a negative
            // number, and the shift below has to yield an index from 0 to 15 even for bytes above
            // 127.
            const auto byte = static_cast<unsigned char> (c);
            if (std::isalnum (byte) != 0 || std::strchr ("-._~", c) != nullptr)
            {
                out += c;
            }
            else
            {
                // One byte becomes a percent sign and two hex digits, high half first: a space
                // (0x20) gives "%20". A slash is escaped as well ("%2F"), so the name stays a
                // single path segment.
                out += '%';
                out += hex[byte >> 4];
                out += hex[byte & 0x0f];
            }
        }
        return out;
    }

    /** The LV2 unit of a catalogue unit, or a unit of our own for the ones LV2 does not name. */
    std::string unitOf (const char* unit)
    {
        struct Known
        {
            const char* catalogue;
            const char* lv2;
        };
        static constexpr Known known[] = {
            { "dB", "units:db" }, { "Hz", "units:hz" }, { "ms", "units:ms" }, { "s", "units:s" }, { "%", "units:pc" }, { "st", "units:semitone12TET" }, { "cent", "units:cent" }, { "oct", "units:oct" }, { "deg", "units:degree" }
        };

        // The empty result tells writeDescription to leave out the units line altogether.
        if (unit == nullptr || *unit == 0)
            return {};

        // The match is exact and case-sensitive; "db" would not find "dB" and would get a unit of
        // its own below.
        for (const auto& entry : known)
            if (std::strcmp (unit, entry.catalogue) == 0)
                return entry.lv2;

        // An anonymous unit written in place, so it fits after "units:unit" just as a known name
        // does. In the render string "%f" is where the host puts the value: a unit "x" is shown as
        // "%f x".
        return "[ a units:Unit ; rdfs:label \"" + escaped (unit) + "\" ; units:symbol \"" + escaped (unit)
               + "\" ; units:render \"%f " + escaped (unit) + "\" ]";
    }

    /** The LV2 classes of a product's kind, after lv2:Plugin, for hosts' plug-in browsers. */
    const char* classesOf (kivsuite::ProductKind kind) noexcept
    {
        using kivsuite::ProductKind;
        // There is no default label, so a compiler can warn when a new kind has no case. The
        // return after the switch serves any value that matches none. A result may hold several
        // classes joined by commas, as for stereoImage, because the caller pastes it into a
        // comma-separated list.
        switch (kind)
        {
            case ProductKind::compressor: return "lv2:CompressorPlugin";
            case ProductKind::dynamics: return "lv2:DynamicsPlugin";
            case ProductKind::gate: return "lv2:GatePlugin";
            case ProductKind::limiter: return "lv2:LimiterPlugin";
            case ProductKind::equaliser: return "lv2:EQPlugin";
            case ProductKind::parametricEq: return "lv2:ParaEQPlugin";
            case ProductKind::multibandEq: return "lv2:MultiEQPlugin";
            case ProductKind::filter: return "lv2:FilterPlugin";
            case ProductKind::tapeSimulator: return "lv2:SimulatorPlugin";
            case ProductKind::distortion: return "lv2:DistortionPlugin";
            case ProductKind::waveshaper: return "lv2:WaveshaperPlugin";
            case ProductKind::reverb: return "lv2:ReverbPlugin";
            case ProductKind::delay: return "lv2:DelayPlugin";
            case ProductKind::chorus: return "lv2:ChorusPlugin";
            case ProductKind::flanger: return "lv2:FlangerPlugin";
            case ProductKind::phaser: return "lv2:PhaserPlugin";
            case ProductKind::modulator: return "lv2:ModulatorPlugin";
            case ProductKind::stereoImage: return "lv2:SpatialPlugin , lv2:UtilityPlugin";
            case ProductKind::pitch: return "lv2:PitchPlugin";
            case ProductKind::amplifier: return "lv2:AmplifierPlugin";
            case ProductKind::cabinetSimulator: return "lv2:SimulatorPlugin";
            case ProductKind::instrument: return "lv2:InstrumentPlugin";
        }
        return "lv2:UtilityPlugin";
    }

    /** Port properties and scale points of a catalogue parameter: logarithmic for skewed
        positive ranges, toggles, integer steps and named choices. */
    void writeParameterHints (std::ostream& os, int productId, const kivsuite::ParamSpec& param)
    {
        const auto steps = kivsuite::parameterStepsOf (productId, param);

        std::string properties;
        // Joins the properties with commas and puts none before the first, so several end up in
        // one lv2:portProperty statement.
        const auto add = [&properties] (const char* property) {
            properties += properties.empty() ? "" : " , ";
            properties += property;
        };

        if (kivsuite::isLogarithmic (param))
            add ("pprop:logarithmic");
        // A toggle is announced as toggled only when its range is exactly 0 to 1; with another
        // range it still gets lv2:integer below. An ordinary switch therefore yields "lv2:toggled
        // , lv2:integer".
        if (steps.toggle && param.min == 0.0f && param.max == 1.0f)
            add ("lv2:toggled");
        if (steps.integer || steps.toggle)
            add ("lv2:integer");
        if (steps.enumeration)
            add ("lv2:enumeration");

        if (! properties.empty())
            os << "        lv2:portProperty " << properties << " ;\n";

        // The flag does two jobs: it picks the opening text for the first point and a comma for
        // later ones, and after the loop it tells whether anything was written. Two points give
        // "lv2:scalePoint [ ... ] , [ ... ] ;", and no points give no text at all, not even the
        // closing semicolon.
        bool firstPoint = true;
        for (const auto& point : steps.points)
        {
            os << (firstPoint ? "        lv2:scalePoint [ rdfs:label \"" : " , [ rdfs:label \"") << escaped (point.label.c_str())
               << "\" ; rdf:value " << number (point.value) << " ]";
            firstPoint = false;
        }
        if (! firstPoint)
            os << " ;\n";
    }

    /** The gain-reduction and band meters as control outputs in dB. */
    template <typename BeginPort, typename EndPort>
    void writeMeterPorts (const PortLayout& layout, BeginPort& beginPort, EndPort& endPort, std::ostream& os)
    {
        // An index of -1 means the product has no such port. Index 0 can be tested as present
        // because the constructor starts the member at -1.
        if (layout.reductionPort >= 0)
        {
            beginPort (layout.reductionPort, "lv2:OutputPort , lv2:ControlPort", reductionSymbol, "Gain reduction");
            os << "        lv2:minimum 0.0 ;\n"
               << "        lv2:maximum " << number (reductionMeterMaximumDb) << " ;\n"
                                                                                "        units:unit units:db ;\n";
            endPort();
        }

        // The second bound protects bandSymbols and bandNames from being read past their end,
        // whatever count the layout holds.
        for (int b = 0; b < layout.bandMeterCount && b < bandMeterPorts; ++b)
        {
            // Band ports are consecutive, so band b sits at firstBandPort + b. The range is
            // symmetric, from -18.0 to 18.0 dB, because a dynamic band can cut or boost.
            beginPort (layout.firstBandPort + b, "lv2:OutputPort , lv2:ControlPort", bandSymbols[b], bandNames[b]);
            os << "        lv2:minimum " << number (-bandMeterLimitDb) << " ;\n"
               << "        lv2:maximum " << number (bandMeterLimitDb) << " ;\n"
                                                                         "        units:unit units:db ;\n";
            endPort();
        }
    }

    /** Minor and micro version of "0.4.0": 4 and 0. */
    void versionParts (const char* version, int& minor, int& micro)
    {
        // The major number is read only to get past it, since LV2 versions have just a minor and a
        // micro part. The zeros set first remain for whatever sscanf does not reach: "0.4" gives 4
        // and 0, and a null version gives 0 and 0.
        int major = 0;
        minor = 0;
        micro = 0;
        if (version != nullptr)
            std::sscanf (version, "%d.%d.%d", &major, &minor, &micro);
    }
} // namespace

std::string pluginUri (int productId)
{
    return std::string (projectUri) + "product" + std::to_string (productId);
}

// Built on pluginUri, so the editor's URI follows the plug-in's and differs from it only by the
// fragment.
std::string uiUri (int productId)
{
    return pluginUri (productId) + "#ui";
}

// The order of the steps below is the port numbering, so moving one renumbers the ports behind it.
// An effect with 10 parameters and no meters gets enabled 10, latency 11, inputs 12 and 13,
// outputs 14 and 15, and portCount 16. An instrument with 10 and no meters gets outputs 12 and 13,
// MIDI 14 and portCount 15. parameterCount reads spec, which must therefore stay declared before
// it in the struct.
PortLayout::PortLayout (int id)
    : productId (id),
      spec (kivsuite::makeProductSpec (id)),
      instrument (kivsuite::isInstrument (id)),
      parameterCount (spec.paramCount)
{
    // Always the first free index. The parameters already hold 0 to parameterCount - 1.
    int next = parameterCount;
    enabledPort = next++;
    latencyPort = next++;

    if (! instrument)
    {
        audioInLeft = next++;
        audioInRight = next++;
    }

    audioOutLeft = next++;
    audioOutRight = next++;

    if (instrument)
        midiInPort = next++;

    if (metersReduction (productId))
        reductionPort = next++;

    bandMeterCount = bandMetersOf (productId);
    if (bandMeterCount > 0)
    {
        // Reserves a run of bandMeterCount indices; without bands firstBandPort keeps its -1.
        firstBandPort = next;
        next += bandMeterCount;
    }

    // Indices start at 0, so the next free one equals the number of ports.
    portCount = next;
}

bool isValidSymbol (const char* symbol) noexcept
{
    // The null test comes first because the other two read the first character. A leading digit is
    // refused here, since the loop below accepts digits in any place: "band1" passes and "1band"
    // does not.
    if (symbol == nullptr || *symbol == 0 || std::isdigit (static_cast<unsigned char> (*symbol)) != 0)
        return false;

    for (const char* c = symbol; *c != 0; ++c)
        if (std::isalnum (static_cast<unsigned char> (*c)) == 0 && *c != '_')
            return false;

    return true;
}

// Reports only the first problem found, going through the parameters in port order.
std::string checkLayout (const PortLayout& layout)
{
    for (int i = 0; i < layout.parameterCount; ++i)
    {
        const char* id = layout.spec.params[i].id;
        // This has to come before the comparisons: it rejects a null id, which strcmp and the
        // messages below could not take. For the same reason its message gives the index instead
        // of the id.
        if (! isValidSymbol (id))
            return "parameter " + std::to_string (i) + " has no valid LV2 symbol";

        for (const auto* fixed : fixedSymbols)
            if (std::strcmp (id, fixed) == 0)
                return std::string ("parameter \"") + id + "\" takes the symbol of a fixed port";

        // Looking only at earlier parameters compares each pair once, and those ids have already
        // passed the symbol test. The comparison is case-sensitive, so "Gain" and "gain" count as
        // different.
        for (int j = 0; j < i; ++j)
            if (std::strcmp (id, layout.spec.params[j].id) == 0)
                return std::string ("parameter \"") + id + "\" appears twice";
    }
    return {};
}

// Of the layout only the product ID is used. Plug-in and editor name the same binary and the same
// description file, and both names go through relativeIri, so "my plug.so" is written as
// my%20plug.so.
std::string writeManifest (const PortLayout& layout, const std::string& binaryFileName,
                           const std::string& descriptionFileName)
{
    std::ostringstream os;
    os << "@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .\n"
          "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
          "@prefix ui:   <http://lv2plug.in/ns/extensions/ui#> .\n"
          "\n"
       << "<" << pluginUri (layout.productId) << ">\n"
       // Hosts discover plug-ins by the plain class here; the product's own classes are in the description.
       << "    a lv2:Plugin ;\n"
       << "    lv2:binary <" << relativeIri (binaryFileName) << "> ;\n"
       << "    rdfs:seeAlso <" << relativeIri (descriptionFileName) << "> .\n"
                                                                       "\n"
       << "<" << uiUri (layout.productId) << ">\n"
                                             "    a ui:X11UI ;\n"
       << "    lv2:binary <" << relativeIri (binaryFileName) << "> ;\n"
       << "    rdfs:seeAlso <" << relativeIri (descriptionFileName) << "> .\n";
    return os.str();
}

std::string writeDescription (const PortLayout& layout, const std::string& binaryFileName, const char* version)
{
    const auto& spec = layout.spec;
    int minor = 0, micro = 0;
    versionParts (version, minor, micro);

    std::ostringstream os;
    // Opens the plug-in's statement and leaves it unfinished: each property ends with a semicolon
    // and the last one, "lv2:port", waits for the port list. Name and description are escaped
    // because they are free text. A prefix used anywhere below, including in the helpers'
    // fragments, has to be declared here.
    os << "@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .\n"
          "@prefix bufs:  <http://lv2plug.in/ns/ext/buf-size#> .\n"
          "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
          "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
          "@prefix ia:    <http://lv2plug.in/ns/ext/instance-access> .\n"
          "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
          "@prefix midi:  <http://lv2plug.in/ns/ext/midi#> .\n"
          "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
          "@prefix pprop: <http://lv2plug.in/ns/ext/port-props#> .\n"
          "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
          "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
          "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
          "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
          "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
          "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n"
          "\n"
       << "<" << pluginUri (layout.productId) << ">\n"
       << "    a lv2:Plugin , " << classesOf (kivsuite::productKindOf (layout.productId)) << " ;\n"
       << "    doap:name \"Kiv " << escaped (spec.name) << "\" ;\n"
       << "    rdfs:comment \"" << escaped (spec.description) << "\" ;\n"
       << "    doap:license <https://spdx.org/licenses/GPL-3.0-or-later> ;\n"
       << "    lv2:project <" << projectUri << "> ;\n"
       << "    lv2:minorVersion " << minor << " ;\n"
       << "    lv2:microVersion " << micro << " ;\n"
                                              "    lv2:optionalFeature lv2:hardRTCapable , urid:map , opts:options ;\n"
                                              "    opts:supportedOption bufs:maxBlockLength , bufs:nominalBlockLength ;\n"
                                              "    lv2:extensionData state:interface ;\n"
       << "    ui:ui <" << uiUri (layout.productId) << "> ;\n"
                                                       "    lv2:port ";

    bool first = true;
    // The first port opens the list and later ones put a comma before their bracket, so ports may
    // be left out without upsetting the syntax. The block stays open for more properties, each
    // ending in a semicolon, until endPort closes it. Only the name is escaped; kind and symbol go
    // in raw, which for parameters relies on the symbol check in checkLayout.
    const auto beginPort = [&] (int index, const char* kind, const char* symbol, const char* name) {
        os << (first ? "[\n" : " , [\n");
        first = false;
        os << "        a " << kind << " ;\n"
           << "        lv2:index " << index << " ;\n"
           << "        lv2:symbol \"" << symbol << "\" ;\n"
           << "        lv2:name \"" << escaped (name) << "\" ;\n";
    };
    const auto endPort = [&] { os << "    ]"; };

    // The loop counter is the port index itself, as parameters take the first indices in catalogue
    // order.
    for (int i = 0; i < layout.parameterCount; ++i)
    {
        const auto& param = spec.params[i];
        beginPort (i, "lv2:InputPort , lv2:ControlPort", param.id, param.name);
        os << "        lv2:default " << number (param.defaultValue) << " ;\n"
           << "        lv2:minimum " << number (param.min) << " ;\n"
           << "        lv2:maximum " << number (param.max) << " ;\n";
        if (const auto unit = unitOf (param.unit); ! unit.empty())
            os << "        units:unit " << unit << " ;\n";
        writeParameterHints (os, layout.productId, param);
        endPort();
    }

    // Always present, for effects and instruments alike, so the port list is never empty even for
    // a product without parameters. The default of 1 means a host that sets nothing gets a
    // processing plug-in.
    beginPort (layout.enabledPort, "lv2:InputPort , lv2:ControlPort", enabledSymbol, "Enabled");
    os << "        lv2:designation lv2:enabled ;\n"
          "        lv2:default 1 ;\n"
          "        lv2:minimum 0 ;\n"
          "        lv2:maximum 1 ;\n"
          "        lv2:portProperty lv2:toggled , lv2:integer ;\n";
    endPort();

    // An output port, so it has a range but no default. The unit is frames and the designation
    // marks it as the value hosts use for delay compensation.
    beginPort (layout.latencyPort, "lv2:OutputPort , lv2:ControlPort", latencySymbol, "Latency");
    os << "        lv2:designation lv2:latency ;\n"
          "        lv2:minimum 0 ;\n"
       << "        lv2:maximum " << latencyReportMaximum << " ;\n"
                                                            "        lv2:portProperty lv2:reportsLatency , lv2:integer , pprop:notOnGUI ;\n"
                                                            "        units:unit units:frame ;\n";
    endPort();

    // The condition must match the one in the PortLayout constructor; for an instrument these
    // indices are -1 and may not be written.
    if (! layout.instrument)
    {
        beginPort (layout.audioInLeft, "lv2:InputPort , lv2:AudioPort", "in_l", "Input L");
        endPort();
        beginPort (layout.audioInRight, "lv2:InputPort , lv2:AudioPort", "in_r", "Input R");
        endPort();
    }

    beginPort (layout.audioOutLeft, "lv2:OutputPort , lv2:AudioPort", "out_l", "Output L");
    endPort();
    beginPort (layout.audioOutRight, "lv2:OutputPort , lv2:AudioPort", "out_r", "Output R");
    endPort();

    if (layout.instrument)
    {
        // The control designation marks this as the plug-in's main event input, and
        // connectionOptional allows a host to leave it unconnected.
        beginPort (layout.midiInPort, "lv2:InputPort , atom:AtomPort", "midi_in", "MIDI In");
        os << "        atom:bufferType atom:Sequence ;\n"
              "        atom:supports midi:MidiEvent ;\n"
              "        lv2:designation lv2:control ;\n"
              "        lv2:portProperty lv2:connectionOptional ;\n";
        endPort();
    }

    // Comes last because the meters hold the highest indices. The two lambdas are passed in so
    // that meter ports share the same comma handling as the ports above.
    writeMeterPorts (layout, beginPort, endPort, os);

    // The full stop ends the plug-in's statement begun at the top, so no port or plug-in property
    // can be written after it.
    os << " .\n\n";

    // The project every product belongs to, with its name and maintainer: a maintainer belongs
    // to a project, and hosts take the plug-in's author from its project.
    os << "<" << projectUri << ">\n"
                               "    a doap:Project ;\n"
                               "    doap:name \"Kiv plug-in suite\" ;\n"
                               "    doap:maintainer [ a foaf:Organization ; foaf:name \"Kiv Audio\" ; foaf:homepage <https://kivaudio.com/> ] .\n\n";

    // The editor needs the plug-in instance itself (it shows the processor's meters and edits its
    // parameter tree) and a parent window to live in.
    os << "<" << uiUri (layout.productId) << ">\n"
                                             "    a ui:X11UI ;\n"
       << "    lv2:binary <" << relativeIri (binaryFileName) << "> ;\n"
                                                                "    lv2:requiredFeature ia: , ui:parent ;\n"
                                                                "    lv2:optionalFeature ui:resize , urid:map ;\n"
                                                                "    lv2:extensionData ui:idleInterface , ui:resize .\n";

    return os.str();
}

} // namespace kivlv2
