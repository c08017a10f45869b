// The editor in-process (Parts 7.1 and 7.3): every catalogue ID is built without a window,
// laid out and rendered at the design size and at both resize limits, with the renderings
// written as PNG files for a person to look at; exact checks of what can be checked exactly.
#include "catalogue/ValueText.h"
#include "support/ComponentSearch.h"

#include <gtest/gtest.h>

#include "catalogue/ProductIds.h"
#include "bundle/HostedWindow.h"
#include "editor/Editor.h"
#include "editor/FaceplateLayout.h"
#include "editor/FaceplateRenderer.h"
#include "plugin/ParameterLayout.h"
#include "plugin/Processor.h"

#include <atomic>
#include <cmath>
#include <malloc.h>
#include <thread>

namespace products = kivsuite::products;

namespace
{
using kivplugin::Editor;

using kivplugin::Processor;
using kivtest::pumpMessages;

// Every design rectangle in these tests is in this 1100-wide space; the resize limits of 990 and
// 1650 checked below are 0.9 and 1.5 times it.
constexpr int designWidth = kivplugin::editorDesignWidth;

// The result of createDirectory is not looked at here; if the folder cannot be made, writePng
// fails on openedOk and names the path.
juce::File renderingFolder()
{
    auto folder = juce::File (KIV_TEST_OUTPUT_DIR).getChildFile ("editor");
    folder.createDirectory();
    return folder;
}

// The ASSERT macros return only from this function, so a failed write marks the test as failed but
// the caller goes on with its remaining sizes.
void writePng (const juce::Image& image, const juce::String& name)
{
    const auto file = renderingFolder().getChildFile (name);
    // A FileOutputStream on an existing file starts at its end, so without the deletion a second
    // run would append a new PNG behind the old one.
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk()) << file.getFullPathName();
    juce::PNGImageFormat png;
    ASSERT_TRUE (png.writeImageToStream (image, out)) << file.getFullPathName();
}

juce::Image renderEditor (Editor& editor)
{
    // The image starts fully transparent, so a pixel the editor does not paint keeps alpha 0 and
    // transparentPixels can count it.
    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    juce::Graphics g (image);
    editor.paintEntireComponent (g, true);
    return image;
}

using kivtest::childrenOfType;

// Returns the first button whose whole text matches, so "LOAD" does not find "LOAD IR". The result
// is null when there is none, and callers have to check it before use.
juce::TextButton* textButton (juce::Component& parent, const juce::String& text)
{
    for (auto* button : childrenOfType<juce::TextButton> (parent))
        if (button->getButtonText() == text)
            return button;
    return nullptr;
}

/** What a slider's value box shows. */
juce::String valueBoxText (juce::Slider& slider)
{
    // A JUCE slider keeps its value box as a child Label, so the first Label among the children is
    // the box.
    for (auto* child : slider.getChildren())
        if (auto* box = dynamic_cast<juce::Label*> (child))
            return box->getText();
    // This text cannot equal a formatted number, so a missing box fails the comparison with a
    // readable message instead of a null access.
    return "<no value box>";
}

/** The text of a catalogue default with its unit, with the decimals its range needs: "6500 Hz". */
juce::String defaultText (int productId, const kivsuite::ParamSpec& param)
{
    // The space goes in even when the unit is empty, as in the slider's suffix, so a value without
    // a unit ends in a blank: "0.50 ".
    return juce::String (kivsuite::formatValue (param.defaultValue, kivsuite::valueDecimals (productId, param))) + " "
           + juce::String (param.unit);
}

/** Types a text into a slider's value box as a person would, ending with Return. */
void typeIntoValueBox (juce::Slider& slider, const juce::String& text)
{
    // The synchronous notification makes the slider parse the text before this call returns.
    // Without a notification the box would show the text and the slider's value would not move.
    for (auto* child : slider.getChildren())
        if (auto* box = dynamic_cast<juce::Label*> (child))
            box->setText (text, juce::sendNotificationSync);
}

/** Pixels of an image that are not fully opaque. */
int transparentPixels (const juce::Image& image)
{
    // One BitmapData for the whole image serves all the reads, which matters because this runs
    // over full renderings for each product and size.
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            n += pixels.getPixelColour (x, y).getAlpha() != 255 ? 1 : 0;
    return n;
}

/** The editor's mapping of a design rectangle to window pixels: scale, then truncate. */
juce::Rectangle<int> scaled (juce::Rectangle<int> r, int width, int height, int designHeight)
{
    // The two directions scale separately, since a rounded window height makes them differ
    // slightly: at 990 x 531 for a design height of 591, sx is 0.9 and sy about 0.898.
    const auto sx = static_cast<float> (width) / static_cast<float> (designWidth);
    const auto sy = static_cast<float> (height) / static_cast<float> (designHeight);
    // Position and size are truncated one by one, so the right edge is the sum of two truncated
    // numbers and not a scaled edge. A width of 75 at scale 1.5 is 112.5 and becomes 112.
    return { static_cast<int> (static_cast<float> (r.getX()) * sx), static_cast<int> (static_cast<float> (r.getY()) * sy),
             static_cast<int> (static_cast<float> (r.getWidth()) * sx), static_cast<int> (static_cast<float> (r.getHeight()) * sy) };
}

// Tells which parameters, by catalogue index i, must be vertical faders; the others must be
// rotary. The table is written out here, apart from the editor's own choice, so that a change on
// one side alone fails the style check.
bool isFader (int id, int i)
{
    switch (id)
    {
        case products::hesper: return i <= 1;
        case products::ostrel: return i == 0 || i == 3;
        case products::calveth: return i >= 2 && i <= 4;
        case products::tessar: return i <= 5;
        case products::palomb: return i <= 12;
        case products::vintro: return i <= 3;
        case products::nalder: return i >= 5 && i <= 13;
        case products::orsel: return i >= 7 && i <= 12;
        // A product without a case has no faders, so all its controls are expected to be rotary.
        default: return false;
    }
}

//==============================================================================
class EditorForEveryProduct : public ::testing::TestWithParam<int>
{
};

// Takes the expected geometry from computeFaceplateLayout and compares it with the real child
// components, first as constructed and then after each resize. Counts are asserted before anything
// is indexed, because the loops below pair sliders, labels and parameters by position.
TEST_P (EditorForEveryProduct, BuildsLaysOutAndRendersAtDesignSizeAndBothLimits)
{
    const int id = GetParam();
    // The editor refers to the processor, so the processor is declared first and is destroyed
    // last.
    Processor processor (id);
    Editor editor (processor);
    const auto& spec = processor.spec;

    const auto layout = kivplugin::computeFaceplateLayout (id, spec);
    // Below the content an instrument has 125 pixels and the others 45. The keyboard starts 105
    // above the bottom edge, which is 20 below the content, and its 75 pixels end 30 above the
    // edge.
    const int designHeight = layout.contentBottom + (kivsuite::isInstrument (id) ? 125 : 45);
    ASSERT_EQ (editor.getDesignHeight(), designHeight) << "ID " << id;
    EXPECT_EQ (editor.getWidth(), designWidth);
    EXPECT_EQ (editor.getHeight(), designHeight);

    auto* constrainer = editor.getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_EQ (constrainer->getMinimumWidth(), 990);
    EXPECT_EQ (constrainer->getMaximumWidth(), 1650);
    // The height limits are rounded down, so a limit size need not have exactly the fixed aspect
    // ratio; the editor has to cope with the small difference.
    EXPECT_EQ (constrainer->getMinimumHeight(), static_cast<int> (std::floor (0.9 * designHeight)));
    EXPECT_EQ (constrainer->getMaximumHeight(), static_cast<int> (std::floor (1.5 * designHeight)));
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 1100.0 / designHeight);
    EXPECT_TRUE (editor.isResizable());

    // Controls, in catalogue order.
    const auto sliders = childrenOfType<juce::Slider> (editor);
    const auto labels = childrenOfType<juce::Label> (editor);
    ASSERT_EQ (static_cast<int> (sliders.size()), spec.paramCount) << "ID " << id;
    // The value boxes are Labels too, but they belong to the sliders. One label per parameter
    // means the search counted only the captions.
    ASSERT_EQ (static_cast<int> (labels.size()), spec.paramCount) << "ID " << id;

    const auto ink = kivplugin::inkColourFor (juce::Colour (spec.accent));
    for (int i = 0; i < spec.paramCount; ++i)
    {
        const auto& param = spec.params[i];
        auto& slider = *sliders[static_cast<std::size_t> (i)];
        auto& label = *labels[static_cast<std::size_t> (i)];
        SCOPED_TRACE (juce::String ("ID ") + juce::String (id) + ", parameter " + param.id);

        // Both styles use the same value box below the control, so the box checks that follow hold
        // for faders and rotaries alike.
        EXPECT_EQ (slider.getSliderStyle(),
                   isFader (id, i) ? juce::Slider::LinearVertical : juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_EQ (slider.getTextBoxPosition(), juce::Slider::TextBoxBelow);
        EXPECT_TRUE (slider.isTextBoxEditable());
        EXPECT_EQ (slider.getTextBoxWidth(), 115);
        EXPECT_EQ (slider.getTextBoxHeight(), 25);
        EXPECT_EQ (slider.getTextValueSuffix(), " " + juce::String (param.unit));
        EXPECT_EQ (slider.getName(), juce::String (param.name));
        EXPECT_EQ (slider.getTooltip(), juce::String (param.name) + ": Shift-drag for fine control; double-click resets; type in the value box.");
        EXPECT_TRUE (slider.isDoubleClickReturnEnabled());
        // The attachment derives the value from the host parameter's normalised default, and
        // that round trip lands exactly on the catalogue's default.
        EXPECT_EQ (slider.getDoubleClickReturnValue(), static_cast<double> (param.defaultValue));
        EXPECT_EQ (slider.findColour (juce::Slider::textBoxBackgroundColourId), juce::Colour (0xff232b2b));
        EXPECT_EQ (slider.findColour (juce::Slider::textBoxOutlineColourId), juce::Colour (0xff78827a));
        EXPECT_EQ (slider.getValue(), static_cast<double> (param.defaultValue)) << "attached to the parameter tree";
        EXPECT_EQ (valueBoxText (slider), defaultText (id, param)) << "a parameter at its default shows the default";

        EXPECT_EQ (label.getText(), juce::String (param.name));
        EXPECT_EQ (label.findColour (juce::Label::textColourId), ink);
        EXPECT_TRUE (label.getFont().isBold());
        EXPECT_FLOAT_EQ (label.getFont().getHeight(), 13.0f);
    }

    auto* save = textButton (editor, "SAVE");
    auto* load = textButton (editor, "LOAD");
    auto* reset = textButton (editor, "DEFAULT");
    auto* loadIr = textButton (editor, "LOAD IR");
    ASSERT_TRUE (save != nullptr && load != nullptr && reset != nullptr);
    EXPECT_TRUE (save->isVisible() && load->isVisible() && reset->isVisible());
    // For the other products the button may be absent or present but hidden; either passes.
    EXPECT_EQ (loadIr != nullptr && loadIr->isVisible(), id == 53) << "LOAD IR only for the cabinet product";

    const auto toggles = childrenOfType<juce::ToggleButton> (editor);
    // Fatal on a wrong count, because toggles[0] is used from here on.
    ASSERT_EQ (toggles.size(), 1u);
    EXPECT_EQ (toggles[0]->getButtonText(), "BYPASS");
    EXPECT_EQ (toggles[0]->findColour (juce::ToggleButton::textColourId), ink);

    const auto keyboards = childrenOfType<juce::MidiKeyboardComponent> (editor);
    // Instruments have exactly one keyboard and the others none, so a non-empty list stands for
    // "is an instrument" in the rest of the test.
    ASSERT_EQ (keyboards.size(), kivsuite::isInstrument (id) ? 1u : 0u);
    if (! keyboards.empty())
    {
        EXPECT_EQ (keyboards[0]->getRangeStart(), 24);
        EXPECT_EQ (keyboards[0]->getRangeEnd(), 96);
        // The whole range is shown, from 24 up, however the window is sized.
        EXPECT_EQ (keyboards[0]->getLowestVisibleKey(), 24);
        EXPECT_EQ (keyboards[0]->getOrientation(), juce::MidiKeyboardComponent::horizontalKeyboard);
    }

    // Every child follows its design rectangle at the design size and at both limits.
    const std::pair<int, int> sizes[] { { designWidth, designHeight },
                                        { 990, static_cast<int> (std::floor (0.9 * designHeight)) },
                                        { 1650, static_cast<int> (std::floor (1.5 * designHeight)) } };
    for (const auto& size : sizes)
    {
        const int width = size.first, height = size.second;
        SCOPED_TRACE (juce::String ("ID ") + juce::String (id) + " at " + juce::String (width) + " x " + juce::String (height));
        // On the first pass the size is the one the editor already has, and JUCE does not call
        // resized() for an unchanged size. That pass therefore checks the layout made at
        // construction, the other two the layout made by resizing.
        editor.setSize (width, height);

        // An ASSERT inside a lambda leaves only the lambda, so a null component is reported and
        // the remaining components are still compared.
        const auto expect = [&] (juce::Component* c, juce::Rectangle<int> design) {
            ASSERT_NE (c, nullptr);
            EXPECT_EQ (c->getBounds(), scaled (design, width, height, designHeight)) << c->getName();
        };
        expect (save, { 770, 35, 75, 28 });
        expect (load, { 855, 35, 75, 28 });
        expect (reset, { 940, 35, 95, 28 });
        expect (toggles[0], { 905, 79, 130, 28 });
        // The bounds are checked whenever the button exists, even where it is hidden.
        if (loadIr != nullptr)
            expect (loadIr, { 740, 79, 145, 28 });
        // Lettering, value boxes and the switch scale with the faceplate.
        const auto sx = static_cast<float> (width) / designWidth, sy = static_cast<float> (height) / static_cast<float> (designHeight);
        // Text takes the smaller of the two scales so that it fits in both directions. At 990 x
        // 531 for a design height of 591 that is sy, about 0.898, and a 13-pixel caption becomes
        // about 11.7 pixels high.
        const auto textScale = std::min (sx, sy);
        for (int i = 0; i < spec.paramCount; ++i)
        {
            auto& slider = *sliders[static_cast<std::size_t> (i)];
            expect (&slider, layout.sliderBounds[i]);
            expect (labels[static_cast<std::size_t> (i)], layout.captionBounds[i]);
            // Unlike the lettering, the value box follows each direction on its own and is
            // truncated to whole pixels: 115 becomes 103 at scale 0.9 and 172 at scale 1.5.
            EXPECT_EQ (slider.getTextBoxWidth(), static_cast<int> (115.0f * sx));
            EXPECT_EQ (slider.getTextBoxHeight(), static_cast<int> (25.0f * sy));
            EXPECT_FLOAT_EQ (labels[static_cast<std::size_t> (i)]->getFont().getHeight(), 13.0f * textScale);
            EXPECT_FLOAT_EQ (kivhardware::getControlScale (slider), textScale);
        }
        EXPECT_FLOAT_EQ (kivhardware::getControlScale (*toggles[0]), textScale);
        EXPECT_FLOAT_EQ (kivhardware::getControlScale (*save), textScale);
        if (! keyboards.empty())
        {
            // The strip keeps its design distance to the bottom edge, so its top depends on the
            // design height, while x and width are the same for all instruments.
            expect (keyboards[0], { 50, designHeight - 105, 1000, 75 });
            // The 43 white keys of 24 to 96 fill the strip, whatever its width.
            EXPECT_NEAR (keyboards[0]->getKeyWidth() * 43.0f, static_cast<float> (keyboards[0]->getWidth()), 0.01f);
            // Notes 24 and 96 are both C, six octaves apart, which gives 6 x 7 + 1 = 43 white
            // keys. If the total width differed from the component's width, keys would be cut off
            // or a gap would remain at the right.
            EXPECT_NEAR (keyboards[0]->getTotalKeyboardWidth(), static_cast<float> (keyboards[0]->getWidth()), 0.01f);
        }

        const auto image = renderEditor (editor);
        // Only the ID is padded, so product 5 gives names that begin "editor-05-". The names
        // depend on ID and size alone, so a new run replaces the pictures of the last one.
        writePng (image, "editor-" + juce::String (id).paddedLeft ('0', 2) + "-" + juce::String (width) + "x" + juce::String (height) + ".png");

        // The faceplate covers the whole window.
        EXPECT_EQ (transparentPixels (image), 0);
    }
}

// The end of Range is exclusive: the IDs run from 0 to 63.
INSTANTIATE_TEST_SUITE_P (AllIds, EditorForEveryProduct, ::testing::Range (0, 64));

//==============================================================================
TEST (EditorValueEntry, TypedTextsMoveOnlyToWhatTheyMean)
{
    // One row sets a known value, types a text and states the resulting value and the text then
    // shown. Where "after" equals "before", the text must have been refused.
    struct Case
    {
        int product;
        // Index of the parameter in catalogue order, which is also the index of its slider in the
        // editor.
        int parameter;
        double before;
        const char* typed;
        double after;
        // The text after reformatting, not the text typed: number, blank and unit, with the blank
        // kept when the unit is empty.
        const char* shown;
    };
    // The rows cover four outcomes. Text without a usable number or with an unknown unit ("5 min")
    // leaves the value alone. A known unit is converted, so "0.2 kHz" gives 200 Hz. A result
    // outside the range is limited to its end. A percentage follows the range: 50 % is 0.5 in a
    // range of 0 to 1 and 50 in a range of 0 to 100.
    const Case cases[] = {
        { 46, 2, 250.0, "abc", 250.0, "250 Hz" }, // not a number: Bass cutoff stays
        { 46, 2, 250.0, "", 250.0, "250 Hz" },
        { 46, 2, 250.0, "150 Hz", 150.0, "150 Hz" },
        { 46, 2, 250.0, "0.2 kHz", 200.0, "200 Hz" },
        { 46, 2, 250.0, "2 kHz", 500.0, "500 Hz" }, // 2000 Hz, limited to the range's top
        { 46, 2, 250.0, "2k", 500.0, "500 Hz" },
        { 46, 4, 0.0, "-6 dB", -6.0, "-6.0 dB" },
        { 46, 5, 1.0, "50 %", 0.5, "0.50 " }, // Mix in 0 to 1
        { 46, 5, 1.0, "50%", 0.5, "0.50 " },
        { 2, 6, 100.0, "50 %", 50.0, "50 %" },       // Mix in 0 to 100 %
        { 3, 2, 10.0, "250 ms", 100.0, "100.0 ms" }, // Bramel's attack ends at 100 ms
        { 3, 2, 10.0, "0.05 s", 50.0, "50.0 ms" },
        { 31, 1, 2.5, "1.5 s", 1.5, "1.50 s" },
        { 31, 1, 2.5, "250 ms", 0.25, "0.25 s" },
        { 31, 1, 2.5, "5 min", 2.5, "2.50 s" },
    };

    for (const auto& c : cases)
    {
        // A fresh processor and editor for each row keep a value left by one text from deciding
        // the next result.
        Processor processor (c.product);
        Editor editor (processor);
        auto& slider = *childrenOfType<juce::Slider> (editor)[static_cast<std::size_t> (c.parameter)];
        SCOPED_TRACE (juce::String (c.product) + " " + processor.spec.params[c.parameter].id + " \"" + c.typed + "\"");

        // The synchronous notification also carries the starting value through the attachment to
        // the parameter, so slider and processor agree before the text is typed.
        slider.setValue (c.before, juce::sendNotificationSync);
        typeIntoValueBox (slider, c.typed);
        EXPECT_NEAR (slider.getValue(), c.after, 1.0e-4);
        // Reads the value on the processor's side, which shows that the typed value passed through
        // the attachment and did not stop at the slider. The tolerance allows for float rounding
        // on the way.
        EXPECT_NEAR (processor.parameters.getRawParameterValue (processor.spec.params[c.parameter].id)->load(), c.after, 1.0e-4);
        EXPECT_EQ (valueBoxText (slider), c.shown);
    }
}

TEST (EditorRules, InkColourSwitchesAbovePerceivedBrightnessSixTenths)
{
    const juce::Colour dark (0xff1c2524);

    // Grey 153 is 0.6 of full scale: its perceived brightness is 0.6 up to float rounding.
    const juce::Colour grey (0xff999999);
    // The brightness of 153/255 may land on either side of 0.6f after rounding. The expected ink
    // is therefore chosen from the measured brightness, and the assertion only makes sure that the
    // grey really lies at the threshold.
    const auto greyBrightness = grey.getPerceivedBrightness();
    ASSERT_NEAR (greyBrightness, 0.6f, 1.0e-6f);
    EXPECT_EQ (kivplugin::inkColourFor (grey), greyBrightness > 0.6f ? dark : juce::Colours::ivory);

    // The neighbouring greys are clear of rounding: 154/255 is about 0.604 and gives dark ink,
    // 152/255 is about 0.596 and gives ivory.
    EXPECT_EQ (kivplugin::inkColourFor (juce::Colour (0xff9a9a9a)), dark);
    EXPECT_EQ (kivplugin::inkColourFor (juce::Colour (0xff989898)), juce::Colours::ivory);
    EXPECT_EQ (kivplugin::inkColourFor (juce::Colours::white), dark);
    EXPECT_EQ (kivplugin::inkColourFor (juce::Colours::black), juce::Colours::ivory);

    // The rule exactly at 0.6: ivory, because only brightness above 0.6 switches.
    for (std::uint32_t level = 0; level < 256; ++level)
    {
        // The level goes into red, green and blue alike with full alpha, so level 154 gives
        // 0xff9a9a9a. The loop thus walks through all 256 greys.
        const juce::Colour c (0xff000000u | (level << 16) | (level << 8) | level);
        EXPECT_EQ (kivplugin::inkColourFor (c), c.getPerceivedBrightness() > 0.6f ? dark : juce::Colours::ivory) << level;
    }
}

TEST (EditorRules, FooterZeroFillsTheIdToTwoDigits)
{
    // The three bytes are the UTF-8 form of the bullet. CharPointer_UTF8 is needed because a
    // juce::String made from a plain char pointer expects ASCII.
    const juce::String bullet (juce::CharPointer_UTF8 ("\xe2\x80\xa2"));
    EXPECT_EQ (kivplugin::footerText (products::zandor), "CORVANE COLLECTION / 05     " + bullet + "     TALMERE EDITION 0.4");
    EXPECT_EQ (kivplugin::footerText (products::parvel), "CORVANE COLLECTION / 46     " + bullet + "     TALMERE EDITION 0.4");
    // ID 0 is the edge case of the padding: it must print as "00" and not as a single digit or
    // nothing.
    EXPECT_EQ (kivplugin::footerText (0), "CORVANE COLLECTION / 00     " + bullet + "     TALMERE EDITION 0.4");
}

TEST (EditorRules, Product46OpensAt1100By591WithDarkRailsAndNoExtras)
{
    Processor processor (products::parvel);
    Editor editor (processor);
    EXPECT_EQ (editor.getDesignHeight(), 591);
    EXPECT_EQ (editor.getWidth(), 1100);
    EXPECT_EQ (editor.getHeight(), 591);
    // 0.9 x 591 is 531.9 and 1.5 x 591 is 886.5; both limits are rounded down.
    EXPECT_EQ (editor.getConstrainer()->getMinimumHeight(), 531);
    EXPECT_EQ (editor.getConstrainer()->getMaximumHeight(), 886);
    EXPECT_TRUE (childrenOfType<juce::MidiKeyboardComponent> (editor).empty());

    // The lettering is DejaVu Sans, bold for the captions; JUCE's own texts (value boxes,
    // buttons) get the regular face.
    const auto labels = childrenOfType<juce::Label> (editor);
    ASSERT_FALSE (labels.empty());
    EXPECT_EQ (labels[0]->getFont().getTypefaceName(), "DejaVu Sans");
    EXPECT_EQ (labels[0]->getFont().getTypefaceStyle(), "Bold");
    // Asks the default look and feel for a font without a named typeface, the way JUCE's own
    // components get theirs. "Book" is the style name DejaVu Sans uses for its regular weight.
    const auto defaultFace = juce::LookAndFeel::getDefaultLookAndFeel().getTypefaceForFont (juce::Font (12.0f));
    EXPECT_EQ (defaultFace->getName(), "DejaVu Sans");
    EXPECT_EQ (defaultFace->getStyle(), "Book");

    const auto image = renderEditor (editor);
    // The two points lie 15 pixels in from the left and from the right of the 1100-pixel width, so
    // they test the left and the right rail at the same height.
    EXPECT_EQ (image.getPixelAt (15, 300), juce::Colour (0xff252c2c)) << "dark rail";
    EXPECT_EQ (image.getPixelAt (1085, 300), juce::Colour (0xff252c2c)) << "dark rail";
}

//==============================================================================
// Window sizes a host may choose: the constrainer's aspect ratio rounded either way, as the
// VST3 wrapper's float arithmetic does (60 opens at 1100 x 982 for its 981 design height).

TEST (EditorWindow, EveryPixelIsPaintedAtEverySizeTheHostMayChoose)
{
    for (const int id : { 46, 60, 57, 9, 16, 44, 53, 0 })
    {
        Processor processor (id);
        Editor editor (processor);
        const int designHeight = editor.getDesignHeight();
        // The limits come from the editor under test, so the sizes tried below follow each
        // product's own design height.
        const int minimumHeight = editor.getConstrainer()->getMinimumHeight();
        const int maximumHeight = editor.getConstrainer()->getMaximumHeight();

        for (const int width : { 990, 1100, 1213, 1650 })
        {
            // The height that matches the width best, with the heights one pixel either side tried
            // as well. For product 46 at width 990 it is 531.9, rounded to 532, so 531, 532 and
            // 533 are candidates.
            const auto exact = static_cast<int> (std::lround (width * static_cast<double> (designHeight) / designWidth));
            for (const int height : { exact - 1, exact, exact + 1 })
            {
                // Heights up to one pixel outside the limits are kept, since rounding can lead
                // there. For product 46 at width 1650 the ratio gives 886.5, rounded to 887; with
                // a maximum of 886, heights 886 and 887 are tried and 888 is skipped.
                if (height < minimumHeight - 1 || height > maximumHeight + 1)
                    continue;

                // A plain setSize does not go through the constrainer, so the editor really gets
                // heights that break the aspect ratio or lie just outside a limit.
                editor.setSize (width, height);
                const auto image = renderEditor (editor);
                EXPECT_EQ (transparentPixels (image), 0) << "ID " << id << " at " << width << " x " << height;

                // The middle of the bottom row, where a one-pixel gap first showed.
                EXPECT_EQ (image.getPixelAt (width / 2, height - 1).getAlpha(), 255) << "ID " << id << " at " << width << " x " << height;
            }
        }
    }

    // Here the numbers are fixed and not derived from the editor, so the case of 982 pixels for a
    // design height of 981 stays covered whatever the loop above computes.
    Processor nalder (products::nalder);
    Editor editor (nalder);
    ASSERT_EQ (editor.getDesignHeight(), 981);
    editor.setSize (1100, 982);
    EXPECT_EQ (transparentPixels (renderEditor (editor)), 0) << "60 at 1100 x 982";
}

//==============================================================================
// Defaults shown as defaults: the value box of a parameter at its default shows the default,
// and a double-click on the control lands exactly on it.

class EditorDefaults : public ::testing::TestWithParam<int>
{
};

// Moves each control well away from its default, proves that it moved, double-clicks it and then
// compares slider, host parameter and value box with the default. The comparisons are exact,
// because a nearly right value would already show as a changed setting.
TEST_P (EditorDefaults, DoubleClickLandsExactlyOnTheDefaultAndShowsIt)
{
    const int id = GetParam();
    Processor processor (id);
    Editor editor (processor);
    const auto& spec = processor.spec;
    const auto sliders = childrenOfType<juce::Slider> (editor);

    for (int i = 0; i < spec.paramCount; ++i)
    {
        const auto& param = spec.params[i];
        auto& slider = *sliders[static_cast<std::size_t> (i)];
        auto* parameter = processor.parameters.getParameter (param.id);
        SCOPED_TRACE (juce::String ("ID ") + juce::String (id) + " " + param.id);

        // The host side agrees: the default's position maps back to the default.
        EXPECT_EQ (processor.parameters.getRawParameterValue (param.id)->load(), param.defaultValue);
        // The host's text has three decimals and no unit, unlike the value box: a default of 6500
        // would read "6500.000" here and "6500 Hz" in the editor.
        EXPECT_EQ (parameter->getText (parameter->getDefaultValue(), 0), juce::String (param.defaultValue, 3));

        // Goes to 10 % of the travel if the default lies above the middle, otherwise to 90 %, so
        // the control moves by at least 40 % of its travel. Working in proportions of the length
        // keeps this true for skewed ranges.
        slider.setValue (slider.proportionOfLengthToValue (slider.valueToProportionOfLength (param.defaultValue) > 0.5 ? 0.1 : 0.9),
                         juce::sendNotificationSync);
        // Without a visible change first, a double-click that did nothing would pass the checks
        // below.
        ASSERT_NE (valueBoxText (slider), defaultText (id, param));

        const auto now = juce::Time::getCurrentTime();
        const auto centre = slider.getLocalBounds().getCentre().toFloat();
        // The handler is called directly with a made-up event, so no window or real mouse is
        // needed. The event says two clicks, no drag, and the same point and time for press and
        // click.
        slider.mouseDoubleClick (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), centre,
                                                   juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                                   &slider, &slider, now, centre, now, 2, false));

        EXPECT_EQ (slider.getValue(), static_cast<double> (param.defaultValue));
        // Compares the normalised positions, the form the host sees; the next line compares the
        // value in the parameter's own units.
        EXPECT_EQ (parameter->getValue(), parameter->getDefaultValue());
        EXPECT_EQ (processor.parameters.getRawParameterValue (param.id)->load(), param.defaultValue);
        EXPECT_EQ (valueBoxText (slider), defaultText (id, param));
    }
}

INSTANTIATE_TEST_SUITE_P (AllIds, EditorDefaults, ::testing::Range (0, 64));

//==============================================================================
// The faceplate renderer at design scale, on an opaque background.

struct Faceplate
{
    // Members are initialised in the order they are declared, and designHeight is computed from
    // spec, so spec has to stay declared before designHeight.
    explicit Faceplate (int productId)
        : id (productId), spec (kivsuite::makeProductSpec (productId)), designHeight (kivplugin::designHeightFor (productId, spec))
    {
    }

    juce::Image draw (float inDb, float outDb, float reductionDb, const std::array<float, 256>& waveform) const
    {
        juce::Image image (juce::Image::ARGB, designWidth, designHeight, true);
        juce::Graphics g (image);
        // Black shows wherever the renderer paints nothing, which the equaliser test relies on. It
        // also makes the colours in the meter tests independent of transparency.
        g.fillAll (juce::Colours::black);
        kivplugin::drawFaceplate (g, id, spec, designHeight, inDb, outDb, reductionDb, waveform);
        return image;
    }

    int id;
    kivsuite::ProductSpec spec;
    int designHeight;
};

/** Number of pixels of one colour in a row, from x0 over width pixels. */
int countColour (const juce::Image& image, int y, int x0, int width, juce::Colour colour)
{
    // Only exact matches count, alpha included, so a blended pixel at the soft end of a bar is not
    // counted as bar or as track.
    int n = 0;
    for (int x = x0; x < x0 + width; ++x)
        n += image.getPixelAt (x, y) == colour ? 1 : 0;
    return n;
}

// The bar is 210 pixels long from x = 820 and covers -60 to 0 dB linearly, so its length is (level
// + 60) / 60 x 210. Rows 220 and 167 run through the middle of the 8-pixel output and input bars,
// away from their upper and lower edges.
TEST (FaceplateRenderer, MeterBarsAtZeroMinusATenthAndMinusSixtyDb)
{
    const Faceplate plate (46);
    const std::array<float, 256> silence {};
    const juce::Colour hot (0xfff18863), normal (0xff9bcdb0), track (0xff35433e);

    // Output meter bar: (820, 216, w, 8); input meter bar: (820, 163, w, 8).
    {
        const auto image = plate.draw (-90.0f, 0.0f, 0.0f, silence);
        // At 0 dB the full length is drawn and the whole bar takes the hot colour; at -0.1 dB
        // below, the whole bar has the normal one.
        EXPECT_EQ (countColour (image, 220, 820, 210, hot), 210);
        EXPECT_EQ (countColour (image, 220, 1030, 5, hot), 0) << "nothing beyond the track";
        EXPECT_EQ (countColour (image, 167, 820, 210, track), 210) << "input at -90 dB: empty bar";
    }
    {
        // 59.9 / 60 x 210 is 209.65, which must end at a whole 209 pixels. The pixel after it is
        // pure track, so the length is cut to whole pixels and the bar has no blended end.
        const auto image = plate.draw (-0.1f, -0.1f, 0.0f, silence);
        EXPECT_EQ (countColour (image, 220, 820, 210, normal), 209);
        EXPECT_EQ (image.getPixelAt (820 + 209, 220), track);
        EXPECT_EQ (countColour (image, 167, 820, 210, normal), 209);
    }
    {
        // -60 dB is the empty end of the scale, and -75 dB must be limited to it instead of giving
        // a negative width.
        const auto image = plate.draw (-60.0f, -75.0f, 0.0f, silence);
        EXPECT_EQ (countColour (image, 220, 820, 210, track), 210);
        EXPECT_EQ (countColour (image, 167, 820, 210, track), 210);
    }
    {
        // -30 dB is half the scale and fills 105 pixels. The NaN on the output must not disturb
        // the input bar drawn in the same call.
        const auto image = plate.draw (-30.0f, std::numeric_limits<float>::quiet_NaN(), 0.0f, silence);
        EXPECT_EQ (countColour (image, 167, 820, 210, normal), 105);
        EXPECT_EQ (countColour (image, 220, 820, 210, track), 210) << "a non-finite level draws an empty bar";
    }
}

// The bar is 230 pixels long for 36 dB, so 18 dB fills 115. 40 dB would be about 256 pixels and
// has to stop at 230, and a negative reduction counts as none.
TEST (FaceplateRenderer, ReductionBarClampsAtFullScale)
{
    const std::array<float, 256> silence {};
    const juce::Colour bar (0xff835335), track (0xffada388);

    for (const int id : { products::torvik, products::bramel, products::calveth })
    {
        const Faceplate plate (id);
        auto image = plate.draw (-90.0f, -90.0f, 40.0f, silence);
        EXPECT_EQ (countColour (image, 213, 550, 230, bar), 230) << "ID " << id;
        // Looks at the ten pixels after the bar's end, where an unlimited 40 dB bar would run on.
        EXPECT_EQ (countColour (image, 213, 780, 10, bar), 0) << "ID " << id;

        image = plate.draw (-90.0f, -90.0f, 18.0f, silence);
        EXPECT_EQ (countColour (image, 213, 550, 230, bar), 115) << "ID " << id;
        EXPECT_EQ (countColour (image, 213, 550, 230, track), 115) << "ID " << id;

        image = plate.draw (-90.0f, -90.0f, -3.0f, silence);
        EXPECT_EQ (countColour (image, 213, 550, 230, track), 230) << "negative reduction shows as 0";
    }

    // Every other effect shows the oscilloscope there instead.
    const Faceplate scope (46);
    // The same 40 dB is passed in, so the lack of bar colour shows that the product decides what
    // is drawn and not the reduction value.
    const auto image = scope.draw (-90.0f, -90.0f, 40.0f, silence);
    EXPECT_EQ (countColour (image, 213, 550, 230, bar), 0);
    EXPECT_EQ (image.getPixelAt (560, 140), juce::Colour (0xff0e1c20));
}

/** Centres of the runs of columns that hold ink in a band of rows, left to right; runs closer
    than minGap columns count as one (the glyphs of one number). */
std::vector<double> inkClusters (const juce::Image& image, int x0, int x1, int y0, int y1, juce::Colour paper, int minGap)
{
    // Collects, in rising order, each column with at least one pixel whose brightness differs from
    // the paper by more than 0.2; fainter smoothing at the edges of glyphs is ignored.
    std::vector<int> columns;
    for (int x = x0; x < x1; ++x)
        for (int y = y0; y < y1; ++y)
            if (const auto c = image.getPixelAt (x, y); std::abs (c.getBrightness() - paper.getBrightness()) > 0.2f)
            {
                columns.push_back (x);
                // One inked pixel is enough; going on would enter the same column several times.
                break;
            }

    std::vector<double> centres;
    for (std::size_t i = 0; i < columns.size();)
    {
        auto j = i;
        // Joins columns while the step to the next is smaller than minGap. With minGap 5, ink at
        // 660 to 663 and 667 to 670 has a step of 4 and counts as one run.
        while (j + 1 < columns.size() && columns[j + 1] - columns[j] < minGap)
            ++j;
        // The centre is the middle between the first and last column, 665 in that example, however
        // the ink is spread between them.
        centres.push_back (0.5 * (columns[i] + columns[j]));
        i = j + 1;
    }
    return centres;
}

TEST (FaceplateRenderer, ReductionScaleLabelsSitUnderTheirPositionsOnTheBar)
{
    const std::array<float, 256> silence {};
    const juce::Colour paper (0xffe3d2a8);

    // The bar runs from x 550 to 780 for 0 to 36 dB: 0 at 0 %, 18 at 50 %, 36 at 100 %.
    const Faceplate plate (3);
    const auto image = plate.draw (-90.0f, -90.0f, 0.0f, silence);
    // The band covers only the rows of the numbers below the bar and reaches 13 pixels past both
    // ends, because the outer numbers are centred on the ends and stick out.
    const auto labels = inkClusters (image, 537, 794, 221, 234, paper, 5);
    ASSERT_EQ (labels.size(), 3u) << "three numbers under the bar";
    EXPECT_NEAR (labels[0], 550.0, 2.0);
    // 18 of 36 dB is half of 230 pixels, so the middle number belongs at 550 + 115 = 665. The
    // tolerance of two pixels allows for glyphs that do not fill their box evenly.
    EXPECT_NEAR (labels[1], 665.0, 2.0);
    EXPECT_NEAR (labels[2], 780.0, 2.0);

    // The unit sits beside the end of the bar, inside the paper.
    const auto unit = inkClusters (image, 781, 795, 207, 219, paper, 5);
    EXPECT_EQ (unit.size(), 1u);
}

/** Rows of one column of the oscilloscope where the trace is drawn (bright green channel). */
std::vector<int> traceRows (const juce::Image& image, int x)
{
    // The glass colour checked above has a green value of 0x1c, far below the limit of 0x70, so
    // empty glass is not taken for the trace.
    std::vector<int> rows;
    for (int y = 133; y < 238; ++y)
        if (image.getPixelAt (x, y).getGreen() > 0x70)
            rows.push_back (y);
    return rows;
}

TEST (FaceplateRenderer, WaveformIsClippedToTheGlassAndNonFiniteSamplesSitOnTheCentreLine)
{
    const Faceplate plate (46);
    std::array<float, 256> wave {};
    constexpr int column = 560; // clear of the "OUTPUT WAVEFORM" caption

    // A constant buffer draws a level line, so one column is enough to read its height. An empty
    // result is fatal, since a loop over no rows would pass without testing anything.
    const auto check = [&] (float value, int expectedLow, int expectedHigh) {
        wave.fill (value);
        const auto rows = traceRows (plate.draw (-90.0f, -90.0f, 0.0f, wave), column);
        ASSERT_FALSE (rows.empty()) << value;
        for (const int y : rows)
            EXPECT_TRUE (y >= expectedLow && y <= expectedHigh) << "sample " << value << " drawn at row " << y;
    };

    // The centre line is at y = 185 and a full-scale sample reaches 33.92 pixels from it. 1.5 is
    // limited to 1, giving 185 - 33.92 = 151.08; without the limit the line would be near 134.
    check (1.5f, 150, 152);  // y = 151.08
    check (-3.0f, 218, 219); // y = 218.92
    check (std::numeric_limits<float>::quiet_NaN(), 184, 186);
    // Infinity is treated as a non-finite sample and not limited to full scale, so it sits on the
    // centre line and not at the top.
    check (std::numeric_limits<float>::infinity(), 184, 186);
    check (0.5f, 167, 168); // y = 185 - 16.96
}

TEST (FaceplateRenderer, InstrumentsKeepTheKeyboardStripClear)
{
    const Faceplate plate (62);
    const std::array<float, 256> silence {};
    // Faceplate::draw is not used here, because its black background would hide whether the
    // renderer had painted the strip. On a transparent image, alpha 0 proves it stayed clear.
    juce::Image image (juce::Image::ARGB, designWidth, plate.designHeight, true);
    juce::Graphics g (image);
    kivplugin::drawFaceplate (g, plate.id, plate.spec, plate.designHeight, -90.0f, -90.0f, 0.0f, silence);

    // Checks all rows from the keyboard's top edge to the bottom, but only each seventh column,
    // which keeps the scan short and still meets anything wider than six pixels.
    for (int y = plate.designHeight - 105; y < plate.designHeight; ++y)
        for (int x = 0; x < designWidth; x += 7)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0) << x << ", " << y;
}

TEST (FaceplateRenderer, EqualisersHaveNoMeterBay)
{
    const std::array<float, 256> silence {};
    for (const int id : { products::rundel, products::palomb, products::vintro, products::essary })
    {
        const Faceplate plate (id);
        const auto image = plate.draw (-12.0f, -6.0f, 3.0f, silence);
        EXPECT_EQ (image.getPixelAt (60, 130), juce::Colours::black) << "ID " << id;
        // The point lies inside the output meter bar of the other products. At -6 dB that bar
        // would reach 189 pixels, from x = 820 to 1008, and would cover x = 900.
        EXPECT_EQ (image.getPixelAt (900, 220), juce::Colours::black) << "ID " << id;
    }
}

//==============================================================================
/** Counts gesture begins and ends per parameter index. */
struct GestureCounter final : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float) override {}
    // Begins and ends are counted apart, but both add the index to one list, so the list shows
    // whether the pairs of different parameters overlap.
    void parameterGestureChanged (int index, bool starting) override
    {
        (starting ? begins : ends)[index]++;
        order.push_back (index);
    }

    // Reading with [] gives 0 for a parameter that had no gesture, so a missing gesture shows as a
    // failed count of 1.
    std::map<int, int> begins, ends;
    std::vector<int> order;
};

TEST (EditorDefaultButton, RestoresDefaultsWithOneGesturePairPerParameterAndKeepsBypass)
{
    Processor processor (products::parvel);
    Editor editor (processor);
    const auto& spec = processor.spec;

    for (int i = 0; i < spec.paramCount; ++i)
        processor.parameters.getParameter (spec.params[i].id)->setValueNotifyingHost (0.93f);
    // Bypass is switched on before the button is pressed, so that a reset which included it would
    // be seen as a change.
    processor.parameters.getParameter (kivplugin::bypassParameterId)->setValueNotifyingHost (1.0f);

    // The listener is attached after the values are set up, so it records only what the DEFAULT
    // button does.
    GestureCounter counter;
    for (auto* parameter : processor.getParameters())
        parameter->addListener (&counter);

    auto* reset = textButton (editor, "DEFAULT");
    ASSERT_NE (reset, nullptr);
    ASSERT_TRUE (reset->onClick != nullptr);
    // Calling the handler directly runs the reset before the next line. Button::triggerClick would
    // post a message, and nothing here runs the message loop.
    reset->onClick();

    for (int i = 0; i < spec.paramCount; ++i)
    {
        auto* parameter = processor.parameters.getParameter (spec.params[i].id);
        EXPECT_FLOAT_EQ (parameter->getValue(), parameter->getDefaultValue()) << spec.params[i].id;
        EXPECT_EQ (counter.begins[parameter->getParameterIndex()], 1) << spec.params[i].id;
        EXPECT_EQ (counter.ends[parameter->getParameterIndex()], 1) << spec.params[i].id;
    }
    // Each index appears twice in a row: 0, 0, 1, 1 and so on. The comparison also requires that
    // the host's parameter indices match the catalogue order.
    std::vector<int> expectedOrder;
    for (int i = 0; i < spec.paramCount; ++i)
        expectedOrder.insert (expectedOrder.end(), { i, i });
    EXPECT_EQ (counter.order, expectedOrder) << "one begin/end pair per parameter, in catalogue order";

    auto* bypass = processor.parameters.getParameter (kivplugin::bypassParameterId);
    EXPECT_EQ (bypass->getValue(), 1.0f) << "DEFAULT leaves bypass alone";
    // Uses count because [] would insert an entry for bypass and hide the difference between no
    // gesture and zero.
    EXPECT_EQ (counter.begins.count (bypass->getParameterIndex()), 0u);

    // The parameters hold plain pointers to the listener, and the counter is destroyed before the
    // processor, so it has to be removed here.
    for (auto* parameter : processor.getParameters())
        parameter->removeListener (&counter);
}

TEST (EditorTimer, ReductionDisplayApproachesTheMeterByAFifthPerTick)
{
    Processor processor (products::bramel);
    Editor editor (processor);
    // Stands in for the audio side: the value is stored once, and the editor's timer picks it up
    // from the atomic.
    processor.reductionMeter.store (10.0f);

    // Real 30 Hz ticks through the message loop: 10 * (1 - 0.8^n) passes 9.9 after 21 ticks.
    const auto deadline = juce::Time::getMillisecondCounter() + 3000;
    // 0.8^21 is about 0.0092, so 21 ticks reach 9.908, while 20 reach only 9.885. That is about
    // 0.7 seconds at 30 Hz; the limit of three seconds leaves room for a slow machine and ends the
    // wait if the timer does not run.
    while (editor.getReductionDisplay() < 9.9f && juce::Time::getMillisecondCounter() < deadline)
        pumpMessages (20);
    // Tells two failures apart: a display still at 0 means that no tick arrived, a value in
    // between that the approach is too slow.
    EXPECT_GT (editor.getReductionDisplay(), 0.0f);
    EXPECT_GT (editor.getReductionDisplay(), 9.9f);
}

//==============================================================================
/** Bytes the C heap currently hands out. */
std::size_t heapInUse()
{
    // The figure is for the whole process, not one thread, so allocations by the audio thread are
    // part of it as well.
    return mallinfo2().uordblks;
}

TEST (EditorLifetime, OpeningAndClosingAHundredTimesWhileAudioRunsLeaksNothing)
{
    Processor processor (products::parvel);
    constexpr int blockSize = 256;
    // Has to come before the audio thread starts, which calls processBlock at once.
    processor.prepareToPlay (48000.0, blockSize);

    // The three atomics are all that the test shares directly with the audio thread: running ends
    // its loop, blocks counts finished blocks, and finite stays false once a bad sample has been
    // seen.
    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> finite { true };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        float phase = 0.0f;
        while (running.load())
        {
            // processBlock writes its output into the same buffer, so the sine is filled in anew
            // for each block; otherwise the processor would be fed its own output.
            for (int s = 0; s < blockSize; ++s)
            {
                const auto x = 0.5f * std::sin (phase);
                phase += 0.05f;
                buffer.setSample (0, s, x);
                buffer.setSample (1, s, -x);
            }
            processor.processBlock (buffer, midi);
            for (int s = 0; s < blockSize; ++s)
                if (! std::isfinite (buffer.getSample (0, s)))
                    finite.store (false);
            blocks.fetch_add (1);
            std::this_thread::yield();
        }
    });

    // One complete open, paint, operate and close. Its ASSERTs leave only the lambda, so after a
    // failure the test still reaches the code that stops and joins the audio thread.
    const auto cycle = [&] (int n) {
        // The caller owns the editor that createEditorIfNeeded returns, so the unique_ptr is what
        // closes it.
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        ASSERT_EQ (processor.getActiveEditor(), editor.get());

        // Paint reads the published meters and the waveform ring while the audio thread writes.
        juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
        juce::Graphics g (image);
        editor->paintEntireComponent (g, true);

        // A user moving a control and pressing DEFAULT while audio runs.
        if (auto sliders = childrenOfType<juce::Slider> (*editor); ! sliders.empty())
            sliders[static_cast<std::size_t> (n) % sliders.size()]->setValue (sliders[0]->getMaximum(), juce::sendNotificationSync);
        // Pressing the button only in each tenth cycle leaves cycles in which a moved control
        // keeps its value when the editor closes.
        if (auto* reset = textButton (*editor, "DEFAULT"); reset != nullptr && n % 10 == 0)
            reset->onClick();

        editor.reset();
        // Closing must also clear the processor's pointer to its active editor; otherwise the next
        // createEditorIfNeeded would hand back a deleted one.
        ASSERT_EQ (processor.getActiveEditor(), nullptr);
    };

    for (int n = 0; n < 10; ++n) // warm-up: typeface, image and string caches fill once
        cycle (n);
    // Taken while the audio thread runs, as the second reading is, so the thread's own buffers are
    // in both and cancel out. The readings go unused when the address sanitizer compiles the
    // comparison out.
    [[maybe_unused]] const auto before = heapInUse();
    for (int n = 0; n < 100; ++n)
        cycle (n);
    // The allowed growth of 1.0e6 bytes over 100 cycles is 10,000 bytes per cycle, so a steady
    // loss above that fails.
    [[maybe_unused]] const auto after = heapInUse();

    running.store (false);
    // The thread uses locals of this test by reference and must end before they do; destroying a
    // std::thread that was not joined would also end the program.
    audio.join();

    // Without this check the test would pass even if the audio thread had not finished one block
    // beside the editors.
    EXPECT_GT (blocks.load(), 0);
    EXPECT_TRUE (finite.load());
#if ! defined(__SANITIZE_ADDRESS__)
    // One editor holds a 1100 x 591 panel texture (about 2 MB); a leak of any editor part
    // a hundred times over would show far above this margin.
    EXPECT_LT (static_cast<double> (after), static_cast<double> (before) + 1.0e6) << "heap before " << before << ", after " << after;
#endif
}

} // namespace
