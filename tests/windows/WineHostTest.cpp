// Loads the built Windows bundle through JUCE's VST3 hosting, as a Windows host would, and checks
// what a host sees of it: identity, buses, parameters, processing, state and the editor. Built for
// Windows and run under wine; plain checks so that it needs nothing beyond JUCE.
//
//   WineHostTest.exe "<path>/Kiv Parvel.vst3" [DejaVuSans.ttf DejaVuSans-Bold.ttf screenshot.png]
//
// With the optional arguments it also photographs the open editor and proves that its typeface
// comes from the plug-in binary: run in a process that has no DejaVu font of its own (no such
// system font, no font file reachable from the plug-in), the face becomes available only once
// the editor opens, byte for byte the font files given as a reference.
// Prints every failed check and a closing "N passed, N failed" line; the exit code is 0 only when
// nothing failed.
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

// After JUCE, and without the min and max macros, which would clash with std::min and std::max.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <iterator>
#include <limits>
#include <memory>

namespace
{
constexpr double testSampleRate = 48000.0;
constexpr int testBlockSize = 512;

// Sixty blocks of 512 samples at 48 kHz are 0.64 s: forty times the 15 ms smoothing time
// constant, so smoothed parameters have settled to well below float resolution.
constexpr int settlingBlocks = 60;

int passed = 0;
int failed = 0;

void check (bool condition, const juce::String& what)
{
    if (condition)
    {
        ++passed;
        return;
    }

    ++failed;
    std::cout << "FAILED: " << what << std::endl;
}

void checkEqual (const juce::String& actual, const juce::String& expected, const juce::String& what)
{
    check (actual == expected, what + ": expected \"" + expected + "\", got \"" + actual + "\"");
}

void checkNear (double actual, double expected, double tolerance, const juce::String& what)
{
    check (std::abs (actual - expected) <= tolerance,
           what + ": expected " + juce::String (expected, 9) + " +/- " + juce::String (tolerance)
               + ", got " + juce::String (actual, 9));
}

/** The bundle's DLL: JUCE's VST3 host on Windows loads the module file, not the bundle folder. */
juce::File moduleFileOf (const juce::File& bundle)
{
    if (bundle.isDirectory())
        return bundle.getChildFile ("Contents").getChildFile ("x86_64-win").getChildFile (bundle.getFileName());
    return bundle;
}

/** The VST3 parameter ID that the plug-in's wrapper derives from a string identifier, with the top
    bit cleared as for every JUCE plug-in built with default settings. */
juce::String vst3ParameterId (const juce::String& id)
{
    return juce::String (static_cast<juce::uint32> (id.hashCode()) & 0x7fffffffu);
}

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& id)
{
    for (auto* parameter : instance.getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
            if (hosted->getParameterID() == vst3ParameterId (id))
                return parameter;
    return nullptr;
}

void setNormalisedValue (juce::AudioPluginInstance& instance, const juce::String& id, float normalised)
{
    if (auto* parameter = findParameter (instance, id))
        parameter->setValueNotifyingHost (normalised);
}

/** The normalised value of a parameter, or -1 when the plug-in does not expose it. */
float normalisedValue (juce::AudioPluginInstance& instance, const juce::String& id)
{
    if (auto* parameter = findParameter (instance, id))
        return parameter->getValue();
    return -1.0f;
}

/** Fills both channels from a per-sample function, processes the block and returns it. */
template <typename Signal>
juce::AudioBuffer<float> processBlock (juce::AudioPluginInstance& instance, int numSamples, Signal signal)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    for (int s = 0; s < numSamples; ++s)
    {
        const auto [left, right] = signal (s);
        buffer.setSample (0, s, left);
        buffer.setSample (1, s, right);
    }

    juce::MidiBuffer midi;
    instance.processBlock (buffer, midi);
    return buffer;
}

// A stereo test signal with different, non-harmonic content in each channel.
std::pair<float, float> twoTones (int s)
{
    const auto t = s / testSampleRate;
    return { 0.5f * (float)std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t),
             0.3f * (float)std::sin (2.0 * juce::MathConstants<double>::pi * 1330.0 * t + 0.7) };
}

//==============================================================================
class BundleChecks
{
public:
    explicit BundleChecks (juce::File bundleToTest) : bundle (std::move (bundleToTest))
    {
        formats.addFormat (new juce::VST3PluginFormat());
    }

    /** Every check that needs no window. Returns false when the bundle cannot be loaded at all. */
    bool runHeadless()
    {
        const auto module = moduleFileOf (bundle);
        check (module.existsAsFile(), "module file exists: " + module.getFullPathName());

        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, module.getFullPathName());
        check (found.size() == 1, "the module exposes one audio class, found " + juce::String (found.size()));
        if (found.isEmpty())
            return false;

        description = *found[0];
        checkIdentity();

        auto instance = createInstance();
        check (instance != nullptr, "an instance is created");
        if (instance == nullptr)
            return false;

        checkBuses (*instance);
        checkParameters (*instance);
        checkProcessing (*instance);
        checkHostileBlocks (*instance);
        checkStateRoundTrip (*instance);
        return true;
    }

    std::unique_ptr<juce::AudioPluginInstance> createInstance()
    {
        juce::String error;
        auto instance = formats.createPluginInstance (description, testSampleRate, testBlockSize, error);
        if (instance == nullptr)
            std::cout << "loading failed: " << error << std::endl;
        return instance;
    }

private:
    void checkIdentity()
    {
        checkEqual (description.name, "Kiv Parvel", "plug-in name");
        checkEqual (description.manufacturerName, "Kiv Audio", "vendor");
        checkEqual (description.version, "0.4.0", "version");
        checkEqual (description.pluginFormatName, "VST3", "format");
        check (! description.isInstrument, "an effect, not an instrument");
        check (description.category.contains ("Fx"), "category holds Fx: " + description.category);
        check (description.numInputChannels == 2 && description.numOutputChannels == 2,
               "two inputs and two outputs, got " + juce::String (description.numInputChannels) + " and "
                   + juce::String (description.numOutputChannels));
    }

    void checkBuses (juce::AudioPluginInstance& instance)
    {
        checkEqual (instance.getName(), "Kiv Parvel", "instance name");
        check (instance.getBusCount (true) == 1 && instance.getBusCount (false) == 1, "one input and one output bus");

        if (auto* input = instance.getBus (true, 0))
        {
            checkEqual (input->getName(), "Input", "input bus name");
            check (input->getCurrentLayout() == juce::AudioChannelSet::stereo(), "input bus is stereo");
        }
        if (auto* output = instance.getBus (false, 0))
        {
            checkEqual (output->getName(), "Output", "output bus name");
            check (output->getCurrentLayout() == juce::AudioChannelSet::stereo(), "output bus is stereo");
        }

        check (! instance.acceptsMidi() && ! instance.producesMidi(), "no MIDI in or out");
        checkNear (instance.getTailLengthSeconds(), 0.0, 0.0, "tail length");
    }

    void checkParameters (juce::AudioPluginInstance& instance)
    {
        struct Expected
        {
            const char* id;
            const char* name;
            float defaultNormalised;
        };

        // Defaults as the host sees them, normalised: width 1 of 0..2, bass mono on, cutoff
        // 150 Hz on a skewed 40..500 Hz range (checked for range only), balance centred, output
        // 0 dB of -18..12, full mix, bypass off.
        const Expected expected[] = { { "width", "Width", 0.5f },
                                      { "bassmono", "Bass mono", 1.0f },
                                      { "frequency", "Bass cutoff", -1.0f },
                                      { "rotation", "Balance", 0.5f },
                                      { "output", "Output", 0.6f },
                                      { "mix", "Mix", 1.0f },
                                      { "bypass", "Bypass", 0.0f } };

        check (instance.getParameters().size() == (int)std::size (expected),
               "seven parameters, found " + juce::String (instance.getParameters().size()));

        for (const auto& e : expected)
        {
            auto* parameter = findParameter (instance, e.id);
            check (parameter != nullptr, juce::String ("parameter \"") + e.id + "\" is exposed");
            if (parameter == nullptr)
                continue;

            checkEqual (parameter->getName (64), e.name, juce::String ("name of ") + e.id);
            if (e.defaultNormalised >= 0.0f)
                checkNear (parameter->getValue(), e.defaultNormalised, 1.0e-4, juce::String ("default of ") + e.id);
            else
                check (parameter->getValue() > 0.0f && parameter->getValue() < 1.0f,
                       juce::String ("default of ") + e.id + " lies inside its range");
        }

        const auto* frequency = findParameter (instance, "frequency");
        if (frequency != nullptr)
            checkEqual (frequency->getText (frequency->getValue(), 64).upToFirstOccurrenceOf (".", false, false).retainCharacters ("0123456789"),
                        "150", "cutoff default shown as 150 Hz");

        if (auto* bypass = instance.getBypassParameter())
            check (bypass == findParameter (instance, "bypass"), "the host's bypass is the plug-in's \"bypass\"");
        else
            check (false, "the plug-in names a bypass parameter");
    }

    void checkProcessing (juce::AudioPluginInstance& instance)
    {
        instance.prepareToPlay (testSampleRate, testBlockSize);

        // Defaults: a mid-only signal (left == right) has no side, so it passes unchanged.
        for (int block = 0; block < 4; ++block)
        {
            const auto out = processBlock (instance, testBlockSize, [block] (int s) {
                const auto value = twoTones (s + block * testBlockSize).first;
                return std::pair<float, float> { value, value };
            });

            float largestError = 0.0f;
            for (int s = 0; s < testBlockSize; ++s)
            {
                const auto in = twoTones (s + block * testBlockSize).first;
                largestError = std::max ({ largestError, std::abs (out.getSample (0, s) - in), std::abs (out.getSample (1, s) - in) });
            }
            checkNear (largestError, 0.0, 1.0e-6, "mid-only signal passes unchanged, block " + juce::String (block));
        }

        // Width 0 removes the side: both outputs become (L + R) / 2.
        setNormalisedValue (instance, "width", 0.0f);
        juce::AudioBuffer<float> out;
        for (int block = 0; block < settlingBlocks; ++block)
            out = processBlock (instance, testBlockSize, [block] (int s) { return twoTones (s + block * testBlockSize); });

        float largestError = 0.0f;
        float largestOutput = 0.0f;
        for (int s = 0; s < testBlockSize; ++s)
        {
            const auto [inL, inR] = twoTones (s + (settlingBlocks - 1) * testBlockSize);
            const auto mid = (inL + inR) * 0.5f;
            largestError = std::max ({ largestError, std::abs (out.getSample (0, s) - mid), std::abs (out.getSample (1, s) - mid) });
            largestOutput = std::max (largestOutput, std::abs (out.getSample (0, s)));
        }
        checkNear (largestError, 0.0, 1.0e-5, "width 0 gives (L + R) / 2 on both outputs");
        check (largestOutput > 0.1f, "width 0 output is not silent");

        setNormalisedValue (instance, "width", 0.5f);
        instance.releaseResources();
    }

    void checkHostileBlocks (juce::AudioPluginInstance& instance)
    {
        instance.prepareToPlay (testSampleRate, testBlockSize);

        // Blocks of 0 and 1 samples, and non-finite input: the output stays finite.
        const auto empty = processBlock (instance, 0, twoTones);
        check (empty.getNumSamples() == 0, "an empty block is accepted");

        const auto single = processBlock (instance, 1, twoTones);
        check (std::isfinite (single.getSample (0, 0)) && std::isfinite (single.getSample (1, 0)), "a one-sample block");

        const auto hostile = processBlock (instance, 64, [] (int s) {
            const float values[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                     -std::numeric_limits<float>::infinity(), 1.0e30f };
            return std::pair<float, float> { values[s % 4], values[(s + 1) % 4] };
        });
        const auto recovered = processBlock (instance, testBlockSize, twoTones);

        bool allFinite = true;
        for (const auto* block : { &hostile, &recovered })
            for (int channel = 0; channel < 2; ++channel)
                for (int s = 0; s < block->getNumSamples(); ++s)
                    allFinite = allFinite && std::isfinite (block->getSample (channel, s));
        check (allFinite, "non-finite input gives finite output, also in the next block");

        instance.releaseResources();
    }

    void checkStateRoundTrip (juce::AudioPluginInstance& instance)
    {
        // Values away from the defaults, on exactly representable normalised positions.
        const std::pair<const char*, float> settings[] = { { "width", 0.25f }, { "bassmono", 0.0f }, { "frequency", 0.75f }, { "rotation", 0.125f }, { "output", 0.875f }, { "mix", 0.375f } };
        for (const auto& [id, value] : settings)
            setNormalisedValue (instance, id, value);

        juce::MemoryBlock state;
        instance.getStateInformation (state);
        check (state.getSize() > 0, "state is written");

        auto fresh = createInstance();
        check (fresh != nullptr, "a second instance is created");
        if (fresh == nullptr)
            return;

        checkNear (normalisedValue (*fresh, "width"), 0.5, 1.0e-4, "a fresh instance starts at the default width");
        fresh->setStateInformation (state.getData(), (int)state.getSize());

        for (const auto& [id, value] : settings)
            checkNear (normalisedValue (*fresh, id), value, 1.0e-3, juce::String ("restored ") + id);

        // Hostile plug-in state, handed to the plug-in's component inside an otherwise valid host
        // state: it is refused as a whole, and the instance keeps its settings and keeps working.
        const auto componentState = componentStateOf (state);
        check (componentState.getSize() > 8, "the host state holds the plug-in's own state");

        juce::MemoryBlock truncated (componentState.getData(), componentState.getSize() / 2);
        juce::MemoryBlock flipped (componentState);
        for (size_t i = 0; i < flipped.getSize(); i += 3)
            flipped[i] = (char)~flipped[i];
        const juce::String garbageText ("not a state at all");
        const juce::MemoryBlock garbage (garbageText.toRawUTF8(), garbageText.getNumBytesAsUTF8());

        const std::pair<const char*, const juce::MemoryBlock*> hostile[] = { { "truncated", &truncated },
                                                                             { "bit-flipped", &flipped },
                                                                             { "garbage", &garbage },
                                                                             { "empty", nullptr } };
        for (const auto& [what, blob] : hostile)
        {
            const auto hostState = withComponentState (state, blob != nullptr ? *blob : juce::MemoryBlock());
            fresh->setStateInformation (hostState.getData(), (int)hostState.getSize());
            checkNear (normalisedValue (*fresh, "width"), 0.25, 1.0e-3, juce::String (what) + " state leaves the width alone");
            checkNear (normalisedValue (*fresh, "mix"), 0.375, 1.0e-3, juce::String (what) + " state leaves the mix alone");
        }

        fresh->prepareToPlay (testSampleRate, testBlockSize);
        const auto out = processBlock (*fresh, testBlockSize, twoTones);
        check (std::isfinite (out.getMagnitude (0, testBlockSize)) && out.getMagnitude (0, testBlockSize) > 0.0f,
               "the instance still processes after hostile state");
        fresh->releaseResources();
    }

    /** The plug-in's own state inside the state that JUCE's VST3 host writes: base64 text of the
        "IComponent" child of a "VST3PluginState" element. */
    static juce::MemoryBlock componentStateOf (const juce::MemoryBlock& hostState)
    {
        juce::MemoryBlock result;
        if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int)hostState.getSize()))
            if (auto* component = xml->getChildByName ("IComponent"))
                result.fromBase64Encoding (component->getAllSubText());
        return result;
    }

    /** A host state carrying the given plug-in state and no controller state. */
    static juce::MemoryBlock withComponentState (const juce::MemoryBlock& hostState, const juce::MemoryBlock& componentState)
    {
        juce::MemoryBlock result;
        if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int)hostState.getSize()))
        {
            xml->deleteAllChildElementsWithTagName ("IEditController");
            if (auto* component = xml->getChildByName ("IComponent"))
            {
                component->deleteAllTextElements();
                component->addTextElement (componentState.toBase64Encoding());
            }
            juce::AudioProcessor::copyXmlToBinary (*xml, result);
        }
        return result;
    }

    juce::File bundle;
    juce::AudioPluginFormatManager formats;
    juce::PluginDescription description;
};

//==============================================================================
/** What GDI gives this process for a face name: the family it actually selects (the name itself
    when such a font is available, a substitute otherwise) and that font's file data. */
struct SelectedFont
{
    juce::String family;
    juce::MemoryBlock data;
};

SelectedFont selectFont (const juce::String& faceName, bool bold)
{
    SelectedFont result;
    auto* dc = CreateCompatibleDC (nullptr);

    LOGFONTW description {};
    description.lfHeight = -24;
    description.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    description.lfCharSet = DEFAULT_CHARSET;
    description.lfOutPrecision = OUT_OUTLINE_PRECIS;
    faceName.copyToUTF16 (reinterpret_cast<juce::CharPointer_UTF16::CharType*> (description.lfFaceName), sizeof (description.lfFaceName));

    auto* font = CreateFontIndirectW (&description);
    auto* previous = SelectObject (dc, font);

    WCHAR family[LF_FACESIZE] {};
    if (GetTextFaceW (dc, LF_FACESIZE, family) > 0)
        result.family = juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (family)));

    const auto size = GetFontData (dc, 0, 0, nullptr, 0);
    if (size != GDI_ERROR && size > 0)
    {
        result.data.setSize (size);
        GetFontData (dc, 0, 0, result.data.getData(), size);
    }

    SelectObject (dc, previous);
    DeleteObject (font);
    DeleteDC (dc);
    return result;
}

/** The screen's pixels in a rectangle, read back through GDI as a person would see them. */
juce::Image grabScreen (juce::Rectangle<int> area)
{
    if (area.isEmpty())
        return {};

    auto* screen = GetDC (nullptr);
    auto* memory = CreateCompatibleDC (screen);
    auto* bitmap = CreateCompatibleBitmap (screen, area.getWidth(), area.getHeight());
    auto* previous = SelectObject (memory, bitmap);
    BitBlt (memory, 0, 0, area.getWidth(), area.getHeight(), screen, area.getX(), area.getY(), SRCCOPY);
    SelectObject (memory, previous);

    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof (info.bmiHeader);
    info.bmiHeader.biWidth = area.getWidth();
    info.bmiHeader.biHeight = -area.getHeight(); // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;

    std::vector<juce::uint32> pixels (static_cast<size_t> (area.getWidth() * area.getHeight()));
    const auto rows = GetDIBits (memory, bitmap, 0, (UINT)area.getHeight(), pixels.data(), &info, DIB_RGB_COLORS);

    DeleteObject (bitmap);
    DeleteDC (memory);
    ReleaseDC (nullptr, screen);

    if (rows != area.getHeight())
        return {};

    juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
            image.setPixelAt (x, y, juce::Colour (0xff000000u | pixels[(size_t)(y * area.getWidth() + x)]));
    return image;
}

/** The reference files for the typeface check and where to put the screenshot; empty when the
    program was started with the bundle only. */
struct EditorEvidence
{
    juce::File regularFont, boldFont, screenshot;

    bool wanted() const { return screenshot != juce::File(); }
};

//==============================================================================
/** Opens the editor in a desktop window, lets it paint for a while on the message loop, checks
    and photographs it, then closes it and ends the loop. */
class EditorCheck : private juce::Timer
{
public:
    EditorCheck (BundleChecks& checks, EditorEvidence evidenceToGather, std::function<void()> whenDone)
        : evidence (std::move (evidenceToGather)), done (std::move (whenDone))
    {
        instance = checks.createInstance();
        check (instance != nullptr, "an instance for the editor");
        if (instance == nullptr)
        {
            done();
            return;
        }

        if (evidence.wanted())
        {
            // The plug-in is loaded but its editor not yet open: nothing in this process may
            // offer DejaVu Sans yet, neither a system font nor a file the plug-in could reach.
            const auto before = selectFont ("DejaVu Sans", false);
            check (before.family != "DejaVu Sans",
                   "no DejaVu Sans is available before the editor opens (the test needs a machine without it), found "
                       + before.family);
            check (! juce::File ("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf").exists(),
                   "the Debian font path does not resolve for the plug-in (run from drive C:)");
        }

        check (instance->hasEditor(), "the plug-in has an editor");
        auto* editor = instance->createEditorIfNeeded();
        check (editor != nullptr, "the editor is created");
        if (editor == nullptr)
        {
            done();
            return;
        }

        window = std::make_unique<juce::DocumentWindow> ("Kiv Parvel", juce::Colours::black, 0, true);
        window->setContentNonOwned (editor, true);
        window->setTopLeftPosition (0, 0);
        window->setVisible (true);

        // A second and a half of message loop: the plug-in view is attached, sized and painted.
        startTimer (1500);
    }

private:
    void timerCallback() override
    {
        stopTimer();

        auto* editor = instance->getActiveEditor();
        check (editor != nullptr, "the editor stays open");
        if (editor != nullptr)
        {
            check (editor->getWidth() > 0 && editor->getHeight() > 0,
                   "the editor has a size: " + juce::String (editor->getWidth()) + " x " + juce::String (editor->getHeight()));
            check (window->isOnDesktop() && window->getPeer() != nullptr, "the editor window is on the desktop");

            if (evidence.wanted())
            {
                checkTypefaceFromTheBinary();
                photograph (*editor);
            }
        }

        window->clearContentComponent();
        window.reset();
        delete editor;
        check (instance->getActiveEditor() == nullptr, "the editor is closed");
        instance.reset();
        done();
    }

    /** With the editor open, DejaVu Sans regular and bold are available to the process, and
        they are byte for byte the reference font files: the plug-in brought them from its own
        binary, as nothing else in the process had them. */
    void checkTypefaceFromTheBinary()
    {
        struct Face
        {
            const char* what;
            bool bold;
            juce::File reference;
        };
        for (const Face& face : { Face { "regular", false, evidence.regularFont }, Face { "bold", true, evidence.boldFont } })
        {
            const auto selected = selectFont ("DejaVu Sans", face.bold);
            checkEqual (selected.family, "DejaVu Sans", juce::String ("the editor's ") + face.what + " face is available");

            juce::MemoryBlock reference;
            check (face.reference.loadFileAsData (reference), "reference font " + face.reference.getFullPathName());
            check (selected.data.getSize() > 0 && selected.data == reference,
                   juce::String ("the ") + face.what + " face in use is DejaVu Sans itself (" + juce::String ((int)selected.data.getSize())
                       + " bytes, reference " + juce::String ((int)reference.getSize()) + ")");
        }
    }

    /** The editor as it shows on the screen, written as a PNG; every pixel is the plug-in's
        (none of the host window's black shows through). */
    void photograph (const juce::Component& editor)
    {
        const auto image = grabScreen (editor.getScreenBounds());
        check (image.isValid(), "the screen is read back");
        if (! image.isValid())
            return;

        evidence.screenshot.deleteFile();
        juce::FileOutputStream out (evidence.screenshot);
        juce::PNGImageFormat png;
        check (out.openedOk() && png.writeImageToStream (image, out), "screenshot written to " + evidence.screenshot.getFullPathName());

        int unpainted = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                unpainted += image.getPixelAt (x, y) == juce::Colours::black ? 1 : 0;
        check (unpainted == 0, "every pixel of the editor is painted, " + juce::String (unpainted) + " are not");
    }

    EditorEvidence evidence;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::unique_ptr<juce::DocumentWindow> window;
    std::function<void()> done;
};

} // namespace

int main (int argc, char** argv)
{
    if (argc != 2 && argc != 5)
    {
        std::cout << "usage: WineHostTest <bundle.vst3> [<DejaVuSans.ttf> <DejaVuSans-Bold.ttf> <screenshot.png>]" << std::endl;
        return 2;
    }

    int exitCode = 1;
    {
        const juce::ScopedJuceInitialiser_GUI juceRuntime;
        const auto argument = [argv] (int i) { return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[i])); };
        BundleChecks checks (argument (1));
        EditorEvidence evidence;
        if (argc == 5)
            evidence = { argument (2), argument (3), argument (4) };
        std::unique_ptr<EditorCheck> editorCheck;

        juce::MessageManager::callAsync ([&] {
            if (! checks.runHeadless())
            {
                juce::MessageManager::getInstance()->stopDispatchLoop();
                return;
            }
            editorCheck = std::make_unique<EditorCheck> (checks, evidence, [] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
        });
        juce::MessageManager::getInstance()->runDispatchLoop();
        editorCheck.reset();

        std::cout << passed << " passed, " << failed << " failed" << std::endl;
        exitCode = (failed == 0 && passed > 0) ? 0 : 1;
    }
    return exitCode;
}
