#include "FuzzSupport.h"

#include <cmath>
#include <map>
#include <memory>

#include <unistd.h>

namespace kivfuzz
{
namespace
{
    constexpr double fuzzRate = 48000.0;
    constexpr int fuzzBlock = 64;

    /** JUCE's message manager, needed by the parameter tree's timer. Never shut down: the
        framework's own shutdown list is a static that is destroyed before any static of ours
        that outlives it, so shutting down from a static destructor frees it twice. */
    void startJuce()
    {
        static const bool started = [] {
            juce::initialiseJuce_GUI();
            return true;
        }();
        static_cast<void> (started);
    }
} // namespace

kivplugin::Processor& processorFor (int productId)
{
    startJuce();

    static std::map<int, std::unique_ptr<kivplugin::Processor>> processors;
    auto& processor = processors[productId];
    if (processor == nullptr)
    {
        processor = std::make_unique<kivplugin::Processor> (productId);
        processor->prepareToPlay (fuzzRate, fuzzBlock);
    }
    return *processor;
}

std::vector<std::uint8_t> stateBytes (kivplugin::Processor& processor)
{
    const auto blob = processor.createStateBlob();
    const auto* bytes = static_cast<const std::uint8_t*> (blob.getData());
    return { bytes, bytes + blob.getSize() };
}

void checkProcessor (kivplugin::Processor& processor)
{
    for (auto* parameter : processor.getParameters())
        require (std::isfinite (parameter->getValue()));

    for (int i = 0; i < processor.spec.paramCount; ++i)
        require (std::isfinite (processor.parameters.getRawParameterValue (processor.spec.params[i].id)->load()));

    require (processor.impulseResponse.size() <= 2048); // the engine's limit
    for (const auto sample : processor.impulseResponse)
        require (std::isfinite (sample) && std::fabs (sample) <= 4.0f); // what the state can carry

    juce::AudioBuffer<float> buffer (2, fuzzBlock);
    juce::Random random (1);
    for (int channel = 0; channel < 2; ++channel)
        for (int s = 0; s < fuzzBlock; ++s)
            buffer.setSample (channel, s, random.nextFloat() * 2.0f - 1.0f);

    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    for (int channel = 0; channel < 2; ++channel)
        for (int s = 0; s < fuzzBlock; ++s)
            require (std::isfinite (buffer.getSample (channel, s)));
}

// One file per process, so that parallel fuzzing jobs do not share it.
juce::File writeInputFile (const std::uint8_t* data, std::size_t size, const juce::String& extension)
{
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("kiv-fuzz-" + juce::String (static_cast<int> (::getpid())) + extension);

    juce::FileOutputStream out (file);
    require (out.openedOk());
    out.setPosition (0);
    out.truncate();
    out.write (data, size);
    out.flush();
    return file;
}

} // namespace kivfuzz
