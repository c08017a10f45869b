// The LV2 editor of the main product, loaded as an LV2 host loads an X11 UI: the binary is
// opened, the plug-in instantiated and the UI embedded in a window of the host's, driven by the
// idle interface. What the editor changes must reach the host's control ports.
#include "HostedWindow.h"
#include "support/Lv2AndStandalone.h"

#include "catalogue/ProductSpec.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <dlfcn.h>

#include <map>
#include <string>
#include <vector>

namespace
{
constexpr int productId = KIV_MAIN_PRODUCT_ID;
// Width the editor has to request through the resize feature. The click further down uses fixed
// pixel offsets in the same design space, so it only hits its button when the editor is shown at
// exactly this size.
constexpr int designWidth = 1100;

// The feature handles below are set to `this`, so a Host has to stay at one address and outlive
// both the plug-in instance and its UI. A copy would carry handles that still point at the
// original.
struct Host
{
    // A URID is the index in this table plus one: the first URI gets 1, the second 2, and 0 is
    // never handed out because LV2 reserves it for failure. Entries are only appended, so a number
    // stays valid, and a repeated URI gets its earlier number back.
    std::vector<std::string> uris;
    LV2_URID_Map map { this, [] (LV2_URID_Map_Handle handle, const char* uri) -> LV2_URID {
                          auto& table = static_cast<Host*> (handle)->uris;
                          for (std::size_t i = 0; i < table.size(); ++i)
                              if (table[i] == uri)
                                  return static_cast<LV2_URID> (i + 1);
                          table.emplace_back (uri);
                          return static_cast<LV2_URID> (table.size());
                      } };

    // A port missing from the map was never written, which the test tells apart from a port
    // written with its default.
    std::map<uint32_t, float> written; // port -> last value the editor wrote
    int requestedWidth = 0, requestedHeight = 0;
    // Records the request and returns 0 for success without resizing the host window, which
    // therefore has to be large enough from the start.
    LV2UI_Resize resize { this, [] (LV2UI_Feature_Handle handle, int width, int height) {
                             static_cast<Host*> (handle)->requestedWidth = width;
                             static_cast<Host*> (handle)->requestedHeight = height;
                             return 0;
                         } };
};

/** Runs the host's messages and the plug-in editor's idle calls, as a host's GUI loop does. */
void runGuiLoop (const LV2UI_Idle_Interface* idle, LV2UI_Handle ui, int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (milliseconds);
    while (juce::Time::getMillisecondCounter() < end)
    {
        // The idle pointer is null before the UI exists and after its cleanup, when only the
        // host's own messages are to run.
        if (idle != nullptr)
            idle->idle (ui);
        // Passing true makes the call return at once on an empty queue, and the short sleep then
        // keeps the loop from spinning.
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);
    }
}

// Looks only at the top level of the bundle folder. With no match it returns an empty File, which
// fails the caller's existsAsFile check before dlopen is reached.
juce::File lv2Binary (int id)
{
    const auto files = juce::File (kivtest::lv2BundlePath (id)).findChildFiles (juce::File::findFiles, false, "*.so");
    return files.isEmpty() ? juce::File() : files[0];
}
} // namespace

TEST (Lv2Editor, EmbedsInTheHostWindowAndWritesItsChangesToThePorts)
{
    // A machine without a usable display skips the test instead of failing it.
    if (const auto reason = kivtest::xdisplay::unavailableReason(); ! reason.empty())
        GTEST_SKIP() << reason;
    kivtest::xdisplay::tolerateXErrors();

    const auto binary = lv2Binary (productId);
    ASSERT_TRUE (binary.existsAsFile()) << kivtest::lv2BundlePath (productId);
    // Left loaded: hosts keep plug-in binaries open, and JUCE inside it keeps threads.
    void* library = dlopen (binary.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (library, nullptr) << dlerror();
    const auto pluginEntry = reinterpret_cast<LV2_Descriptor_Function> (dlsym (library, "lv2_descriptor"));
    const auto uiEntry = reinterpret_cast<LV2UI_DescriptorFunction> (dlsym (library, "lv2ui_descriptor"));
    ASSERT_NE (pluginEntry, nullptr);
    ASSERT_NE (uiEntry, nullptr);
    const auto* dsp = pluginEntry (0);
    const auto* ui = uiEntry (0);
    ASSERT_NE (dsp, nullptr);
    ASSERT_NE (ui, nullptr);
    EXPECT_EQ (juce::String (dsp->URI), kivtest::lv2PluginUri (productId));
    EXPECT_EQ (juce::String (ui->URI), kivtest::lv2PluginUri (productId) + "#ui");
    // LV2 hosts count the index up until they get null, so this proves the binary holds exactly
    // one plug-in.
    EXPECT_EQ (pluginEntry (1), nullptr);

    Host host;
    const LV2_Feature mapFeature { LV2_URID__map, &host.map };
    // LV2 feature arrays carry no length; the closing null pointer ends them.
    const LV2_Feature* dspFeatures[] = { &mapFeature, nullptr };
    auto* instance = dsp->instantiate (dsp, 48000.0, binary.getParentDirectory().getFullPathName().toRawUTF8(), dspFeatures);
    ASSERT_NE (instance, nullptr);

    // Every parameter away from its default, set by the host on the ports, bypass off.
    const auto spec = kivsuite::makeProductSpec (productId);
    // Control ports come first, then audio. With 5 parameters, ports 0 to 4 are the parameters, 5
    // is enabled, 6 is one more control, 7 and 8 are the inputs and 9 and 10 the outputs.
    const int enabledPort = spec.paramCount;
    // The plug-in keeps the addresses of these elements after connect_port, so the vector must not
    // be resized while the instance lives.
    std::vector<float> controls (static_cast<std::size_t> (spec.paramCount + 2));
    for (int i = 0; i < spec.paramCount; ++i)
    {
        const auto& p = spec.params[i];
        // Goes 40% of the way to the maximum, or to the minimum if the default already is the
        // maximum. For a range of 0 to 2, default 1 gives 1.4 and default 2 gives 1.2, so a later
        // reset has something to change.
        controls[static_cast<std::size_t> (i)] = p.defaultValue + 0.4f * ((p.max > p.defaultValue ? p.max : p.min) - p.defaultValue);
    }
    controls[static_cast<std::size_t> (enabledPort)] = 1.0f;
    std::vector<float> left (256, 0.1f), right (256, -0.1f), outLeft (256), outRight (256);
    for (uint32_t port = 0; port < controls.size(); ++port)
        dsp->connect_port (instance, port, &controls[port]);
    dsp->connect_port (instance, static_cast<uint32_t> (enabledPort + 2), left.data());
    dsp->connect_port (instance, static_cast<uint32_t> (enabledPort + 3), right.data());
    dsp->connect_port (instance, static_cast<uint32_t> (enabledPort + 4), outLeft.data());
    dsp->connect_port (instance, static_cast<uint32_t> (enabledPort + 5), outRight.data());
    dsp->activate (instance);
    // Port values are read during run, so this block hands the moved values to the plug-in before
    // its editor opens.
    dsp->run (instance, 256);

    // The host's window, which the editor lives in.
    juce::Component window;
    window.setOpaque (true);
    window.setSize (1200, 800);
    // Creates the native window; without it getWindowHandle would have nothing to give the UI as
    // its parent.
    window.addToDesktop (0);
    window.setTopLeftPosition (20, 20);
    window.setVisible (true);
    runGuiLoop (nullptr, nullptr, 300);

    // The data of this feature is the instance handle itself. The UI can reach into the running
    // instance through it, which is why the UI has to be cleaned up first.
    const LV2_Feature instanceFeature { LV2_INSTANCE_ACCESS_URI, instance };
    const LV2_Feature parentFeature { LV2_UI__parent, window.getWindowHandle() };
    const LV2_Feature resizeFeature { LV2_UI__resize, &host.resize };
    const LV2_Feature* uiFeatures[] = { &mapFeature, &instanceFeature, &parentFeature, &resizeFeature, nullptr };

    LV2UI_Widget widget = nullptr;
    auto* editor = ui->instantiate (
        ui, dsp->URI, binary.getParentDirectory().getFullPathName().toRawUTF8(),
        [] (LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t protocol, const void* data) {
            // Protocol 0 means a plain float for a control port. Anything else is ignored, so the
            // cast never reads data of another kind or size.
            if (protocol == 0 && size == sizeof (float))
                static_cast<Host*> (controller)->written[port] = *static_cast<const float*> (data);
        },
        &host, &widget, uiFeatures);
    ASSERT_NE (editor, nullptr);
    EXPECT_NE (widget, nullptr);
    const auto* idle = static_cast<const LV2UI_Idle_Interface*> (ui->extension_data (LV2_UI__idleInterface));
    ASSERT_NE (idle, nullptr);

    runGuiLoop (idle, editor, 1500);
    EXPECT_EQ (host.requestedWidth, designWidth) << "the editor asks for its design size";
    EXPECT_GT (host.requestedHeight, 0);

    // What the host window shows: the faceplate, not the window's empty background.
    const auto origin = window.getScreenPosition();
    int width = host.requestedWidth, height = host.requestedHeight;
    std::vector<std::uint32_t> pixels;
    // Reads the screen and not a component, so the check covers the embedding as well as the
    // drawing.
    ASSERT_TRUE (kivtest::xdisplay::grabScreen (origin.x, origin.y, width, height, pixels));
    juce::Image image (juce::Image::RGB, width, height, false);
    int painted = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const auto pixel = pixels[static_cast<std::size_t> (y * width + x)];
            image.setPixelAt (x, y, juce::Colour (pixel));
            // The mask drops the top byte, so a pixel counts as painted when its red, green or
            // blue is not zero.
            painted += (pixel & 0xffffffu) != 0 ? 1 : 0;
        }
    const auto shot = juce::File (KIV_TEST_OUTPUT_DIR).getChildFile ("lv2").getChildFile ("editor-" + juce::String (productId) + ".png");
    shot.getParentDirectory().createDirectory();
    // A JUCE FileOutputStream appends to an existing file, so an older picture has to go first.
    shot.deleteFile();
    {
        juce::FileOutputStream out (shot);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
    EXPECT_GT (painted, width * height * 9 / 10) << "the editor drew into the host window";
    // Opening the editor on values away from their defaults must not write them back. It also
    // proves that the writes checked below come from the click.
    EXPECT_TRUE (host.written.empty()) << "nothing was edited yet";

    // DEFAULT (design rectangle 940, 35, 95, 28), clicked as a person would.
    ASSERT_TRUE (kivtest::xdisplay::clickAt (origin.x + 940 + 95 / 2, origin.y + 35 + 28 / 2));
    // The click went to the middle of the button, at 987, 49 from the window's corner. The loop
    // gives it time to travel through the editor to the write callback.
    runGuiLoop (idle, editor, 800);

    for (int i = 0; i < spec.paramCount; ++i)
    {
        SCOPED_TRACE (spec.params[i].id);
        // Has to come before the lookup by index, which would insert a 0 for a missing port.
        ASSERT_EQ (host.written.count (static_cast<uint32_t> (i)), 1u) << "the reset reached the host's port";
        EXPECT_NEAR (host.written[static_cast<uint32_t> (i)], spec.params[i].defaultValue, 1.0e-4f);
    }
    EXPECT_EQ (host.written.count (static_cast<uint32_t> (enabledPort)), 0u) << "DEFAULT leaves bypass alone";

    // The host applies the writes to its ports; the plug-in's saved state follows them.
    for (const auto& [port, value] : host.written)
        controls[port] = value;
    // The callback only recorded the values; the plug-in sees them once they are in the connected
    // floats and a block has run.
    dsp->run (instance, 256);
    const auto* state = static_cast<const LV2_State_Interface*> (dsp->extension_data (LV2_STATE__interface));
    ASSERT_NE (state, nullptr);
    struct Saved
    {
        // Mapped through the same table the plug-in was given, so both sides hold the same number
        // for this URI.
        LV2_URID key;
        juce::MemoryBlock bytes;
    } saved { host.map.map (&host, "https://kivaudio.com/plugins#KivState"), {} };
    state->save (
        instance,
        [] (LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t, uint32_t) {
            auto* target = static_cast<Saved*> (handle);
            // Other properties are passed over. The bytes are copied because the value need not
            // outlive the callback.
            if (key == target->key)
                target->bytes.append (value, size);
            return static_cast<LV2_State_Status> (LV2_STATE_SUCCESS);
        },
        &saved, LV2_STATE_IS_POD, nullptr);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.bytes.getData(), static_cast<int> (saved.bytes.getSize()));
    ASSERT_NE (xml, nullptr);
    for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
        for (int i = 0; i < spec.paramCount; ++i)
            if (param->getStringAttribute ("id") == spec.params[i].id)
            {
                EXPECT_NEAR (param->getDoubleAttribute ("value"), spec.params[i].defaultValue, 1.0e-4) << spec.params[i].id;
            }

    // The editor goes before the instance it was given. The loop that follows passes no idle
    // interface, since its handle is dead by then.
    ui->cleanup (editor);
    runGuiLoop (nullptr, nullptr, 200);
    dsp->deactivate (instance);
    dsp->cleanup (instance);
}
