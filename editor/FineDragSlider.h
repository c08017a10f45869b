#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kivplugin
{

//==============================================================================
/** A juce::Slider whose drag moves the value ten times more slowly while Shift is held, for
    knobs and faders alike. The pointer's movement is scaled event by event, so Shift can be
    pressed or released in the middle of a drag and the value carries on from where it is,
    inside the same gesture (one begin and one end for the host). A Shift-click on a fader
    starts at the thumb instead of jumping to the pointer.

    Everything else (double-click and Alt-click reset, the value box, the mouse wheel) is the
    juce::Slider's. Message thread only. */
class FineDragSlider final : public juce::Slider
{
public:
    /** How far the value moves with Shift held, relative to a plain drag of the same distance. */
    static constexpr float fineDragRatio = 0.1f;

    FineDragSlider() = default;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;

private:
    juce::Point<float> lastPointer; // where the pointer really was at the last event
    juce::Point<float> dragPointer; // the position handed to the slider: the scaled path

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FineDragSlider)
};

} // namespace kivplugin
