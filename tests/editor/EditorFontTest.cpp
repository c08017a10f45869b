// The editor's typeface comes from the plug-in binary: in a process that can open no font file
// at all (every attempt refused by a preloaded guard) and in which JUCE knows no system font,
// the editor still letters its faceplate in DejaVu Sans.
#include <gtest/gtest.h>

#include "catalogue/ProductIds.h"
#include "editor/Editor.h"
#include "editor/EditorFonts.h"
#include "plugin/Processor.h"

#include <cstdlib>
#include <dlfcn.h>

namespace products = kivsuite::products;

namespace
{
constexpr const char* childMarker = "KIV_FONT_ISOLATED_CHILD";

/** Ink pixels (clearly darker or lighter than the background) of an image. */
int inkPixels (const juce::Image& image, juce::Colour background)
{
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            n += std::abs (image.getPixelAt (x, y).getBrightness() - background.getBrightness()) > 0.3f ? 1 : 0;
    return n;
}

/** Checks run inside the isolated child process; disabled in ordinary runs. */
TEST (EditorFontIsolated, DISABLED_LettersTheFaceplateWithoutAnyFontFile)
{
    ASSERT_NE (std::getenv (childMarker), nullptr) << "run through EditorFonts.TypefaceComesFromTheBinaryWithNoFontFileOnDisk";

    using Attempts = int (*)();
    const auto attempts = reinterpret_cast<Attempts> (dlsym (RTLD_DEFAULT, "kivFontFileOpenAttempts"));
    ASSERT_NE (attempts, nullptr) << "the font file guard is not preloaded";

    // The environment: no system font is known to JUCE, and no font file can be opened.
    EXPECT_TRUE (juce::Font::findAllTypefaceNames().isEmpty()) << juce::Font::findAllTypefaceNames().joinIntoString (", ");
    juce::MemoryBlock data;
    EXPECT_FALSE (juce::File ("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf").loadFileAsData (data));
    const auto refusedBefore = attempts();

    kivplugin::Processor processor (products::parvel);
    kivplugin::Editor editor (processor);
    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    {
        juce::Graphics g (image);
        editor.paintEntireComponent (g, true);
    }

    EXPECT_EQ (attempts(), refusedBefore) << "the editor tried to open a font file";

    // Captions in DejaVu Sans Bold, JUCE's own texts in DejaVu Sans, with real glyphs.
    juce::Label* caption = nullptr;
    for (auto* child : editor.getChildren())
        if ((caption = dynamic_cast<juce::Label*> (child)) != nullptr)
            break;
    ASSERT_NE (caption, nullptr);
    EXPECT_EQ (caption->getFont().getTypefaceName(), "DejaVu Sans");
    EXPECT_EQ (caption->getFont().getTypefaceStyle(), "Bold");
    EXPECT_EQ (juce::LookAndFeel::getDefaultLookAndFeel().getTypefaceForFont (juce::Font (12.0f))->getName(), "DejaVu Sans");

    juce::Image text (juce::Image::ARGB, 300, 40, true);
    {
        juce::Graphics g (text);
        g.fillAll (juce::Colours::white);
        g.setColour (juce::Colours::black);
        g.setFont (kivplugin::editorFont (24.0f, true));
        g.drawText ("KIV / PARVEL", text.getBounds(), juce::Justification::centred);
    }
    EXPECT_GT (inkPixels (text, juce::Colours::white), 200) << "glyphs were drawn";
}

//==============================================================================
TEST (EditorFonts, TypefaceComesFromTheBinaryWithNoFontFileOnDisk)
{
#if ! defined(KIV_FONT_FILE_GUARD)
    GTEST_SKIP() << "built without the font file guard";
#else
    if (std::getenv (childMarker) != nullptr)
        GTEST_SKIP() << "inside the isolated child already";

    // JUCE's font scan looks only at JUCE_FONT_PATH when it is set: point it at an empty folder.
    const juce::TemporaryFile emptyFolder;
    ASSERT_TRUE (emptyFolder.getFile().createDirectory());

    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    const auto previousPreload = juce::SystemStats::getEnvironmentVariable ("LD_PRELOAD", {});
    setenv ("LD_PRELOAD", KIV_FONT_FILE_GUARD, 1);
    setenv ("JUCE_FONT_PATH", emptyFolder.getFile().getFullPathName().toRawUTF8(), 1);
    setenv (childMarker, "1", 1);

    juce::ChildProcess child;
    const bool started = child.start (juce::StringArray { self.getFullPathName(),
                                                          "--gtest_also_run_disabled_tests",
                                                          "--gtest_filter=EditorFontIsolated.*" });

    if (previousPreload.isEmpty())
        unsetenv ("LD_PRELOAD");
    else
        setenv ("LD_PRELOAD", previousPreload.toRawUTF8(), 1);
    unsetenv ("JUCE_FONT_PATH");
    unsetenv (childMarker);

    ASSERT_TRUE (started);
    const auto output = child.readAllProcessOutput();
    ASSERT_TRUE (child.waitForProcessToFinish (60000));
    EXPECT_EQ (child.getExitCode(), 0u) << output;
    EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test")) << output;
    emptyFolder.getFile().deleteRecursively();
#endif
}

} // namespace
