// kivfaceplate: draws one product's editor, as a host would open it, into a PNG file.
//
// Usage: kivfaceplate ID OUTPUT.png     (or OUTPUT.jpg for a smaller, lossy picture)
//
// The editor is the plug-in's own, built around a processor of the product at its defaults and
// painted off screen, so no window or display server is needed for the picture itself. The
// manual uses it for every product's faceplate.

#include "editor/Editor.h"
#include "plugin/Processor.h"

#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: kivfaceplate ID OUTPUT.png|OUTPUT.jpg\n");
        return 2;
    }

    char* end = nullptr;
    const long id = std::strtol (argv[1], &end, 10);
    if (end == argv[1] || *end != '\0' || id < 0 || id > 1000)
    {
        std::fprintf (stderr, "kivfaceplate: \"%s\" is not a catalogue ID\n", argv[1]);
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;

    kivplugin::Processor processor (static_cast<int> (id));
    processor.prepareToPlay (48000.0, 512);

    kivplugin::Editor editor (processor);
    const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), false, 1.0f);
    if (! image.isValid())
    {
        std::fprintf (stderr, "kivfaceplate: the editor of ID %ld painted nothing\n", id);
        return 1;
    }

    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[2])));
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    juce::JPEGImageFormat jpeg;
    jpeg.setQuality (0.85f);
    juce::ImageFileFormat& format = file.hasFileExtension ("jpg;jpeg") ? static_cast<juce::ImageFileFormat&> (jpeg)
                                                                       : static_cast<juce::ImageFileFormat&> (png);
    if (! out.openedOk() || ! format.writeImageToStream (image, out))
    {
        std::fprintf (stderr, "kivfaceplate: cannot write %s\n", argv[2]);
        return 1;
    }
    out.flush();
    std::printf ("%d x %d\n", image.getWidth(), image.getHeight());
    return 0;
}
