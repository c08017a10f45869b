// Hardware look: colour table, the four drawing overrides rendered into images with
// checks of the fixed colours and geometry, the deterministic panel texture, and PNG renderings in
// the build tree (KIV_TEST_OUTPUT_DIR) for a person to look at.
#include <gtest/gtest.h>

#include "catalogue/ProductIds.h"
#include "catalogue/ProductSpec.h"
#include "editor/HardwareLook.h"

#include <cmath>
#include <cstdlib>

namespace products = kivsuite::products;

using kivhardware::Look;
using kivhardware::makePanelTexture;

namespace
{

int channelDistance (juce::Colour a, juce::Colour b)
{
    return std::max ({ std::abs ((int)a.getRed() - (int)b.getRed()),
                       std::abs ((int)a.getGreen() - (int)b.getGreen()),
                       std::abs ((int)a.getBlue() - (int)b.getBlue()) });
}

bool sameImages (const juce::Image& a, const juce::Image& b)
{
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight() || a.getFormat() != b.getFormat())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y).getARGB() != b.getPixelAt (x, y).getARGB())
                return false;
    return true;
}

int differingPixels (const juce::Image& a, const juce::Image& b)
{
    int n = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            n += a.getPixelAt (x, y).getARGB() != b.getPixelAt (x, y).getARGB() ? 1 : 0;
    return n;
}

juce::File outputDirectory()
{
    juce::File dir (KIV_TEST_OUTPUT_DIR);
    dir.createDirectory();
    return dir;
}

void writePng (const juce::Image& image, const juce::String& name)
{
    auto file = outputDirectory().getChildFile (name);
    file.deleteFile();
    juce::FileOutputStream stream (file);
    ASSERT_TRUE (stream.openedOk()) << file.getFullPathName();
    juce::PNGImageFormat png;
    ASSERT_TRUE (png.writeImageToStream (image, stream));
}

struct RotaryAngles
{
    float start;
    float end;
};

RotaryAngles defaultAngles()
{
    juce::Slider slider;
    const auto p = slider.getRotaryParameters();
    return { p.startAngleRadians, p.endAngleRadians };
}

juce::Image renderRotary (Look& look, int w, int h, float proportion)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    juce::Slider slider;
    const auto angles = defaultAngles();
    look.drawRotarySlider (g, 0, 0, w, h, proportion, angles.start, angles.end, slider);
    return image;
}

juce::Point<float> polar (float cx, float cy, float rho, float a)
{
    return { cx + rho * std::sin (a), cy - rho * std::cos (a) };
}

/** Closest colour distance to target among the pixels around the segment from radius r0 to r1 at
    angle a. */
int closestAlongRay (const juce::Image& image, float cx, float cy, float r0, float r1, float a, juce::Colour target)
{
    int best = 1000;
    for (int s = 0; s <= 20; ++s)
    {
        const auto p = polar (cx, cy, r0 + (r1 - r0) * (float)s / 20.0f, a);
        const auto px = image.getPixelAt ((int)std::floor (p.x), (int)std::floor (p.y));
        if (px.getAlpha() == 255)
            best = std::min (best, channelDistance (px, target));
    }
    return best;
}

float luminance (juce::Colour c)
{
    return 0.299f * c.getRed() + 0.587f * c.getGreen() + 0.114f * c.getBlue();
}

} // namespace

TEST (HardwareLook, ColourTable)
{
    Look look;
    EXPECT_EQ (look.findColour (juce::Slider::textBoxTextColourId), juce::Colour (0xffeee7d3));
    EXPECT_EQ (look.findColour (juce::Slider::textBoxBackgroundColourId), juce::Colour (0xff242825));
    EXPECT_EQ (look.findColour (juce::Slider::textBoxOutlineColourId), juce::Colour (0xff71716a));
    EXPECT_EQ (look.findColour (juce::TextButton::textColourOffId), juce::Colour (0xffeee7d3));
    EXPECT_EQ (look.findColour (juce::ComboBox::backgroundColourId), juce::Colour (0xff282c29));
    EXPECT_EQ (look.findColour (juce::ComboBox::outlineColourId), juce::Colour (0xff73736c));

    // Everything else is LookAndFeel_V4's default scheme.
    juce::LookAndFeel_V4 v4;
    EXPECT_EQ (look.findColour (juce::Slider::thumbColourId), v4.findColour (juce::Slider::thumbColourId));
    EXPECT_EQ (look.findColour (juce::TextButton::buttonColourId), v4.findColour (juce::TextButton::buttonColourId));
}

TEST (HardwareLook, RotaryPointerFollowsTheProportionFromStartToEnd)
{
    Look look;
    const auto angles = defaultAngles();
    EXPECT_NEAR (angles.start, 1.2f * juce::MathConstants<float>::pi, 1e-5f);
    EXPECT_NEAR (angles.end, 2.8f * juce::MathConstants<float>::pi, 1e-5f);

    const int w = 136, h = 108;
    const float cx = w * 0.5f, cy = h * 0.5f, r = std::min (w, h) * 0.5f - 12.0f;
    const juce::Colour cream (0xffeee5cb);

    const auto atStart = renderRotary (look, w, h, 0.0f);
    const auto atEnd = renderRotary (look, w, h, 1.0f);
    const auto atMiddle = renderRotary (look, w, h, 0.5f);

    EXPECT_LE (closestAlongRay (atStart, cx, cy, 0.55f * r, 0.8f * r, angles.start, cream), 8);
    EXPECT_GT (closestAlongRay (atStart, cx, cy, 0.55f * r, 0.8f * r, angles.end, cream), 12);

    EXPECT_LE (closestAlongRay (atEnd, cx, cy, 0.55f * r, 0.8f * r, angles.end, cream), 8);
    EXPECT_GT (closestAlongRay (atEnd, cx, cy, 0.55f * r, 0.8f * r, angles.start, cream), 12);

    const auto middle = angles.start + 0.5f * (angles.end - angles.start); // straight up
    EXPECT_LE (closestAlongRay (atMiddle, cx, cy, 0.55f * r, 0.8f * r, middle, cream), 8);

    // The skirt's dark end, the body and the cap: the knob centre is the cap's mid-grey.
    const auto centre = atMiddle.getPixelAt ((int)cx, (int)cy + 4);
    EXPECT_EQ (centre.getAlpha(), 255);
    EXPECT_GT (luminance (centre), 140.0f);

    // The ticks: the fifth one points straight up at radius r + 5 ... r + 8 in 0xff817e70; the
    // scale has a gap at the bottom.
    const auto tick = atMiddle.getPixelAt ((int)cx, (int)(cy - r - 6.5f));
    EXPECT_GT (tick.getAlpha(), 60);
    EXPECT_LE (channelDistance (tick, juce::Colour (0xff817e70)), 4);
    const auto between = polar (cx, cy, r + 6.5f, 0.08f * juce::MathConstants<float>::pi);
    EXPECT_EQ (atMiddle.getPixelAt ((int)between.x, (int)between.y).getAlpha(), 0);

    // The drop shadow falls below and to the right: translucent black beyond the skirt there.
    const auto shadow = atMiddle.getPixelAt ((int)cx + 2, (int)(cy + r + 4));
    EXPECT_GT (shadow.getAlpha(), 0);
    EXPECT_LT (shadow.getAlpha(), 128);
    EXPECT_EQ (atMiddle.getPixelAt ((int)cx, (int)(cy - r - 2)).getAlpha(), 0);
}

TEST (HardwareLook, RotaryKnurlingCatchesTheLightUpperLeft)
{
    Look look;
    const int w = 200, h = 200;
    const float cx = 100.0f, cy = 100.0f, r = 88.0f;
    const auto image = renderRotary (look, w, h, 0.5f);

    // Contrast of a knurl line against the skirt between two lines: the line at the top
    // (theta = 0, x = cx; cos - sin = 1, alpha 0.32) stands out more than the one on the right
    // (theta = pi/2, y = cy; cos - sin = -1, alpha 0.12).
    float topContrast = 0.0f, rightContrast = 0.0f;
    for (int d = 2; d <= 5; ++d)
        for (int side = -1; side <= 0; ++side)
        {
            const int ty = (int)(cy - r) + d;
            const int rx = (int)(cx + r) - d - 1;
            topContrast += luminance (image.getPixelAt ((int)cx + side, ty)) - luminance (image.getPixelAt ((int)cx + side + 4, ty));
            rightContrast += luminance (image.getPixelAt (rx, (int)cy + side)) - luminance (image.getPixelAt (rx, (int)cy + side + 4));
        }
    EXPECT_GT (topContrast, 0.0f);
    EXPECT_GT (topContrast, 1.5f * rightContrast);
}

TEST (HardwareLook, SmallRotariesKeepTheirPointerAndTinyOnesDrawSafely)
{
    // Down to the smallest knobs the sheet below uses, the pointer stands at its angle.
    Look look;
    const auto angles = defaultAngles();
    const juce::Colour cream (0xffeee5cb);
    for (const int size : { 50, 60, 80 })
    {
        const float centre = (float)size * 0.5f, r = centre - 12.0f;
        for (const float proportion : { 0.0f, 0.3f, 1.0f })
        {
            const auto a = angles.start + proportion * (angles.end - angles.start);
            const auto image = renderRotary (look, size, size, proportion);
            EXPECT_LE (closestAlongRay (image, centre, centre, 0.55f * r, 0.8f * r, a, cream), 8) << size << " at " << proportion;
        }
    }

    // Knobs too small for a skirt, and empty controls, still draw.
    for (const int size : { 1, 10, 23, 24, 25, 30 })
        EXPECT_EQ (renderRotary (look, size, size, 0.3f).getWidth(), size);
    juce::Image image (juce::Image::ARGB, 8, 8, true);
    juce::Graphics g (image);
    juce::Slider slider;
    look.drawRotarySlider (g, 0, 0, 0, 0, 0.5f, 1.0f, 2.0f, slider);
    look.drawLinearSlider (g, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, juce::Slider::LinearVertical, slider);
}

TEST (HardwareLook, FaderThumbFollowsSliderPosInAnyStyle)
{
    Look look;
    juce::Slider slider;

    auto render = [&] (float pos, juce::Slider::SliderStyle style) {
        juce::Image image (juce::Image::ARGB, 60, 200, true);
        juce::Graphics g (image);
        look.drawLinearSlider (g, 0, 10, 60, 180, pos, 10.0f, 190.0f, style, slider);
        return image;
    };

    for (float pos : { 50.0f, 100.0f, 150.0f })
    {
        const auto image = render (pos, juce::Slider::LinearVertical);
        const int p = (int)pos;

        // Grip line (thickness 2) across the thumb centre.
        EXPECT_LE (channelDistance (image.getPixelAt (30, p), juce::Colour (0xff272e25)), 3) << pos;
        EXPECT_LE (channelDistance (image.getPixelAt (20, p - 1), juce::Colour (0xff272e25)), 3) << pos;
        // Light top of the thumb body, darker bottom.
        const auto top = image.getPixelAt (30, p - 8);
        const auto bottom = image.getPixelAt (30, p + 7);
        EXPECT_EQ (top.getAlpha(), 255);
        EXPECT_GT (luminance (top), 180.0f) << pos;
        EXPECT_LT (luminance (bottom), luminance (top) - 60.0f) << pos;
        // The slot away from the thumb.
        const int far = p < 100 ? 170 : 30;
        EXPECT_EQ (image.getPixelAt (30, far), juce::Colour (0xff151a16)) << pos;
        // The thumb is 34 wide: nothing opaque beyond cx +- 19 at the thumb centre but the shadow.
        EXPECT_LT (image.getPixelAt (50, p).getAlpha(), 255);
    }

    EXPECT_TRUE (sameImages (render (80.0f, juce::Slider::LinearVertical), render (80.0f, juce::Slider::LinearHorizontal)));
    EXPECT_TRUE (sameImages (render (80.0f, juce::Slider::LinearVertical), render (80.0f, juce::Slider::LinearBar)));
}

TEST (HardwareLook, ToggleSwitchLeverUpWhenOnAndCaptionAtForty)
{
    Look look;
    juce::ToggleButton button ("BYPASS");
    button.setSize (120, 40);
    button.setColour (juce::ToggleButton::textColourId, juce::Colour (0xffff0000));
    const int h = 40;

    auto render = [&] (bool on, bool highlighted, bool down) {
        button.setToggleState (on, juce::dontSendNotification);
        juce::Image image (juce::Image::ARGB, 120, h, true);
        juce::Graphics g (image);
        look.drawToggleButton (g, button, highlighted, down);
        return image;
    };

    const auto on = render (true, false, false);
    const auto off = render (false, false, false);

    // Lever shadow at x 12 (left of the lever, which starts at 13) around ly.
    EXPECT_LT (luminance (on.getPixelAt (12, 9)), 40.0f);
    EXPECT_GT (luminance (off.getPixelAt (12, 9)), 80.0f);
    EXPECT_LT (luminance (off.getPixelAt (12, h - 11)), 40.0f);
    EXPECT_GT (luminance (on.getPixelAt (12, h - 11)), 70.0f);

    // Lever body: light at its upper-left.
    EXPECT_GT (luminance (on.getPixelAt (14, 8)), 170.0f);

    // The caption (red here) only right of x 40; the flags do not change the look.
    int redLeft = 0, redRight = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < 120; ++x)
        {
            const auto c = on.getPixelAt (x, y);
            if (c.getAlpha() > 100 && c.getRed() > 150 && c.getGreen() < 90 && c.getBlue() < 90)
                (x < 40 ? redLeft : redRight)++;
        }
    EXPECT_EQ (redLeft, 0);
    EXPECT_GT (redRight, 20);
    EXPECT_TRUE (sameImages (on, render (true, true, true)));
}

TEST (HardwareLook, SwitchAndLetteringFollowTheControlScale)
{
    Look look;

    // The switch at 1.5 times its size is the switch at scale 1, drawn 1.5 times larger: the
    // lever of a switch that is on at y 15 instead of 10, the caption from x 60 instead of 40.
    juce::ToggleButton button ("BYPASS");
    button.setColour (juce::ToggleButton::textColourId, juce::Colour (0xffff0000));
    button.setToggleState (true, juce::dontSendNotification);

    const auto render = [&] (float scale) {
        button.setSize (juce::roundToInt (130.0f * scale), juce::roundToInt (28.0f * scale));
        kivhardware::setControlScale (button, scale);
        juce::Image image (juce::Image::ARGB, button.getWidth(), button.getHeight(), true);
        juce::Graphics g (image);
        look.drawToggleButton (g, button, false, false);
        return image;
    };

    const auto normal = render (1.0f);
    const auto large = render (1.5f);
    EXPECT_LT (luminance (normal.getPixelAt (12, 9)), 40.0f) << "lever shadow at y 10";
    EXPECT_LT (luminance (large.getPixelAt (18, 14)), 40.0f) << "lever shadow at y 15";
    EXPECT_GT (luminance (large.getPixelAt (18, 31)), 70.0f) << "no lever where the unscaled one would be off";

    const auto firstRedColumn = [] (const juce::Image& image) {
        for (int x = 0; x < image.getWidth(); ++x)
            for (int y = 0; y < image.getHeight(); ++y)
                if (const auto c = image.getPixelAt (x, y); c.getAlpha() > 100 && c.getRed() > 150 && c.getGreen() < 90)
                    return x;
        return -1;
    };
    EXPECT_NEAR (firstRedColumn (normal), 41, 2);
    EXPECT_NEAR (firstRedColumn (large), 61, 2);

    // Push-button captions and value boxes: JUCE's heights at scale 1, scaled with the control.
    juce::TextButton save ("SAVE");
    EXPECT_FLOAT_EQ (look.getTextButtonFont (save, 28).getHeight(), 16.0f);
    kivhardware::setControlScale (save, 1.5f);
    EXPECT_FLOAT_EQ (look.getTextButtonFont (save, 42).getHeight(), 24.0f);
    kivhardware::setControlScale (save, 0.9f);
    EXPECT_FLOAT_EQ (look.getTextButtonFont (save, 25).getHeight(), 14.4f);

    juce::Slider slider;
    kivhardware::setControlScale (slider, 1.5f);
    std::unique_ptr<juce::Label> box (look.createSliderTextBox (slider));
    EXPECT_FLOAT_EQ (box->getFont().getHeight(), 22.5f);

    // A scale that makes no sense is taken as 1.
    kivhardware::setControlScale (slider, -2.0f);
    EXPECT_FLOAT_EQ (kivhardware::getControlScale (slider), 1.0f);
}

TEST (HardwareLook, ButtonIgnoresItsColourAndSinksWhenDown)
{
    Look look;
    juce::TextButton button ("SAVE");
    button.setSize (120, 40);

    auto render = [&] (juce::Colour colour, bool highlighted, bool down) {
        button.setColour (juce::TextButton::buttonColourId, colour);
        juce::Image image (juce::Image::ARGB, 120, 40, true);
        juce::Graphics g (image);
        look.drawButtonBackground (g, button, colour, highlighted, down);
        return image;
    };

    const auto up = render (juce::Colours::red, false, false);
    EXPECT_TRUE (sameImages (up, render (juce::Colours::blue, false, false)));

    const auto down = render (juce::Colours::red, false, true);
    const auto hover = render (juce::Colours::red, true, false);

    // Bezel 0xff111512 at the outer ring; nothing outside the 2-pixel margin.
    EXPECT_EQ (up.getPixelAt (60, 2), juce::Colour (0xff111512));
    EXPECT_EQ (up.getPixelAt (60, 0).getAlpha(), 0);
    EXPECT_EQ (up.getPixelAt (0, 20).getAlpha(), 0);

    // Resting face starts at y 3, pressed at y 5: row 3 is face when up, bezel when down.
    EXPECT_GT (luminance (up.getPixelAt (60, 3)), 45.0f);
    EXPECT_EQ (down.getPixelAt (60, 3), juce::Colour (0xff111512));
    EXPECT_EQ (down.getPixelAt (60, 4), juce::Colour (0xff111512));

    // Face gradient: the top colour at the top, 0xff1c201c towards the bottom.
    EXPECT_GT (luminance (up.getPixelAt (60, 8)), luminance (up.getPixelAt (60, 32)) + 20.0f);
    EXPECT_GT (luminance (hover.getPixelAt (60, 8)), luminance (up.getPixelAt (60, 8)) + 5.0f);

    // The lit upper edge is dimmer when pressed (compare with the face just below it).
    const auto upEdge = luminance (up.getPixelAt (60, 4)) - luminance (up.getPixelAt (60, 7));
    const auto downEdge = luminance (down.getPixelAt (60, 6)) - luminance (down.getPixelAt (60, 9));
    EXPECT_GT (upEdge, downEdge + 10.0f);

    // Tiny buttons clamp to empty rectangles without failing.
    button.setSize (3, 3);
    juce::Image tiny (juce::Image::ARGB, 3, 3, true);
    juce::Graphics g (tiny);
    look.drawButtonBackground (g, button, juce::Colours::red, true, true);
}

TEST (HardwareLook, PanelTextureIsDeterministic)
{
    const juce::Colour accent (kivsuite::makeProductSpec (products::parvel).accent);
    const auto a = makePanelTexture (1100, 591, accent, 46 * 1249);
    const auto b = makePanelTexture (1100, 591, accent, 46 * 1249);

    ASSERT_TRUE (a.isValid());
    EXPECT_EQ (a.getFormat(), juce::Image::RGB);
    EXPECT_EQ (a.getWidth(), 1100);
    EXPECT_EQ (a.getHeight(), 591);
    EXPECT_TRUE (sameImages (a, b));

    // Another seed: the same gradient, different grain, specks and scratches.
    const auto otherSeed = makePanelTexture (1100, 591, accent, 47 * 1249);
    EXPECT_GT (differingPixels (a, otherSeed), 1100 * 591 / 4);

    // Another colour.
    const auto otherColour = makePanelTexture (1100, 591, accent.withRotatedHue (0.5f), 46 * 1249);
    EXPECT_GT (differingPixels (a, otherColour), 1100 * 591 / 2);

    // Diagonal gradient: brightened top-left, darkened bottom-right.
    EXPECT_GT (luminance (a.getPixelAt (40, 40)), luminance (a.getPixelAt (1060, 550)) + 20.0f);

    // Top highlight and bottom shadow lines between x 31 and width - 31.
    EXPECT_GT (luminance (a.getPixelAt (550, 2)), luminance (a.getPixelAt (550, 6)) + 15.0f);
    EXPECT_LT (luminance (a.getPixelAt (550, 591 - 3)), luminance (a.getPixelAt (550, 591 - 8)) - 15.0f);

    // Small and empty sizes.
    EXPECT_TRUE (makePanelTexture (1, 1, accent, 1).isValid());
    EXPECT_TRUE (makePanelTexture (2, 2, accent, 1).isValid());
    EXPECT_TRUE (makePanelTexture (5, 1, accent, 1).isValid());
    EXPECT_TRUE (sameImages (makePanelTexture (64, 48, accent, 9), makePanelTexture (64, 48, accent, 9)));
    EXPECT_FALSE (makePanelTexture (0, 10, accent, 1).isValid());
}

// A bright panel (perceived brightness > 0.48) gets grain of alpha up to 0.035, a darker one up to
// 0.018: measured as the row-to-row wobble of the row means around their local trend.
TEST (HardwareLook, BrightPanelsGetCoarserGrain)
{
    auto wobble = [] (juce::Colour base) {
        const auto image = makePanelTexture (600, 400, base, 1234);
        std::vector<float> means;
        for (int y = 10; y < 390; ++y)
        {
            float sum = 0.0f;
            for (int x = 0; x < 600; ++x)
                sum += luminance (image.getPixelAt (x, y));
            means.push_back (sum / 600.0f);
        }
        float total = 0.0f;
        for (size_t i = 1; i + 1 < means.size(); ++i)
            total += std::abs (means[i] - 0.5f * (means[i - 1] + means[i + 1]));
        return total / (float)(means.size() - 2);
    };

    const juce::Colour bright (0xff8a8a8a), dark (0xff7a7a7a);
    ASSERT_GT (bright.getPerceivedBrightness(), 0.48f);
    ASSERT_LE (dark.getPerceivedBrightness(), 0.48f);
    EXPECT_GT (wobble (bright), 1.5f * wobble (dark));
}

// Sheets of knobs, faders, switches and buttons on the panel of a few products, for a person to
// look at in the build tree.
TEST (HardwareLook, SheetOfControlsShowsEveryPositionAndIsWrittenToPng)
{
    Look look;
    juce::Slider slider;
    juce::ToggleButton bypass ("BYPASS");
    bypass.setColour (juce::ToggleButton::textColourId, juce::Colour (0xffeee7d3));
    bypass.setSize (110, 32);
    juce::TextButton save ("SAVE");
    save.setSize (86, 30);
    const auto angles = defaultAngles();

    for (int id : { products::parvel, products::ostrel, products::palomb, products::nevrin, products::tamsel, products::nalder })
    {
        const auto spec = kivsuite::makeProductSpec (id);
        auto image = makePanelTexture (1100, 420, juce::Colour (spec.accent), id * 1249).convertedToFormat (juce::Image::ARGB);
        juce::Graphics g (image);

        // Knobs in design-sized cells (136 x 108 as the layout gives) at five positions, and two
        // smaller ones.
        const float positions[] = { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f };
        for (int i = 0; i < 5; ++i)
        {
            juce::Graphics::ScopedSaveState s (g);
            g.setOrigin (40 + i * 150, 40);
            look.drawRotarySlider (g, 0, 0, 136, 108, positions[i], angles.start, angles.end, slider);
        }
        {
            juce::Graphics::ScopedSaveState s (g);
            g.setOrigin (800, 50);
            look.drawRotarySlider (g, 0, 0, 80, 80, 0.6f, angles.start, angles.end, slider);
            g.setOrigin (100, 0);
            look.drawRotarySlider (g, 0, 0, 50, 50, 0.2f, angles.start, angles.end, slider);
        }

        // Faders at three positions.
        for (int i = 0; i < 3; ++i)
        {
            juce::Graphics::ScopedSaveState s (g);
            g.setOrigin (40 + i * 90, 190);
            look.drawLinearSlider (g, 0, 10, 60, 180, 20.0f + 70.0f * (float)i, 10.0f, 190.0f,
                                   juce::Slider::LinearVertical, slider);
        }

        // Switches and buttons.
        for (int i = 0; i < 2; ++i)
        {
            juce::Graphics::ScopedSaveState s (g);
            g.setOrigin (340 + i * 130, 200);
            bypass.setToggleState (i == 0, juce::dontSendNotification);
            look.drawToggleButton (g, bypass, false, false);
        }
        for (int i = 0; i < 3; ++i)
        {
            juce::Graphics::ScopedSaveState s (g);
            g.setOrigin (340 + i * 100, 270);
            look.drawButtonBackground (g, save, juce::Colours::red, i == 1, i == 2);
            look.drawButtonText (g, save, i == 1, i == 2);
        }

        // The knobs point where their positions say, the faders' grips sit at theirs.
        const float r = 54.0f - 12.0f;
        for (int i = 0; i < 5; ++i)
        {
            const auto a = angles.start + positions[i] * (angles.end - angles.start);
            EXPECT_LE (closestAlongRay (image, 40.0f + 150.0f * (float)i + 68.0f, 40.0f + 54.0f, 0.55f * r, 0.8f * r, a, juce::Colour (0xffeee5cb)), 8)
                << "ID " << id << ", knob " << i;
        }
        for (int i = 0; i < 3; ++i)
            EXPECT_LE (channelDistance (image.getPixelAt (40 + i * 90 + 30, 190 + 20 + 70 * i), juce::Colour (0xff272e25)), 3)
                << "ID " << id << ", fader " << i;

        writePng (image, "hardware-look-" + juce::String (id) + ".png");
    }

    auto zoomed = juce::Image (juce::Image::ARGB, 400, 320, true);
    {
        juce::Graphics g (zoomed);
        g.drawImage (makePanelTexture (400, 320, juce::Colour (kivsuite::makeProductSpec (products::parvel).accent), 46 * 1249), zoomed.getBounds().toFloat());
        look.drawRotarySlider (g, 20, 20, 280, 280, 0.3f, angles.start, angles.end, slider);
    }
    writePng (zoomed, "hardware-look-knob-large.png");
    EXPECT_TRUE (outputDirectory().getChildFile ("hardware-look-46.png").existsAsFile());
}
