#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct LilvStateImpl;

namespace kivtest
{

/** A small LV2 host on Debian's lilv, as a host application would load a plug-in: it maps URIs,
    offers the block-size options, connects every port, sends MIDI as an atom sequence and saves
    and restores state through lilv. No JUCE, so it sees only what the bundle publishes. */
class Lv2Host
{
public:
    struct MidiEvent
    {
        int frame = 0;
        std::vector<std::uint8_t> bytes;
    };

    /** Loads the plug-in `uri` from the LV2 bundle folder and instantiates it. error() tells why
        when that fails. */
    Lv2Host (const std::string& bundleFolder, const std::string& uri, double sampleRate, int blockFrames);
    ~Lv2Host();

    Lv2Host (const Lv2Host&) = delete;
    Lv2Host& operator= (const Lv2Host&) = delete;

    const std::string& error() const noexcept;

    /** Port index of a symbol, or -1. */
    int portIndex (const std::string& symbol) const;

    /** Value of a control port (input or output); setControl changes an input's value. */
    float control (const std::string& symbol) const;
    void setControl (const std::string& symbol, float value);

    void activate();
    void deactivate();

    /** One run of `frames` frames (at most the block size): `input` holds one pointer per audio
        input port (ignored for instruments), `output` one per audio output port. */
    void run (const float* const* input, float* const* output, int frames, const std::vector<MidiEvent>& midi = {});

    /** The whole state as a host saves it (port values and the plug-in's properties), as Turtle. */
    std::string saveState();

    /** Restores a state written by saveState (possibly by another instance). */
    bool restoreState (const std::string& turtle);

    /** One preset the bundle publishes for the plug-in (pset:Preset): its URI and label. */
    struct Preset
    {
        std::string uri;
        std::string label;
    };

    /** The plug-in's presets, as a host's preset menu lists them. */
    std::vector<Preset> presets();

    /** Applies a preset as a host does: lilv reads it from the world and restores it. */
    bool loadPreset (const std::string& uri);

    /** The plug-in's own state property `key`, as its state interface stores it (empty if none). */
    std::vector<std::uint8_t> stateProperty (const std::string& key);

    int audioInputCount() const noexcept;
    int audioOutputCount() const noexcept;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;

    /** Restores a lilv state (and frees it); false for none. */
    static bool restoreInto (Impl& host, LilvStateImpl* state);
};

} // namespace kivtest
