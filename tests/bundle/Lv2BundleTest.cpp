// The LV2 bundles of this tree as LV2 hosts see them: Debian's lv2info and lv2apply, and a small
// lilv host for what those tools cannot do (MIDI, state, the latency query). Every result is
// compared with the VST3 bundle of the same product, loaded through JUCE's VST3 hosting.
#include "support/BundleHost.h"
#include "support/Lv2AndStandalone.h"
#include "support/Lv2Host.h"
#include "support/RenderFiles.h"

#include "catalogue/ProductIds.h"
#include "catalogue/ProductSpec.h"
#include "catalogue/ParameterHints.h"
#include "plugin/ParameterLayout.h"
#include "plugin/lv2/Lv2Description.h"

#include <gtest/gtest.h>

#include "bundle/HostedWindow.h"
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <iostream>
#include <limits>
#include <map>

namespace
{
// Shared by the rendering and state tests, while the latency test picks its own rates. Signal
// lengths derive from it: rate / 4 gives 12000 frames and rate / 2 gives 24000.
constexpr double rate = 48000.0;
// Both the block size the VST3 is prepared with and the largest block renderVst3 hands it. The LV2
// side runs other sizes, so a match also shows that the output does not depend on the split.
constexpr int vst3Block = 512;
constexpr float sameOutput = 1.0e-6f; // LV2 and VST3 run the same code on the same samples
// The tests look the state up under this exact string, so it must equal the key under which the
// plug-in stores its state.
constexpr const char* stateKey = "https://kivaudio.com/plugins#KivState";

// Takes the built products that also have an LV2 bundle, filtered by kind. The result can be
// empty, in which case a loop over it runs no checks, so a test that needs a product must skip
// explicitly.
juce::Array<int> lv2Ids (bool effects, bool instruments)
{
    juce::Array<int> ids;
    for (const auto id : kivtest::builtBundleIds())
        if (kivtest::lv2BundlePath (id).isNotEmpty() && (kivsuite::isInstrument (id) ? instruments : effects))
            ids.add (id);
    return ids;
}

/** A setting away from the default for every parameter, so that each one is seen to travel. */
std::vector<float> nonDefaultSettings (const kivsuite::ProductSpec& spec)
{
    std::vector<float> values;
    for (int i = 0; i < spec.paramCount; ++i)
    {
        const auto& p = spec.params[i];
        // A default that sits at the maximum has no room above it, so the setting moves down
        // instead. With a range of 0 to 10, a default of 2 gives 2 + 0.35 * 8 = 4.8, and a default
        // of 10 gives 10 - 0.35 * 10 = 6.5.
        const float towards = p.max > p.defaultValue ? p.max : p.min;
        // Snapped to the parameters' 0.001 steps, as the host's parameter stores it.
        const float plain = p.defaultValue + 0.35f * (towards - p.defaultValue);
        // The LV2 port receives this plain value directly, while the VST3 receives it through a
        // normalised one. Starting from a legal step keeps the two from ending on different
        // values.
        values.push_back (kivplugin::makeParameterRange (p).snapToLegalValue (plain));
    }
    return values;
}

/** Seeded noise under two sines, different per channel: level changes, mid and side. */
juce::AudioBuffer<float> testSignal (int frames)
{
    // The fixed seed makes the signal repeatable from run to run. Left and right draw in turn,
    // frame by frame, so a shorter signal is also the beginning of a longer one; reordering the
    // draws would change the noise in both channels.
    juce::Random random (1717);
    juce::AudioBuffer<float> buffer (2, frames);
    for (int i = 0; i < frames; ++i)
    {
        // The noise term spans plus or minus 0.05, so the left channel stays within 0.45 and the
        // right within 0.35, leaving headroom below full scale.
        buffer.setSample (0, i, 0.4f * std::sin (0.031f * static_cast<float> (i)) + 0.1f * (random.nextFloat() - 0.5f));
        buffer.setSample (1, i, 0.3f * std::sin (0.007f * static_cast<float> (i) + 0.5f) + 0.1f * (random.nextFloat() - 0.5f));
    }
    return buffer;
}

/** The VST3 bundle of the product with the settings (and bypass), prepared. */
std::unique_ptr<juce::AudioPluginInstance> vst3With (int id, const std::vector<float>& settings, bool bypassed)
{
    // A bundle that fails to load comes back as null, and it is passed on as such. Callers must
    // assert on the pointer before they render.
    auto instance = kivtest::loadBundle (id, rate, vst3Block);
    if (instance == nullptr)
        return instance;

    const auto spec = kivsuite::makeProductSpec (id);
    const auto& parameters = instance->getParameters();
    for (int i = 0; i < spec.paramCount; ++i)
    {
        // Settings are applied by index, so this check guards the assumption that the host lists
        // the catalogue parameters first and in catalogue order. Without it, a shifted list would
        // send values to the wrong parameters.
        EXPECT_EQ (parameters[i]->getName (64), spec.params[i].name) << "ID " << id << " parameter " << i;
        // The host interface takes values from 0 to 1, so the plain setting is converted with the
        // same range that nonDefaultSettings used for snapping.
        parameters[i]->setValueNotifyingHost (kivplugin::makeParameterRange (spec.params[i]).convertTo0to1 (settings[static_cast<std::size_t> (i)]));
    }
    // Bypass is not part of the catalogue list, so it has no entry in the settings and is reached
    // through its own accessor. It is written in both cases, not left at whatever the instance
    // starts with.
    instance->getBypassParameter()->setValueNotifyingHost (bypassed ? 1.0f : 0.0f);
    instance->prepareToPlay (rate, vst3Block);
    return instance;
}

/** The input processed by the VST3 in host-sized blocks, with MIDI events at absolute frames. */
juce::AudioBuffer<float> renderVst3 (juce::AudioPluginInstance& instance, const juce::AudioBuffer<float>& input,
                                     const std::vector<kivtest::Lv2Host::MidiEvent>& midi = {})
{
    // The copy is both input and output: the blocks below are processed in place, and the caller's
    // signal stays intact for later comparisons.
    auto output = input;
    for (int start = 0; start < output.getNumSamples(); start += vst3Block)
    {
        // The last block takes what remains. For 12000 frames, 23 full blocks cover 11776 and the
        // last one has 224.
        const int frames = std::min (vst3Block, output.getNumSamples() - start);
        // This buffer refers to the samples of the output instead of copying them, so processBlock
        // writes straight into the result at the right offset. It needs an input of two channels.
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, start, frames);
        juce::MidiBuffer events;
        // The half-open range puts an event on a boundary into the later block and never into two.
        // Positions become relative to the block: an event at frame 12000 falls in the block
        // starting at 11776 and is added at 224.
        for (const auto& event : midi)
            if (event.frame >= start && event.frame < start + frames)
                events.addEvent (event.bytes.data(), static_cast<int> (event.bytes.size()), event.frame - start);
        instance.processBlock (block, events);
    }
    return output;
}

// Compares the first two channels over the shorter of the two lengths, so callers that care about
// length must check it themselves. A NaN difference does not raise the maximum, because
// comparisons with NaN are false; finiteness therefore needs its own check.
float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float largest = 0.0f;
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < std::min (a.getNumSamples(), b.getNumSamples()); ++i)
            largest = std::max (largest, std::abs (a.getSample (channel, i) - b.getSample (channel, i)));
    return largest;
}

// The folder persists between runs, so a test that reads a file written by an external tool
// deletes the old one first.
juce::File outputFolder()
{
    auto folder = juce::File (KIV_TEST_OUTPUT_DIR).getChildFile ("lv2");
    folder.createDirectory();
    return folder;
}

/** lv2info's description of each port, by port index: field name to its lines. */
std::map<int, std::map<juce::String, juce::StringArray>> parsePorts (const juce::String& text)
{
    std::map<int, std::map<juce::String, juce::StringArray>> ports;
    // Stays negative until the first port heading, which makes the loop pass over the general
    // description of the plug-in that comes before the ports.
    int port = -1;
    juce::String field;
    juce::StringArray lines;
    lines.addLines (text);

    for (const auto& line : lines)
    {
        const auto trimmed = line.trim();
        if (trimmed.startsWith ("Port ") && trimmed.endsWithChar (':'))
        {
            // For "Port 3:" the text after the space is "3:", and getIntValue stops at the colon
            // and gives 3.
            port = trimmed.fromFirstOccurrenceOf (" ", false, false).getIntValue();
            continue;
        }
        if (port < 0 || trimmed.isEmpty())
            continue;

        // A field starts on a line indented by two tabs that has a colon. Further values of a
        // field are often addresses with a colon of their own, so lines starting with "http" are
        // kept out of this branch, or "http" would become a field name.
        if (line.startsWith ("\t\t") && trimmed.containsChar (':') && ! trimmed.startsWith ("http"))
        {
            field = trimmed.upToFirstOccurrenceOf (":", false, false);
            // Cuts at the first colon only, so a value that is itself an address keeps its later
            // colons.
            ports[port][field].add (trimmed.fromFirstOccurrenceOf (":", false, false).trim());
        }
        else
        {
            // A line without a field name continues the field read last. This is how a port with
            // several types or properties collects them in one list.
            ports[port][field].add (trimmed);
        }
    }
    return ports;
}

// Reads the parameters out of the binary form in which JUCE wraps state XML. Data that does not
// hold such XML gives an empty map rather than an error, and a repeated id keeps its last value,
// so callers check the number of entries.
std::map<juce::String, float> stateParameters (const void* data, std::size_t size)
{
    std::map<juce::String, float> values;
    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (data, static_cast<int> (size)))
        for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
            values[param->getStringAttribute ("id")] = static_cast<float> (param->getDoubleAttribute ("value"));
    return values;
}

/** The plug-in's own state bytes inside a JUCE VST3 host's state ("IComponent"). */
juce::MemoryBlock vst3ComponentState (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock hostState, component;
    instance.getStateInformation (hostState);
    // The host wraps the component's bytes as base64 text inside its own XML. If that XML or the
    // element is missing, the block stays empty and stateParameters then returns no values.
    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), static_cast<int> (hostState.getSize())))
        component.fromBase64Encoding (xml->getChildElementAllSubText ("IComponent", {}));
    return component;
}
} // namespace

// The checks rely on a fixed port order: parameters, enabled, latency, audio, then MIDI for an
// instrument, then meters. An effect with 10 parameters has enabled at port 10, latency at 11,
// audio at 12 to 15 and its meters from 16.
TEST (Lv2Bundle, InfoListsTheCatalogueParametersAsPorts)
{
    for (const auto id : lv2Ids (true, true))
    {
        SCOPED_TRACE ("ID " + std::to_string (id));
        const auto spec = kivsuite::makeProductSpec (id);
        const bool instrument = kivsuite::isInstrument (id);

        const auto result = kivtest::runTool ({ "lv2info", kivtest::lv2PluginUri (id) });
        // An assertion leaves the whole test, not just this turn of the loop, so the products
        // after a failing one are not examined.
        ASSERT_EQ (result.exitCode, 0) << result.output;
        EXPECT_TRUE (result.output.contains ("Kiv " + juce::String (spec.name))) << result.output;
        EXPECT_TRUE (result.output.contains (instrument ? "Class:             Instrument" : "Class:")) << result.output;
        EXPECT_TRUE (result.output.contains ("http://lv2plug.in/ns/ext/state#interface")) << result.output;

        const auto ports = parsePorts (result.output);
        // An effect has two audio inputs and two outputs besides enabled and latency, which makes
        // six. An instrument has no audio inputs but one MIDI port, which makes five.
        const int fixedPorts = instrument ? 5 : 6; // enabled, latency, audio, MIDI for instruments
        const kivlv2::PortLayout layout (id);
        const int meterPorts = (layout.reductionPort >= 0 ? 1 : 0) + layout.bandMeterCount;
        // Fatal on purpose: the lookups with ports.at below throw if an index is missing.
        ASSERT_EQ (static_cast<int> (ports.size()), spec.paramCount + fixedPorts + meterPorts) << result.output;

        const auto near = [] (const juce::StringArray& text, float expected) {
            // lv2info prints six decimals.
            return ! text.isEmpty() && std::abs (text[0].getFloatValue() - expected) <= 1.0e-6f * std::max (1.0f, std::abs (expected));
        };

        for (int i = 0; i < spec.paramCount; ++i)
        {
            const auto& p = spec.params[i];
            // Copied because the map is const and its subscript operator inserts. In the copy, a
            // field that lv2info did not print reads as an empty list and fails its check instead
            // of throwing.
            auto port = ports.at (i);
            EXPECT_EQ (port["Symbol"].joinIntoString (""), p.id) << "port " << i;
            EXPECT_EQ (port["Name"].joinIntoString (""), p.name) << "port " << i;
            EXPECT_TRUE (port["Type"].joinIntoString (" ").contains ("ControlPort")) << "port " << i;
            EXPECT_TRUE (port["Type"].joinIntoString (" ").contains ("InputPort")) << "port " << i;
            EXPECT_TRUE (near (port["Minimum"], p.min)) << p.id << " " << port["Minimum"].joinIntoString ("");
            EXPECT_TRUE (near (port["Maximum"], p.max)) << p.id << " " << port["Maximum"].joinIntoString ("");
            EXPECT_TRUE (near (port["Default"], p.defaultValue)) << p.id << " " << port["Default"].joinIntoString ("");
        }

        auto enabled = ports.at (spec.paramCount);
        EXPECT_EQ (enabled["Symbol"].joinIntoString (""), "enabled");
        EXPECT_EQ (enabled["Designation"].joinIntoString (""), "http://lv2plug.in/ns/lv2core#enabled");
        EXPECT_TRUE (near (enabled["Default"], 1.0f));

        auto latency = ports.at (spec.paramCount + 1);
        EXPECT_EQ (latency["Symbol"].joinIntoString (""), "latency");
        EXPECT_EQ (latency["Designation"].joinIntoString (""), "http://lv2plug.in/ns/lv2core#latency");
        EXPECT_TRUE (latency["Type"].joinIntoString (" ").contains ("OutputPort"));

        juce::StringArray audio;
        // Covers the four audio ports of an effect, or two audio ports and MIDI for an instrument.
        // Comparing the whole list checks the order as well as the names, since hosts connect
        // ports by index.
        for (int i = spec.paramCount + 2; i < spec.paramCount + fixedPorts; ++i)
            audio.add (ports.at (i).at ("Symbol").joinIntoString (""));
        const juce::StringArray expected = instrument ? juce::StringArray { "out_l", "out_r", "midi_in" }
                                                      : juce::StringArray { "in_l", "in_r", "out_l", "out_r" };
        EXPECT_EQ (audio, expected);
        if (instrument)
        {
            EXPECT_TRUE (ports.at (spec.paramCount + 4).at ("Type").joinIntoString (" ").contains ("AtomPort"));
        }
    }
}

TEST (Lv2Bundle, InfoShowsClassesUnitsHintsAndMeters)
{
    // The class lilv names for each kind of product built in CI.
    const std::map<int, juce::String> classes {
        { 2, "Compressor Plugin" }, { 9, "Limiter Plugin" }, { 16, "Multiband EQ Plugin" }, { 29, "Waveshaper Plugin" }, { 31, "Reverb Plugin" }, { 42, "Flanger Plugin" }, { 46, "Spatial Plugin" }, { 53, "Simulator Plugin" }, { 57, "Instrument Plugin" }, { 60, "Instrument Plugin" }
    };

    for (const auto id : lv2Ids (true, true))
    {
        SCOPED_TRACE ("ID " + std::to_string (id));
        const auto spec = kivsuite::makeProductSpec (id);
        const kivlv2::PortLayout layout (id);

        const auto result = kivtest::runTool ({ "lv2info", kivtest::lv2PluginUri (id) });
        ASSERT_EQ (result.exitCode, 0) << result.output;
        // A product that is absent from the table is still held to the check after this one, which
        // rejects the generic class.
        if (const auto known = classes.find (id); known != classes.end())
        {
            EXPECT_TRUE (result.output.contains ("Class:             " + known->second)) << result.output;
        }
        // The newline limits the match to the bare class name, the one shown when a plug-in
        // declares nothing more specific.
        EXPECT_FALSE (result.output.contains ("Class:             Plugin\n")) << result.output;

        const auto ports = parsePorts (result.output);
        for (int i = 0; i < spec.paramCount; ++i)
        {
            const auto& p = spec.params[i];
            auto port = ports.at (i);
            const auto properties = port["Properties"].joinIntoString (" ");
            SCOPED_TRACE (p.id);

            // Comparing two booleans checks both directions: a missing property fails, and so does
            // one on a parameter that should not have it. The step properties below are tested the
            // same way.
            EXPECT_EQ (properties.contains ("port-props#logarithmic"), kivsuite::isLogarithmic (p)) << properties;

            const auto steps = kivsuite::parameterStepsOf (id, p);
            // A toggle is expected to carry the integer property as well as the toggled one.
            EXPECT_EQ (properties.contains ("lv2core#integer"), steps.integer || steps.toggle) << properties;
            EXPECT_EQ (properties.contains ("lv2core#enumeration"), steps.enumeration) << properties;
            EXPECT_EQ (properties.contains ("lv2core#toggled"), steps.toggle) << properties;

            // lv2info lists scale points as 'value = "label"' lines before the symbol.
            for (const auto& point : steps.points)
                EXPECT_TRUE (result.output.contains ("= \"" + juce::String (point.label) + "\"")) << point.label;
        }

        // Units, from lilv's own reading of the plug-in (lv2info -p writes it as Turtle): one
        // LV2 unit per frequency, millisecond and decibel port, the dB meters included.
        const auto described = outputFolder().getChildFile ("described-" + juce::String (id) + ".ttl");
        // Without this, a file left by an earlier run could be read as this run's description.
        described.deleteFile();
        ASSERT_EQ (kivtest::runTool ({ "lv2info", "-p", described.getFullPathName(), kivtest::lv2PluginUri (id) }).exitCode, 0);
        const auto turtle = described.loadFileAsString();
        // The dB count starts with the meters, which are not catalogue parameters. A product with
        // a reduction meter, four band meters and three dB parameters expects 1 + 4 + 3 = 8.
        // Parameters with other units are not counted.
        std::map<juce::String, int> expectedUnits { { "hz", 0 }, { "ms", 0 }, { "db", (layout.reductionPort >= 0 ? 1 : 0) + layout.bandMeterCount } };
        for (int i = 0; i < spec.paramCount; ++i)
        {
            const juce::String unit (spec.params[i].unit);
            if (unit == "Hz")
                ++expectedUnits["hz"];
            if (unit == "ms")
                ++expectedUnits["ms"];
            if (unit == "dB")
                ++expectedUnits["db"];
        }
        for (const auto& [lv2Unit, count] : expectedUnits)
        {
            // The closing bracket is part of the search text, so a unit whose name merely begins
            // with the same letters is not counted.
            const juce::String object = "<http://lv2plug.in/ns/extensions/units#" + lv2Unit + ">";
            int found = 0;
            // Each search resumes one character past the previous hit and ends when indexOf
            // returns -1.
            for (int at = turtle.indexOf (object); at >= 0; at = turtle.indexOf (at + 1, object))
                ++found;
            EXPECT_EQ (found, count) << lv2Unit;
        }

        // Meters: control outputs after every other port.
        if (layout.reductionPort >= 0)
        {
            auto meter = ports.at (layout.reductionPort);
            EXPECT_EQ (meter["Symbol"].joinIntoString (""), "reduction");
            EXPECT_TRUE (meter["Type"].joinIntoString (" ").contains ("OutputPort"));
            EXPECT_TRUE (meter["Type"].joinIntoString (" ").contains ("ControlPort"));
        }
        // The compressors, gate, de-esser, limiter and multiband, and the dynamic equaliser.
        EXPECT_EQ (layout.reductionPort >= 0, (id >= 2 && id <= 10) || id == kivsuite::products::vintro);
    }
}

TEST (Lv2Bundle, ReductionMeterPortFollowsTheProcessor)
{
    if (kivtest::lv2BundlePath (2).isEmpty())
        GTEST_SKIP() << "this tree builds no compressor";

    // A loud signal through the compressor moves its reduction port; silence at the threshold's
    // far side lets it return.
    constexpr int block = 256;
    kivtest::Lv2Host host (kivtest::lv2BundlePath (2).toStdString(), kivtest::lv2PluginUri (2).toStdString(), rate, block);
    ASSERT_TRUE (host.error().empty()) << host.error();
    ASSERT_GE (host.portIndex ("reduction"), 0);
    host.activate();

    // The 24000 frames hold 93 whole blocks of 256. The loop condition drops the 192 frames left
    // over, so the host is always run with a full block.
    const auto signal = testSignal (static_cast<int> (rate / 2));
    std::vector<float> left (block), right (block);
    float deepest = 0.0f;
    for (int start = 0; start + block <= signal.getNumSamples(); start += block)
    {
        for (int i = 0; i < block; ++i)
        {
            // Doubling raises the possible peak of the left channel from 0.45 to 0.9. The samples
            // are copied in afresh for each block because the same vectors also receive the
            // output.
            left[static_cast<std::size_t> (i)] = 2.0f * signal.getSample (0, start + i);
            right[static_cast<std::size_t> (i)] = 2.0f * signal.getSample (1, start + i);
        }
        const float* in[] = { left.data(), right.data() };
        float* out[] = { left.data(), right.data() };
        host.run (in, out, block);

        const auto reading = host.control ("reduction");
        // Finiteness comes first and is fatal, since a NaN would slip through std::max and leave
        // the deepest reading looking normal.
        ASSERT_TRUE (std::isfinite (reading));
        EXPECT_GE (reading, 0.0f);
        EXPECT_LE (reading, kivlv2::reductionMeterMaximumDb);
        deepest = std::max (deepest, reading);
    }
    // The largest reading of the run decides, so the meter may rise and fall along the way. More
    // than 1 dB shows that the port is really driven and not resting at zero.
    EXPECT_GT (deepest, 1.0f);
    host.deactivate();
}

TEST (Lv2Bundle, ApplyRendersWhatTheVst3Renders)
{
    const auto folder = outputFolder();
    const auto input = testSignal (static_cast<int> (rate / 4));
    const auto inputFile = folder.getChildFile ("input.wav");
    kivtest::writeWav (inputFile, input, rate);

    struct Case
    {
        int id;
        // When set, the catalogue defaults are sent; otherwise the values come from
        // nonDefaultSettings.
        bool defaults;
        bool bypassed;
    };
    std::vector<Case> cases;
    // Effects only, because lv2apply feeds audio from a file and has no way to play notes into an
    // instrument.
    for (const auto id : lv2Ids (true, false))
        cases.push_back ({ id, false, false });
    // The host's enable switch is the bypass: a disabled plug-in passes the dry signal.
    cases.push_back ({ KIV_MAIN_PRODUCT_ID, true, true });

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("ID " + std::to_string (c.id) + (c.bypassed ? ", disabled" : ""));
        const auto spec = kivsuite::makeProductSpec (c.id);
        std::vector<float> settings;
        for (int i = 0; i < spec.paramCount; ++i)
            settings.push_back (spec.params[i].defaultValue);
        if (! c.defaults)
            settings = nonDefaultSettings (spec);

        const auto outputFile = folder.getChildFile ("apply-" + juce::String (c.id) + (c.bypassed ? "-disabled" : "") + ".wav");
        // An old render must not be mistaken for a new one if the tool exits without writing.
        outputFile.deleteFile();
        juce::StringArray command { "lv2apply", "-i", inputFile.getFullPathName(), "-o", outputFile.getFullPathName() };
        // Six decimals are ample for settings snapped to steps of 0.001, so passing them as text
        // does not add a difference of its own.
        for (int i = 0; i < spec.paramCount; ++i)
            command.addArray ({ "-c", spec.params[i].id, juce::String (settings[static_cast<std::size_t> (i)], 6) });
        // The enabled port is the inverse of the VST3's bypass parameter, hence 0 for a bypassed
        // case.
        command.addArray ({ "-c", "enabled", c.bypassed ? "0" : "1", kivtest::lv2PluginUri (c.id) });

        const auto result = kivtest::runTool (command);
        ASSERT_EQ (result.exitCode, 0) << result.output;
        const auto lv2 = kivtest::readWav (outputFile).audio;
        ASSERT_EQ (lv2.getNumChannels(), 2);
        // largestDifference stops at the shorter buffer, so a truncated file would otherwise pass
        // as equal.
        ASSERT_EQ (lv2.getNumSamples(), input.getNumSamples());

        auto vst3 = vst3With (c.id, settings, c.bypassed);
        ASSERT_NE (vst3, nullptr);
        const auto reference = renderVst3 (*vst3, input);
        vst3->releaseResources();

        const auto difference = largestDifference (lv2, reference);
        std::cout << "[ LV2-VST3 ] ID " << c.id << (c.bypassed ? " disabled" : "") << ": largest difference " << difference
                  << ", output peak " << reference.getMagnitude (0, reference.getNumSamples()) << std::endl;
        EXPECT_LE (difference, sameOutput);
        // Two silent outputs would also match, so the reference has to contain sound for the
        // comparison to mean anything.
        EXPECT_GT (reference.getMagnitude (0, reference.getNumSamples()), 0.0f) << "the effect passed nothing";
        if (c.bypassed)
        {
            EXPECT_LE (largestDifference (lv2, input), sameOutput) << "disabled, the dry signal passes";
        }
    }
}

TEST (Lv2Bundle, InstrumentPlaysANoteAsTheVst3Does)
{
    const auto instruments = lv2Ids (false, true);
    if (instruments.isEmpty())
        GTEST_SKIP() << "this tree builds no instrument";

    // Frame 24 * 256 = 6144 is also 12 * 512, so the pitch bend opens a block in both hosts.
    // Changing either block size has to keep that true. The bend bytes give 0x50 * 128 = 10240,
    // which is 2048 above the centre of 8192.
    constexpr int hostBlock = 256;
    const int frames = static_cast<int> (rate / 2);
    // Middle C at velocity 100 from frame 100, released at frame 12000; pitch bend up meanwhile.
    // The VST3 host turns a bend into a parameter change, which it delivers at the start of its
    // block, so the bend sits on a block boundary for both hosts to play it at the same frame.
    const std::vector<kivtest::Lv2Host::MidiEvent> midi {
        { 100, { 0x90, 60, 100 } }, { 24 * hostBlock, { 0xe0, 0x00, 0x50 } }, { 12000, { 0x80, 60, 0 } }
    };

    for (const auto id : instruments)
    {
        SCOPED_TRACE ("ID " + std::to_string (id));
        kivtest::Lv2Host host (kivtest::lv2BundlePath (id).toStdString(), kivtest::lv2PluginUri (id).toStdString(), rate, hostBlock);
        ASSERT_TRUE (host.error().empty()) << host.error();
        // The run below passes no input pointers and exactly two output pointers, so these counts
        // must hold first.
        ASSERT_EQ (host.audioInputCount(), 0);
        ASSERT_EQ (host.audioOutputCount(), 2);
        host.activate();

        juce::AudioBuffer<float> lv2 (2, frames);
        lv2.clear();
        for (int start = 0; start < frames; start += hostBlock)
        {
            const int n = std::min (hostBlock, frames - start);
            std::vector<kivtest::Lv2Host::MidiEvent> blockMidi;
            // Uses the same half-open rule as renderVst3 with this host's block size. The note-off
            // at 12000 lands in the block starting at 11776, at offset 224.
            for (const auto& event : midi)
                if (event.frame >= start && event.frame < start + n)
                    blockMidi.push_back ({ event.frame - start, event.bytes });
            float* out[] = { lv2.getWritePointer (0, start), lv2.getWritePointer (1, start) };
            host.run (nullptr, out, n, blockMidi);
        }
        host.deactivate();

        const auto spec = kivsuite::makeProductSpec (id);
        std::vector<float> defaults;
        for (int i = 0; i < spec.paramCount; ++i)
            defaults.push_back (spec.params[i].defaultValue);
        auto vst3 = vst3With (id, defaults, false);
        ASSERT_NE (vst3, nullptr);
        // An instrument needs no input, but renderVst3 takes its length and channels from one. It
        // is cleared because that buffer is also the one processed in place.
        juce::AudioBuffer<float> silence (2, frames);
        silence.clear();
        const auto reference = renderVst3 (*vst3, silence, midi);
        vst3->releaseResources();

        const auto difference = largestDifference (lv2, reference);
        std::cout << "[ LV2-VST3 ] instrument ID " << id << ": largest difference " << difference << ", output peak "
                  << reference.getMagnitude (0, frames) << std::endl;
        EXPECT_LE (difference, sameOutput);
        // Needed besides the comparison, because largestDifference passes over NaN.
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < frames; ++i)
                ASSERT_TRUE (std::isfinite (lv2.getSample (channel, i))) << "frame " << i;
    }
}

TEST (Lv2Bundle, StateRestoresTheSameParametersAsTheVst3)
{
    for (const auto id : lv2Ids (true, true))
    {
        SCOPED_TRACE ("ID " + std::to_string (id));
        const auto spec = kivsuite::makeProductSpec (id);
        const auto settings = nonDefaultSettings (spec);
        const auto bundle = kivtest::lv2BundlePath (id).toStdString();
        const auto uri = kivtest::lv2PluginUri (id).toStdString();

        // Saved by one instance with every parameter moved and the plug-in disabled (bypassed)...
        std::string saved;
        {
            // The inner scope destroys this host before the second one is created, so the saved
            // text is all that carries over between them.
            kivtest::Lv2Host host (bundle, uri, rate, 64);
            ASSERT_TRUE (host.error().empty()) << host.error();
            for (int i = 0; i < spec.paramCount; ++i)
                host.setControl (spec.params[i].id, settings[static_cast<std::size_t> (i)]);
            host.setControl ("enabled", 0.0f);
            host.activate();
            std::vector<float> left (64), right (64);
            const float* in[] = { left.data(), right.data() };
            float* out[] = { left.data(), right.data() };
            // An LV2 plug-in reads its control ports while it runs, so one block has to pass
            // before the new settings can be in the state it saves.
            host.run (in, out, 64);
            saved = host.saveState();
            host.deactivate();
        }
        ASSERT_TRUE (juce::String (saved).contains (stateKey)) << saved;

        // ...and restored into a fresh one: its ports and its own state hold the same values.
        kivtest::Lv2Host restored (bundle, uri, rate, 64);
        ASSERT_TRUE (restored.error().empty()) << restored.error();
        ASSERT_TRUE (restored.restoreState (saved));
        // Read before the restored host has run at all, so the values can only come from restoring
        // the state and not from processing.
        for (int i = 0; i < spec.paramCount; ++i)
            EXPECT_FLOAT_EQ (restored.control (spec.params[i].id), settings[static_cast<std::size_t> (i)]) << spec.params[i].id;
        EXPECT_EQ (restored.control ("enabled"), 0.0f);

        const auto lv2State = restored.stateProperty (stateKey);
        const auto lv2Values = stateParameters (lv2State.data(), lv2State.size());
        // One entry more than the catalogue has, for bypass. A state that could not be parsed
        // gives an empty map and stops here, before the lookups below would throw.
        ASSERT_EQ (static_cast<int> (lv2Values.size()), spec.paramCount + 1);

        // The VST3 with the same settings saves the same parameters, bypass included.
        auto vst3 = vst3With (id, settings, true);
        ASSERT_NE (vst3, nullptr);
        const auto vst3State = vst3ComponentState (*vst3);
        const auto vst3Values = stateParameters (vst3State.getData(), vst3State.getSize());
        // Map equality is exact in both ids and values, so this leaves no room for rounding
        // between the two formats. The comparison with the settings further down allows a small
        // tolerance.
        EXPECT_EQ (lv2Values, vst3Values);
        EXPECT_EQ (lv2Values.at ("bypass"), 1.0f);
        for (int i = 0; i < spec.paramCount; ++i)
            EXPECT_NEAR (lv2Values.at (spec.params[i].id), settings[static_cast<std::size_t> (i)], 1.0e-6f) << spec.params[i].id;
        vst3->releaseResources();
    }
}

TEST (Lv2Bundle, AnyBlockSizeAndHostileControlValues)
{
    // The host announces 64-frame blocks but runs any count, larger ones included; the output is
    // the VST3's whatever the split, since the processor works frame by frame.
    constexpr int announced = 64;
    // The counts add up to 5422 frames. They include empty runs at the start and in the middle,
    // single frames, and one run of 4096 that is 64 times the announced size.
    const int runs[] = { 0, 1, 3, 64, 1000, 0, 7, 4096, 1, 250 };
    int frames = 0;
    for (const auto n : runs)
        frames += n;

    const auto id = KIV_MAIN_PRODUCT_ID;
    const auto spec = kivsuite::makeProductSpec (id);
    const auto settings = nonDefaultSettings (spec);
    auto input = testSignal (frames);
    // Non-finite and huge finite input in the middle, ordinary input after it.
    input.setSample (0, 2000, std::numeric_limits<float>::quiet_NaN());
    // These frames, 2000 to 2002, lie inside the run of 4096, which starts at 1075. The VST3 meets
    // them in its block starting at 1536, so the two recover from them at different points within
    // a block.
    input.setSample (1, 2001, std::numeric_limits<float>::infinity());
    input.setSample (0, 2002, 3.0e38f);

    kivtest::Lv2Host host (kivtest::lv2BundlePath (id).toStdString(), kivtest::lv2PluginUri (id).toStdString(), rate, announced);
    ASSERT_TRUE (host.error().empty()) << host.error();
    for (int i = 0; i < spec.paramCount; ++i)
        host.setControl (spec.params[i].id, settings[static_cast<std::size_t> (i)]);
    host.activate();

    juce::AudioBuffer<float> lv2 (2, frames);
    int start = 0;
    for (const auto n : runs)
    {
        const float* in[] = { input.getReadPointer (0, start), input.getReadPointer (1, start) };
        float* out[] = { lv2.getWritePointer (0, start), lv2.getWritePointer (1, start) };
        host.run (in, out, n);
        // An empty run leaves the position where it is, so the run after it continues without a
        // gap.
        start += n;
    }

    auto vst3 = vst3With (id, settings, false);
    ASSERT_NE (vst3, nullptr);
    const auto reference = renderVst3 (*vst3, input);
    vst3->releaseResources();
    EXPECT_LE (largestDifference (lv2, reference), sameOutput);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < frames; ++i)
            ASSERT_TRUE (std::isfinite (lv2.getSample (channel, i))) << "frame " << i;
    // Starts almost 1000 frames after the last extreme sample and covers the remaining 2422.
    // Finite output alone would not be enough, as silence is finite too.
    EXPECT_GT (lv2.getMagnitude (3000, frames - 3000), 0.0f) << "sound again after the overflow";

    // A control port that is not a number keeps the last value; a finite one beyond the range
    // is taken as the range's end.
    const auto& first = spec.params[0];
    std::vector<float> block (16, 0.0f);
    const float* in[] = { block.data(), block.data() };
    float* out[] = { block.data(), block.data() };
    // Reads the value from the plug-in's state and not from the port, which would just return what
    // the host wrote there. The host has to run after a port changes and before this is called.
    const auto savedFirst = [&] {
        const auto state = host.stateProperty (stateKey);
        return stateParameters (state.data(), state.size()).at (first.id);
    };

    host.setControl (first.id, std::numeric_limits<float>::quiet_NaN());
    host.run (in, out, 16);
    EXPECT_NEAR (savedFirst(), settings[0], 1.0e-6f);
    // Infinity is treated like NaN and ignored, not clamped, so the setting from before both
    // writes is still expected.
    host.setControl (first.id, -std::numeric_limits<float>::infinity());
    host.run (in, out, 16);
    EXPECT_NEAR (savedFirst(), settings[0], 1.0e-6f);
    // This value is finite, so it is clamped. It also replaces the remembered value, and the next
    // check therefore has to see a move from the maximum to the minimum.
    host.setControl (first.id, 1.0e30f);
    host.run (in, out, 16);
    EXPECT_NEAR (savedFirst(), first.max, 1.0e-6f);
    host.setControl (first.id, -1.0e30f);
    host.run (in, out, 16);
    EXPECT_NEAR (savedFirst(), first.min, 1.0e-6f);
    host.deactivate();
}

TEST (Lv2Bundle, LatencyQueryGivesTheVst3Figure)
{
    bool sawLatency = false;
    for (const auto id : lv2Ids (true, true))
    {
        SCOPED_TRACE ("ID " + std::to_string (id));
        // Two rates, because a latency counted in samples can change with the sample rate.
        for (const double sampleRate : { 44100.0, 96000.0 })
        {
            kivtest::Lv2Host host (kivtest::lv2BundlePath (id).toStdString(), kivtest::lv2PluginUri (id).toStdString(), sampleRate, 256);
            ASSERT_TRUE (host.error().empty()) << host.error();
            // A latency is never negative, so if the plug-in failed to write its port, this value
            // would remain and the comparison would fail.
            host.setControl ("latency", -1.0f);
            host.activate();
            // Hosts ask by running the plug-in for no frames.
            host.run (nullptr, nullptr, 0);
            const auto lv2Latency = host.control ("latency");
            host.deactivate();

            // Loaded directly and not through vst3With, so that it keeps its default settings like
            // the LV2 instance it is compared with.
            auto vst3 = kivtest::loadBundle (id, sampleRate, 256);
            ASSERT_NE (vst3, nullptr);
            vst3->prepareToPlay (sampleRate, 256);
            // Gives the message loop time to deliver pending notifications before the latency is
            // read from the host's side.
            kivtest::pumpMessages (300);
            EXPECT_EQ (lv2Latency, static_cast<float> (vst3->getLatencySamples())) << "at " << sampleRate << " Hz";
            sawLatency = sawLatency || vst3->getLatencySamples() > 0;
            vst3->releaseResources();
        }
    }
    // Having no latency to report is legitimate, so it is printed and does not fail the test. The
    // note shows that the comparisons above were all between zeros.
    if (! sawLatency)
        std::cout << "no product of this tree reports latency" << std::endl;
}
