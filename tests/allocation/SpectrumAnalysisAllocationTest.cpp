// The spectrum view's analysis allocates nothing and takes no mutex: draining eight blocks of
// the processor's output FIFO, and a tick with no block waiting.

#include "catalogue/ProductIds.h"
#include "AllocationCounter.h"

#include "editor/SpectrumView.h"
#include "plugin/Processor.h"

#include <gtest/gtest.h>

namespace products = kivsuite::products;

namespace
{
using kivplugin::Processor;
namespace allocation = kivtest::allocation;
} // namespace

TEST (SpectrumAnalysisAllocation, DrainingTheFifoAllocatesNothing)
{
    Processor processor (products::palomb);
    processor.prepareToPlay (48000.0, 512);
    const kivspectrum::SpectrumFifo feed { processor.spectrumFeed.get(), &processor.hostSampleRate };
    kivspectrum::View view (16, processor.spec, processor.parameters, feed, processor.bandReductions.data());

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    juce::Random random (3);
    for (int block = 0; block < 40; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (ch, i, 0.5f * (2.0f * random.nextFloat() - 1.0f));
        processor.processBlock (buffer, midi);
    }
    ASSERT_GE (processor.spectrumFeed->queued(), 8u * 2048u);

    allocation::start();
    const int drained = view.analyseSpectrum();
    const int idle = view.analyseSpectrum(); // nothing waiting: the peaks fall
    const auto counts = allocation::stop();

    EXPECT_EQ (drained, 8);
    EXPECT_EQ (idle, 0);
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.locks, 0);
    EXPECT_GT (view.getSpectrumDb()[100], -60.0f);
}
