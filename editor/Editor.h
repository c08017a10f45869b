#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "catalogue/ProductSpec.h"
#include "editor/FaceplateKeyboard.h"
#include "editor/HardwareLook.h"
#include "editor/PresetBar.h"
#include "plugin/PresetLibrary.h"
#include "editor/SpectrumView.h"

#include <memory>
#include <vector>

namespace kivplugin
{

class Processor;

/** Width of the editor's design coordinate system; the height is the editor's designHeight. */
inline constexpr int editorDesignWidth = 1100;

/** The ink colour of Parts 7.1 and 7.3: 0xff1c2524 on an accent whose perceived brightness is
    greater than 0.6, ivory otherwise. */
juce::Colour inkColourFor (juce::Colour accent);

/** The footer line of the faceplate: "CORVANE COLLECTION / ", the ID zero-filled to two
    digits, then "     \u2022     TALMERE EDITION 0.4". */
juce::String footerText (int productId);

/** The editor's design height for a product: the layout's content bottom plus 125 for
    instruments (their keyboard strip) and 45 for every other product. */
int designHeightFor (int productId, const kivsuite::ProductSpec& spec);

//==============================================================================
/** The plug-in's window: a hardware faceplate generated from the product's catalogue
    entry. One slider per catalogue parameter (a knob, or a vertical fader where the product's
    facts say so) with its caption in the titled sections of the faceplate layout, a bypass switch,
    SAVE, LOAD and DEFAULT buttons, LOAD IR for the product that takes an impulse response and an on-screen keyboard
    for instruments. Everything is placed and drawn in a 1100 x designHeight design space that is
    scaled as a whole to the window; the window keeps the design aspect ratio between 0.9 and 1.5
    times the design size. A 30 Hz timer smooths the gain-reduction reading and repaints.

    The products with a spectrum feed (the equalisers) show their interactive spectrum view in the design rectangle
    (55, 120, 990, 240); it runs its own 30 Hz timer.

    Message thread only. */
class Editor final : public juce::AudioProcessorEditor,
                     private juce::Timer
{
public:
    /** Builds every control of the processor's product. */
    explicit Editor (Processor& owner);
    ~Editor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Starts one of the file flows with an asynchronous file chooser: 0 loads a
        preset, 1 saves one, 2 loads a cabinet impulse response. Failures are shown as
        asynchronous warning boxes. */
    void dialog (int mode);

    /** Height of the design coordinate system, in design units. */
    int getDesignHeight() const noexcept { return designHeight; }

    /** The interactive spectrum view of the equaliser products, null for every other product. */
    kivspectrum::View* getSpectrumView() const noexcept { return spectrumView.get(); }

    /** The preset strip: previous, the loaded preset's name (marked once a control moves) with
        the preset menu, next. */
    PresetBar& getPresetBar() noexcept { return presetBar; }

    /** Opens the preset menu under the preset display: the factory presets, then the user's own
        presets of this product. */
    void showPresetMenu();

    /** Loads the previous (-1) or next (+1) entry of the preset menu, wrapping around. */
    void stepPreset (int direction);

    /** Loads one entry of the preset menu and shows its name. */
    void loadPresetEntry (const PresetEntry& entry);

    /** The smoothed gain reduction the faceplate shows, in dB. */
    float getReductionDisplay() const noexcept { return reductionDisplay; }

    /** Shows the selected preset's name, marked when a control has moved since it was loaded
        (the editor's timer calls it 30 times a second). */
    void showPresetName();

private:
    void timerCallback() override;

    /** The menu entry of the selected preset (by name), or -1. */
    int currentEntryIndex (const std::vector<PresetEntry>& entries) const;

    //==============================================================================
    // Declaration order is construction order; destruction runs in reverse.
    Processor& processor;
    kivhardware::Look look;
    std::vector<std::unique_ptr<juce::Slider>> sliders;
    std::vector<std::unique_ptr<juce::Label>> labels;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>> sliderAttachments;
    juce::ToggleButton bypassButton { "BYPASS" };
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> bypassAttachment;
    juce::TextButton saveButton { "SAVE" };
    juce::TextButton loadButton { "LOAD" };
    juce::TextButton defaultButton { "DEFAULT" };
    juce::TextButton loadIrButton { "LOAD IR" };
    PresetBar presetBar;
    std::unique_ptr<juce::FileChooser> chooser;
    static constexpr int tooltipDelayMs = 600;
    juce::TooltipWindow tooltipWindow { this, tooltipDelayMs };
    std::unique_ptr<FaceplateKeyboard> keyboard;
    std::unique_ptr<kivspectrum::View> spectrumView; // equaliser products only
    juce::Image panelTexture;
    float reductionDisplay = 0.0f;
    int designHeight = 600;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Editor)
};

} // namespace kivplugin
