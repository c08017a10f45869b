#include "editor/FaceplateKeyboard.h"

#include "editor/EditorFonts.h"

#include <algorithm>

namespace kivplugin
{
namespace
{
    const juce::Colour keybed { 0xff0d1110 }; // shows in the gaps between keys
    const juce::Colour ivoryTop { 0xfff6f1e3 };
    const juce::Colour ivoryMiddle { 0xffece5d1 };
    const juce::Colour ivoryBottom { 0xffdad1b8 };
    const juce::Colour ivoryLip { 0xffc4b99c }; // the front edge of a white key
    const juce::Colour ebonyBody { 0xff0b0a09 };
    const juce::Colour ebonyTop { 0xff3a3733 };
    const juce::Colour ebonyBottom { 0xff151311 };
    const juce::Colour octaveLabel { 0xff8c8474 };
    const juce::Colour railTop { 0xff303735 };
    const juce::Colour railBottom { 0xff141918 };
    const juce::Colour railFelt { 0xff5e2422 }; // the felt strip where keys meet the rail

    // Proportions of a key, relative to the key width (w) or the key length (h).
    constexpr float keyGapShare = 0.05f;         // of w: the dark gap to the next white key
    constexpr float whiteCornerShare = 0.09f;    // of w
    constexpr float whiteLipShare = 0.05f;       // of h: visible front edge of a resting white key
    constexpr float pressedLipShare = 0.02f;     // of h: a pressed key sinks, its front shows less
    constexpr float blackFaceInsetShare = 0.13f; // of w: the bevel on each side of a black key's top
    constexpr float blackFrontShare = 0.11f;     // of h: the black key's sloped front, at rest
    constexpr float blackPressedFrontShare = 0.04f;
    constexpr float blackShadowShare = 0.22f; // of w: the shadow a black key casts to its right
    constexpr float railShadowShare = 0.16f;  // of the keyboard's height
    constexpr float feltShare = 0.2f;         // of the rail's height
    constexpr float labelHeightShare = 0.42f; // of the white key width
    constexpr float pressedSaturation = 1.6f; // of the accent, for pressed keys

    int countWhiteKeys (int lowest, int highest)
    {
        int n = 0;
        for (int note = lowest; note <= highest; ++note)
            n += juce::MidiMessage::isMidiNoteBlack (note) ? 0 : 1;
        return std::max (n, 1);
    }
} // namespace

FaceplateKeyboard::FaceplateKeyboard (juce::MidiKeyboardState& keyboardState, juce::Colour accentColour)
    : juce::MidiKeyboardComponent (keyboardState, horizontalKeyboard),
      // A little more saturated than the panel, so that a pale accent still stands out from ivory.
      pressedColour (accentColour.withMultipliedSaturation (pressedSaturation))
{
    // The whole range is always visible: no scrolling, so no scroll buttons.
    setScrollButtonsVisible (false);

    // JUCE's background becomes the dark keybed between the keys; the keys, their edges and the
    // rail's shadow are drawn here.
    setColour (whiteNoteColourId, keybed);
    setColour (shadowColourId, juce::Colours::transparentBlack);
    setColour (keySeparatorLineColourId, juce::Colours::transparentBlack);
    setAvailableRange (lowestNote, highestNote);
    setLowestVisibleKey (lowestVisibleKey);
    setOpaque (true);
}

int FaceplateKeyboard::getWhiteKeyCount() const noexcept
{
    return countWhiteKeys (getRangeStart(), getRangeEnd());
}

float FaceplateKeyboard::getRailHeight() const noexcept
{
    return railShare * static_cast<float> (getHeight());
}

void FaceplateKeyboard::resized()
{
    // The white keys share the width exactly, so the keyboard fills its strip at every size.
    if (getWidth() > 0)
        setKeyWidth (static_cast<float> (getWidth()) / static_cast<float> (getWhiteKeyCount()));

    juce::MidiKeyboardComponent::resized();
}

void FaceplateKeyboard::paint (juce::Graphics& g)
{
    juce::MidiKeyboardComponent::paint (g);

    // The key rail over the far end of the keys, with its felt strip and the shadow it casts.
    const auto width = static_cast<float> (getWidth());
    const auto rail = getRailHeight();

    g.setGradientFill (juce::ColourGradient (railTop, 0.0f, 0.0f, railBottom, 0.0f, rail, false));
    g.fillRect (0.0f, 0.0f, width, rail);
    g.setColour (juce::Colours::white.withAlpha (0.14f));
    g.fillRect (0.0f, 0.0f, width, std::min (1.0f, rail));

    const auto felt = feltShare * rail;
    g.setColour (railFelt);
    g.fillRect (0.0f, rail - felt, width, felt);

    const auto shadow = railShadowShare * static_cast<float> (getHeight());
    g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.5f), 0.0f, rail,
                                             juce::Colours::transparentBlack, 0.0f, rail + shadow, false));
    g.fillRect (0.0f, rail, width, shadow);
}

void FaceplateKeyboard::drawWhiteNote (int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area,
                                       bool isDown, bool isOver, juce::Colour, juce::Colour)
{
    const auto w = area.getWidth();
    const auto h = area.getHeight();
    auto key = area.withTrimmedRight (std::max (1.0f, keyGapShare * w));

    // Body: ivory, or the accent when pressed, darker towards the rail.
    const auto top = isDown ? pressedColour.darker (0.45f) : ivoryTop;
    const auto middle = isDown ? pressedColour.darker (0.1f) : ivoryMiddle;
    const auto bottom = isDown ? pressedColour : ivoryBottom;
    juce::ColourGradient body (top, 0.0f, area.getY(), bottom, 0.0f, area.getBottom(), false);
    body.addColour (0.6, middle);
    g.setGradientFill (body);
    g.fillRoundedRectangle (key, whiteCornerShare * w);
    g.fillRect (key.withHeight (key.getHeight() * 0.5f)); // square where the rail covers it

    // The front edge, narrower when the key is down.
    const auto lip = (isDown ? pressedLipShare : whiteLipShare) * h;
    g.setColour (isDown ? pressedColour.darker (0.3f) : ivoryLip);
    g.fillRoundedRectangle (key.withTop (key.getBottom() - lip), whiteCornerShare * w);

    if (isOver && ! isDown)
    {
        g.setColour (juce::Colours::white.withAlpha (0.28f));
        g.fillRoundedRectangle (key, whiteCornerShare * w);
    }

    // A soft edge on the left, where the neighbour's side would catch the light.
    g.setColour (juce::Colours::black.withAlpha (0.1f));
    g.fillRect (key.withWidth (std::max (1.0f, 0.04f * w)));

    // The octave name on every C, just above the front edge.
    if (const auto text = getWhiteNoteText (midiNoteNumber); text.isNotEmpty())
    {
        g.setColour (isDown ? pressedColour.darker (0.7f) : octaveLabel);
        g.setFont (editorFont (labelHeightShare * w, false));
        g.drawText (text, key.withTrimmedBottom (lip + 0.08f * h), juce::Justification::centredBottom, false);
    }
}

void FaceplateKeyboard::drawBlackNote (int, juce::Graphics& g, juce::Rectangle<float> area,
                                       bool isDown, bool isOver, juce::Colour)
{
    const auto w = area.getWidth();
    const auto h = area.getHeight();

    // The shadow the key casts on the white keys to its right.
    g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.28f), area.getRight(), 0.0f,
                                             juce::Colours::transparentBlack, area.getRight() + blackShadowShare * w, 0.0f,
                                             false));
    g.fillRect (area.getRight(), area.getY(), blackShadowShare * w, h * 1.02f);

    // Body, then the top face inside its bevels; the sloped front shows less when pressed.
    g.setColour (ebonyBody);
    g.fillRoundedRectangle (area, 0.12f * w);

    const auto front = (isDown ? blackPressedFrontShare : blackFrontShare) * h;
    const auto face = area.reduced (blackFaceInsetShare * w, 0.0f).withTrimmedBottom (front);
    const auto faceTop = isDown ? pressedColour.darker (0.5f) : ebonyTop;
    const auto faceBottom = isDown ? pressedColour.darker (0.1f) : ebonyBottom;
    g.setGradientFill (juce::ColourGradient (faceBottom, 0.0f, face.getY(), faceTop, 0.0f, face.getBottom(), false));
    g.fillRoundedRectangle (face, 0.08f * w);

    // The light catches the front edge of the top face.
    g.setColour (juce::Colours::white.withAlpha (isDown ? 0.12f : 0.22f));
    g.fillRect (face.withTop (face.getBottom() - std::max (1.0f, 0.012f * h)));

    if (isOver && ! isDown)
    {
        g.setColour (juce::Colours::white.withAlpha (0.12f));
        g.fillRoundedRectangle (face, 0.08f * w);
    }
}

bool FaceplateKeyboard::mouseDownOnKey (int, const juce::MouseEvent& e)
{
    return e.position.y >= getRailHeight();
}

bool FaceplateKeyboard::mouseDraggedToKey (int, const juce::MouseEvent& e)
{
    return e.position.y >= getRailHeight();
}

} // namespace kivplugin
