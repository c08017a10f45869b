// The LV2 plug-in and its X11 editor around Processor and Editor.
//
// Parameters are plain LV2 control ports (port i = catalogue parameter i), so every LV2 host,
// including the simplest command-line ones, can set and automate them; "bypass" is the host's
// lv2:enabled port. The saved state is the processor's own state container, so LV2 projects,
// VST3 projects and preset files hold the same bytes.
//
// JUCE needs the X11 declarations here for the message thread that serves plug-ins on Linux.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "plugin/lv2/Lv2Plugin.h"
#include "plugin/lv2/Lv2Description.h"
#include "plugin/Processor.h"

#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>
#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace kivlv2
{
namespace
{
    // Hosts may run any number of frames; the processor sees at most this many at a time.
    constexpr int defaultBlockFrames = 1024;
    constexpr int largestBlockFrames = 8192;

    // Room for the MIDI bytes of one host block without allocating on the audio thread.
    constexpr int midiBufferBytes = 16384;

    // The editor's parameter changes reach the host this often.
    constexpr int editorSyncHz = 30;

    const LV2_Feature* findFeature (const LV2_Feature* const* features, const char* uri) noexcept
    {
        if (features != nullptr)
            for (auto feature = features; *feature != nullptr; ++feature)
                if (std::strcmp ((*feature)->URI, uri) == 0)
                    return *feature;
        return nullptr;
    }

    template <typename Data>
    Data featureData (const LV2_Feature* const* features, const char* uri) noexcept
    {
        const auto* feature = findFeature (features, uri);
        return feature != nullptr ? static_cast<Data> (feature->data) : Data {};
    }

    /** The host's largest block from its options, when it gives one as an integer. */
    int blockFramesFromOptions (const LV2_Options_Option* options, const LV2_URID_Map* map) noexcept
    {
        if (options == nullptr || map == nullptr)
            return defaultBlockFrames;

        const auto intType = map->map (map->handle, LV2_ATOM__Int);
        const auto keys = { map->map (map->handle, LV2_BUF_SIZE__maxBlockLength),
                            map->map (map->handle, LV2_BUF_SIZE__nominalBlockLength) };

        for (const auto key : keys)
            for (auto option = options; option->key != 0 || option->value != nullptr; ++option)
                if (option->key == key && option->type == intType && option->size == sizeof (int32_t) && option->value != nullptr)
                {
                    int32_t frames = 0;
                    std::memcpy (&frames, option->value, sizeof (frames));
                    if (frames > 0)
                        return juce::jlimit (1, largestBlockFrames, static_cast<int> (frames));
                }

        return defaultBlockFrames;
    }

    //==============================================================================
    /** One plug-in instance: the processor of the product, its ports and its state. */
    class PluginInstance final : private juce::AudioProcessorParameter::Listener
    {
    public:
        PluginInstance (int productId, double rate, const LV2_Feature* const* features)
            : layout (productId),
              sampleRate (rate > 0.0 && std::isfinite (rate) ? rate : 48000.0),
              map (featureData<const LV2_URID_Map*> (features, LV2_URID__map))
        {
            blockFrames = blockFramesFromOptions (featureData<const LV2_Options_Option*> (features, LV2_OPTIONS__options), map);

            if (map != nullptr)
            {
                midiEventType = map->map (map->handle, LV2_MIDI__MidiEvent);
                chunkType = map->map (map->handle, LV2_ATOM__Chunk);
                stateKey = map->map (map->handle, stateKeyUri);
            }

            processor.reset (static_cast<kivplugin::Processor*> (
                juce::createPluginFilterOfType (juce::AudioProcessor::wrapperType_LV2).release()));

            for (int i = 0; i < layout.parameterCount; ++i)
                parameters.push_back (processor->parameters.getParameter (layout.spec.params[i].id));
            bypass = processor->parameters.getParameter ("bypass");

            controlPorts.assign (static_cast<std::size_t> (layout.enabledPort + 1), nullptr);
            appliedValues.assign (controlPorts.size(), std::numeric_limits<float>::quiet_NaN());
            gestures = std::make_unique<std::atomic<bool>[]> (controlPorts.size());

            for (auto* parameter : processor->getParameters())
                parameter->addListener (this);

            buffer.setSize (2, blockFrames);
            hostMidi.ensureSize (midiBufferBytes);
            blockMidi.ensureSize (midiBufferBytes);
        }

        ~PluginInstance() override
        {
            for (auto* parameter : processor->getParameters())
                parameter->removeListener (this);
        }

        void connect (uint32_t port, void* data) noexcept
        {
            const auto index = static_cast<int> (port);
            if (index <= layout.enabledPort)
                controlPorts[static_cast<std::size_t> (index)] = static_cast<const float*> (data);
            else if (index == layout.latencyPort)
                latencyOut = static_cast<float*> (data);
            else if (index == layout.audioInLeft)
                audioIn[0] = static_cast<const float*> (data);
            else if (index == layout.audioInRight)
                audioIn[1] = static_cast<const float*> (data);
            else if (index == layout.audioOutLeft)
                audioOut[0] = static_cast<float*> (data);
            else if (index == layout.audioOutRight)
                audioOut[1] = static_cast<float*> (data);
            else if (index == layout.midiInPort)
                midiIn = static_cast<const LV2_Atom_Sequence*> (data);
            else if (index == layout.reductionPort)
                reductionOut = static_cast<float*> (data);
            else if (index >= layout.firstBandPort && index < layout.firstBandPort + layout.bandMeterCount
                     && layout.firstBandPort >= 0 && index - layout.firstBandPort < kivplugin::Processor::bandCount)
                bandOut[static_cast<std::size_t> (index - layout.firstBandPort)] = static_cast<float*> (data);
        }

        /** Hosts set the control ports before the first run, so a run starts at the host's
            values without gliding there from the defaults. Not the audio thread. */
        void activate()
        {
            applyControlPorts (true);
            processor->setRateAndBufferSizeDetails (sampleRate, blockFrames);
            processor->prepareToPlay (sampleRate, blockFrames);
            writeLatency();
        }

        void deactivate()
        {
            processor->releaseResources();
        }

        /** Audio thread. */
        void run (uint32_t frameCount) noexcept
        {
            applyControlPorts (false);

            const auto frames = static_cast<int> (std::min<uint32_t> (frameCount, static_cast<uint32_t> (std::numeric_limits<int>::max())));
            collectMidi (frames);

            for (int start = 0; start < frames; start += blockFrames)
                processBlock (start, std::min (blockFrames, frames - start));

            writeLatency();
            writeMeters();
        }

        LV2_State_Status save (LV2_State_Store_Function store, LV2_State_Handle handle)
        {
            if (map == nullptr)
                return LV2_STATE_ERR_NO_FEATURE;

            juce::MemoryBlock state;
            processor->getStateInformation (state);
            return static_cast<LV2_State_Status> (store (handle, stateKey, state.getData(), state.getSize(), chunkType,
                                                         LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE));
        }

        /** Not called while the plug-in runs. A state without our property leaves everything as
            it is (the host restores the port values itself). */
        LV2_State_Status restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle)
        {
            if (map == nullptr)
                return LV2_STATE_ERR_NO_FEATURE;

            std::size_t size = 0;
            uint32_t type = 0, flags = 0;
            const void* data = retrieve (handle, stateKey, &size, &type, &flags);

            if (data == nullptr)
                return LV2_STATE_SUCCESS;
            if (type != chunkType)
                return LV2_STATE_ERR_BAD_TYPE;
            if (size > static_cast<std::size_t> (std::numeric_limits<int>::max()))
                return LV2_STATE_ERR_UNKNOWN;

            processor->setStateInformation (data, static_cast<int> (size));
            return LV2_STATE_SUCCESS;
        }

        kivplugin::Processor& getProcessor() noexcept { return *processor; }
        const PortLayout& getLayout() const noexcept { return layout; }

        /** The plain value the port of parameter i (or of the switch, at enabledPort) should hold
            for the processor's current settings. */
        float portValueFor (int portIndex) const noexcept
        {
            if (portIndex == layout.enabledPort)
                return bypass != nullptr && bypass->getValue() > 0.5f ? 0.0f : 1.0f;

            const auto* parameter = parameters[static_cast<std::size_t> (portIndex)];
            return parameter != nullptr ? parameter->convertFrom0to1 (parameter->getValue()) : 0.0f;
        }

    private:
        /** Hands changed control ports to the parameters. A port that is not finite keeps the last
            value; a parameter the editor is dragging ignores the host until the drag ends. */
        void applyControlPorts (bool all) noexcept
        {
            for (std::size_t i = 0; i < controlPorts.size(); ++i)
            {
                const auto* port = controlPorts[i];
                if (port == nullptr)
                    continue;

                const float value = *port;
                if (! std::isfinite (value) || (! all && value == appliedValues[i]))
                    continue;

                appliedValues[i] = value;
                if (gestures[i].load (std::memory_order_relaxed))
                    continue;

                const bool isSwitch = static_cast<int> (i) == layout.enabledPort;
                auto* parameter = isSwitch ? bypass : parameters[i];
                if (parameter == nullptr)
                    continue;

                const float normalised = isSwitch ? (value > 0.5f ? 0.0f : 1.0f) : parameter->convertTo0to1 (value);
                if (normalised != parameter->getValue())
                    parameter->setValueNotifyingHost (normalised);
            }
        }

        /** The host's MIDI events of this run, at their frame positions (instruments only). */
        void collectMidi (int frames) noexcept
        {
            hostMidi.clear();
            if (midiIn == nullptr || midiEventType == 0 || frames <= 0)
                return;

            LV2_ATOM_SEQUENCE_FOREACH (midiIn, event)
            {
                if (event->body.type != midiEventType || event->body.size == 0)
                    continue;

                const auto position = juce::jlimit<int64_t> (0, frames - 1, event->time.frames);
                hostMidi.addEvent (LV2_ATOM_BODY_CONST (&event->body), static_cast<int> (event->body.size),
                                   static_cast<int> (position));
            }
        }

        void processBlock (int start, int frames) noexcept
        {
            buffer.setSize (2, frames, false, false, true);

            for (int channel = 0; channel < 2; ++channel)
            {
                if (! layout.instrument && audioIn[channel] != nullptr)
                    buffer.copyFrom (channel, 0, audioIn[channel] + start, frames);
                else
                    buffer.clear (channel, 0, frames);
            }

            blockMidi.clear();
            for (const auto metadata : hostMidi)
                if (metadata.samplePosition >= start && metadata.samplePosition < start + frames)
                    blockMidi.addEvent (metadata.data, metadata.numBytes, metadata.samplePosition - start);

            {
                // Held while an impulse response or a state is swapped in.
                const juce::ScopedLock lock (processor->getCallbackLock());
                if (processor->isSuspended())
                    buffer.clear();
                else
                    processor->processBlock (buffer, blockMidi);
            }

            for (int channel = 0; channel < 2; ++channel)
                if (audioOut[channel] != nullptr)
                    std::memcpy (audioOut[channel] + start, buffer.getReadPointer (channel),
                                 static_cast<std::size_t> (frames) * sizeof (float));
        }

        void writeLatency() noexcept
        {
            if (latencyOut != nullptr)
                *latencyOut = static_cast<float> (processor->getLatencySamples());
        }

        /** The processor's published gain reduction and band gains, limited to the ranges the
            description announces. */
        void writeMeters() noexcept
        {
            const auto shown = [] (float db, float low, float high) {
                return std::isfinite (db) ? juce::jlimit (low, high, db) : 0.0f;
            };

            if (reductionOut != nullptr)
                *reductionOut = shown (processor->reductionMeter.load (std::memory_order_relaxed), 0.0f, reductionMeterMaximumDb);

            for (std::size_t b = 0; b < bandOut.size(); ++b)
                if (bandOut[b] != nullptr)
                    *bandOut[b] = shown (processor->bandReductions[b].load (std::memory_order_relaxed), -bandMeterLimitDb, bandMeterLimitDb);
        }

        void parameterValueChanged (int, float) override {}

        void parameterGestureChanged (int parameterIndex, bool starting) override
        {
            if (juce::isPositiveAndBelow (parameterIndex, static_cast<int> (controlPorts.size())))
                gestures[static_cast<std::size_t> (parameterIndex)].store (starting, std::memory_order_relaxed);
        }

        const PortLayout layout;
        const double sampleRate;
        const LV2_URID_Map* const map;
        LV2_URID midiEventType = 0, chunkType = 0, stateKey = 0;
        int blockFrames = defaultBlockFrames;

        // JUCE is started before the processor exists and outlives it; on Linux a thread of its
        // own serves JUCE's messages until a host-driven editor takes over.
        juce::ScopedJuceInitialiser_GUI juceInitialiser;
        juce::SharedResourcePointer<juce::MessageThread> messageThread;
        std::unique_ptr<kivplugin::Processor> processor;

        std::vector<juce::RangedAudioParameter*> parameters;
        juce::RangedAudioParameter* bypass = nullptr;

        // Control ports 0 to enabledPort, the values last handed to the parameters and, per
        // port, whether the editor holds a change gesture on its parameter.
        std::vector<const float*> controlPorts;
        std::vector<float> appliedValues;
        std::unique_ptr<std::atomic<bool>[]> gestures;

        float* latencyOut = nullptr;
        float* reductionOut = nullptr;
        std::array<float*, kivplugin::Processor::bandCount> bandOut {};
        const float* audioIn[2] {};
        float* audioOut[2] {};
        const LV2_Atom_Sequence* midiIn = nullptr;

        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer hostMidi, blockMidi;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginInstance)
    };

    //==============================================================================
    /** The product's editor inside the host's window. Parameter changes made in the editor (and
        by presets or resets) are written to the host's control ports, so that the host's view,
        automation and saved port values follow them. Host GUI thread, which drives JUCE's
        messages through the idle interface. */
    class UiInstance final : public juce::Component,
                             private juce::ComponentListener,
                             private juce::Timer
    {
    public:
        UiInstance (PluginInstance& pluginIn, LV2UI_Write_Function writeIn, LV2UI_Controller controllerIn,
                    void* parentWindow, const LV2UI_Resize* resizeIn, LV2UI_Widget* widget)
            : plugin (pluginIn), write (writeIn), controller (controllerIn), hostResize (resizeIn)
        {
            const auto portCount = static_cast<std::size_t> (plugin.getLayout().enabledPort + 1);
            for (std::size_t i = 0; i < portCount; ++i)
            {
                hostValues.push_back (plugin.portValueFor (static_cast<int> (i)));
                seenValues.push_back (hostValues.back());
            }

            editor.reset (plugin.getProcessor().createEditorIfNeeded());
            if (editor != nullptr)
            {
                setSize (editor->getWidth(), editor->getHeight());
                addAndMakeVisible (*editor);
                editor->addComponentListener (this);
            }

            setOpaque (true);
            setVisible (false);
            removeFromDesktop();
            addToDesktop (0, parentWindow);
            *widget = getWindowHandle();
            setVisible (true);

            requestHostResize();
            startTimerHz (editorSyncHz);
        }

        ~UiInstance() override
        {
            stopTimer();
            if (editor != nullptr)
            {
                editor->removeComponentListener (this);
                plugin.getProcessor().editorBeingDeleted (editor.get());
                editor.reset();
            }
        }

        /** The host reports a control port's value (its own change, or ours echoed). */
        void portEvent (uint32_t port, uint32_t size, uint32_t protocol, const void* data) noexcept
        {
            if (protocol == 0 && size == sizeof (float) && data != nullptr && port < hostValues.size())
                std::memcpy (&hostValues[port], data, sizeof (float));
        }

        void idle()
        {
            eventLoop->processPendingEvents();
        }

        /** The host resizes its window. */
        int hostResized (int width, int height)
        {
            const juce::ScopedValueSetter<bool> scope (resizingFromHost, true);
            setSize (width, height);
            return 0;
        }

        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

        void resized() override
        {
            if (editor != nullptr && resizingFromHost)
                editor->setBoundsConstrained (getLocalBounds());
        }

    private:
        /** Writes each port whose parameter the editor side has moved since the last look. A
            port the host has just changed (and the processor not yet taken) is left alone. */
        void timerCallback() override
        {
            for (std::size_t i = 0; i < hostValues.size(); ++i)
            {
                const float value = plugin.portValueFor (static_cast<int> (i));
                if (value == seenValues[i])
                    continue;

                seenValues[i] = value;
                if (value != hostValues[i])
                {
                    hostValues[i] = value;
                    write (controller, static_cast<uint32_t> (i), sizeof (float), 0, &value);
                }
            }
        }

        void componentMovedOrResized (juce::Component&, bool, bool wasResized) override
        {
            if (wasResized && ! resizingFromHost)
                requestHostResize();
        }

        void requestHostResize()
        {
            if (editor == nullptr)
                return;

            setSize (editor->getWidth(), editor->getHeight());
            if (hostResize != nullptr && hostResize->ui_resize != nullptr)
                hostResize->ui_resize (hostResize->handle, getWidth(), getHeight());
        }

        juce::SharedResourcePointer<juce::HostDrivenEventLoop> eventLoop;
        PluginInstance& plugin;
        const LV2UI_Write_Function write;
        const LV2UI_Controller controller;
        const LV2UI_Resize* const hostResize;
        std::unique_ptr<juce::AudioProcessorEditor> editor;
        std::vector<float> hostValues, seenValues;
        bool resizingFromHost = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UiInstance)
    };

    //==============================================================================
    int describedProduct = -1;
    std::string describedUri, describedUiUri;

    PluginInstance* pluginOf (LV2_Handle handle) noexcept { return static_cast<PluginInstance*> (handle); }
    UiInstance* uiOf (LV2UI_Handle handle) noexcept { return static_cast<UiInstance*> (handle); }

    void describe (int productId)
    {
        // One binary serves one product, so its URIs are fixed on the first look-up.
        if (describedProduct < 0)
        {
            describedProduct = productId;
            describedUri = pluginUri (productId);
            describedUiUri = uiUri (productId);
        }
    }

    LV2_Handle instantiate (const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const* features)
    {
        try
        {
            return new PluginInstance (describedProduct, rate, features);
        }
        catch (...)
        {
            return nullptr;
        }
    }

    const void* pluginExtensionData (const char* uri)
    {
        static const LV2_State_Interface stateInterface {
            [] (LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state, uint32_t, const LV2_Feature* const*) {
                return pluginOf (handle)->save (store, state);
            },
            [] (LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state, uint32_t, const LV2_Feature* const*) {
                return pluginOf (handle)->restore (retrieve, state);
            }
        };

        return std::strcmp (uri, LV2_STATE__interface) == 0 ? &stateInterface : nullptr;
    }

    LV2UI_Handle instantiateUi (const LV2UI_Descriptor*, const char* uri, const char*, LV2UI_Write_Function write,
                                LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features)
    {
        auto* plugin = featureData<PluginInstance*> (features, LV2_INSTANCE_ACCESS_URI);
        auto* parent = featureData<void*> (features, LV2_UI__parent);

        if (plugin == nullptr || parent == nullptr || widget == nullptr || uri == nullptr || describedUri != uri)
            return nullptr;

        // The host's GUI thread becomes JUCE's message thread before any component exists.
        const juce::SharedResourcePointer<juce::HostDrivenEventLoop> eventLoop;
        return new UiInstance (*plugin, write, controller, parent,
                               featureData<const LV2UI_Resize*> (features, LV2_UI__resize), widget);
    }

    void cleanupUi (LV2UI_Handle handle)
    {
        const juce::SharedResourcePointer<juce::HostDrivenEventLoop> eventLoop;
        delete uiOf (handle);
    }

    const void* uiExtensionData (const char* uri)
    {
        static const LV2UI_Idle_Interface idleInterface {
            [] (LV2UI_Handle handle) {
                uiOf (handle)->idle();
                return 0;
            }
        };
        static const LV2UI_Resize resizeInterface {
            nullptr,
            [] (LV2UI_Feature_Handle handle, int width, int height) {
                return uiOf (handle)->hostResized (width, height);
            }
        };

        if (std::strcmp (uri, LV2_UI__idleInterface) == 0)
            return &idleInterface;
        if (std::strcmp (uri, LV2_UI__resize) == 0)
            return &resizeInterface;
        return nullptr;
    }
} // namespace

const LV2_Descriptor* pluginDescriptor (int productId)
{
    describe (productId);

    static const LV2_Descriptor descriptor {
        describedUri.c_str(),
        instantiate,
        [] (LV2_Handle handle, uint32_t port, void* data) { pluginOf (handle)->connect (port, data); },
        [] (LV2_Handle handle) { pluginOf (handle)->activate(); },
        [] (LV2_Handle handle, uint32_t frames) { pluginOf (handle)->run (frames); },
        [] (LV2_Handle handle) { pluginOf (handle)->deactivate(); },
        [] (LV2_Handle handle) { delete pluginOf (handle); },
        pluginExtensionData
    };
    return &descriptor;
}

const LV2UI_Descriptor* uiDescriptor (int productId)
{
    describe (productId);

    static const LV2UI_Descriptor descriptor {
        describedUiUri.c_str(),
        instantiateUi,
        cleanupUi,
        [] (LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t protocol, const void* data) {
            uiOf (handle)->portEvent (port, size, protocol, data);
        },
        uiExtensionData
    };
    return &descriptor;
}

} // namespace kivlv2
