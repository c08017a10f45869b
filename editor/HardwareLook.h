#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

namespace kivhardware
{

/** The scale at which the look draws a control's switch and lettering: 1 at the editor's
    design size, and the window's scale factor when the editor is resized, so that lettering
    and switches grow and shrink with the faceplate. Stored in the component's properties;
    1 when never set. Message thread. */
void setControlScale (juce::Component& control, float scale);
float getControlScale (const juce::Component& control);

/** Height of the text in a slider's value box at scale 1, in pixels (JUCE's label height). */
inline constexpr float valueBoxTextHeight = 15.0f;

/** The studio-hardware look of every editor control: machined rotary knobs with a
    knurled skirt and a cream pointer, vertical faders with a ribbed cap, dark recessed push
    buttons and a lever-style toggle switch. Overrides four drawing operations and sets six
    default colours; the button captions and slider value boxes follow each control's scale
    (setControlScale). Everything else is juce::LookAndFeel_V4's. Message thread only. */
class Look : public juce::LookAndFeel_V4
{
public:
    /** Constructs the LookAndFeel_V4 base and applies the colour table. */
    Look();
    ~Look() override;

    void drawButtonBackground (juce::Graphics& g, juce::Button& button,
                               const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted,
                               bool shouldDrawButtonAsDown) override;

    void drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                           bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown) override;

    void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                           float sliderPos, float minSliderPos, float maxSliderPos,
                           juce::Slider::SliderStyle style, juce::Slider& slider) override;

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                           float sliderPosProportional, float rotaryStartAngle,
                           float rotaryEndAngle, juce::Slider& slider) override;

    /** JUCE's caption font for push buttons (16 pixels on a 28-pixel button), times the
        button's scale. */
    juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override;

    /** JUCE's value box, its text 15 pixels high times the slider's scale. */
    juce::Label* createSliderTextBox (juce::Slider& slider) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Look)
};

/** Renders the brushed-metal panel background: an RGB image of width x height pixels
    from the accent colour and a seed. Deterministic: equal arguments give identical pixels.
    The editor calls it once with (1100, designHeight, accent, productId * 1249). */
juce::Image makePanelTexture (int width, int height, juce::Colour baseColour, std::int64_t seed);

} // namespace kivhardware
