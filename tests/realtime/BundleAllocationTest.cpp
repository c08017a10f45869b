// The built VST3 and LV2 bundles, loaded as hosts load them, allocate nothing in their process
// call after the first block: with automation of every parameter, bypass flips, blocks of odd
// sizes (0 and 1 among them) and, for instruments, notes, pitch wheel, sustain pedal and a
// system-exclusive message. The wrappers around the processor are inside the count, which the
// in-process allocation test cannot see.
//
// The program exports its own malloc, free and operator new and delete (linked with -rdynamic),
// so a bundle's calls reach the counting forwards: the first tests prove that with the dynamic
// symbol tables and with two small plug-ins (LV2 and VST3) that do allocate in their process call.

#include "allocation/AllocationCounter.h"
#include "allocation/OperatorNewForwards.h"
#include "support/BundleHost.h"
#include "support/ChildCommand.h"
#include "support/Lv2AndStandalone.h"
#include "support/Lv2Host.h"

#include "catalogue/ProductSpec.h"

#include <gtest/gtest.h>

#include <iterator>
#include <vector>

namespace
{
namespace allocation = kivtest::allocation;

constexpr double rate = 48000.0;
constexpr int maximumBlock = 512;
constexpr int countedBlocks = 64;
constexpr int sysexBytes = 32; // beyond what a MIDI message holds without the heap
constexpr int blockSizes[] = { maximumBlock, 1, 0, 511, 64, 7 };

int blockSize (int block) { return blockSizes[block % static_cast<int> (std::size (blockSizes))]; }

/** The names in a binary's dynamic symbol table: those it defines, or those it imports. */
juce::StringArray dynamicSymbols (const juce::File& binary, bool defined)
{
    const auto result = kivtest::runCommand ({ "nm", "-D", defined ? "--defined-only" : "--undefined-only",
                                               binary.getFullPathName() });
    EXPECT_EQ (result.exitCode, 0) << result.output;
    juce::StringArray names, lines;
    lines.addLines (result.output);
    for (const auto& line : lines)
        if (const auto name = line.fromLastOccurrenceOf (" ", false, false).upToFirstOccurrenceOf ("@", false, false); name.isNotEmpty())
            names.add (name);
    return names;
}

juce::File vst3Binary (int id)
{
    const auto files = juce::File (kivtest::bundlePath (id)).getChildFile ("Contents/x86_64-linux").findChildFiles (juce::File::findFiles, false, "*.so");
    return files.isEmpty() ? juce::File() : files[0];
}

juce::File lv2Binary (int id)
{
    const auto files = juce::File (kivtest::lv2BundlePath (id)).findChildFiles (juce::File::findFiles, false, "*.so");
    return files.isEmpty() ? juce::File() : files[0];
}

/** What the run hooks of an LV2 host saw in the plug-in's last run call. */
allocation::Counts runCounts;
long runNewCalls = 0;
long newCallsAtRunStart = 0;

void startCountingRun() noexcept
{
    newCallsAtRunStart = allocation::operatorNewCalls();
    allocation::start();
}

void stopCountingRun() noexcept
{
    runCounts = allocation::stop();
    runNewCalls = allocation::operatorNewCalls() - newCallsAtRunStart;
}

std::vector<juce::uint8> sysexMessage()
{
    std::vector<juce::uint8> bytes { 0xf0 };
    for (int i = 0; i < sysexBytes; ++i)
        bytes.push_back (static_cast<juce::uint8> (i & 0x7f));
    bytes.push_back (0xf7);
    return bytes;
}

/** The MIDI of one block for an instrument: raw messages with their frames (at most `frames - 1`). */
std::vector<kivtest::Lv2Host::MidiEvent> instrumentMidi (int block, int frames)
{
    if (frames == 0)
        return {};
    const auto at = [&] (int frame) { return std::min (frame, frames - 1); };
    const auto note = static_cast<juce::uint8> (36 + (block * 7) % 48);
    const auto bend = (block * 1237) % 16384;
    std::vector<kivtest::Lv2Host::MidiEvent> midi {
        { at (0), { 0x90, note, 110 } },
        { at (3), { 0x90, static_cast<juce::uint8> (note + 4), 70 } },
        { at (5), sysexMessage() },
        { at (9), { 0xe0, static_cast<juce::uint8> (bend & 0x7f), static_cast<juce::uint8> (bend >> 7) } },
        { at (17), { 0xb0, 64, static_cast<juce::uint8> (block % 2 == 0 ? 127 : 0) } },
        { at (40), { 0x80, note, 0 } },
        { at (60), { 0xb0, 1, static_cast<juce::uint8> (block % 128) } },
    };
    if (block % 8 == 7)
        midi.push_back ({ at (100), { 0xb0, 123, 0 } }); // all notes off
    return midi;
}

class BundleProcessAllocation : public ::testing::TestWithParam<int>
{
};

std::vector<int> builtIds()
{
    std::vector<int> ids;
    for (const auto id : kivtest::builtBundleIds())
        ids.push_back (id);
    return ids;
}
} // namespace

TEST (BundleAllocationCounter, ThisProgramExportsTheAllocatorAndTheBundlesImportIt)
{
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    const auto exported = dynamicSymbols (self, true);
    for (const auto* name : { "malloc", "calloc", "realloc", "free", "posix_memalign", "aligned_alloc",
                              "_Znwm", "_Znam", "_ZdlPv", "_ZdaPv", "_ZdlPvm", "_ZnwmSt11align_val_t" })
        EXPECT_TRUE (exported.contains (name)) << name << " is not exported by " << self.getFullPathName();

    // A binary that bound its allocator internally would escape the count.
    for (const auto id : kivtest::builtBundleIds())
    {
        for (const auto& binary : { vst3Binary (id), lv2Binary (id) })
        {
            if (binary == juce::File())
                continue;
            const auto imported = dynamicSymbols (binary, false);
            EXPECT_TRUE (imported.contains ("_Znwm")) << binary.getFullPathName();
            EXPECT_TRUE (imported.contains ("malloc")) << binary.getFullPathName();
            EXPECT_TRUE (imported.contains ("free")) << binary.getFullPathName();
        }
    }
}

TEST (BundleAllocationCounter, CatchesAPlugInThatAllocatesInItsRunCall)
{
    kivtest::Lv2Host host (KIV_ALLOCATING_CONTROL_BUNDLE, "urn:kiv:test:allocating-control", rate, maximumBlock);
    ASSERT_TRUE (host.error().empty()) << host.error();
    host.setRunHooks (startCountingRun, stopCountingRun);
    host.activate();

    std::vector<float> output (maximumBlock);
    float* outputs[] = { output.data() };

    struct Case
    {
        float mode;
        bool allocates;
        bool throughOperatorNew;
    };
    for (const auto& c : { Case { 0.0f, false, false }, Case { 1.0f, true, false }, Case { 2.0f, true, true }, Case { 0.0f, false, false } })
    {
        SCOPED_TRACE ("mode " + std::to_string (c.mode));
        host.setControl ("mode", c.mode);
        host.run (nullptr, outputs, 64);
        EXPECT_EQ (runCounts.allocations > 0, c.allocates);
        EXPECT_EQ (runCounts.deallocations > 0, c.allocates);
        EXPECT_EQ (runNewCalls > 0, c.throughOperatorNew) << "the plug-in's operator new is this program's";
    }
    host.deactivate();
}

TEST (BundleAllocationCounter, CatchesAVst3PlugInThatAllocatesInItsProcessCall)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, KIV_ALLOCATING_CONTROL_VST3);
    ASSERT_EQ (found.size(), 1) << KIV_ALLOCATING_CONTROL_VST3;
    juce::String error;
    auto instance = format.createInstanceFromDescription (*found[0], rate, maximumBlock, error);
    ASSERT_NE (instance, nullptr) << error;
    instance->prepareToPlay (rate, maximumBlock);

    juce::AudioBuffer<float> audio (2, maximumBlock);
    audio.clear();
    juce::MidiBuffer midi;
    auto* allocate = instance->getParameters()[0];
    ASSERT_EQ (allocate->getName (32), "Allocate");

    // The first block of each setting carries the switch over; the second is counted.
    for (const bool allocating : { true, false, true })
    {
        SCOPED_TRACE (allocating ? "allocating" : "not allocating");
        allocate->setValue (allocating ? 1.0f : 0.0f);
        instance->processBlock (audio, midi);

        const auto newCallsBefore = allocation::operatorNewCalls();
        allocation::start();
        instance->processBlock (audio, midi);
        const auto counts = allocation::stop();
        EXPECT_EQ (counts.allocations > 0, allocating);
        EXPECT_EQ (counts.deallocations > 0, allocating);
        EXPECT_EQ (allocation::operatorNewCalls() > newCallsBefore, allocating) << "the bundle's operator new is this program's";
    }
    instance->releaseResources();
}

TEST_P (BundleProcessAllocation, Vst3ProcessAllocatesNothingAfterTheFirstBlock)
{
    const int id = GetParam();
    const bool instrument = kivsuite::isInstrument (id);
    SCOPED_TRACE ("ID " + std::to_string (id));

    auto instance = kivtest::loadBundle (id, rate, maximumBlock);
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (rate, maximumBlock);
    auto* bypass = instance->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    const auto spec = kivsuite::makeProductSpec (id);

    juce::Random random (id);
    juce::AudioBuffer<float> audio (2, maximumBlock);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);

    const auto fill = [&] (int block) {
        const int frames = blockSize (block);
        audio.setSize (2, frames, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < frames; ++i)
                audio.setSample (ch, i, 0.5f * (2.0f * random.nextFloat() - 1.0f));
        midi.clear();
        if (instrument)
            for (const auto& event : instrumentMidi (block, frames))
                midi.addEvent (event.bytes.data(), static_cast<int> (event.bytes.size()), event.frame);
    };

    fill (0);
    instance->processBlock (audio, midi);

    for (int block = 1; block <= countedBlocks; ++block)
    {
        fill (block);
        // Host automation of every parameter of the product (the bundle's first ones; an
        // instrument's further parameters stand for MIDI controllers): it reaches the plug-in as
        // parameter changes inside the process call.
        const auto& parameters = instance->getParameters();
        for (int i = 0; i < spec.paramCount && i < parameters.size(); ++i)
            if (parameters[i] != bypass)
                parameters[i]->setValue (random.nextFloat());
        if (block % 10 == 5 || block % 10 == 8)
            bypass->setValue (block % 10 == 5 ? 1.0f : 0.0f);

        allocation::start();
        instance->processBlock (audio, midi);
        const auto counts = allocation::stop();

        EXPECT_EQ (counts.allocations, 0) << "block " << block << " (" << audio.getNumSamples() << " samples)";
        EXPECT_EQ (counts.deallocations, 0) << "block " << block;
    }
    instance->releaseResources();
}

TEST_P (BundleProcessAllocation, Lv2RunAllocatesNothingAfterTheFirstBlock)
{
    const int id = GetParam();
    const bool instrument = kivsuite::isInstrument (id);
    SCOPED_TRACE ("ID " + std::to_string (id));
    const auto bundle = kivtest::lv2BundlePath (id);
    if (bundle.isEmpty())
        GTEST_SKIP() << "no LV2 bundle in this tree";

    kivtest::Lv2Host host (bundle.toStdString(), kivtest::lv2PluginUri (id).toStdString(), rate, maximumBlock);
    ASSERT_TRUE (host.error().empty()) << host.error();
    host.setRunHooks (startCountingRun, stopCountingRun);
    host.activate();

    const auto spec = kivsuite::makeProductSpec (id);
    juce::Random random (id);
    std::vector<float> in[2] { std::vector<float> (maximumBlock), std::vector<float> (maximumBlock) };
    std::vector<float> out[2] { std::vector<float> (maximumBlock), std::vector<float> (maximumBlock) };
    const float* inputs[] = { in[0].data(), in[1].data() };
    float* outputs[] = { out[0].data(), out[1].data() };

    for (int block = 0; block <= countedBlocks; ++block)
    {
        const int frames = blockSize (block);
        for (auto& channel : in)
            for (int i = 0; i < frames; ++i)
                channel[static_cast<std::size_t> (i)] = 0.5f * (2.0f * random.nextFloat() - 1.0f);
        for (int i = 0; i < spec.paramCount; ++i)
        {
            const auto& p = spec.params[i];
            host.setControl (p.id, p.min + random.nextFloat() * (p.max - p.min));
        }
        if (block % 10 == 5 || block % 10 == 8)
            host.setControl ("enabled", block % 10 == 5 ? 0.0f : 1.0f);

        host.run (instrument ? nullptr : inputs, outputs, frames, instrument ? instrumentMidi (block, frames) : std::vector<kivtest::Lv2Host::MidiEvent> {});
        if (block == 0)
            continue;
        EXPECT_EQ (runCounts.allocations, 0) << "block " << block << " (" << frames << " frames)";
        EXPECT_EQ (runCounts.deallocations, 0) << "block " << block;
    }
    host.deactivate();
}

INSTANTIATE_TEST_SUITE_P (EveryBuiltBundle, BundleProcessAllocation, ::testing::ValuesIn (builtIds()),
                          [] (const ::testing::TestParamInfo<int>& product) { return "id" + std::to_string (product.param); });
