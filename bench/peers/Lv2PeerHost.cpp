// kiv_lv2_peer_host: runs LV2 plug-ins (ours and other makers') the same way, so that their costs
// compare: 48 kHz, stereo where the plug-in is, 512-frame blocks, white noise at -12 dBFS in (or
// MIDI notes for an instrument), each plug-in at the control values its line sets.
//
//   kiv_lv2_peer_host SPECS count NAME [BLOCKS]   under callgrind --collect-atstart=no: collects
//                                                  around the run calls only and dumps the first
//                                                  and the second BLOCKS blocks apart
//   kiv_lv2_peer_host SPECS time [ROUNDS]          every line instantiated at once; in each
//                                                  round every plug-in runs one second of audio
//                                                  in turn (the order rotating), and the fastest
//                                                  round gives its thread-CPU time per frame
//
// SPECS is a file of lines "NAME<TAB>URI<TAB>MIDI<TAB>symbol=value ...", MIDI one of none,
// notes8, notes16 (held from the first block, C3 upward, velocity 100) and drums16 (notes 36 to
// 51 struck again every 256 ms). Plug-ins are found on LV2_PATH. The host offers what plug-ins
// of the kinds measured ask for: URID map and unmap, block-length options, a worker that runs
// its jobs at once on the same thread, and a log that drops its messages.
#include "tests/support/UridTable.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/log/log.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>
#include <valgrind/callgrind.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <time.h>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockFrames = 512;
constexpr float noiseLevel = 0.25f; // -12 dBFS
// Capacity of one atom port's buffer, its 8-byte LV2_Atom header included.
constexpr std::size_t atomBytes = 65536;
// Exactly 24 blocks of 512 frames, so a strike always falls on the first frame of a block.
constexpr int restrikeFrames = 12288; // 256 ms at 48 kHz
constexpr int secondBlocks = 94;      // about one second of audio

// One line of the SPECS file. The settings pair a control port's symbol with the value it gets.
struct Spec
{
    std::string name, uri, midi;
    std::vector<std::pair<std::string, float>> settings;
};

// Reads the tab-separated lines, skipping empty ones and those that start with '#'. A file that
// cannot be opened gives an empty list, and missing trailing fields stay empty.
std::vector<Spec> readSpecs (const char* path)
{
    std::vector<Spec> specs;
    std::ifstream file (path);
    std::string line;
    while (std::getline (file, line))
    {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields (line);
        Spec spec;
        std::string settings;
        std::getline (fields, spec.name, '\t');
        std::getline (fields, spec.uri, '\t');
        std::getline (fields, spec.midi, '\t');
        std::getline (fields, settings);
        std::istringstream words (settings);
        // "gain=-6.5" becomes the pair gain and -6.5, and a word without '=' is passed over. What
        // follows '=' has to be a number, as std::stof throws otherwise.
        for (std::string word; words >> word;)
            if (const auto equals = word.find ('='); equals != std::string::npos)
                spec.settings.emplace_back (word.substr (0, equals), std::stof (word.substr (equals + 1)));
        specs.push_back (spec);
    }
    return specs;
}

// One table for the host and all instances, so that a URI has the same number wherever it is used.
// It sits at namespace scope because the callbacks below are plain function pointers that capture
// nothing; their handles are null.
kivtest::UridTable urids;
LV2_URID_Map mapFeatureData { nullptr, [] (LV2_URID_Map_Handle, const char* uri) { return urids.map (uri); } };
LV2_URID_Unmap unmapFeatureData { nullptr, [] (LV2_URID_Unmap_Handle, LV2_URID urid) -> const char* {
                                     return urids.unmap (urid);
                                 } };

int dropMessage (LV2_Log_Handle, LV2_URID, const char*, ...) { return 0; }
int dropMessageList (LV2_Log_Handle, LV2_URID, const char*, va_list) { return 0; }
LV2_Log_Log logFeatureData { nullptr, dropMessage, dropMessageList };

/** Seeded white noise in [-level, level). */
struct Noise
{
    // Each Instance starts its own generator from this seed, so plug-ins with the same number of
    // audio inputs receive the same samples.
    std::uint32_t state = 46;
    float next()
    {
        // The unsigned arithmetic wraps at 2^32 by design. The top 24 bits fit a float exactly: 0
        // gives -0.25, 8388608 gives 0 and 16777215 gives just under 0.25.
        state = state * 1664525u + 1013904223u;
        return noiseLevel * (static_cast<float> (state >> 8) / 8388608.0f - 1.0f);
    }
};

// One plug-in with its ports, buffers and host features. The constructor does not throw for a
// plug-in that fails to load but leaves a text in error, and callers must find that empty before
// they call runBlock. Copying is disabled because the plug-in and the feature structures hold
// pointers into this object. The LilvWorld has to outlive it.
class Instance
{
public:
    Instance (LilvWorld* world, const Spec& specToRun) : spec (specToRun)
    {
        auto* uri = lilv_new_uri (world, spec.uri.c_str());
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
        // Only the lookup needs the URI node. The plugin pointer belongs to the world and is not
        // freed here.
        lilv_node_free (uri);
        if (plugin == nullptr)
        {
            error = "not found on LV2_PATH";
            return;
        }

        minimumBlock = 1;
        maximumBlock = blockFrames;
        rate = static_cast<float> (sampleRate);
        const auto intType = urids.map (LV2_ATOM__Int);
        // The options point at members, not locals, so the values stay valid for as long as the
        // plug-in may read them. The nominal length shares maximumBlock, 512, and the entry with
        // key 0 ends the list.
        options = {
            { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType, &minimumBlock },
            { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &maximumBlock },
            { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), intType, &maximumBlock },
            { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_PARAMETERS__sampleRate), sizeof (float), urids.map (LV2_ATOM__Float), &rate },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
        };
        // The handle carries this, which lets a lambda without captures find its instance. Jobs
        // run straight away on the calling thread, so work scheduled during run counts towards the
        // measured cost.
        schedule = { this, [] (LV2_Worker_Schedule_Handle handle, uint32_t size, const void* data) {
                        return static_cast<Instance*> (handle)->runWork (size, data);
                    } };
        featureList = { { LV2_URID__map, &mapFeatureData },
                        { LV2_URID__unmap, &unmapFeatureData },
                        { LV2_OPTIONS__options, options.data() },
                        { LV2_BUF_SIZE__boundedBlockLength, nullptr },
                        { LV2_WORKER__schedule, &schedule },
                        { LV2_LOG__log, &logFeatureData } };
        // Addresses are taken only once featureList is complete, since a later reallocation would
        // leave them dangling. LV2 expects the array to end with a null pointer.
        for (auto& feature : featureList)
            features.push_back (&feature);
        features.push_back (nullptr);

        // Sorts the ports and sizes their buffers; the pointers are handed over after
        // instantiation. An unknown setting puts a text in error here, yet construction carries on
        // and the destructor cleans up as usual.
        connectPorts (world);
        instance = lilv_plugin_instantiate (plugin, sampleRate, features.data());
        if (instance == nullptr)
        {
            error = "did not instantiate";
            return;
        }
        // Null when the plug-in has no worker interface. A job scheduled while the plug-in is
        // still being instantiated also finds it null and is refused by runWork.
        worker = static_cast<const LV2_Worker_Interface*> (lilv_instance_get_extension_data (instance, LV2_WORKER__interface));

        // First connects every port, whatever its type, to its float in controls. The loops below
        // then reconnect atom, CV and audio ports to real buffers, so this one has to come first.
        // None of these vectors may be resized afterwards.
        for (std::size_t i = 0; i < controls.size(); ++i)
            lilv_instance_connect_port (instance, static_cast<uint32_t> (i), &controls[i]);
        for (auto& [index, buffer] : atomInputs)
            lilv_instance_connect_port (instance, index, buffer.data());
        for (auto& [index, buffer] : atomOutputs)
            lilv_instance_connect_port (instance, index, buffer.data());
        for (auto& [index, buffer] : cvPorts)
            lilv_instance_connect_port (instance, index, buffer.data());
        for (std::size_t i = 0; i < audioInputs.size(); ++i)
            lilv_instance_connect_port (instance, audioInputs[i], inputBuffers[i].data());
        for (std::size_t i = 0; i < audioOutputs.size(); ++i)
            lilv_instance_connect_port (instance, audioOutputs[i], outputBuffers[i].data());
        lilv_instance_activate (instance);
    }

    ~Instance()
    {
        // Null when the plug-in was not found or did not instantiate, and then there is nothing to
        // release.
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
    }

    Instance (const Instance&) = delete;
    Instance& operator= (const Instance&) = delete;

    /** One block: fresh input and MIDI (outside what is measured), then the run call between the
        two hooks. */
    template <typename Before, typename After>
    void runBlock (Before&& before, After&& after)
    {
        for (auto& buffer : inputBuffers)
            for (auto& sample : buffer)
                sample = noise.next();
        writeMidi();
        // The plug-in replaces this header with that of its own output, so the host has to
        // announce the free space again before each run: 65536 - 8 = 65528 bytes, typed as a
        // Chunk.
        for (auto& [index, buffer] : atomOutputs)
        {
            auto* atom = reinterpret_cast<LV2_Atom*> (buffer.data());
            atom->type = urids.map (LV2_ATOM__Chunk);
            atom->size = static_cast<uint32_t> (atomBytes - sizeof (LV2_Atom));
        }

        // Nothing but the run call belongs between the hooks, which switch the instruction
        // collection or read the clock.
        before();
        lilv_instance_run (instance, blockFrames);
        after();

        // Worker replies go back between runs, as a host's would.
        if (worker != nullptr)
        {
            // runWork queued these while the plug-in was running. They are delivered after the
            // second hook, so handling them is not part of the measured cost.
            for (const auto& reply : replies)
                if (worker->work_response != nullptr)
                    worker->work_response (lilv_instance_get_handle (instance), static_cast<uint32_t> (reply.size()), reply.data());
            replies.clear();
            // Called after each run, with or without replies, once they have all been delivered.
            if (worker->end_run != nullptr)
                worker->end_run (lilv_instance_get_handle (instance));
        }
        // writeMidi reads this as the position of the block's first frame, so it moves on only
        // when the block is finished.
        frame += blockFrames;
    }

    const Spec spec;
    std::string error;

private:
    // Gives each control port its value and files the other ports by type and direction, keeping
    // their port indices for the connections made later.
    void connectPorts (LilvWorld* world)
    {
        const auto portCount = lilv_plugin_get_num_ports (plugin);
        std::vector<float> defaults (portCount), minimums (portCount), maximums (portCount);
        lilv_plugin_get_port_ranges_float (plugin, minimums.data(), maximums.data(), defaults.data());
        controls.assign (portCount, 0.0f);

        auto* controlClass = lilv_new_uri (world, LV2_CORE__ControlPort);
        auto* audioClass = lilv_new_uri (world, LV2_CORE__AudioPort);
        auto* cvClass = lilv_new_uri (world, LV2_CORE__CVPort);
        auto* inputClass = lilv_new_uri (world, LV2_CORE__InputPort);
        auto* atomClass = lilv_new_uri (world, LV2_ATOM__AtomPort);

        for (uint32_t i = 0; i < portCount; ++i)
        {
            const auto* port = lilv_plugin_get_port_by_index (plugin, i);
            const bool input = lilv_port_is_a (plugin, port, inputClass);
            const std::string symbol = lilv_node_as_string (lilv_port_get_symbol (plugin, port));
            if (lilv_port_is_a (plugin, port, controlClass))
            {
                // lilv reports NaN for a range value the plug-in does not state. The start value
                // is then the minimum, and 0 if that is missing too.
                controls[i] = std::isnan (defaults[i]) ? (std::isnan (minimums[i]) ? 0.0f : minimums[i]) : defaults[i];
                // If a symbol is set twice, both entries count as found and the later value wins.
                for (const auto& [name, value] : spec.settings)
                    if (name == symbol)
                        controls[i] = value, ++settingsFound;
            }
            else if (lilv_port_is_a (plugin, port, audioClass))
            {
                (input ? audioInputs : audioOutputs).push_back (i);
            }
            else if (lilv_port_is_a (plugin, port, cvClass))
            {
                // Inputs and outputs alike get a zero-filled buffer. runBlock writes nothing to
                // them, so CV inputs receive no noise.
                cvPorts.emplace_back (i, std::vector<float> (blockFrames));
            }
            else if (lilv_port_is_a (plugin, port, atomClass))
            {
                (input ? atomInputs : atomOutputs).emplace_back (i, std::vector<std::uint64_t> (atomBytes / sizeof (std::uint64_t)));
            }
        }
        // A mono effect gets one noise channel; stereo effects two.
        inputBuffers.assign (audioInputs.size(), std::vector<float> (blockFrames));
        // Both buffer lists run parallel to the index lists: inputBuffers[i] belongs to port
        // audioInputs[i].
        outputBuffers.assign (audioOutputs.size(), std::vector<float> (blockFrames));

        for (auto* node : { controlClass, audioClass, cvClass, inputClass, atomClass })
            lilv_node_free (node);

        // Each setting has to match a port. With three settings of which two match, 2 differs from
        // 3 and the instance is reported instead of being measured at the wrong values.
        if (settingsFound != static_cast<int> (spec.settings.size()))
            error = "a setting names no control port";
    }

    // Carries out a scheduled job at once, inside the plug-in's own call. Without a worker
    // interface the request is refused with an error status.
    LV2_Worker_Status runWork (uint32_t size, const void* data)
    {
        if (worker == nullptr || worker->work == nullptr)
            return LV2_WORKER_ERR_UNKNOWN;
        const auto respond = [] (LV2_Worker_Respond_Handle handle, uint32_t replySize, const void* reply) {
            auto* self = static_cast<Instance*> (handle);
            const auto* bytes = static_cast<const std::uint8_t*> (reply);
            // The bytes are copied because the plug-in's reply pointer need not stay valid after
            // respond returns. runBlock passes the copies on after the run.
            self->replies.emplace_back (bytes, bytes + replySize);
            return LV2_WORKER_SUCCESS;
        };
        return worker->work (lilv_instance_get_handle (instance), respond, this, size, data);
    }

    // Rebuilds the event sequence of each atom input from scratch, so no event of the previous
    // block is played again.
    void writeMidi()
    {
        const auto sequenceType = urids.map (LV2_ATOM__Sequence);
        const auto midiType = urids.map (LV2_MIDI__MidiEvent);
        for (auto& [index, buffer] : atomInputs)
        {
            auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (buffer.data());
            sequence->atom.type = sequenceType;
            // A sequence holding only its body header is an empty one. Each event appended below
            // raises this size. Unit 0 means that time stamps count frames.
            sequence->atom.size = sizeof (LV2_Atom_Sequence_Body);
            sequence->body.unit = 0;
            sequence->body.pad = 0;

            const auto add = [&] (int at, std::uint8_t status, int note, int velocity) {
                // The three MIDI bytes must lie directly behind the event header, because the
                // append call copies body.size bytes from there.
                struct
                {
                    LV2_Atom_Event event;
                    std::uint8_t bytes[3];
                } message {};
                message.event.time.frames = at;
                message.event.body.type = midiType;
                message.event.body.size = 3;
                message.bytes[0] = status;
                message.bytes[1] = static_cast<std::uint8_t> (note);
                message.bytes[2] = static_cast<std::uint8_t> (velocity);
                // An event takes 16 header bytes plus 3 data bytes, padded to 24. Sixteen of them
                // need 384 bytes, far below the capacity of 65528.
                lv2_atom_sequence_append_event (sequence, static_cast<uint32_t> (atomBytes - sizeof (LV2_Atom)), &message.event);
            };

            // Semitones upward from note 48: notes8 holds 48 to 55 and notes16 holds 48 to 63.
            // They are sent in the first block only, which belongs to the lead-in, and are never
            // released.
            const int held = spec.midi == "notes16" ? 16 : (spec.midi == "notes8" ? 8 : 0);
            if (frame == 0)
                for (int n = 0; n < held; ++n)
                    add (0, 0x90, 48 + n, 100);
            if (spec.midi == "drums16")
            {
                // Frames are scanned in ascending order because the events of a sequence must be
                // in time order. Strikes fall in blocks 0, 24, 48 and so on, and status 0x99 is a
                // note-on for MIDI channel 10.
                for (int at = 0; at < blockFrames; ++at)
                    if ((frame + at) % restrikeFrames == 0)
                        for (int note = 36; note <= 51; ++note)
                            add (at, 0x99, note, 100);
            }
        }
    }

    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    const LV2_Worker_Interface* worker = nullptr;
    int32_t minimumBlock = 1, maximumBlock = blockFrames;
    float rate = 48000.0f;
    std::vector<LV2_Options_Option> options;
    LV2_Worker_Schedule schedule {};
    // The plug-in gets features, which points into this vector, whose entries point in turn to
    // options and schedule. All of them have to keep their place while the instance lives.
    std::vector<LV2_Feature> featureList;
    std::vector<const LV2_Feature*> features;
    // One float per port, indexed by port number, including ports that are not controls.
    std::vector<float> controls;
    std::vector<uint32_t> audioInputs, audioOutputs;
    std::vector<std::vector<float>> inputBuffers, outputBuffers;
    // Port index and buffer. The 64-bit elements give the 8-byte alignment that atoms need.
    std::vector<std::pair<uint32_t, std::vector<std::uint64_t>>> atomInputs, atomOutputs;
    std::vector<std::pair<uint32_t, std::vector<float>>> cvPorts;
    std::vector<std::vector<std::uint8_t>> replies;
    int settingsFound = 0;
    long long frame = 0;
    Noise noise;
};

// Time spent on threads a plug-in starts itself is not included, nor is time in which this thread
// was not running.
double threadSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double> (now.tv_sec) + 1.0e-9 * static_cast<double> (now.tv_nsec);
}

int usage()
{
    std::fprintf (stderr, "usage: kiv_lv2_peer_host SPECS count NAME [BLOCKS] | SPECS time [ROUNDS]\n");
    return 2;
}

// Returns 2 with the usage text for a name that is not in the file, 1 when the plug-in cannot be
// used, and 0 after both dumps.
int countInstructions (LilvWorld* world, const std::vector<Spec>& specs, const std::string& name, int blocks)
{
    const auto found = std::find_if (specs.begin(), specs.end(), [&] (const Spec& spec) { return spec.name == name; });
    if (found == specs.end())
        return usage();
    Instance plugin (world, *found);
    if (! plugin.error.empty())
    {
        std::fprintf (stderr, "%s: %s\n", name.c_str(), plugin.error.c_str());
        return 1;
    }

    // A second of lead-in, so that the notes sound and the detectors settle.
    for (int b = 0; b < secondBlocks; ++b)
        plugin.runBlock ([] {}, [] {});
    // A dump resets the counters, so the second holds only the second half. With 48 blocks each
    // half contains two drum strikes, as 48 is twice the 24-block interval; a length that is not a
    // multiple of 24 can split them unevenly.
    for (int half = 0; half < 2; ++half)
    {
        for (int b = 0; b < blocks; ++b)
            plugin.runBlock ([] { CALLGRIND_TOGGLE_COLLECT; }, [] { CALLGRIND_TOGGLE_COLLECT; });
        CALLGRIND_DUMP_STATS_AT (half == 0 ? "first N blocks" : "second N blocks");
    }
    std::printf ("%s %d blocks of %d frames%s\n", name.c_str(), blocks, blockFrames, RUNNING_ON_VALGRIND ? "" : " (not under valgrind: nothing counted)");
    return 0;
}

// Keeps all usable plug-ins loaded at once and measures them in turn, so that a slow spell of the
// machine is spread over them. One that fails to load is reported and left out, and the result is
// still 0.
int timeRounds (LilvWorld* world, const std::vector<Spec>& specs, int rounds)
{
    std::vector<std::unique_ptr<Instance>> plugins;
    for (const auto& spec : specs)
    {
        auto plugin = std::make_unique<Instance> (world, spec);
        if (! plugin->error.empty())
        {
            std::fprintf (stderr, "%s: %s (left out)\n", spec.name.c_str(), plugin->error.c_str());
            continue;
        }
        for (int b = 0; b < secondBlocks; ++b)
            plugin->runBlock ([] {}, [] {});
        plugins.push_back (std::move (plugin));
    }

    std::vector<double> fastest (plugins.size(), 1.0e30);
    for (int round = 0; round < rounds; ++round)
    {
        for (std::size_t k = 0; k < plugins.size(); ++k)
        {
            // The starting plug-in moves on by one each round: with three, round 0 runs 0, 1, 2
            // and round 1 runs 1, 2, 0. With none loaded the loop body is never entered, so there
            // is no division by zero.
            const auto i = (k + static_cast<std::size_t> (round)) % plugins.size();
            double seconds = 0.0;
            double started = 0.0;
            // Only the run calls are summed; the noise and MIDI for each block are made outside
            // the two clock readings.
            for (int b = 0; b < secondBlocks; ++b)
                plugins[i]->runBlock ([&] { started = threadSeconds(); }, [&] { seconds += threadSeconds() - started; });
            // A round covers 94 x 512 = 48128 frames, so 4.8128 ms of CPU time would be 100 ns per
            // frame.
            fastest[i] = std::min (fastest[i], seconds / (secondBlocks * blockFrames));
        }
    }
    // Names come from the instances and not from specs, whose positions no longer match once a
    // plug-in has been left out.
    for (std::size_t i = 0; i < plugins.size(); ++i)
        std::printf ("ns per frame\t%s\t%.2f\n", plugins[i]->spec.name.c_str(), fastest[i] * 1.0e9);
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 3)
        return usage();
    const auto specs = readSpecs (argv[1]);
    const std::string mode = argv[2];

    auto* world = lilv_world_new();
    lilv_world_load_all (world);

    int result = 0;
    // Without BLOCKS 48 are run, and without ROUNDS 7. Text that is not a number reads as 0 and is
    // raised to 1. A count without a NAME ends in the usage message.
    if (mode == "count" && argc >= 4)
        result = countInstructions (world, specs, argv[3], argc >= 5 ? std::max (1, std::atoi (argv[4])) : 48);
    else if (mode == "time")
        result = timeRounds (world, specs, argc >= 4 ? std::max (1, std::atoi (argv[3])) : 7);
    else
        result = usage();

    // Both modes have destroyed their instances by now, which must happen before the world that
    // owns the plug-in data is freed.
    lilv_world_free (world);
    return result;
}
