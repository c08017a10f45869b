#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kivplugin
{

/** The faceplate's preset strip: a step-back button, a dark display window with the name of
    the loaded preset (followed by " *" once a control has moved) that opens the preset menu when
    clicked, and a step-forward button. The editor supplies what the buttons do.

    Message thread only. */
class PresetBar final : public juce::Component
{
public:
    PresetBar();

    /** Called with -1 for the previous preset and +1 for the next. */
    std::function<void (int)> onStep;

    /** Called when the display is clicked: the editor shows its preset menu under it. */
    std::function<void()> onOpenMenu;

    /** The name in the display and whether it is marked as modified. */
    void setPreset (const juce::String& name, bool modified);

    /** What the display shows, the mark included. */
    juce::String getDisplayText() const;

    /** The display window, for placing the menu under it. */
    juce::Component& getDisplay() noexcept { return display; }
    juce::Button& getPreviousButton() noexcept { return previousButton; }
    juce::Button& getNextButton() noexcept { return nextButton; }

    void resized() override;

private:
    /** The dark glass window, lettered in the faceplate's face; a button so that a click (or
        the keyboard) opens the menu. */
    class Display final : public juce::Button
    {
    public:
        Display();
        void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
    };

    /** A faceplate push button with an arrow drawn on its cap, pointing left or right. */
    class StepButton final : public juce::TextButton
    {
    public:
        explicit StepButton (int direction);
        void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

    private:
        int direction;
    };

    StepButton previousButton { -1 };
    Display display;
    StepButton nextButton { 1 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBar)
};

} // namespace kivplugin
