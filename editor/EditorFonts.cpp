#include "editor/EditorFonts.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include "KivFonts.h"

namespace kivplugin
{
namespace
{
    /** The two faces, created from the binary's own copy of the font files. Deleted when JUCE
        shuts down, before the font engine it depends on. */
    class EditorFonts final : public juce::DeletedAtShutdown
    {
    public:
        EditorFonts()
            : regular (juce::Typeface::createSystemTypefaceFor (kivfonts::DejaVuSans_ttf,
                                                                static_cast<size_t> (kivfonts::DejaVuSans_ttfSize))),
              bold (juce::Typeface::createSystemTypefaceFor (kivfonts::DejaVuSansBold_ttf,
                                                             static_cast<size_t> (kivfonts::DejaVuSansBold_ttfSize)))
        {
        }

        ~EditorFonts() override { clearSingletonInstance(); }

        JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (EditorFonts)

        const juce::Typeface::Ptr regular, bold;
    };

    JUCE_IMPLEMENT_SINGLETON (EditorFonts)
} // namespace

juce::Typeface::Ptr editorTypeface (bool bold)
{
    auto* fonts = EditorFonts::getInstance();
    return bold ? fonts->bold : fonts->regular;
}

juce::Font editorFont (float height, bool bold)
{
    return juce::Font (editorTypeface (bold)).withHeight (height);
}

void useEditorTypefaceAsDefault()
{
    juce::LookAndFeel::getDefaultLookAndFeel().setDefaultSansSerifTypeface (editorTypeface (false));
}

} // namespace kivplugin
