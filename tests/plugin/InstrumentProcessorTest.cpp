// The instrument products through Processor in-process: they sound from host MIDI, from the
// processor's keyboard state and from the editor's on-screen keyboard, hold notes under the
// sustain pedal, take velocity 0 as a note-off, and fall silent at once on all-notes-off.

#include "catalogue/ProductIds.h"
#include "bundle/XDisplayProbe.h"
#include "bundle/HostedWindow.h"
#include "editor/Editor.h"
#include "plugin/Processor.h"
#include "support/ProductTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace products = kivsuite::products;

namespace
{
using kivplugin::Processor;

constexpr double rate = 48000.0;
constexpr int block = 480;

/** A note every instrument plays: the drum product's is a snare, the others' middle C. */
int playableNote (int productId) { return productId == 61 ? 38 : 60; }

/** Processes blocks of silence with the given MIDI in the first one; returns the RMS of the
    last block (both channels). */
double run (Processor& processor, int blocks, juce::MidiBuffer midi = {})
{
    double rms = 0.0;
    for (int b = 0; b < blocks; ++b)
    {
        juce::AudioBuffer<float> buffer (2, block);
        buffer.clear();
        processor.processBlock (buffer, midi);
        midi.clear();
        rms = std::sqrt (0.5 * (std::pow (buffer.getRMSLevel (0, 0, block), 2.0f) + std::pow (buffer.getRMSLevel (1, 0, block), 2.0f)));
    }
    return rms;
}

juce::MidiBuffer single (const juce::MidiMessage& message)
{
    juce::MidiBuffer midi;
    midi.addEvent (message, 0);
    return midi;
}

/** Blocks needed for a time, rounded up. */
int blocksFor (double seconds) { return static_cast<int> (std::ceil (seconds * rate / block)); }

using kivtest::pumpMessages;
} // namespace

//==============================================================================
namespace
{
/** One test per instrument. */
class InstrumentProcessorProduct : public kivtest::ProductTest
{
};
} // namespace

TEST_P (InstrumentProcessorProduct, HostMidiPlaysEveryInstrumentAndAllNotesOffSilencesAtOnce)
{
    const int id = GetParam();
    SCOPED_TRACE ("ID " + std::to_string (id));
    Processor processor (id);
    processor.prepareToPlay (rate, block);
    EXPECT_EQ (run (processor, 4), 0.0) << "silent with no note";

    EXPECT_GT (run (processor, 10, single (juce::MidiMessage::noteOn (1, playableNote (id), 0.8f))), 1.0e-3);
    EXPECT_EQ (run (processor, 1, single (juce::MidiMessage::allNotesOff (1))), 0.0);
    EXPECT_GT (run (processor, 10, single (juce::MidiMessage::noteOn (1, playableNote (id), 0.8f))), 1.0e-3);
    EXPECT_EQ (run (processor, 1, single (juce::MidiMessage::allSoundOff (1))), 0.0);
}

TEST_P (InstrumentProcessorProduct, KeyboardStateSoundsAndReleases)
{
    const int id = GetParam();
    SCOPED_TRACE ("ID " + std::to_string (id));
    Processor processor (id);
    processor.prepareToPlay (rate, block);

    processor.keyboardState.noteOn (1, playableNote (id), 0.7f);
    EXPECT_GT (run (processor, 10), 1.0e-3);

    processor.keyboardState.noteOff (1, playableNote (id), 0.0f);
    if (id != 61) // drums ring out whatever the key does
    {
        // Every product's default release has ended well within two seconds.
        EXPECT_EQ (run (processor, blocksFor (2.0)), 0.0);
    }
}

// The editor's on-screen keyboard in a real window: a mouse press on a key (found from the
// keyboard's own key rectangles, wherever the layout puts it) plays the instrument through the
// processor, and letting go releases the note. Needs an X display (CI runs the suite under
// xvfb-run); skips cleanly without one.
TEST (InstrumentProcessor, OnScreenKeyboardOfTheEditorPlaysTheInstrument)
{
    const auto unavailable = kivtest::xdisplay::unavailableReason();
    if (! unavailable.empty())
        GTEST_SKIP() << unavailable;
    kivtest::xdisplay::tolerateXErrors();

    for (const int id : { products::imbrel, products::orsel })
    {
        SCOPED_TRACE ("ID " + std::to_string (id));
        Processor processor (id);
        processor.prepareToPlay (rate, block);

        auto editor = std::make_unique<kivplugin::Editor> (processor);
        editor->addToDesktop (0);
        editor->setTopLeftPosition (20, 20);
        editor->setVisible (true);
        pumpMessages (800);

        juce::MidiKeyboardComponent* keyboard = nullptr;
        for (auto* child : editor->getChildren())
            if (auto* found = dynamic_cast<juce::MidiKeyboardComponent*> (child))
                keyboard = found;
        ASSERT_NE (keyboard, nullptr);

        const int note = playableNote (id);
        const auto key = keyboard->getRectangleForKey (note);
        ASSERT_FALSE (key.isEmpty());
        // Low on the key's left side: a white key there is clear of the black keys.
        const juce::Point<float> point (key.getX() + 0.3f * key.getWidth(), key.getBottom() - 0.1f * key.getHeight());
        ASSERT_EQ (keyboard->getNoteAndVelocityAtPosition (point).note, note);
        const auto onScreen = keyboard->localPointToGlobal (point).roundToInt();

        ASSERT_TRUE (kivtest::xdisplay::pressAt (onScreen.x, onScreen.y)) << "XTest is not available (libXtst.so.6)";
        pumpMessages (300);
        EXPECT_TRUE (processor.keyboardState.isNoteOn (1, note));
        EXPECT_GT (run (processor, 10), 1.0e-3) << "the pressed key sounds";

        ASSERT_TRUE (kivtest::xdisplay::releaseButton());
        pumpMessages (300);
        EXPECT_FALSE (processor.keyboardState.isNoteOn (1, note));
        if (id != 61)
        {
            EXPECT_EQ (run (processor, blocksFor (2.0)), 0.0) << "letting go releases the note";
        }

        editor.reset();
        pumpMessages (100);
    }
}

//==============================================================================
TEST (InstrumentProcessor, SustainPedalHoldsTheSoundUntilItIsReleased)
{
    Processor processor (products::imbrel);
    processor.prepareToPlay (rate, block);

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 0);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 10);
    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 20);
    const double sustained = run (processor, blocksFor (1.5), midi);
    EXPECT_GT (sustained, 1.0e-3) << "the released key sounds on under the pedal";

    EXPECT_GT (run (processor, 1, single (juce::MidiMessage::controllerEvent (1, 64, 0))), 0.0) << "the release starts, not a cut";
    EXPECT_EQ (run (processor, blocksFor (1.0)), 0.0) << "and the note dies after its release";
}

TEST (InstrumentProcessor, VelocityZeroNoteOnReleasesTheNote)
{
    for (const int id : { products::jastel, products::lemvar })
    {
        SCOPED_TRACE ("ID " + std::to_string (id));
        Processor processor (id);
        processor.prepareToPlay (rate, block);
        EXPECT_GT (run (processor, 10, single (juce::MidiMessage::noteOn (1, 60, 0.8f))), 1.0e-3);

        juce::MidiBuffer zero;
        zero.addEvent (juce::MidiMessage (0x90, 60, 0), 0);
        run (processor, 1, zero);
        EXPECT_EQ (run (processor, blocksFor (1.0)), 0.0);
    }
}

INSTANTIATE_TEST_SUITE_P (Instruments, InstrumentProcessorProduct, ::testing::ValuesIn (kivtest::productIdsOf (kivsuite::Family::instrument)), kivtest::ProductTestName());
