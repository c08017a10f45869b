#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace kivrender
{

/** A failure the user should read: one line, no trailing full stop. */
struct RenderError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

/** One host parameter as the user addresses it. */
struct ParameterInfo
{
    juce::AudioProcessorParameter* parameter = nullptr;
    juce::String id; // textual id where the plug-in's state reveals it, else the VST3 number
    juce::String name;
    juce::String unit;
    bool numeric = false; // min, max and default are only meaningful when true
    float min = 0.0f, max = 0.0f, defaultValue = 0.0f;
    juce::String minText, maxText, defaultText;
    bool isBypass = false;
};

/** A VST3 bundle loaded through JUCE's hosting, as a host would load it. Message thread. */
class HostedPlugin
{
public:
    /** Scans the bundle and creates its first class. Throws RenderError when the bundle is
        missing, not a VST3 module or fails to instantiate. */
    HostedPlugin (const juce::File& bundle, double sampleRate, int blockSize);

    juce::AudioPluginInstance& getInstance() noexcept { return *instance; }
    const juce::PluginDescription& getDescription() const noexcept { return description; }
    const std::vector<ParameterInfo>& getParameters() const noexcept { return parameters; }

    /** The parameter addressed by a textual id (as in the saved state), a VST3 parameter number
        or, failing those, a display name (any case). Null when nothing matches. */
    const ParameterInfo* findParameter (const juce::String& key) const;

    /** Sets a parameter to a value in its plain units. Throws RenderError when the value lies
        outside the parameter's range. */
    void setPlainValue (const ParameterInfo& info, double value);

    /** Hands the bytes of a preset file (the plug-in's own state) to the plug-in. Throws
        RenderError when the bytes are not a state this plug-in takes. */
    void loadPluginState (const juce::MemoryBlock& state, const juce::String& sourceName);

    /** The plug-in's own state, as its preset files hold it. */
    juce::MemoryBlock getPluginState();

    /** Textual ids that the plug-in's state names, in order (XML elements with an "id"). */
    juce::StringArray getStateIds();

private:
    void describeParameters();

    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::vector<ParameterInfo> parameters;
};

/** JUCE-built plug-ins number each VST3 parameter by a hash of its textual id. */
juce::String vst3NumberForId (const juce::String& textualId);

/** The plug-in's own bytes inside a component state that JUCE's wrapper wrote: the wrapper's
    private trailer, when present, is cut off. */
juce::MemoryBlock stripWrapperTrailer (const juce::MemoryBlock& componentState);

} // namespace kivrender
