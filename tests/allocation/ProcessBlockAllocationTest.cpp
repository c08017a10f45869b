// The block routine of every product allocates nothing and takes no lock but the on-screen
// keyboard's, after its first block: with gliding automation, bypass flips, forced bypass,
// blocks of odd sizes and, for instruments, notes, pitch wheel, sustain pedal, controllers,
// a system-exclusive message and the on-screen keyboard in the MIDI.

#include "AllocationCounter.h"

#include "plugin/Processor.h"

#include <gtest/gtest.h>

#include <iterator>
#include <vector>

namespace
{
using kivplugin::Processor;
namespace allocation = kivtest::allocation;

constexpr double rate = 48000.0;
constexpr int maximumBlock = 512;
// Long enough for every periodic case below to recur: the six block sizes repeat more than ten
// times, and forced bypass (every 13th block) and all-sound-off (every 16th) each come up four
// times.
constexpr int countedBlocks = 64;
constexpr int sysexBytes = 32; // far beyond the eight bytes a MIDI message keeps without the heap

/** Everything a block needs, built before counting starts: the host makes its buffers itself. */
struct BlockInput
{
    juce::AudioBuffer<float> audio { 2, maximumBlock };
    juce::MidiBuffer midi;
    int samples = maximumBlock;
};

void fillBlock (BlockInput& input, int block, bool instrument, juce::Random& random)
{
    // Block 0, the uncounted warm-up, gets the full 512 samples. The later blocks cycle through
    // the list, so block 8 (8 % 6 = 2) is empty and block 9 has 511 samples. No entry may exceed
    // maximumBlock, which is what the processor is prepared for.
    const int sizes[] = { maximumBlock, 1, 0, 511, 64, 7 };
    input.samples = sizes[block % static_cast<int> (std::size (sizes))];
    input.audio.setSize (2, input.samples, false, false, true);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.samples; ++i)
            input.audio.setSample (ch, i, 0.5f * (2.0f * random.nextFloat() - 1.0f));

    input.midi.clear();
    // An empty block has no valid sample position: last would be -1.
    if (! instrument || input.samples == 0)
        return;

    const int last = input.samples - 1;
    // Clamps each event into the block. With 7 samples the events meant for 9, 17, 40 and later
    // all land on sample 6, in the order they were added.
    const auto at = [&] (int position) { return std::min (position, last); };
    // Stays within 36 to 83, so note + 4 is at most 87. Block 7 gives 36 + 49 % 48 = 37.
    const int note = 36 + (block * 7) % 48;

    std::vector<juce::uint8> sysex (sysexBytes);
    for (std::size_t i = 0; i < sysex.size(); ++i)
        sysex[i] = static_cast<juce::uint8> (i & 0x7f);

    input.midi.addEvent (juce::MidiMessage::noteOn (1, note, 0.9f), at (0));
    // This second note gets no note-off of its own; it sounds on until an all-notes-off or
    // all-sound-off, so voices overlap across blocks.
    input.midi.addEvent (juce::MidiMessage::noteOn (1, note + 4, 0.6f), at (3));
    input.midi.addEvent (juce::MidiMessage::createSysExMessage (sysex.data(), static_cast<int> (sysex.size())), at (5));
    input.midi.addEvent (juce::MidiMessage::pitchWheel (1, (block * 1237) % 16384), at (9));
    // Controller 64 is the sustain pedal: down in even blocks, up in odd ones, so some note-offs
    // arrive while it is held.
    input.midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, block % 2 == 0 ? 127 : 0), at (17));
    input.midi.addEvent (juce::MidiMessage::noteOff (1, note), at (40));
    input.midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, block % 128), at (60));
    if (block % 8 == 7)
        input.midi.addEvent (juce::MidiMessage::allNotesOff (1), at (100));
    if (block % 16 == 15)
        input.midi.addEvent (juce::MidiMessage::allSoundOff (1), at (200));
}

/** Host automation between blocks (it allocates in the framework, not in the block routine). */
void automate (Processor& processor, int block, juce::Random& random)
{
    // Bypass is left out because a random value could switch it at any block; the schedule below
    // controls it instead.
    for (auto* parameter : processor.getParameters())
        if (parameter != processor.getBypassParameter())
            parameter->setValueNotifyingHost (random.nextFloat());

    // Runs before the block is processed, so blocks 5, 6 and 7 of each ten have bypass on and
    // block 8 is the first with it off again.
    if (block % 10 == 5)
        processor.getBypassParameter()->setValueNotifyingHost (1.0f);
    if (block % 10 == 8)
        processor.getBypassParameter()->setValueNotifyingHost (0.0f);
}

class ProcessBlockAllocation : public ::testing::TestWithParam<int>
{
};
} // namespace

TEST (AllocationCounter, SeesAllocationsAndLocksOnThisThreadOnly)
{
    // The counter itself must see what the block routine would do wrong, or the test below
    // proves nothing.
    juce::CriticalSection lock;
    std::vector<juce::uint8> sysex (sysexBytes, 0x10);

    // Without an allowed range, every mutex counts as foreign, so the single lock below must show
    // up in both lock counts.
    allocation::start();
    auto* number = new int (4);
    juce::HeapBlock<float> heap (1000);
    const auto message = juce::MidiMessage::createSysExMessage (sysex.data(), static_cast<int> (sysex.size()));
    {
        const juce::ScopedLock held (lock);
    }
    delete number;
    // Counting ends before the expectations, whose own allocations would otherwise be included.
    // The heap block and the message are still alive here, so only the deleted int is sure to have
    // been freed.
    const auto counts = allocation::stop();

    EXPECT_GE (counts.allocations, 3);
    EXPECT_GE (counts.deallocations, 1);
    EXPECT_EQ (counts.locks, 1);
    EXPECT_EQ (counts.foreignLocks, 1);
    EXPECT_EQ (message.getSysExDataSize(), sysexBytes);

    allocation::start (&lock, sizeof (lock));
    {
        const juce::ScopedLock held (lock);
    }
    EXPECT_EQ (allocation::stop().foreignLocks, 0) << "a lock inside the allowed object";

    auto* uncounted = new int (5);
    delete uncounted;
    allocation::start();
    EXPECT_EQ (allocation::stop().allocations, 0) << "nothing counted outside start and stop";
}

TEST_P (ProcessBlockAllocation, NothingAllocatedOrLockedAfterTheFirstBlock)
{
    const int id = GetParam();
    const bool instrument = kivsuite::isInstrument (id);
    SCOPED_TRACE ("ID " + std::to_string (id));

    Processor processor (id);
    processor.prepareToPlay (rate, maximumBlock);
    // Seeding with the product ID makes each product's run repeatable.
    juce::Random random (id);

    BlockInput input;
    fillBlock (input, 0, instrument, random);
    // Left uncounted, so that anything set up lazily on first use can allocate here.
    processor.processBlock (input.audio, input.midi);

    allocation::Counts total;
    for (int block = 1; block <= countedBlocks; ++block)
    {
        fillBlock (input, block, instrument, random);
        automate (processor, block, random);
        // Pressed and released outside the counted section, because these calls take the
        // keyboard's lock themselves. A key pressed at block 1 is released at block 3.
        if (instrument && block % 4 == 1)
            processor.keyboardState.noteOn (1, 50 + block % 24, 0.7f); // the on-screen keyboard
        if (instrument && block % 4 == 3)
            processor.keyboardState.allNotesOff (1);

        // The keyboard state holds its mutex as a member, so its address range covers that lock
        // and any other counts as foreign.
        allocation::start (&processor.keyboardState, sizeof (processor.keyboardState));
        if (block % 13 == 0)
            processor.processBlockBypassed (input.audio, input.midi);
        else
            processor.processBlock (input.audio, input.midi);
        const auto counts = allocation::stop();

        EXPECT_EQ (counts.allocations, 0) << "block " << block << " (" << input.samples << " samples)";
        EXPECT_EQ (counts.deallocations, 0) << "block " << block;
        EXPECT_EQ (counts.foreignLocks, 0) << "block " << block;
        total.locks += counts.locks;
    }

    // For instruments this also shows that the keyboard path really ran; without it, zero foreign
    // locks could mean that nothing was exercised.
    if (instrument)
        EXPECT_GT (total.locks, 0) << "the on-screen keyboard's events are merged under its lock";
    else
        EXPECT_EQ (total.locks, 0) << "effects take no lock at all";
}

// Range excludes its end, hence the + 1 to include the last product.
INSTANTIATE_TEST_SUITE_P (EveryProduct, ProcessBlockAllocation,
                          ::testing::Range (kivsuite::firstProductId, kivsuite::lastProductId + 1),
                          [] (const ::testing::TestParamInfo<int>& product) { return "id" + std::to_string (product.param); });
