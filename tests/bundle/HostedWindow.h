#pragma once

// What the tests of hosted editors share: running the host's message loop, and photographing a
// window on the (virtual) X display into test-output/editor.

#include "bundle/XDisplayProbe.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace juce
{
// JUCE's own message pump step (juce_linux_Messaging.cpp); runDispatchLoopUntil is compiled out
// because JUCE_MODAL_LOOPS_PERMITTED is 0.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace kivtest
{

/** Runs the host's message loop, which also drives the plug-in's X events and timers through
    the VST3 run-loop interface. */
inline void pumpMessages (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (milliseconds);
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

/** Opens a hosted plug-in's editor as a window of its own at (x, y) on the screen and lets it
    settle; null when the plug-in gives no editor. */
inline std::unique_ptr<juce::AudioProcessorEditor> openEditorWindow (juce::AudioProcessor& instance, int x = 20, int y = 20)
{
    std::unique_ptr<juce::AudioProcessorEditor> window (instance.createEditorIfNeeded());
    if (window == nullptr)
        return window;
    window->setOpaque (true);
    window->addToDesktop (0);
    window->setTopLeftPosition (x, y);
    window->setVisible (true);
    pumpMessages (1500);
    return window;
}

/** The window as the screen shows it (another window in front would be in the picture), or a
    null image when the screen cannot be read. */
inline juce::Image screenshot (const juce::Component& window)
{
    const auto position = window.getScreenPosition();
    int width = window.getWidth(), height = window.getHeight();
    std::vector<std::uint32_t> pixels;
    if (! xdisplay::grabScreen (position.x, position.y, width, height, pixels))
        return {};

    juce::Image image (juce::Image::RGB, width, height, false);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelAt (x, y, juce::Colour (pixels[static_cast<std::size_t> (y * width + x)]));
    return image;
}

/** Writes a photograph into test-output/editor for people to look at. */
inline void writePng (const juce::Image& image, const juce::String& name)
{
    auto folder = juce::File (KIV_TEST_OUTPUT_DIR).getChildFile ("editor");
    folder.createDirectory();
    const auto file = folder.getChildFile (name);
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk()) << file.getFullPathName();
    juce::PNGImageFormat png;
    ASSERT_TRUE (png.writeImageToStream (image, out));
}

} // namespace kivtest
