// The spectrum view's own cost on the message thread: one analysed block of 2048 frames, and
// one paint of the whole view at the editor's design size (990 x 240) into a software image,
// for the graphic equaliser (12 sections per curve point) and the mid/side one (two curves).
// At 48 kHz a 30 Hz timer analyses 0.78 blocks per tick on average and paints once.

#include "editor/SpectrumView.h"
#include "plugin/Processor.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
struct Rig
{
    explicit Rig (int id) : processor (id)
    {
        processor.prepareToPlay (48000.0, 512);
        const kivspectrum::SpectrumFifo feed { processor.spectrumFeed.get(), &processor.hostSampleRate };
        view = std::make_unique<kivspectrum::View> (id, processor.spec, processor.parameters, feed, processor.bandReductions.data());
        view->setSize (990, 240);

        // Settings that move every node off 0 dB, and a spectrum from noise.
        for (int i = 0; i < processor.spec.paramCount; ++i)
            if (juce::String (processor.spec.params[i].unit) == "dB")
                if (auto* parameter = processor.parameters.getParameter (processor.spec.params[i].id))
                    parameter->setValueNotifyingHost (i % 2 == 0 ? 0.7f : 0.3f);
        fill();
        view->analyseSpectrum();
    }

    void fill()
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        for (int b = 0; b < 4; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (ch, i, 0.25f * (2.0f * random.nextFloat() - 1.0f));
            processor.processBlock (buffer, midi);
        }
    }

    juce::Random random { 1 };
    kivplugin::Processor processor;
    std::unique_ptr<kivspectrum::View> view;
};

void analysis (benchmark::State& state)
{
    Rig rig (static_cast<int> (state.range (0)));
    for (auto _ : state)
    {
        state.PauseTiming();
        rig.fill();
        state.ResumeTiming();
        benchmark::DoNotOptimize (rig.view->analyseSpectrum());
    }
}

void paint (benchmark::State& state)
{
    Rig rig (static_cast<int> (state.range (0)));
    juce::Image image (juce::Image::ARGB, 990, 240, true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        juce::Graphics g (image);
        rig.view->paint (g);
    }
}

BENCHMARK (analysis)->Arg (16)->Arg (18)->Unit (benchmark::kMicrosecond)->UseRealTime();
BENCHMARK (paint)->Arg (16)->Arg (18)->Arg (11)->Unit (benchmark::kMicrosecond);
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
