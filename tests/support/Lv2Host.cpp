/*
 * Plays the host for one LV2 plug-in: the constructor loads its bundle into a lilv world, reads
 * the ports and instantiates it, and run() then feeds it audio and MIDI. The array of control
 * values, indexed by port, is the centre: the plug-in's control ports point straight into it,
 * setControl() and restored states write it, control() and saveState() read it. A failed load is
 * reported only by error(), so check that before using the instance. Then activate() comes before
 * run() and deactivate() after it.
 */
#include "Lv2Host.h"
#include "UridTable.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/presets/presets.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace kivtest
{
namespace
{
    // Room for a block's MIDI events as an atom sequence, 64-bit aligned as atoms require.
    constexpr std::size_t sequenceBytes = 16384;
} // namespace

// The features, options and map handles hold pointers into this object, so it must keep its
// address: it lives behind a unique_ptr and must not be copied or moved.
struct Lv2Host::Impl
{
    std::string error;
    double sampleRate = 48000.0;
    int32_t blockFrames = 512;

    UridTable urids;
    // Lambdas without captures convert to the C callbacks LV2 wants, and the handle carries
    // `this`. Host and plug-in share one table, so a URI has the same number on both sides.
    LV2_URID_Map map { this, [] (LV2_URID_Map_Handle handle, const char* uri) { return static_cast<Impl*> (handle)->urids.map (uri); } };
    LV2_URID_Unmap unmap { this, [] (LV2_URID_Unmap_Handle handle, LV2_URID urid) { return static_cast<Impl*> (handle)->urids.unmap (urid); } };
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature { LV2_URID__map, &map };
    LV2_Feature unmapFeature { LV2_URID__unmap, &unmap };
    // The data pointer is filled in by load(), because the option entries need mapped URIs first.
    LV2_Feature optionsFeature { LV2_OPTIONS__options, nullptr };
    LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    std::vector<const LV2_Feature*> features;

    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;

    // Both arrays have one entry per port of any kind, so a port index addresses either directly.
    std::vector<std::string> symbols;
    std::vector<float> controls;
    std::vector<uint32_t> audioInputs, audioOutputs;
    // Stays -1 when the plug-in has no atom input; with several, the last one found is used.
    int midiPort = -1;
    std::vector<std::uint64_t> sequence = std::vector<std::uint64_t> (sequenceBytes / sizeof (std::uint64_t));

    // The instance goes before the world that holds the plug-in's data. `plugin` belongs to the
    // world and is not freed.
    ~Impl()
    {
        if (instance != nullptr)
            lilv_instance_free (instance);
        if (world != nullptr)
            lilv_world_free (world);
    }

    bool load (const std::string& bundleFolder, const std::string& uri)
    {
        // Both lengths are passed as the address of blockFrames, so it must be set before load()
        // and stay alive. The all-zero entry ends the list.
        options = {
            { LV2_OPTIONS_INSTANCE, 0, map.map (this, LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), map.map (this, LV2_ATOM__Int), &blockFrames },
            { LV2_OPTIONS_INSTANCE, 0, map.map (this, LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), map.map (this, LV2_ATOM__Int), &blockFrames },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr }
        };
        optionsFeature.data = options.data();
        // LV2 takes a null-terminated array of pointers, so a new feature goes before the nullptr.
        features = { &mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr };

        world = lilv_world_new();
        auto folder = bundleFolder;
        // lilv expects a bundle URI to end in a slash, as relative file names resolve against it:
        // "/tmp/x.lv2" becomes "/tmp/x.lv2/".
        if (folder.empty() || folder.back() != '/')
            folder += '/';
        auto* bundleUri = lilv_new_file_uri (world, nullptr, folder.c_str());
        // Loads this one bundle instead of searching LV2_PATH, so an installed copy of the plug-in
        // cannot be picked up by mistake.
        lilv_world_load_bundle (world, bundleUri);
        lilv_node_free (bundleUri);

        auto* pluginUri = lilv_new_uri (world, uri.c_str());
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), pluginUri);
        lilv_node_free (pluginUri);
        if (plugin == nullptr)
            return fail ("no plug-in " + uri + " in " + bundleFolder);

        const auto portCount = lilv_plugin_get_num_ports (plugin);
        std::vector<float> defaults (portCount);
        lilv_plugin_get_port_ranges_float (plugin, nullptr, nullptr, defaults.data());
        // Must not be resized after this: the plug-in is given the addresses of these elements
        // below.
        controls.assign (portCount, 0.0f);

        auto* controlClass = lilv_new_uri (world, LV2_CORE__ControlPort);
        auto* audioClass = lilv_new_uri (world, LV2_CORE__AudioPort);
        auto* inputClass = lilv_new_uri (world, LV2_CORE__InputPort);
        auto* atomClass = lilv_new_uri (world, LV2_ATOM__AtomPort);

        for (uint32_t i = 0; i < portCount; ++i)
        {
            const auto* port = lilv_plugin_get_port_by_index (plugin, i);
            symbols.emplace_back (lilv_node_as_string (lilv_port_get_symbol (plugin, port)));
            const bool input = lilv_port_is_a (plugin, port, inputClass);

            // lilv reports NaN for a port without a default; such a control starts at 0.
            if (lilv_port_is_a (plugin, port, controlClass))
                controls[i] = std::isnan (defaults[i]) ? 0.0f : defaults[i];
            else if (lilv_port_is_a (plugin, port, audioClass))
                (input ? audioInputs : audioOutputs).push_back (i);
            else if (lilv_port_is_a (plugin, port, atomClass) && input)
                midiPort = static_cast<int> (i);
        }

        lilv_node_free (controlClass);
        lilv_node_free (audioClass);
        lilv_node_free (inputClass);
        lilv_node_free (atomClass);

        instance = lilv_plugin_instantiate (plugin, sampleRate, features.data());
        if (instance == nullptr)
            return fail ("the plug-in did not instantiate");

        // Gives every port a valid address first, audio and atom ports included. The MIDI port is
        // redirected just below and the audio ports on each run.
        for (uint32_t i = 0; i < portCount; ++i)
            lilv_instance_connect_port (instance, i, &controls[i]);
        if (midiPort >= 0)
            lilv_instance_connect_port (instance, static_cast<uint32_t> (midiPort), sequence.data());
        return true;
    }

    bool fail (const std::string& why)
    {
        error = why;
        return false;
    }

    static constexpr std::size_t maximumEventBytes = 256;
    RunHook beforeRun = nullptr, afterRun = nullptr;

    // Rebuilds the sequence from empty for each run, so no event is played twice. Events are
    // appended as given, not sorted, so the caller passes them in ascending frame order.
    void writeSequence (const std::vector<MidiEvent>& midi)
    {
        auto* seq = reinterpret_cast<LV2_Atom_Sequence*> (sequence.data());
        seq->atom.type = map.map (this, LV2_ATOM__Sequence);
        // An empty sequence counts just its 8-byte body; appending an event raises this size.
        seq->atom.size = sizeof (LV2_Atom_Sequence_Body);
        // Unit 0 means that the time stamps are in frames.
        seq->body.unit = 0;
        seq->body.pad = 0;

        const auto midiType = map.map (this, LV2_MIDI__MidiEvent);
        for (const auto& event : midi)
        {
            // Channel messages and short system-exclusive ones.
            alignas (LV2_Atom_Event) std::uint8_t storage[sizeof (LV2_Atom_Event) + maximumEventBytes] {};
            // A longer message is left out whole, since a truncated one would be malformed.
            if (event.bytes.size() > maximumEventBytes)
                continue;
            auto* atomEvent = reinterpret_cast<LV2_Atom_Event*> (storage);
            atomEvent->time.frames = event.frame;
            atomEvent->body.type = midiType;
            atomEvent->body.size = static_cast<uint32_t> (event.bytes.size());
            // The message follows the 16-byte event header directly. A 3-byte note-on makes 19
            // bytes, padded to 24 when appended, so the sequence's size goes from 8 to 32.
            std::memcpy (atomEvent + 1, event.bytes.data(), event.bytes.size());
            // The capacity leaves out the 8-byte atom header because atom.size does not count it
            // either: 16384 - 8 = 16376. An event that does not fit is not appended.
            lv2_atom_sequence_append_event (seq, static_cast<uint32_t> (sequenceBytes - sizeof (LV2_Atom)), atomEvent);
        }
    }
};

Lv2Host::Lv2Host (const std::string& bundleFolder, const std::string& uri, double sampleRate, int blockFrames)
    : impl (std::make_unique<Impl>())
{
    // Both values have to be in place before load(), which hands them to the plug-in. The result
    // of load() is dropped, as its reason is kept for error().
    impl->sampleRate = sampleRate;
    impl->blockFrames = blockFrames;
    impl->load (bundleFolder, uri);
}

// Defined here because the unique_ptr can delete Impl only where its type is complete.
Lv2Host::~Lv2Host() = default;

const std::string& Lv2Host::error() const noexcept { return impl->error; }

int Lv2Host::portIndex (const std::string& symbol) const
{
    // load() added one symbol per port in index order, so the position found is the port index.
    const auto found = std::find (impl->symbols.begin(), impl->symbols.end(), symbol);
    return found == impl->symbols.end() ? -1 : static_cast<int> (found - impl->symbols.begin());
}

// An unknown symbol reads as 0, just like a control at 0; portIndex() tells them apart. An output
// port holds what the plug-in last wrote.
float Lv2Host::control (const std::string& symbol) const
{
    const auto index = portIndex (symbol);
    return index < 0 ? 0.0f : impl->controls[static_cast<std::size_t> (index)];
}

// The plug-in sees the value at its next run through the connected address. It is not clamped to
// the port's range, and an unknown symbol is ignored.
void Lv2Host::setControl (const std::string& symbol, float value)
{
    if (const auto index = portIndex (symbol); index >= 0)
        impl->controls[static_cast<std::size_t> (index)] = value;
}

void Lv2Host::activate() { lilv_instance_activate (impl->instance); }
void Lv2Host::deactivate() { lilv_instance_deactivate (impl->instance); }

void Lv2Host::run (const float* const* input, float* const* output, int frames, const std::vector<MidiEvent>& midi)
{
    // A host asking only for the latency runs no frames and may leave the audio unconnected.
    for (std::size_t i = 0; i < impl->audioInputs.size(); ++i)
        lilv_instance_connect_port (impl->instance, impl->audioInputs[i], input != nullptr ? const_cast<float*> (input[i]) : nullptr);
    for (std::size_t i = 0; i < impl->audioOutputs.size(); ++i)
        lilv_instance_connect_port (impl->instance, impl->audioOutputs[i], output != nullptr ? output[i] : nullptr);

    // Written even without events, so that the last block's notes are cleared.
    impl->writeSequence (midi);
    // The hooks enclose the plug-in's run alone; connecting ports and building the sequence stay
    // outside what they observe.
    if (impl->beforeRun != nullptr)
        impl->beforeRun();
    lilv_instance_run (impl->instance, static_cast<uint32_t> (frames));
    if (impl->afterRun != nullptr)
        impl->afterRun();
}

void Lv2Host::setRunHooks (RunHook beforeRun, RunHook afterRun) noexcept
{
    impl->beforeRun = beforeRun;
    impl->afterRun = afterRun;
}

std::string Lv2Host::saveState()
{
    // lilv collects the plug-in's own properties through its state interface and asks the callback
    // for the port values, which come from the controls array.
    auto* state = lilv_state_new_from_instance (
        impl->plugin, impl->instance, &impl->map, nullptr, nullptr, nullptr, nullptr,
        [] (const char* symbol, void* user, uint32_t* size, uint32_t* type) -> const void* {
            auto* self = static_cast<Impl*> (user);
            const auto found = std::find (self->symbols.begin(), self->symbols.end(), symbol);
            *size = sizeof (float);
            *type = self->map.map (self, LV2_ATOM__Float);
            return &self->controls[static_cast<std::size_t> (found - self->symbols.begin())];
        },
        impl.get(), LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, impl->features.data());

    if (state == nullptr)
        return {};

    char* text = lilv_state_to_string (impl->world, &impl->map, &impl->unmap, state, "urn:kiv:test-state", nullptr);
    // The text belongs to lilv, so it is copied before lilv_free() releases it.
    std::string turtle = text != nullptr ? text : "";
    lilv_free (text);
    lilv_state_free (state);
    return turtle;
}

bool Lv2Host::restoreState (const std::string& turtle)
{
    // Text that lilv cannot parse gives a null state, which restoreInto() turns into false.
    return restoreInto (*impl, lilv_state_new_from_string (impl->world, &impl->map, turtle.c_str()));
}

std::vector<Lv2Host::Preset> Lv2Host::presets()
{
    std::vector<Preset> found;
    auto* presetClass = lilv_new_uri (impl->world, LV2_PRESETS__Preset);
    auto* labelKey = lilv_new_uri (impl->world, LILV_NS_RDFS "label");

    auto* related = lilv_plugin_get_related (impl->plugin, presetClass);
    LILV_FOREACH (nodes, i, related)
    {
        const auto* preset = lilv_nodes_get (related, i);
        // A bundle's manifest may only point to the file that describes a preset, so the resource
        // is loaded before its label is looked up.
        lilv_world_load_resource (impl->world, preset);
        auto* labels = lilv_world_find_nodes (impl->world, preset, labelKey, nullptr);
        const auto* label = labels != nullptr ? lilv_nodes_get_first (labels) : nullptr;
        // Copies both strings while their nodes still exist; a preset without a label is listed
        // with an empty one.
        found.push_back ({ lilv_node_as_uri (preset), label != nullptr ? lilv_node_as_string (label) : "" });
        lilv_nodes_free (labels);
    }

    lilv_nodes_free (related);
    lilv_node_free (labelKey);
    lilv_node_free (presetClass);
    return found;
}

bool Lv2Host::loadPreset (const std::string& uri)
{
    auto* node = lilv_new_uri (impl->world, uri.c_str());
    // Loads the preset's data here too, so presets() need not have been called before.
    lilv_world_load_resource (impl->world, node);
    auto* state = lilv_state_new_from_world (impl->world, &impl->map, node);
    lilv_node_free (node);
    return restoreInto (*impl, state);
}

// Takes ownership of the state. True means that there was a state to restore, not that each of its
// values matched a port.
bool Lv2Host::restoreInto (Impl& host, LilvState* state)
{
    if (state == nullptr)
        return false;

    auto* impl = &host;
    lilv_state_restore (
        state, impl->instance,
        [] (const char* symbol, void* user, const void* value, uint32_t size, uint32_t type) {
            auto* self = static_cast<Impl*> (user);
            const auto found = std::find (self->symbols.begin(), self->symbols.end(), symbol);
            // Takes only a float for a known port; anything else leaves the controls as they were.
            if (found != self->symbols.end() && size == sizeof (float) && type == self->map.map (self, LV2_ATOM__Float))
                std::memcpy (&self->controls[static_cast<std::size_t> (found - self->symbols.begin())], value, sizeof (float));
        },
        impl, 0, impl->features.data());
    lilv_state_free (state);
    return true;
}

std::vector<std::uint8_t> Lv2Host::stateProperty (const std::string& key)
{
    // Asks the plug-in directly instead of through a lilv state, so port values play no part here.
    const auto* iface = static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (impl->instance, LV2_STATE__interface));
    if (iface == nullptr || iface->save == nullptr)
        return {};

    // Travels through save() as the handle. The plug-in stores all its properties in turn, and
    // just the one with this key is kept.
    struct Capture
    {
        LV2_URID key;
        std::vector<std::uint8_t> bytes;
    } capture { impl->map.map (impl.get(), key.c_str()), {} };

    iface->save (
        lilv_instance_get_handle (impl->instance),
        [] (LV2_State_Handle handle, uint32_t property, const void* value, size_t size, uint32_t, uint32_t) {
            auto* target = static_cast<Capture*> (handle);
            // The bytes are copied because the plug-in's pointer need not outlive the callback.
            if (property == target->key)
                target->bytes.assign (static_cast<const std::uint8_t*> (value), static_cast<const std::uint8_t*> (value) + size);
            // Properties that were passed over also report success, so the plug-in has no reason
            // to stop before the wanted one.
            return static_cast<LV2_State_Status> (LV2_STATE_SUCCESS);
        },
        &capture, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, impl->features.data());
    return capture.bytes;
}

int Lv2Host::audioInputCount() const noexcept { return static_cast<int> (impl->audioInputs.size()); }
int Lv2Host::audioOutputCount() const noexcept { return static_cast<int> (impl->audioOutputs.size()); }

} // namespace kivtest
