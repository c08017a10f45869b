// The editor under synthetic mouse events, as a person uses it: Shift-drag for fine control on
// knobs and faders, and clicks on the drawn on-screen keyboard of the instruments.
#include <gtest/gtest.h>

#include "bundle/XDisplayProbe.h"
#include "support/ComponentSearch.h"
#include "editor/Editor.h"
#include "editor/FaceplateKeyboard.h"
#include "plugin/Processor.h"

#include <cmath>

namespace
{
using kivplugin::Editor;
using kivplugin::Processor;

using kivtest::childrenOfType;

/** Sends a press, drags and a release to a component as the mouse would, positions in the
    component's own coordinates. Each step carries its own modifier keys. */
class MouseGesture
{
public:
    MouseGesture (juce::Component& target, juce::Point<float> start, juce::ModifierKeys keys)
        : component (target), downPosition (start), downTime (juce::Time::getCurrentTime())
    {
        component.mouseDown (event (start, keys, false));
        last = start;
    }

    void dragTo (juce::Point<float> position, juce::ModifierKeys keys)
    {
        component.mouseDrag (event (position, keys, true));
        last = position;
    }

    void release (juce::ModifierKeys keys)
    {
        component.mouseUp (event (last, keys.withoutMouseButtons(), true));
    }

private:
    juce::MouseEvent event (juce::Point<float> position, juce::ModifierKeys keys, bool dragged) const
    {
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position,
                                 keys, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &component, &component, juce::Time::getCurrentTime(),
                                 downPosition, downTime, 1, dragged);
    }

    juce::Component& component;
    juce::Point<float> downPosition, last;
    juce::Time downTime;
};

const juce::ModifierKeys plain { juce::ModifierKeys::leftButtonModifier };
const juce::ModifierKeys shifted { juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier };

/** Counts gesture begins and ends of one parameter. */
struct GestureCounter final : juce::AudioProcessorParameter::Listener
{
    explicit GestureCounter (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~GestureCounter() override { parameter.removeListener (this); }

    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }

    juce::AudioProcessorParameter& parameter;
    int begins = 0, ends = 0;
};

//==============================================================================
struct DragCase
{
    int productId;
    int parameterIndex; // a knob or a fader of that product
    const char* what;
};

class FineDrag : public ::testing::TestWithParam<DragCase>
{
};

TEST_P (FineDrag, ShiftDragMovesATenthAsFarInOneGesture)
{
    const auto c = GetParam();
    Processor processor (c.productId);
    Editor editor (processor);
    const auto& param = processor.spec.params[c.parameterIndex];
    auto* parameter = processor.parameters.getParameter (param.id);
    ASSERT_NE (parameter, nullptr);

    auto* slider = childrenOfType<juce::Slider> (editor)[static_cast<std::size_t> (c.parameterIndex)];
    const bool fader = slider->getSliderStyle() == juce::Slider::LinearVertical;
    ASSERT_EQ (fader, juce::String (c.what) == "fader");

    // Start low in the range, grab the control where a person would (the centre of a knob, the
    // thumb of a fader) and move the pointer up 40 pixels in four steps.
    const auto startProportion = 0.25;
    const auto grab = [&] {
        slider->setValue (slider->proportionOfLengthToValue (startProportion), juce::sendNotificationSync);
        const auto bounds = slider->getLocalBounds().toFloat();
        return fader ? juce::Point<float> (bounds.getCentreX(), slider->getPositionOfValue (slider->getValue()))
                     : juce::Point<float> (bounds.getCentreX(), bounds.getCentreY() - 20.0f);
    };

    const auto dragUp = [&] (juce::ModifierKeys first, juce::ModifierKeys second) {
        const auto start = grab();
        const auto before = slider->valueToProportionOfLength (slider->getValue());
        GestureCounter gestures (*parameter);

        MouseGesture gesture (*slider, start, first);
        for (int step = 1; step <= 4; ++step)
            gesture.dragTo (start.translated (0.0f, -10.0f * (float)step), step <= 2 ? first : second);
        gesture.release (second);

        EXPECT_EQ (gestures.begins, 1) << c.what;
        EXPECT_EQ (gestures.ends, 1) << c.what;
        return slider->valueToProportionOfLength (slider->getValue()) - before;
    };

    const auto plainMove = dragUp (plain, plain);
    const auto fineMove = dragUp (shifted, shifted);
    const auto switchedMove = dragUp (plain, shifted); // Shift pressed halfway through

    SCOPED_TRACE (juce::String ("ID ") + juce::String (c.productId) + " " + param.id + " (" + c.what + ")");
    ASSERT_GT (plainMove, 0.05) << "a plain 40-pixel drag moves the control noticeably";
    ASSERT_LT (plainMove, 0.74) << "and stays inside the range";
    EXPECT_NEAR (fineMove / plainMove, 0.1, 0.02);
    EXPECT_NEAR (switchedMove / plainMove, 0.55, 0.03) << "20 pixels plain, then 20 pixels fine";

    // The host parameter follows the control.
    EXPECT_NEAR (parameter->getValue(), slider->valueToProportionOfLength (slider->getValue()), 1.0e-4);
}

TEST_P (FineDrag, ShiftClickOnAControlDoesNotMoveIt)
{
    const auto c = GetParam();
    Processor processor (c.productId);
    Editor editor (processor);
    auto* slider = childrenOfType<juce::Slider> (editor)[static_cast<std::size_t> (c.parameterIndex)];

    slider->setValue (slider->proportionOfLengthToValue (0.3), juce::sendNotificationSync);
    const auto before = slider->getValue();

    // A fader is clicked far from its thumb, a knob anywhere: with Shift nothing jumps.
    const auto bounds = slider->getLocalBounds().toFloat();
    MouseGesture gesture (*slider, { bounds.getCentreX(), bounds.getY() + 12.0f }, shifted);
    gesture.release (shifted);
    EXPECT_NEAR (slider->getValue(), before, 1.0e-3 * (slider->getMaximum() - slider->getMinimum())) << c.what;
}

INSTANTIATE_TEST_SUITE_P (KnobsAndFaders, FineDrag,
                          ::testing::Values (DragCase { 46, 0, "knob" }, // width, linear
                                             DragCase { 46, 2, "knob" }, // bass cutoff, skewed Hz
                                             DragCase { 9, 0, "fader" },
                                             DragCase { 60, 7, "fader" }),
                          [] (const auto& testInfo) { return "Id" + std::to_string (testInfo.param.productId) + "Parameter" + std::to_string (testInfo.param.parameterIndex); });

//==============================================================================
class KeyboardClicks : public ::testing::TestWithParam<int>
{
};

TEST_P (KeyboardClicks, ClickOnTheDrawnKeyPlaysItThroughTheKeyboardStateAtTheSmallestAndLargestSizes)
{
    const int id = GetParam();
    // The keyboard checks that a press lands on it inside a real window: it needs a display.
    if (const auto reason = kivtest::xdisplay::unavailableReason(); ! reason.empty())
        GTEST_SKIP() << reason;
    kivtest::xdisplay::tolerateXErrors();

    Processor processor (id);
    Editor editor (processor);
    editor.addToDesktop (0);
    editor.setVisible (true);
    const int designHeight = editor.getDesignHeight();
    const auto accent = juce::Colour (processor.spec.accent);

    const std::pair<int, int> sizes[] { { 990, static_cast<int> (std::floor (0.9 * designHeight)) },
                                        { 1650, static_cast<int> (std::floor (1.5 * designHeight)) } };
    for (const auto& [width, height] : sizes)
    {
        SCOPED_TRACE (juce::String ("ID ") + juce::String (id) + " at " + juce::String (width) + " x " + juce::String (height));
        editor.setSize (width, height);

        // The strip as the faceplate draws it: design (50, designHeight - 105, 1000, 75), its 43
        // white keys (MIDI 24 to 96) spread over the whole width.
        const auto sx = width / 1100.0, sy = height / (double)designHeight;
        const auto stripLeft = 50.0 * sx, stripWidth = 1000.0 * sx;
        const auto whiteKeyCentre = [&] (int whiteIndex) { return stripLeft + (whiteIndex + 0.5) * stripWidth / 43.0; };
        const auto stripY = [&] (double share) { return (designHeight - 105 + share * 75.0) * sy; };

        // White keys low down, clear of the black keys (which reach 0.7 of the length) and of
        // the octave names on the C keys: the second key, one in the middle and the last one.
        struct Key
        {
            int note;
            int whiteIndex;
            double lengthShare;
        };
        for (const Key key : { Key { 26, 1, 0.85 }, Key { 64, 23, 0.85 }, Key { 96, 42, 0.62 } })
        {
            const juce::Point<int> at (juce::roundToInt (whiteKeyCentre (key.whiteIndex)), juce::roundToInt (stripY (key.lengthShare)));
            ASSERT_FALSE (processor.keyboardState.isNoteOn (1, key.note));

            auto* target = editor.getComponentAt (at);
            ASSERT_NE (dynamic_cast<kivplugin::FaceplateKeyboard*> (target), nullptr) << "note " << key.note << " lies on the keyboard";
            const auto local = target->getLocalPoint (&editor, at).toFloat();
            {
                MouseGesture gesture (*target, local, plain);
                EXPECT_TRUE (processor.keyboardState.isNoteOn (1, key.note)) << "note " << key.note;
                for (int other = 0; other < 128; ++other)
                    ASSERT_FALSE (other != key.note && processor.keyboardState.isNoteOn (1, other)) << "note " << key.note << " also sounded " << other;

                // The pressed key is drawn in the accent colour where it was clicked (a touch
                // more saturated, so that pale accents stand out from the ivory).
                juce::Image image (juce::Image::ARGB, width, height, true);
                juce::Graphics g (image);
                editor.paintEntireComponent (g, true);
                const auto pixel = image.getPixelAt (at.x, at.y);
                SCOPED_TRACE ("note " + juce::String (key.note) + ": " + pixel.toDisplayString (true) + " vs accent " + accent.toDisplayString (true));
                EXPECT_LT (std::abs (pixel.getHue() - accent.getHue()), 0.05f);
                EXPECT_GE (pixel.getSaturation(), accent.getSaturation());
                EXPECT_LT (std::abs (pixel.getPerceivedBrightness() - accent.getPerceivedBrightness()), 0.2f);

                gesture.release (plain);
            }
            EXPECT_FALSE (processor.keyboardState.isNoteOn (1, key.note)) << "released";
        }

        // A black key: C#4 (61) sits between the 22nd and 23rd white keys, high on the keys.
        const juce::Point<int> sharp (juce::roundToInt (stripLeft + 21.93 * stripWidth / 43.0), juce::roundToInt (stripY (0.4)));
        auto* target = editor.getComponentAt (sharp);
        ASSERT_NE (target, nullptr);
        MouseGesture gesture (*target, target->getLocalPoint (&editor, sharp).toFloat(), plain);
        EXPECT_TRUE (processor.keyboardState.isNoteOn (1, 61));
        gesture.release (plain);

        // The rail along the far end of the keys plays nothing.
        const juce::Point<int> rail (juce::roundToInt (whiteKeyCentre (21)), juce::roundToInt (stripY (0.03)));
        auto* railTarget = editor.getComponentAt (rail);
        ASSERT_NE (dynamic_cast<kivplugin::FaceplateKeyboard*> (railTarget), nullptr);
        MouseGesture onRail (*railTarget, railTarget->getLocalPoint (&editor, rail).toFloat(), plain);
        for (int note = 0; note < 128; ++note)
            EXPECT_FALSE (processor.keyboardState.isNoteOn (1, note)) << "the rail played " << note;
        onRail.release (plain);
    }
}

INSTANTIATE_TEST_SUITE_P (Instruments, KeyboardClicks, ::testing::Range (55, 63));

} // namespace
