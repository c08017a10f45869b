/*
 * Paints the editor's controls from gradients and simple shapes, and renders the metal panel
 * behind them into an image. JUCE calls the look's methods with a control's size and state
 * whenever it paints one or builds a slider's value box. The toggle switch, button captions and
 * value boxes also read a scale kept in the component's own properties, so it has to be stored
 * there before they are drawn or created. Knobs take their size from the rectangle they are given.
 * The panel renderer shares nothing with the look and depends on its arguments alone.
 */
#include "editor/HardwareLook.h"

#include <algorithm>
#include <cmath>

namespace kivhardware
{

namespace
{

    juce::Colour white (float alpha) { return juce::Colours::white.withAlpha (alpha); }
    juce::Colour black (float alpha) { return juce::Colours::black.withAlpha (alpha); }

    /** The point at radius rho and JUCE rotary angle a around (cx, cy): 0 is straight up, angles
    grow clockwise. */
    juce::Point<float> polar (float cx, float cy, float rho, float a)
    {
        // The cosine is subtracted because y grows downwards on screen: angle 0 gives (cx, cy -
        // rho), and a quarter turn gives (cx + rho, cy).
        return { cx + rho * std::sin (a), cy - rho * std::cos (a) };
    }

    /** An ellipse box of the given size, clamped at 0 from below. */
    juce::Rectangle<float> box (float x, float y, float w, float h)
    {
        // A small knob can have a negative radius: at 20 pixels wide, drawRotarySlider gets r = 10
        // - 12 = -2. The clamp turns such boxes into empty ellipses.
        return { x, y, std::max (0.0f, w), std::max (0.0f, h) };
    }

    // The setter and the getter share this key; a scale stored under another name would read back
    // as 1.
    const juce::Identifier scaleProperty ("kivhardwareScale");

    // Push-button captions at scale 1, as JUCE draws them on a 28-pixel button.
    constexpr float buttonCaptionHeight = 16.0f;
    constexpr float buttonCaptionShare = 0.6f; // JUCE's caption height per pixel of button height

} // namespace

void setControlScale (juce::Component& control, float scale)
{
    // Stored unchecked, since getControlScale filters what it reads. Setting a property does not
    // repaint the control, so a new scale shows at the next paint.
    control.getProperties().set (scaleProperty, scale);
}

float getControlScale (const juce::Component& control)
{
    const auto scale = static_cast<float> (control.getProperties().getWithDefault (scaleProperty, 1.0f));
    // Zero, negative, infinite and NaN scales all become 1. drawToggleButton divides by this
    // value, so it must stay positive and finite.
    return scale > 0.0f && std::isfinite (scale) ? scale : 1.0f;
}

Look::Look()
{
    // The base class constructor has already filled in its colour scheme, and these replace six
    // entries of it. A colour set on a component itself still takes precedence over them.
    setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xffeee7d3));
    setColour (juce::Slider::textBoxBackgroundColourId, juce::Colour (0xff242825));
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0xff71716a));
    setColour (juce::TextButton::textColourOffId, juce::Colour (0xffeee7d3));
    setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff282c29));
    setColour (juce::ComboBox::outlineColourId, juce::Colour (0xff73736c));
}

Look::~Look() = default;

// The background colour argument is ignored, so setting a button's colour id does not change its
// face; only the hover and pressed states do.
void Look::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                 const juce::Colour& /*backgroundColour*/,
                                 bool shouldDrawButtonAsHighlighted,
                                 bool shouldDrawButtonAsDown)
{
    const auto bounds = button.getLocalBounds().toFloat().reduced (2.0f);

    g.setColour (juce::Colour (0xff111512));
    g.fillRoundedRectangle (bounds, 3.0f);

    // The face sits in a dark well and moves by two pixels between the states. At rest the well
    // shows 1 pixel above it and 3 below; pressed, 3 above and 1 below.
    const auto face = bounds.reduced (2.0f).translated (0.0f, shouldDrawButtonAsDown ? 1.0f : -1.0f);
    const auto top = juce::Colour (shouldDrawButtonAsHighlighted ? 0xff54584f : 0xff454940);

    g.setGradientFill (juce::ColourGradient (top, face.getX(), face.getY(),
                                             juce::Colour (0xff1c201c), face.getX(), face.getBottom(),
                                             false));
    g.fillRoundedRectangle (face, 2.0f);

    // The lit upper edge dims when the button is down, as if the face had sunk into shadow.
    g.setColour (white (shouldDrawButtonAsDown ? 0.08f : 0.22f));
    g.drawLine (face.getX() + 2.0f, face.getY() + 1.0f, face.getRight() - 2.0f, face.getY() + 1.0f);
}

void Look::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                             bool /*shouldDrawButtonAsHighlighted*/,
                             bool /*shouldDrawButtonAsDown*/)
{
    // The switch is drawn in its own units and scaled with the control: at scale 1 one unit is
    // one pixel.
    const auto scale = getControlScale (button);
    // Restores the unscaled transform on leaving the method, so that nothing drawn later with the
    // same context is scaled by accident.
    const juce::Graphics::ScopedSaveState saved (g);
    g.addTransform (juce::AffineTransform::scale (scale));

    // The size is divided by the scale because the transform multiplies it again: a button 48
    // pixels high at scale 1.5 is laid out as 32 units and fills 48 pixels.
    const auto h = (float)button.getHeight() / scale;
    const auto w = (float)button.getWidth() / scale;

    g.setColour (black (0.65f));
    g.fillRoundedRectangle (1.0f, 3.0f, 34.0f, std::max (h - 6.0f, 0.0f), 3.0f);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xffa7a99c), 3.0f, 5.0f,
                                             juce::Colour (0xff353d36), 33.0f, h - 5.0f, false));
    g.fillRoundedRectangle (3.0f, 5.0f, 30.0f, std::max (h - 10.0f, 0.0f), 2.0f);

    // On puts the lever near the top, off near the bottom. With h = 32 its centre is at 10 or 22;
    // at h = 20 the two positions would coincide.
    const auto ly = button.getToggleState() ? 10.0f : h - 10.0f;

    g.setColour (juce::Colour (0xff111610));
    g.fillEllipse (12.0f, ly - 4.0f, 12.0f, 8.0f);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xfff0f0dd), 13.0f, ly - 3.0f,
                                             juce::Colour (0xff616a60), 23.0f, ly + 3.0f, false));
    g.fillRoundedRectangle (13.0f, ly - 3.0f, 11.0f, 6.0f, 2.0f);

    g.setColour (button.findColour (juce::ToggleButton::textColourId, false));
    g.setFont (12.0f);
    // The caption starts at 40 units, clear of the switch plate, which ends at 35. The width is
    // clamped for buttons narrower than that.
    g.drawText (button.getButtonText(), juce::Rectangle<float> (40.0f, 0.0f, std::max (w - 40.0f, 0.0f), h),
                juce::Justification::centredLeft, true);
}

// Every slider style is drawn as an upright fader: sliderPos is read as the y coordinate of the
// cap's centre, and the track runs down the middle of the rectangle.
void Look::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                             float sliderPos, float /*minSliderPos*/, float /*maxSliderPos*/,
                             juce::Slider::SliderStyle /*style*/, juce::Slider& /*slider*/)
{
    const auto fx = (float)x;
    const auto fy = (float)y;
    const auto cx = fx + (float)width * 0.5f;

    g.setColour (juce::Colour (0xff151a16));
    g.fillRoundedRectangle (cx - 4.0f, fy, 8.0f, (float)height, 3.0f);

    g.setColour (white (0.2f));
    g.drawLine (cx + 5.0f, fy, cx + 5.0f, fy + (float)height);

    // The cap measures 34 by 18 pixels whatever the control's scale, and reaches 9 pixels above
    // and below the value's position.
    const juce::Rectangle<float> thumb (cx - 17.0f, sliderPos - 9.0f, 34.0f, 18.0f);

    g.setColour (black (0.35f));
    g.fillRoundedRectangle (thumb.expanded (2.0f).translated (1.0f, 3.0f), 3.0f);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xffd1d0c1), cx, sliderPos - 9.0f,
                                             juce::Colour (0xff656c60), cx, sliderPos + 9.0f, false));
    g.fillRoundedRectangle (thumb, 2.0f);

    // This line across the cap marks the exact position of the value.
    g.setColour (juce::Colour (0xff272e25));
    g.drawLine (cx - 14.0f, sliderPos, cx + 14.0f, sliderPos, 2.0f);
}

void Look::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                             float sliderPosProportional, float rotaryStartAngle,
                             float rotaryEndAngle, juce::Slider& /*slider*/)
{
    const auto cx = (float)x + (float)width * 0.5f;
    const auto cy = (float)y + (float)height * 0.5f;
    // The 12 pixels around the knob hold what is drawn outside it: the ticks reach r + 8 and the
    // shadow r + 9 at the bottom. A 100-pixel control gets r = 38.
    const auto r = (float)std::min (width, height) * 0.5f - 12.0f;

    // 1. Drop shadow.
    for (int n = 5; n >= 1; --n)
    {
        // Larger discs come first and are fainter, from alpha 0.037 at n = 5 to 0.073 at n = 1.
        // They overlap, so the shadow darkens towards the knob. The shift right and down puts the
        // light at the upper left.
        const auto fn = (float)n;
        g.setColour (black (0.028f + 0.009f * (float)(6 - n)));
        g.fillEllipse (box (cx - r - fn + 2.0f, cy - r - fn + 4.0f, 2.0f * r + 2.0f * fn, 2.0f * r + 2.0f * fn));
    }

    // 2. Scale ticks.
    g.setColour (juce::Colour (0xff817e70));
    // Eleven ticks divide the sweep into ten equal parts, both ends included, so the pointer meets
    // one at every tenth of the travel.
    for (int i = 0; i <= 10; ++i)
    {
        const auto a = rotaryStartAngle + (float)i * (rotaryEndAngle - rotaryStartAngle) / 10.0f;
        g.drawLine (juce::Line<float> (polar (cx, cy, r + 5.0f, a), polar (cx, cy, r + 8.0f, a)), 1.0f);
    }

    // 3. Skirt.
    const auto knob = box (cx - r, cy - r, 2.0f * r, 2.0f * r);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff676962), cx - r, cy - r,
                                             juce::Colour (0xff070a09), cx + r, cy + r, false));
    g.fillEllipse (knob);

    // 4. Knurling.
    for (int k = 0; k < 64; ++k)
    {
        const auto theta = (float)k * juce::MathConstants<float>::twoPi / 64.0f;
        // Brightness follows the direction of the light. It peaks at the upper left, where cos -
        // sin reaches about 1.41 and alpha about 0.40; ridges facing the lower right give a
        // negative value and keep the base 0.12.
        const auto light = std::cos (theta) - std::sin (theta);
        g.setColour (white (light > 0.0f ? 0.12f + 0.2f * light : 0.12f));
        g.drawLine (juce::Line<float> (polar (cx, cy, r - 1.0f, theta), polar (cx, cy, r - 6.0f, theta)), 0.8f);
    }

    // 5. Body.
    const auto body = box (cx - r + 5.0f, cy - r + 5.0f, 2.0f * r - 10.0f, 2.0f * r - 10.0f);
    {
        juce::ColourGradient gradient (juce::Colour (0xff41423d), body.getX(), body.getY(),
                                       juce::Colour (0xff101411), body.getRight(), body.getBottom(), false);
        gradient.addColour (0.4, juce::Colour (0xff292c26));
        g.setGradientFill (gradient);
        g.fillEllipse (body);
        g.setColour (black (0.5f));
        g.drawEllipse (body, 1.0f);
    }

    // 6. Cap.
    const auto kk = 0.39f * r;
    const auto cap = box (cx - r + kk, cy - r + kk, 2.0f * r - 2.0f * kk, 2.0f * r - 2.0f * kk);
    {
        juce::ColourGradient gradient (juce::Colour (0xffd8d5c7), cap.getX(), cap.getY(),
                                       juce::Colour (0xff5c6058), cap.getRight(), cap.getBottom(), false);
        gradient.addColour (0.34, juce::Colour (0xffa3a69a));
        gradient.addColour (0.51, juce::Colour (0xffc9c9ba));
        gradient.addColour (0.7, juce::Colour (0xff858a7f));
        g.setGradientFill (gradient);
        g.fillEllipse (cap);
    }

    // 7. Machined rings.
    for (int i = 1; i <= 13; ++i)
    {
        // Light and dark rings alternate, each 0.65 pixels further in, so the last lies 8.45
        // pixels inside the rim.
        g.setColour ((i % 2) != 0 ? white (0.045f) : black (0.045f));
        g.drawEllipse (cap.reduced (0.65f * (float)i), 0.4f);
    }

    // 8. Cap rim.
    g.setColour (black (0.5f));
    g.drawEllipse (cap, 0.8f);

    // 9. Pointer.
    const auto p = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);
    const auto p1 = polar (cx, cy, 0.48f * r, p);
    const auto p2 = polar (cx, cy, 0.85f * r, p);
    const juce::Point<float> offset (1.0f, 1.0f);

    // The wider dark line goes first, one pixel right and down, so that it shows as the pointer's
    // shadow.
    g.setColour (black (0.6f));
    g.drawLine (juce::Line<float> (p1 + offset, p2 + offset), 3.0f);
    g.setColour (juce::Colour (0xffeee5cb));
    g.drawLine (juce::Line<float> (p1, p2), 2.0f);
}

juce::Font Look::getTextButtonFont (juce::TextButton& button, int buttonHeight)
{
    const auto scale = getControlScale (button);
    // At scale 1 a 28-pixel button gives min (16, 16.8) = 16, while a 20-pixel one is held to 12
    // so that the caption fits its height.
    return juce::Font (std::min (buttonCaptionHeight * scale, buttonCaptionShare * (float)buttonHeight));
}

juce::Label* Look::createSliderTextBox (juce::Slider& slider)
{
    auto* box = juce::LookAndFeel_V4::createSliderTextBox (slider);
    // The height is fixed when the box is created. Calling setControlScale afterwards does not
    // alter an existing box; the slider has to build a new one.
    box->setFont (box->getFont().withHeight (valueBoxTextHeight * getControlScale (slider)));
    return box;
}

juce::Image makePanelTexture (int width, int height, juce::Colour baseColour, std::int64_t seed)
{
    // JUCE cannot create an image without pixels; such a panel is the null image.
    if (width <= 0 || height <= 0)
        return {};

    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);

    const auto fw = (float)width;
    const auto fh = (float)height;

    {
        juce::ColourGradient gradient (baseColour.brighter (0.24f), 0.0f, 0.0f,
                                       baseColour.darker (0.26f), fw, fh, false);
        gradient.addColour (0.4, baseColour.brighter (0.07f));
        gradient.addColour (0.65, baseColour);
        g.setGradientFill (gradient);
        g.fillAll();
    }

    // Everything random below comes from this one generator in a fixed order. Adding, removing or
    // reordering a draw changes every mark after it, and with it the look of each product's panel.
    juce::Random random (seed);
    const bool bright = baseColour.getPerceivedBrightness() > 0.48f;

    // Brushed grain: one draw per row.
    const auto grain = bright ? 0.035f : 0.018f;
    for (int yy = 0; yy < height; ++yy)
    {
        const auto base = (yy % 2) == 0 ? juce::Colours::black : juce::Colours::white;
        g.setColour (base.withAlpha (random.nextFloat() * grain));
        g.drawHorizontalLine (yy, 0.0f, fw);
    }

    // Speckles: x, y, alpha and (bright only) the length per speck.
    const auto area = (std::int64_t)width * (std::int64_t)height;
    if (area > 4)
    {
        // One speck for every five pixels: 1100 x 400 gives 88000. Fewer than five pixels would
        // give none.
        const auto n = area / 5;
        for (std::int64_t k = 0; k < n; ++k)
        {
            // The draws are separate statements because the evaluation order of function arguments
            // is not fixed in C++; folding them into the fillRect call could change the picture
            // between compilers.
            const auto sx = random.nextInt (width);
            const auto sy = random.nextInt (height);
            const auto alpha = random.nextFloat() * 0.035f;
            const auto base = (k % 2) == 0 ? juce::Colours::black : juce::Colours::white;
            // Bright panels get dashes of 1 to 9 pixels. Dark ones take a single pixel and draw no
            // number here, so the two kinds use the random sequence at different rates.
            const auto length = bright ? random.nextInt (9) + 1 : 1;
            g.setColour (base.withAlpha (alpha));
            g.fillRect (sx, sy, length, 1);
        }
    }

    // Scratches: x, y and length per scratch.
    g.setColour (white (0.045f));
    // The number of scratches does not depend on the panel's size. Each is from 4 to just under 28
    // pixels long and drops by 0.3 pixels, almost along the grain.
    for (int s = 0; s < 65; ++s)
    {
        const auto sx = (float)random.nextInt (width);
        const auto sy = (float)random.nextInt (height);
        const auto length = random.nextFloat() * 24.0f;
        g.drawLine (sx, sy, sx + 4.0f + length, sy + 0.3f, 0.45f);
    }

    // A light line near the top and a dark one near the bottom make the panel look raised.
    g.setColour (white (0.32f));
    g.drawLine (31.0f, 2.0f, fw - 31.0f, 2.0f, 1.0f);

    g.setColour (black (0.45f));
    g.drawLine (31.0f, fh - 3.0f, fw - 31.0f, fh - 3.0f, 2.0f);

    return image;
}

} // namespace kivhardware
