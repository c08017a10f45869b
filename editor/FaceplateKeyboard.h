#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

namespace kivplugin
{

//==============================================================================
/** The instruments' on-screen keyboard, drawn as part of the faceplate: ivory and ebony keys
    under a dark key rail that casts its shadow over them, the pressed keys in the product's
    accent colour. The keys are sized so that the whole available range fills the component's
    width at any size (no scroll buttons), and the rail strip at the top plays nothing.

    It is a juce::MidiKeyboardComponent on the processor's keyboard state, so a click plays the
    note through that state exactly as the stock component does. Message thread only. */
class FaceplateKeyboard final : public juce::MidiKeyboardComponent
{
public:
    /** Lowest and highest playable notes and the key the keyboard asks to start at. */
    static constexpr int lowestNote = 24;
    static constexpr int highestNote = 96;
    static constexpr int lowestVisibleKey = 36;

    /** Share of the component's height taken by the key rail at the top. */
    static constexpr float railShare = 0.09f;

    FaceplateKeyboard (juce::MidiKeyboardState& keyboardState, juce::Colour accent);

    /** Number of white keys in the available range: the keys are this many times narrower
        than the component. */
    int getWhiteKeyCount() const noexcept;

    /** Height of the rail strip in pixels at the current size. */
    float getRailHeight() const noexcept;

    void paint (juce::Graphics& g) override;
    void resized() override;

    void drawWhiteNote (int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area,
                        bool isDown, bool isOver, juce::Colour lineColour, juce::Colour textColour) override;
    void drawBlackNote (int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area,
                        bool isDown, bool isOver, juce::Colour noteFillColour) override;

private:
    bool mouseDownOnKey (int midiNoteNumber, const juce::MouseEvent& e) override;
    bool mouseDraggedToKey (int midiNoteNumber, const juce::MouseEvent& e) override;

    juce::Colour pressedColour; // the product's accent, for keys that are down

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FaceplateKeyboard)
};

} // namespace kivplugin
