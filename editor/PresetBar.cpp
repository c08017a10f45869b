/*
 * Lays out and paints the preset strip and passes its clicks to two callbacks, without knowing
 * anything about presets itself. The owner assigns the callbacks and reports the current name
 * through setPreset; the text in the display button is the only copy the strip keeps. A click on
 * an arrow does not change that text, so the owner has to call setPreset again after a step.
 */
#include "PresetBar.h"

#include "editor/EditorFonts.h"

namespace kivplugin
{
namespace
{
    const juce::Colour glass { 0xff121816 };
    const juce::Colour glassEdge { 0xff78827a };
    const juce::Colour glassText { 0xffe9c46a }; // warm amber, like the meters' lettering
    constexpr const char* modifiedMark = " *";

    /** Share of the strip's height that the display's lettering takes. */
    constexpr float letteringShare = 0.5f;
    /** Arrow buttons are square; the display takes the rest, with this gap on each side. */
    constexpr float gapShare = 0.12f;
} // namespace

PresetBar::Display::Display() : juce::Button ("Preset")
{
    setTooltip ("Factory and saved presets: click for the list; the arrows step through it.");
}

void PresetBar::Display::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // The half-pixel inset keeps the one-pixel outline, which is centred on the rectangle's edge,
    // inside the component.
    const auto area = getLocalBounds().toFloat().reduced (0.5f);
    const auto corner = area.getHeight() * 0.15f;

    g.setColour (glass);
    g.fillRoundedRectangle (area, corner);

    // A faint reflection across the top half of the glass.
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (highlighted || down ? 0.10f : 0.06f),
                                             area.getX(), area.getY(), juce::Colours::transparentWhite,
                                             area.getX(), area.getCentreY(), false));
    g.fillRoundedRectangle (area.withHeight (area.getHeight() * 0.5f), corner);

    g.setColour (glassEdge);
    g.drawRoundedRectangle (area, corner, 1.0f);

    const auto height = area.getHeight();
    auto lettering = area.reduced (height * 0.3f, 0.0f);

    // The menu marker at the right end.
    const auto markerWidth = height * 0.35f;
    // removeFromRight also shortens the lettering area, so a long name ends before the marker. At
    // a height of 40 the side margins are 12 and the marker is 14 wide.
    const auto marker = lettering.removeFromRight (markerWidth).withSizeKeepingCentre (markerWidth, markerWidth * 0.6f);
    juce::Path triangle;
    triangle.addTriangle (marker.getX(), marker.getY(), marker.getRight(), marker.getY(), marker.getCentreX(), marker.getBottom());
    g.setColour (glassText.withAlpha (0.8f));
    g.fillPath (triangle);

    g.setColour (glassText);
    g.setFont (editorFont (height * letteringShare, true));
    g.drawText (getButtonText(), lettering, juce::Justification::centredLeft, true);
}

// The caption serves as the button's name and tooltip; paintButton draws an arrow in its place.
PresetBar::StepButton::StepButton (int stepDirection)
    : juce::TextButton (stepDirection < 0 ? "Previous preset" : "Next preset"), direction (stepDirection)
{
    setTooltip (getName());
}

void PresetBar::StepButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    auto& lf = getLookAndFeel();
    // Goes straight to the look's background drawing, which leaves out the text a TextButton would
    // normally paint. The arrow then moves down with the pressed cap.
    lf.drawButtonBackground (g, *this, findColour (juce::TextButton::buttonColourId), highlighted, down);

    const auto area = getLocalBounds().toFloat().withSizeKeepingCentre (static_cast<float> (getHeight()) * 0.3f, static_cast<float> (getHeight()) * 0.36f).translated (0.0f, down ? 1.0f : 0.0f);
    juce::Path arrow;
    if (direction < 0)
        arrow.addTriangle (area.getRight(), area.getY(), area.getRight(), area.getBottom(), area.getX(), area.getCentreY());
    else
        arrow.addTriangle (area.getX(), area.getY(), area.getX(), area.getBottom(), area.getRight(), area.getCentreY());

    g.setColour (findColour (juce::TextButton::textColourOffId));
    g.fillPath (arrow);
}

PresetBar::PresetBar()
{
    // The callbacks are tested at each click, so they may be assigned after construction,
    // replaced, or left empty, in which case the click does nothing.
    previousButton.onClick = [this] { if (onStep) onStep (-1); };
    nextButton.onClick = [this] { if (onStep) onStep (1); };
    display.onClick = [this] { if (onOpenMenu) onOpenMenu(); };

    addAndMakeVisible (previousButton);
    addAndMakeVisible (display);
    addAndMakeVisible (nextButton);
}

void PresetBar::setPreset (const juce::String& name, bool modified)
{
    // A preset called "Warm" shows as "Warm *" once modified. The comparison below includes the
    // mark, so repeated calls with the same state leave the button alone.
    const auto text = modified ? name + modifiedMark : name;
    if (display.getButtonText() != text)
        display.setButtonText (text);
}

juce::String PresetBar::getDisplayText() const
{
    return display.getButtonText();
}

void PresetBar::resized()
{
    auto area = getLocalBounds();
    const auto side = area.getHeight();
    const auto gap = juce::roundToInt (static_cast<float> (side) * gapShare);

    // The arrows take their squares from the ends first and the display gets the remainder. A
    // strip of 300 x 30 gives two 30-pixel buttons, gaps of 4 and a display 232 wide.
    previousButton.setBounds (area.removeFromLeft (side));
    nextButton.setBounds (area.removeFromRight (side));
    display.setBounds (area.reduced (gap, 0));
}

} // namespace kivplugin
