// The cabinet product's bundle, hosted through JUCE's VST3 hosting as a DAW hosts it: a response
// loaded with the editor's LOAD IR button shapes the output as the convolution predicts, travels
// in the saved state to a new instance, and is resampled when the host changes rate; the built-in
// procedural response keeps its resonance at every rate. Skips when this tree builds no bundle
// of ID 53; the LOAD IR part also needs an X display (CI runs the suite under xvfb-run).
#include "catalogue/ProductIds.h"
#include "bundle/HostedWindow.h"
#include "support/Spectrum.h"
#include "support/BundleHost.h"

#include "catalogue/ProductSpec.h"
#include "engines/colour/ColourEngine.h"
#include "plugin/ParameterLayout.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <complex>
#include <cstdlib>

namespace products = kivsuite::products;

namespace
{
constexpr int cabinetId = products::tamsel;
constexpr int hostBlock = 256;

/** The cuts wide open and no room, so the output is the convolution itself, barely filtered. */
const std::vector<std::pair<const char*, float>> openCabinet { { "lowcut", 20.0f }, { "highcut", 18000.0f }, { "room", 0.0f } };

/** Sets plain parameter values on the hosted instance, lets them reach the processor, then
    prepares it, so that the processor starts from exactly these values. */
void prepareWith (juce::AudioPluginInstance& instance, double sampleRate, const std::vector<std::pair<const char*, float>>& settings)
{
    const auto spec = kivsuite::makeProductSpec (cabinetId);
    for (const auto& [id, value] : settings)
        for (int i = 0; i < spec.paramCount; ++i)
            if (juce::String (spec.params[i].id) == id)
                instance.getParameters()[i]->setValueNotifyingHost (kivplugin::makeParameterRange (spec.params[i]).convertTo0to1 (value));

    instance.prepareToPlay (sampleRate, hostBlock);
    juce::AudioBuffer<float> silence (2, hostBlock);
    juce::MidiBuffer midi;
    silence.clear();
    instance.processBlock (silence, midi);
    instance.prepareToPlay (sampleRate, hostBlock);
}

/** The left output for a unit impulse at the first frame. */
std::vector<float> impulseResponseOf (juce::AudioPluginInstance& instance, int frames)
{
    juce::AudioBuffer<float> buffer (2, hostBlock);
    juce::MidiBuffer midi;
    std::vector<float> out;
    for (int done = 0; done < frames; done += hostBlock)
    {
        buffer.clear();
        if (done == 0)
        {
            buffer.setSample (0, 0, 1.0f);
            buffer.setSample (1, 0, 1.0f);
        }
        instance.processBlock (buffer, midi);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + hostBlock);
    }
    out.resize (static_cast<std::size_t> (frames));
    return out;
}

/** What the cabinet engine, fed the same response and settings, gives for the same impulse. */
std::vector<float> predictedResponse (const std::vector<float>& response, double sampleRate, int frames)
{
    const auto spec = kivsuite::makeProductSpec (cabinetId);
    std::array<float, kivsuite::maxParameters> values {};
    for (int i = 0; i < spec.paramCount; ++i)
        values[static_cast<std::size_t> (i)] = spec.params[i].defaultValue;
    for (const auto& [id, value] : openCabinet)
        for (int i = 0; i < spec.paramCount; ++i)
            if (juce::String (spec.params[i].id) == id)
                values[static_cast<std::size_t> (i)] = value;

    kivsuite::ColourEngine engine (cabinetId);
    engine.prepare (sampleRate);
    if (! response.empty())
        engine.setImpulseResponse (response);

    std::vector<float> out;
    for (int n = 0; n < frames; ++n)
    {
        float l = n == 0 ? 1.0f : 0.0f, r = l;
        engine.process (l, r, values.data());
        out.push_back (l);
    }
    return out;
}

/** Index of the most negative sample in signal[from, to). */
std::ptrdiff_t lowestIndex (const std::vector<float>& signal, std::size_t from, std::size_t to)
{
    return std::min_element (signal.begin() + static_cast<std::ptrdiff_t> (from), signal.begin() + static_cast<std::ptrdiff_t> (to)) - signal.begin();
}

double largestDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    double largest = 0.0;
    for (std::size_t n = 0; n < std::min (a.size(), b.size()); ++n)
        largest = std::max (largest, static_cast<double> (std::fabs (a[n] - b[n])));
    return largest;
}

/** Linear resampling of a response from one rate to another, as the shell hands it over. */
std::vector<float> resampled (const std::vector<float>& x, double from, double to)
{
    const auto m = static_cast<std::size_t> (std::min (2048.0, std::floor (static_cast<double> (x.size()) * to / from)));
    std::vector<float> out (m);
    for (std::size_t i = 0; i < m; ++i)
    {
        const double p = static_cast<double> (i) * from / to;
        const auto k = std::min (static_cast<std::size_t> (p), x.size() - 1);
        const auto k2 = std::min (k + 1, x.size() - 1);
        const auto f = static_cast<float> (p - std::floor (p));
        out[i] = x[k] + f * (x[k2] - x[k]);
    }
    return out;
}

/** A folder of its own in the temporary directory, removed with everything in it. */
struct ScratchFolder
{
    ScratchFolder() : folder (juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("kiv-cabinet-bundle", "", false))
    {
        folder.createDirectory();
    }
    ~ScratchFolder() { folder.deleteRecursively(); }

    juce::File folder;
};

/** The desktop's file chooser, as the framework runs it on Linux (a "zenity" found on PATH),
    answered with a chosen file instead of a person; PATH and the working directory are
    restored afterwards. */
class ScriptedFileChooser
{
public:
    ScriptedFileChooser (const juce::File& folder, const juce::File& answer)
        : previousPath (juce::SystemStats::getEnvironmentVariable ("PATH", {})),
          previousDirectory (juce::File::getCurrentWorkingDirectory())
    {
        const auto script = folder.getChildFile ("zenity");
        script.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"" + answer.getFullPathName() + "\"\n", false, false, "\n");
        script.setExecutePermission (true);
        ::setenv ("PATH", (folder.getFullPathName() + ":" + previousPath).toRawUTF8(), 1);
    }

    ~ScriptedFileChooser()
    {
        ::setenv ("PATH", previousPath.toRawUTF8(), 1);
        previousDirectory.setAsCurrentWorkingDirectory();
    }

private:
    juce::String previousPath;
    juce::File previousDirectory;
};

/** The plug-in's own state bytes inside the host's wrapper ("IComponent"). */
std::unique_ptr<juce::XmlElement> pluginStateXml (const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock component;
    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), static_cast<int> (hostState.getSize())))
        component.fromBase64Encoding (xml->getChildElementAllSubText ("IComponent", {}));
    return juce::AudioProcessor::getXmlFromBinary (component.getData(), static_cast<int> (component.getSize()));
}
} // namespace

//==============================================================================
TEST (CabinetBundle, ProceduralResponsePeaksAtTheSameFrequencyAtEveryRate)
{
    if (kivtest::bundlePath (cabinetId).isEmpty())
        GTEST_SKIP() << "this tree builds no bundle of ID 53 (-DKIV_PRODUCTS=53)";

    auto instance = kivtest::loadBundle (cabinetId);
    ASSERT_NE (instance, nullptr);

    // One instance, the host changing rate between runs, as a session moved between projects.
    std::vector<double> peaks;
    for (const double sampleRate : { 48000.0, 96000.0, 44100.0 })
    {
        prepareWith (*instance, sampleRate, openCabinet);
        const auto response = impulseResponseOf (*instance, static_cast<int> (0.02 * sampleRate));
        peaks.push_back (kivtest::spectrum::spectralPeakHz (response, sampleRate, 500.0, 8000.0));
        EXPECT_NEAR (peaks.back(), 2400.0, 100.0) << sampleRate << " Hz";

        const auto predicted = predictedResponse ({}, sampleRate, static_cast<int> (response.size()));
        EXPECT_LT (largestDifference (response, predicted), 1.0e-5) << sampleRate << " Hz";
    }
    EXPECT_NEAR (*std::max_element (peaks.begin(), peaks.end()), *std::min_element (peaks.begin(), peaks.end()), 20.0);
}

TEST (CabinetBundle, LoadedResponseConvolvesTravelsInStateAndFollowsTheRate)
{
    if (kivtest::bundlePath (cabinetId).isEmpty())
        GTEST_SKIP() << "this tree builds no bundle of ID 53 (-DKIV_PRODUCTS=53)";
    if (const auto reason = kivtest::xdisplay::unavailableReason(); ! reason.empty())
        GTEST_SKIP() << reason;
    kivtest::xdisplay::tolerateXErrors();

    // A response with features a convolution shows plainly: three taps and a decaying tail.
    constexpr double fileRate = 48000.0;
    constexpr int responseLength = 700;
    std::vector<float> response (responseLength);
    juce::Random random (53);
    for (int n = 0; n < responseLength; ++n)
        response[static_cast<std::size_t> (n)] = 0.05f * (random.nextFloat() - 0.5f) * std::exp (-n / 150.0f);
    response[0] = 0.6f;
    response[37] = -0.4f;
    response[250] = 0.25f;

    ScratchFolder scratch;
    const auto wav = scratch.folder.getChildFile ("Test cabinet.wav");
    {
        juce::AudioBuffer<float> frames (1, responseLength);
        std::copy (response.begin(), response.end(), frames.getWritePointer (0));
        auto out = wav.createOutputStream();
        ASSERT_NE (out, nullptr);
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (out.get(), fileRate, 1, 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        out.release();
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (frames, 0, responseLength));
    }

    auto instance = kivtest::loadBundle (cabinetId);
    ASSERT_NE (instance, nullptr);
    prepareWith (*instance, fileRate, openCabinet);
    const auto before = impulseResponseOf (*instance, 4096);

    {
        // Click LOAD IR (design rectangle 740, 79, 145, 28) where a person would; the chooser
        // answers with the file.
        ScriptedFileChooser chooser (scratch.folder, wav);
        auto window = kivtest::openEditorWindow (*instance);
        ASSERT_NE (window, nullptr);

        const auto scale = window->getWidth() / 1100.0;
        const auto origin = window->getScreenPosition();
        ASSERT_TRUE (kivtest::xdisplay::clickAt (origin.x + static_cast<int> ((740 + 145 / 2) * scale),
                                                 origin.y + static_cast<int> ((79 + 28 / 2) * scale)))
            << "XTest is not available (libXtst.so.6)";
        kivtest::pumpMessages (2000);
        window.reset();
        kivtest::pumpMessages (200);
    }

    // The output is now the loaded response, as the engine's convolution of the same response
    // predicts, and no longer the procedural one.
    instance->prepareToPlay (fileRate, hostBlock);
    const auto loaded = impulseResponseOf (*instance, 4096);
    EXPECT_GT (largestDifference (loaded, before), 0.1) << "the response changed the output";
    EXPECT_LT (largestDifference (loaded, predictedResponse (response, fileRate, 4096)), 1.0e-5);
    EXPECT_EQ (lowestIndex (loaded, 10, 100), 37) << "the negative tap";

    // The state carries the response; a new instance restored from it sounds the same (its
    // parameters come back through their text form, so up to rounding).
    juce::MemoryBlock state;
    instance->getStateInformation (state);
    const auto xml = pluginStateXml (state);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("cabinetName"), "Test cabinet.wav");
    EXPECT_EQ (xml->getDoubleAttribute ("cabinetRate"), fileRate);

    auto restored = kivtest::loadBundle (cabinetId);
    ASSERT_NE (restored, nullptr);
    prepareWith (*restored, fileRate, openCabinet);
    restored->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    restored->prepareToPlay (fileRate, hostBlock);
    EXPECT_LT (largestDifference (impulseResponseOf (*restored, 4096), loaded), 1.0e-5);

    // At 96 kHz the response is resampled to the new rate: twice as long, every tap twice as far.
    constexpr double doubleRate = 96000.0;
    restored->prepareToPlay (doubleRate, hostBlock);
    const auto atDoubleRate = impulseResponseOf (*restored, 4096);
    EXPECT_LT (largestDifference (atDoubleRate, predictedResponse (resampled (response, fileRate, doubleRate), doubleRate, 4096)), 1.0e-5);
    EXPECT_NEAR (static_cast<double> (lowestIndex (atDoubleRate, 20, 200)), 74.0, 1.0) << "the negative tap, twice as far";
}
