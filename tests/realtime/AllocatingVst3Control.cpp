// A tiny VST3 plug-in that does in its process call what ours must never do: it allocates with
// operator new while its "allocate" switch is on. The bundle allocation test loads it through
// JUCE's VST3 hosting to prove that its counter sees what a loaded bundle allocates there.

#include "support/TestProcessor.h"

namespace
{
class AllocatingControl final : public kivtest::TestProcessor
{
public:
    AllocatingControl()
        : TestProcessor (BusesProperties()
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

private:
    juce::AudioParameterBool* allocate = nullptr;
    float* volatile sink = nullptr;
};
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new AllocatingControl();
}
