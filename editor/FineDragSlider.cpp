#include "editor/FineDragSlider.h"

namespace kivplugin
{

void FineDragSlider::mouseDown (const juce::MouseEvent& e)
{
    lastPointer = e.position;
    dragPointer = e.position;

    // A linear slider follows the pointer's position; with Shift the drag starts from the
    // thumb so that the click itself does not move the value.
    const auto style = getSliderStyle();
    if (e.mods.isShiftDown() && getSliderSnapsToMousePosition())
    {
        const auto thumb = getPositionOfValue (getValue());
        if (style == LinearVertical)
            dragPointer.y = thumb;
        else if (style == LinearHorizontal)
            dragPointer.x = thumb;
    }

    juce::Slider::mouseDown (e.withNewPosition (dragPointer));
}

void FineDragSlider::mouseDrag (const juce::MouseEvent& e)
{
    const auto step = e.position - lastPointer;
    lastPointer = e.position;
    dragPointer += step * (e.mods.isShiftDown() ? fineDragRatio : 1.0f);

    juce::Slider::mouseDrag (e.withNewPosition (dragPointer));
}

} // namespace kivplugin
