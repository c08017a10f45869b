// The editor's preset menu on a real (virtual) X display: it opens under the preset display with
// every factory preset, a click on an entry loads it, and a photograph of the open menu goes to
// test-output/editor/presets-menu.png for people to look at.
#include "bundle/HostedWindow.h"
#include "bundle/XDisplayProbe.h"
#include "catalogue/FactoryPresets.h"
#include "editor/Editor.h"
#include "plugin/Processor.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
/** The top-level window that is neither the editor nor part of it: the open menu. */
juce::Component* openMenuWindow (const juce::Component& editor)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent (i); window != &editor && window->isShowing())
            return window;
    return nullptr;
}

TEST (PresetMenuOnScreen, OpensUnderTheDisplayAndAClickLoadsTheChosenPreset)
{
    if (const auto reason = kivtest::xdisplay::unavailableReason(); ! reason.empty())
        GTEST_SKIP() << reason;
    kivtest::xdisplay::tolerateXErrors();

    // No user presets: the menu holds the factory presets only.
    const auto previousHome = juce::String (std::getenv ("HOME") != nullptr ? std::getenv ("HOME") : "");
    const auto home = juce::File::createTempFile ("kiv-home");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    {
        kivplugin::Processor processor (46);
        auto window = kivtest::openEditorWindow (processor, 40, 40);
        auto* editor = dynamic_cast<kivplugin::Editor*> (window.get());
        ASSERT_NE (editor, nullptr);

        // Menus close when their application is not in front; without a window manager only a
        // click gives the window the input focus.
        const auto title = window->getScreenBounds();
        ASSERT_TRUE (kivtest::xdisplay::clickAt (title.getX() + 300, title.getY() + 20));
        kivtest::pumpMessages (300);

        editor->showPresetMenu();
        kivtest::pumpMessages (800);

        auto* menu = openMenuWindow (*editor);
        ASSERT_NE (menu, nullptr) << "no menu window";
        const auto display = editor->getPresetBar().getDisplay().getScreenBounds();
        const auto menuBounds = menu->getScreenBounds();
        EXPECT_GE (menuBounds.getY(), display.getBottom() - 2) << "the menu opens under the display";
        EXPECT_GE (menuBounds.getWidth(), display.getWidth());

        const auto factory = kivsuite::factoryPresets (46);
        constexpr int leastItemHeight = 16;
        EXPECT_GE (menuBounds.getHeight(), (factory.count + 1) * leastItemHeight) << "a header and every preset";

        // The editor and the open menu together, as the screen shows them.
        const auto area = window->getScreenBounds().getUnion (menuBounds);
        int width = area.getWidth(), height = area.getHeight();
        std::vector<std::uint32_t> pixels;
        ASSERT_TRUE (kivtest::xdisplay::grabScreen (area.getX(), area.getY(), width, height, pixels));
        juce::Image image (juce::Image::RGB, width, height, false);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.setPixelAt (x, y, juce::Colour (pixels[static_cast<std::size_t> (y * width + x)]));
        kivtest::writePng (image, "presets-menu.png");

        // The last entry sits at the bottom of the menu.
        ASSERT_TRUE (kivtest::xdisplay::clickAt (menuBounds.getCentreX(), menuBounds.getBottom() - 12));
        kivtest::pumpMessages (500);
        EXPECT_EQ (editor->getPresetBar().getDisplayText(), juce::String (factory.presets[factory.count - 1].name));
        EXPECT_NEAR (processor.parameters.getRawParameterValue ("width")->load(),
                     kivsuite::presetParameterValues (processor.spec, factory.presets[factory.count - 1])[0], 1.0e-3f);

        processor.editorBeingDeleted (window.get());
        window.reset();
    }

    setenv ("HOME", previousHome.toRawUTF8(), 1);
    home.deleteRecursively();
}

} // namespace
