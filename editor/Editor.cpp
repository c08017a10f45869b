/*
 * Builds and runs the plug-in window as a faceplate laid out in fixed design units and scaled to
 * the window. The constructor works out the design height, makes a slider, host attachment and
 * label per parameter, and sets the size near its end; resized and paint then apply the same two
 * scale factors, so controls and painted art line up. A timer eases the reduction meter, refreshes
 * the preset name and repaints. Presets are applied through the file dialog, the step buttons or
 * the menu, and after a success the processor's presetSelection is handed the new name and the
 * parameters, against which showPresetName checks for changes.
 */
#include "Editor.h"

#include "editor/EditorFonts.h"
#include "editor/FaceplateKeyboard.h"
#include "editor/FaceplateLayout.h"
#include "editor/FaceplateRenderer.h"
#include "editor/FineDragSlider.h"
#include "plugin/ParameterLayout.h"
#include "plugin/PresetFiles.h"
#include "plugin/Processor.h"

#include "catalogue/ValueText.h"

#include <array>
#include <cmath>

namespace kivplugin
{
namespace
{
    constexpr float brightAccentAbove = 0.6f;
    const juce::Colour darkInk { 0xff1c2524 };

    constexpr int timerHz = 30;
    // Tied to timerHz: the remaining distance shrinks to 0.8 of itself per tick, so a jump from 0
    // to 10 shows 2, then 3.6, then 4.88. A faster timer would also make the meter quicker unless
    // this share is lowered.
    constexpr float reductionBallistics = 0.2f; // share of the distance covered per 30 Hz tick
    constexpr float silenceDb = -90.0f;
    constexpr int panelSeedFactor = 1249;

    constexpr const char* factorySectionTitle = "FACTORY PRESETS";
    constexpr const char* userSectionTitle = "YOUR PRESETS";

    /** Where the impulse-response chooser starts: the documents folder, or home when the user
        has none (a chooser must start in a folder, never in a file name). */
    juce::File documentsFolder()
    {
        const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
        return documents.isDirectory() ? documents : juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    }

    // Window limits: 990 to 1650 units wide, heights 0.9 and 1.5 times the design height.
    constexpr int minimumWidth = 990;
    constexpr int maximumWidth = 1650;
    constexpr double minimumScale = 0.9;
    constexpr double maximumScale = 1.5;

    // Design-space margins below the content: the footer, plus the keyboard strip for instruments.
    constexpr int footerMargin = 45;
    // The keyboard sits 105 above the bottom edge and is 75 high. With 125 reserved it begins 20
    // below the content and ends 30 above the edge, which leaves room for the footer line.
    constexpr int instrumentMargin = 125;

    // Lettering and value boxes at the design size; they scale with the window.
    constexpr int valueBoxWidth = 115;
    constexpr int valueBoxHeight = 25;
    constexpr float captionHeight = 13.0f;

    /** The value box of a parameter's slider shows the decimals its range needs and reads what a
        person types, units included; text that means no value leaves the value as it is. Set
        after the slider's attachment, which installs the host parameter's own texts. */
    void useCatalogueValueText (juce::Slider& slider, int productId, const kivsuite::ParamSpec& param)
    {
        const auto decimals = kivsuite::valueDecimals (productId, param);
        slider.textFromValueFunction = [decimals] (double value) {
            return juce::String (kivsuite::formatValue (static_cast<float> (value), decimals));
        };

        // The slider can be captured by reference because the lambda is stored inside it and goes
        // when it goes; param is copied, as the lambda outlives this call. "2k" on a Hz parameter
        // returns 2000, while "abc" returns the current value.
        slider.valueFromTextFunction = [&slider, param] (const juce::String& text) {
            const auto value = kivsuite::parseValueText (text.toStdString(), param);
            return value ? static_cast<double> (*value) : slider.getValue();
        };

        // Replacing the functions does not redraw the text the attachment has already put in the
        // box, so it is refreshed by hand.
        slider.updateText();
    }

    //==============================================================================
    /** The slider style of parameter i of a product: vertical faders where its facts say so,
        knobs everywhere else. */
    juce::Slider::SliderStyle sliderStyleFor (const kivsuite::ProductFacts& facts, int i)
    {
        return kivsuite::isFader (facts, i) ? juce::Slider::LinearVertical : juce::Slider::RotaryHorizontalVerticalDrag;
    }

    /** Peak magnitude to dBFS, with silence and anything at or below -90 dB shown as -90. */
    float levelDb (float peak)
    {
        // Tested first because log10 of 0 is minus infinity; a NaN fails the comparison too and
        // ends at -90. A peak of 0.5 gives about -6 dB, and 0.00001 gives -100, which the second
        // test raises to the floor.
        if (peak > 0.0f)
        {
            const auto db = 20.0f * std::log10 (peak);
            if (db > silenceDb)
                return db;
        }
        return silenceDb;
    }

    // Takes the centre of the screw. The black disc sits one unit lower than the smaller head
    // drawn over it, so a shadow rim remains, thicker below. The pale line beside the dark slot
    // reads as its lit edge.
    void drawScrew (juce::Graphics& g, float x, float y)
    {
        g.setColour (juce::Colours::black.withAlpha (0.5f));
        g.fillEllipse (x - 8.0f, y - 7.0f, 16.0f, 16.0f);

        juce::ColourGradient head (juce::Colour (0xffd4d4cc), x - 5.0f, y - 6.0f,
                                   juce::Colour (0xff373b3a), x + 5.0f, y + 6.0f, false);
        head.addColour (0.45, juce::Colour (0xff92958d));
        head.addColour (0.6, juce::Colour (0xff555956));
        g.setGradientFill (head);
        g.fillEllipse (x - 6.0f, y - 6.0f, 12.0f, 12.0f);

        g.setColour (juce::Colours::white.withAlpha (0.35f));
        g.drawEllipse (x - 5.5f, y - 5.5f, 11.0f, 11.0f, 0.6f);

        g.setColour (juce::Colour (0xff171c1c));
        g.drawLine (x - 3.0f, y + 2.0f, x + 3.0f, y - 2.0f, 2.0f);
        g.setColour (juce::Colour (0xffb9b9ad));
        g.drawLine (x - 2.5f, y + 3.0f, x + 3.5f, y - 1.0f, 0.6f);
    }

    void drawWoodenRail (juce::Graphics& g, float x0, int designHeight)
    {
        constexpr float railWidth = 30.0f;
        constexpr int grainStrokes = 35;
        constexpr float grainStep = 4.0f;
        const auto height = static_cast<float> (designHeight);

        juce::ColourGradient wood (juce::Colour (0xff795132), x0, 0.0f,
                                   juce::Colour (0xff24170f), x0 + railWidth, 0.0f, false);
        wood.addColour (0.35, juce::Colour (0xff67432b));
        g.setGradientFill (wood);
        g.fillRect (x0, 0.0f, railWidth, height);

        // Grain: slow and fast waviness per stroke, every third stroke a light one.
        for (int k = 0; k < grainStrokes; ++k)
        {
            const auto kf = static_cast<float> (k);
            juce::Path grain;
            for (float y = 0.0f; y <= height; y += grainStep)
            {
                // Strokes start 0.85 apart, which puts the last of the 35 at 28.9, and the two
                // waves add at most 0.9, so centre lines stay within 29.8 of the 30 units. The
                // stroke number shifts the two phases by different amounts, which keeps neighbours
                // from running parallel.
                const auto x = x0 + 0.85f * kf + 0.7f * std::sin (0.018f * y + 0.6f * kf) + 0.2f * std::sin (0.06f * y + kf);
                // The exact comparison works because y starts at 0 and grows in steps of 4, which
                // a float holds exactly. The first point has to open the path, which would
                // otherwise begin at the origin.
                if (y == 0.0f)
                    grain.startNewSubPath (x, y);
                else
                    grain.lineTo (x, y);
            }

            g.setColour (k % 3 == 0 ? juce::Colours::white.withAlpha (0.07f) : juce::Colours::black.withAlpha (0.15f));
            g.strokePath (grain, juce::PathStrokeType (0.65f));
        }

        g.setColour (juce::Colours::white.withAlpha (0.15f));
        g.drawLine (x0 + 2.0f, 0.0f, x0 + 2.0f, height);
        g.setColour (juce::Colours::black.withAlpha (0.6f));
        g.drawLine (x0 + 29.0f, 0.0f, x0 + 29.0f, height);
    }
} // namespace

//==============================================================================
juce::Colour inkColourFor (juce::Colour accent)
{
    return accent.getPerceivedBrightness() > brightAccentAbove ? darkInk : juce::Colours::ivory;
}

juce::String footerText (int productId)
{
    return "CORVANE COLLECTION / " + juce::String (productId).paddedLeft ('0', 2)
           + juce::String (juce::CharPointer_UTF8 ("     \xe2\x80\xa2     TALMERE EDITION 0.4"));
}

int designHeightFor (int productId, const kivsuite::ProductSpec& spec)
{
    return computeFaceplateLayout (productId, spec).contentBottom
           + (kivsuite::isInstrument (productId) ? instrumentMargin : footerMargin);
}

//==============================================================================
Editor::Editor (Processor& owner)
    : juce::AudioProcessorEditor (owner),
      processor (owner)
{
    const auto& spec = processor.spec;
    const auto id = processor.productId;
    const auto ink = inkColourFor (juce::Colour (spec.accent));

    setLookAndFeel (&look);
    useEditorTypefaceAsDefault();

    designHeight = designHeightFor (id, spec);
    // The ID is widened before the multiplication, so the seed is a 64-bit product; ID 31 gives
    // 38719. The texture is made at design size and stretched in paint.
    panelTexture = kivhardware::makePanelTexture (editorDesignWidth, designHeight, juce::Colour (spec.accent),
                                                  static_cast<std::int64_t> (id) * panelSeedFactor);

    // A pass adds one slider and one label, keeping the two vectors the same length; resized
    // relies on that when it uses one index for both.
    for (int i = 0; i < spec.paramCount; ++i)
    {
        const auto& param = spec.params[i];
        const juce::String name (param.name);

        auto slider = std::make_unique<FineDragSlider>();
        slider->setSliderStyle (sliderStyleFor (processor.facts, i));
        slider->setTextBoxStyle (juce::Slider::TextBoxBelow, false, valueBoxWidth, valueBoxHeight);
        slider->setColour (juce::Slider::textBoxBackgroundColourId, juce::Colour (0xff232b2b));
        slider->setColour (juce::Slider::textBoxTextColourId, juce::Colours::ivory);
        slider->setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0xff78827a));
        slider->setTextValueSuffix (" " + juce::String (param.unit));
        slider->setName (name);
        slider->setTooltip (name + ": Shift-drag for fine control; double-click resets; type in the value box.");
        slider->setDoubleClickReturnValue (true, static_cast<double> (param.defaultValue), juce::ModifierKeys::altModifier);
        slider->setWantsKeyboardFocus (true);
        addAndMakeVisible (*slider);

        // The attachment sets range, value and text functions on the slider and keeps a reference
        // to it, so it has to be destroyed before the slider.
        sliderAttachments.push_back (std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
            processor.parameters, param.id, *slider));
        useCatalogueValueText (*slider, id, param);
        // Moving the pointer leaves the slider object where it is, so the references held by its
        // attachment and text function stay valid. The local pointer is null afterwards, hence the
        // place of this line at the end of the slider's setup.
        sliders.push_back (std::move (slider));

        auto label = std::make_unique<juce::Label>();
        label->setText (name, juce::dontSendNotification);
        label->setJustificationType (juce::Justification::centred);
        label->setFont (editorFont (captionHeight, true));
        label->setColour (juce::Label::textColourId, ink);
        addAndMakeVisible (*label);
        labels.push_back (std::move (label));
    }

    addAndMakeVisible (saveButton);
    addAndMakeVisible (loadButton);
    addAndMakeVisible (defaultButton);
    // The number picks what dialog does: 1 saves a preset and 2 loads an impulse response, while
    // any other value, here 0, loads a preset.
    saveButton.onClick = [this] { dialog (1); };
    loadButton.onClick = [this] { dialog (0); };
    defaultButton.onClick = [this] {
        // The reset comes before capture, so that the selection is handed the parameters at their
        // defaults and not the values they had before the click.
        resetToDefaults (processor.parameters, processor.spec);
        processor.presetSelection.capture (defaultPresetName, processor.parameters, processor.spec);
        showPresetName();
    };

    // The fallback entries of IDs without a product have no presets and their long names need
    // the strip's room.
    if (kivsuite::factoryPresets (id).count > 0)
        addAndMakeVisible (presetBar);
    else
        addChildComponent (presetBar);
    presetBar.onStep = [this] (int direction) { stepPreset (direction); };
    presetBar.onOpenMenu = [this] { showPresetMenu(); };
    showPresetName();

    addAndMakeVisible (bypassButton);
    bypassButton.setColour (juce::ToggleButton::textColourId, ink);
    bypassAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
        processor.parameters, bypassParameterId, bypassButton);

    if (processor.facts.impulseResponse)
    {
        addAndMakeVisible (loadIrButton);
        loadIrButton.onClick = [this] { dialog (2); };
    }

    if (processor.facts.midi)
    {
        keyboard = std::make_unique<FaceplateKeyboard> (processor.keyboardState, juce::Colour (spec.accent));
        addAndMakeVisible (*keyboard);
    }

    if (processor.hasSpectrumFeed())
    {
        // The view works on pointers to data the processor owns, so it must be gone before the
        // processor is.
        const kivspectrum::SpectrumFifo feed { processor.spectrumFeed.get(), &processor.hostSampleRate };
        spectrumView = std::make_unique<kivspectrum::View> (id, spec, processor.parameters, feed, processor.bandReductions.data());
        spectrumView->startTimerHz (timerHz);
        addAndMakeVisible (*spectrumView);
    }

    // The faceplate covers every pixel of the window (paint fills it before anything else).
    setOpaque (true);

    setResizable (true, true);
    setResizeLimits (minimumWidth, static_cast<int> (std::floor (minimumScale * designHeight)),
                     maximumWidth, static_cast<int> (std::floor (maximumScale * designHeight)));
    getConstrainer()->setFixedAspectRatio (static_cast<double> (editorDesignWidth) / designHeight);
    // Calls resized at once, so the children, the design height and the limits have to be in place
    // by now.
    setSize (editorDesignWidth, designHeight);

    startTimer (1000 / timerHz);
}

Editor::~Editor()
{
    stopTimer();
    // A look-and-feel must not be destroyed while a component still uses it, so the editor lets go
    // of it here, before its members are destroyed.
    setLookAndFeel (nullptr);
    panelTexture = {};
}

//==============================================================================
void Editor::resized()
{
    const auto sx = static_cast<float> (getWidth()) / static_cast<float> (editorDesignWidth);
    const auto sy = static_cast<float> (getHeight()) / static_cast<float> (designHeight);

    // Every child is placed by its design rectangle; nothing is laid out in window pixels.
    const auto map = [sx, sy] (juce::Rectangle<int> r) {
        // Each number is cut to a whole pixel by itself: at a factor of 1.5 the preset bar's y of
        // 35 becomes 52, not 52.5, and its height of 28 becomes 42.
        return juce::Rectangle<int> (static_cast<int> (static_cast<float> (r.getX()) * sx),
                                     static_cast<int> (static_cast<float> (r.getY()) * sy),
                                     static_cast<int> (static_cast<float> (r.getWidth()) * sx),
                                     static_cast<int> (static_cast<float> (r.getHeight()) * sy));
    };

    // Lettering, switches and value boxes scale with the faceplate; the smaller factor keeps
    // text inside its box whichever way the host rounded the window size.
    const auto textScale = std::min (sx, sy);

    for (auto* button : std::initializer_list<juce::Button*> { &saveButton, &loadButton, &defaultButton, &loadIrButton, &bypassButton })
        kivhardware::setControlScale (*button, textScale);

    kivhardware::setControlScale (presetBar.getPreviousButton(), textScale);
    kivhardware::setControlScale (presetBar.getNextButton(), textScale);
    presetBar.setBounds (map ({ 420, 35, 340, 28 }));

    saveButton.setBounds (map ({ 770, 35, 75, 28 }));
    loadButton.setBounds (map ({ 855, 35, 75, 28 }));
    defaultButton.setBounds (map ({ 940, 35, 95, 28 }));
    bypassButton.setBounds (map ({ 905, 79, 130, 28 }));
    loadIrButton.setBounds (map ({ 740, 79, 145, 28 }));

    const auto layout = computeFaceplateLayout (processor.productId, processor.spec);
    const auto caption = editorFont (captionHeight * textScale, true);
    for (std::size_t i = 0; i < sliders.size(); ++i)
    {
        auto& slider = *sliders[i];
        kivhardware::setControlScale (slider, textScale);
        // The font loop below has to come after this call, because changing the box style can make
        // the slider build a new label.
        slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false,
                                static_cast<int> (static_cast<float> (valueBoxWidth) * sx),
                                static_cast<int> (static_cast<float> (valueBoxHeight) * sy));

        // The value box keeps its text while it is resized; only its lettering changes.
        for (auto* child : slider.getChildren())
            if (auto* valueBox = dynamic_cast<juce::Label*> (child))
                valueBox->setFont (valueBox->getFont().withHeight (kivhardware::valueBoxTextHeight * textScale));

        // Parameters past the layout's capacity get an empty rectangle, which hides them and keeps
        // the index inside the bounds arrays.
        const bool placed = i < static_cast<std::size_t> (FaceplateLayout::maxParams);
        slider.setBounds (placed ? map (layout.sliderBounds[i]) : juce::Rectangle<int>());
        labels[i]->setFont (caption);
        labels[i]->setBounds (placed ? map (layout.captionBounds[i]) : juce::Rectangle<int>());
    }

    if (keyboard != nullptr)
        keyboard->setBounds (map ({ 50, designHeight - 105, 1000, 75 }));
    if (spectrumView != nullptr)
        spectrumView->setBounds (map ({ 55, 120, 990, 240 }));
}

void Editor::paint (juce::Graphics& g)
{
    const auto& spec = processor.spec;
    const auto id = processor.productId;
    const auto ink = inkColourFor (juce::Colour (spec.accent));
    const auto height = static_cast<float> (designHeight);

    // Scaled texture edges are blended with what lies under them: an opaque ground first, so
    // that no pixel of the window is left transparent at any size the host chooses.
    g.fillAll (juce::Colour (spec.accent).darker (0.26f));

    // Puts the graphics state back when paint returns. From the transform on, coordinates are
    // design units, scaled by the same factors resized uses; with other factors the painted art
    // would drift away from the child controls.
    juce::Graphics::ScopedSaveState saved (g);
    g.addTransform (juce::AffineTransform::scale (static_cast<float> (getWidth()) / static_cast<float> (editorDesignWidth),
                                                  static_cast<float> (getHeight()) / height));

    g.drawImageAt (panelTexture, 0, 0);

    // Side rails.
    const bool woodenRails = processor.facts.woodenRails;
    g.setColour (juce::Colour (woodenRails ? 0xff59351f : 0xff252c2c));
    g.fillRect (0.0f, 0.0f, 30.0f, height);
    g.fillRect (1070.0f, 0.0f, 30.0f, height);
    if (woodenRails)
        for (const float x0 : { 0.0f, 1070.0f })
            drawWoodenRail (g, x0, designHeight);

    g.setColour (juce::Colours::ivory.withAlpha (0.12f));
    g.drawRect (juce::Rectangle<float> (35.0f, 10.0f, 1030.0f, height - 20.0f), 2.0f);

    const std::array<juce::Point<float>, 4> screws { { { 15.0f, 20.0f }, { 15.0f, height - 20.0f }, { 1085.0f, 20.0f }, { 1085.0f, height - 20.0f } } };
    for (const auto& screw : screws)
        drawScrew (g, screw.x, screw.y);

    g.setColour (ink);
    g.setFont (editorFont (32.0f, true));
    g.drawText ("Kiv / " + juce::String (spec.name).toUpperCase(), juce::Rectangle<int> (55, 30, 700, 48),
                juce::Justification::centredLeft, true);

    g.setFont (14.0f); // the bold face stays
    g.drawText (juce::String (spec.description), juce::Rectangle<int> (57, 83, 690, 24), juce::Justification::centredLeft, true);

    // Oldest sample first. The ring is written by the audio thread meanwhile; a snapshot that
    // mixes two blocks is fine for a display.
    std::array<float, faceplateWaveformSize> snapshot {};
    processor.waveform.copyLatest (snapshot.data(), static_cast<std::uint32_t> (faceplateWaveformSize));

    // The two peaks are read straight from the processor, but the reduction is the eased copy that
    // timerCallback keeps, so the meter glides instead of jumping.
    drawFaceplate (g, id, spec, designHeight,
                   levelDb (processor.inputPeak.load()), levelDb (processor.outputPeak.load()),
                   reductionDisplay, snapshot);

    if (processor.facts.impulseResponse)
    {
        g.setColour (ink);
        g.setFont (12.0f);
        g.drawText (processor.getCabinetName(), juce::Rectangle<int> (55, designHeight - 47, 990, 18),
                    juce::Justification::centredLeft, true);
    }

    g.setColour (ink.withAlpha (0.7f));
    g.setFont (11.0f);
    g.drawText (footerText (id), juce::Rectangle<int> (50, designHeight - 25, 1000, 18), juce::Justification::centred, true);
}

// Runs on the message thread, as paint does, so reductionDisplay needs no lock. The repaint is
// needed on each tick because paint itself fetches the peaks and the waveform.
void Editor::timerCallback()
{
    reductionDisplay += (processor.reductionMeter.load() - reductionDisplay) * reductionBallistics;
    // The name is polled, so a knob move or host automation shows up as a modified preset at the
    // next tick.
    showPresetName();
    repaint();
}

//==============================================================================
void Editor::dialog (int mode)
{
    const bool saving = mode == 1;
    const bool impulseResponse = mode == 2;

    const char* title = saving ? savePresetTitle : (impulseResponse ? loadImpulseResponseTitle : loadPresetTitle);
    const char* pattern = impulseResponse ? impulseResponsePattern : presetPattern;
    const auto chooserFlags = saving ? juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                           | juce::FileBrowserComponent::warnAboutOverwriting
                                     : juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;

    // Held in a member because launchAsync returns while the dialog is still open, and the chooser
    // has to live until its callback has run.
    chooser = std::make_unique<juce::FileChooser> (title, impulseResponse ? documentsFolder() : ensureUserPresetFolder (processor.spec),
                                                   pattern);

    // The window can be closed with the dialog still open. The safe pointer then turns null, and
    // the callback leaves before touching the editor.
    chooser->launchAsync (chooserFlags, [safeThis = juce::Component::SafePointer<Editor> (this), mode] (const juce::FileChooser& fc) {
        auto* editor = safeThis.getComponent();
        const auto file = fc.getResult();
        if (editor == nullptr || file == juce::File())
            return;

        auto& owner = editor->processor;
        const auto outcome = mode == 1   ? savePreset (owner, file)
                             : mode == 2 ? loadImpulseResponse (owner, file)
                                         : loadPreset (owner, file);

        // A saved or loaded preset file becomes the preset the faceplate shows.
        if (outcome == FileOutcome::success && mode != 2)
        {
            owner.presetSelection.capture (presetFileFor (file).getFileNameWithoutExtension(), owner.parameters, owner.spec);
            editor->showPresetName();
        }

        if (const auto message = messageFor (outcome); message.shouldShow())
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, message.title, message.text);
    });
}

//==============================================================================
void Editor::showPresetName()
{
    // The selection lives in the processor, so an editor that is closed and opened again shows the
    // same preset.
    const auto& selection = processor.presetSelection;
    presetBar.setPreset (selection.name, selection.isModified (processor.parameters, processor.spec));
}

void Editor::loadPresetEntry (const PresetEntry& entry)
{
    const auto outcome = applyPresetEntry (processor, entry);
    // The selection changes after a successful load alone, so a failed one leaves the earlier name
    // on the bar.
    if (outcome == FileOutcome::success)
    {
        processor.presetSelection.capture (entry.name, processor.parameters, processor.spec);
        showPresetName();
    }
    else if (const auto message = messageFor (outcome); message.shouldShow())
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, message.title, message.text);
    }
}

void Editor::stepPreset (int direction)
{
    // The list is fetched afresh for each step. An empty one has to stop here, since no index into
    // it would be valid.
    const auto entries = listPresets (processor.productId, processor.spec);
    if (entries.empty())
        return;

    // Kept as a signed int because a step back can pass below zero and % keeps the sign. With 5
    // entries, back from 0 gives -1, then -1 + 5 = 4; forward from 4 gives 5, which wraps to 0.
    const auto count = static_cast<int> (entries.size());
    const auto current = currentEntryIndex (entries);

    // From a preset of no entry ("Default", or a file loaded from elsewhere) the first step
    // forward lands on the first entry and the first step back on the last.
    const auto next = current < 0 ? (direction > 0 ? 0 : count - 1)
                                  : ((current + (direction > 0 ? 1 : -1)) % count + count) % count;
    loadPresetEntry (entries[static_cast<std::size_t> (next)]);
}

int Editor::currentEntryIndex (const std::vector<PresetEntry>& entries) const
{
    // Entries are compared by name alone, not by file or values, so a preset whose controls have
    // been moved still counts as the current one.
    const auto& name = processor.presetSelection.name;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].name == name)
            return static_cast<int> (i);
    return -1;
}

void Editor::showPresetMenu()
{
    auto entries = listPresets (processor.productId, processor.spec);
    const auto current = currentEntryIndex (entries);

    juce::PopupMenu menu;
    menu.setLookAndFeel (&look);

    bool userSection = false;
    menu.addSectionHeader (factorySectionTitle);
    for (std::size_t i = 0; i < entries.size(); ++i)
    {
        // The user header goes in once, before the first entry that is not a factory one. This
        // relies on the factory entries coming first in the list.
        if (! entries[i].isFactory() && ! userSection)
        {
            menu.addSectionHeader (userSectionTitle);
            userSection = true;
        }

        // Item numbers start at 1 because the menu reports 0 when it is dismissed; the callback
        // takes the 1 off again.
        const auto index = static_cast<int> (i);
        menu.addItem (index + 1, entries[i].name, true, index == current);
    }

    const auto options = juce::PopupMenu::Options().withTargetComponent (&presetBar.getDisplay()).withMinimumWidth (presetBar.getDisplay().getWidth());

    // The callback carries its own copy of the list, so the chosen number still fits the entries
    // the menu showed, even if the presets change while it is open.
    menu.showMenuAsync (options, [safeThis = juce::Component::SafePointer<Editor> (this), entries] (int result) {
        auto* editor = safeThis.getComponent();
        if (editor == nullptr || result < 1 || result > static_cast<int> (entries.size()))
            return;
        editor->loadPresetEntry (entries[static_cast<std::size_t> (result - 1)]);
    });
}

} // namespace kivplugin
