// A tiny VST3 plug-in that does in its process call what ours must never do: it allocates with
// operator new while its "allocate" switch is on. The bundle allocation test loads it through
// JUCE's VST3 hosting to prove that its counter sees what a loaded bundle allocates there.

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
class AllocatingControl final : public juce::AudioProcessor
{
public:
    AllocatingControl()
        : AudioProcessor (BusesProperties()
                              .withInput ("Input", juce::AudioChannelSet::stereo())
                              .withOutput ("Output", juce::AudioChannelSet::stereo()))
    {
        addParameter (allocate = new juce::AudioParameterBool ({ "allocate", 1 }, "Allocate", true));
    }

    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override
    {
        if (allocate->get())
        {
            // Through a volatile pointer, so that the allocation cannot be left out.
            sink = new float[48];
            delete[] sink;
        }
    }

    const juce::String getName() const override { return "Kiv Allocating Control"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }
    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

private:
    juce::AudioParameterBool* allocate = nullptr;
    float* volatile sink = nullptr;
};
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new AllocatingControl();
}
