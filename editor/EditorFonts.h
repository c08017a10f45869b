#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kivplugin
{

/** The faceplate's lettering: DejaVu Sans, regular or bold, at a height in pixels. Both faces
    are built into the plug-in binary and loaded from memory on first use, so the editor looks
    the same on every platform whatever fonts the machine has. Message thread. */
juce::Font editorFont (float height, bool bold);

/** The built-in face, regular or bold; never null. Message thread. */
juce::Typeface::Ptr editorTypeface (bool bold);

/** Makes the built-in regular face the default sans-serif typeface of JUCE's default look and
    feel, which JUCE asks for every font that names no typeface of its own: value boxes, button
    captions, tooltips. Called by the editor's constructor; message thread. */
void useEditorTypefaceAsDefault();

} // namespace kivplugin
