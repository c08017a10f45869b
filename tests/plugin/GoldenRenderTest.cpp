// Golden renders: every product through the processor, hashed bit for bit. The engines have no
// closed form for most of what they do, so the guard against an unintended change of sound is the
// exact output of two fixed scenarios per product:
//   - "defaults": the catalogue defaults on seeded stereo noise whose level steps every 125 ms
//     between -6, -34, -12 and -54 dBFS, so that gates, expanders and compressors open and close;
//   - "random": one seeded random setting (every parameter at a seeded normalised value) on the
//     same noise.
// Instruments play the same MIDI in both: a three-note chord, a pitch bend, the sustain pedal
// held over the note-offs, then released (the drum kit gets kick, snare and hi-hat notes).
//
// The hashes live in tests/golden/render-hashes.txt. A change that is meant to change the sound
// regenerates them with KIV_GOLDEN_REGENERATE=1 (the test then rewrites the file and passes), and
// the commit says why.

#include "catalogue/ProductIds.h"
#include "catalogue/ProductSpec.h"
#include "plugin/Processor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace products = kivsuite::products;

namespace
{
using kivplugin::Processor;

constexpr double rate = 48000.0;
constexpr int block = 512;
constexpr int frames = 48000; // one second
constexpr int levelStepFrames = 6000;
constexpr float noiseLevels[] = { 0.5f, 0.02f, 0.25f, 0.002f }; // -6, -34, -12 and -54 dBFS peaks
constexpr int drumKitId = products::orsel;
constexpr std::uint64_t noiseSeed = 0x4b69764e6f697365u;

const char* hashFile() { return KIV_SOURCE_DIR "/tests/golden/render-hashes.txt"; }

/** A small portable generator (64-bit LCG, top bits used) so that the renders do not depend on
    the standard library's distributions. */
struct Lcg
{
    explicit Lcg (std::uint64_t seed) : state (seed) {}
    double next01() noexcept
    {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return static_cast<double> (state >> 11) * (1.0 / 9007199254740992.0);
    }
    std::uint64_t state;
};

/** FNV-1a over the bit patterns of the output samples. */
struct Hash
{
    void add (float sample) noexcept
    {
        std::uint32_t bits;
        std::memcpy (&bits, &sample, sizeof bits);
        for (int i = 0; i < 4; ++i)
        {
            value ^= (bits >> (8 * i)) & 0xffu;
            value *= 0x100000001b3u;
        }
    }
    std::uint64_t value = 0xcbf29ce484222325u;
};

struct Render
{
    std::uint64_t hash = 0;
    double energy = 0.0; // sum of squares over both channels, so that a silent render shows
};

/** The instruments' MIDI at absolute frame positions: a C major chord, a bend up, the pedal held
    over the note-offs, a bend back and the pedal released. */
struct TimedMessage
{
    int frame;
    juce::MidiMessage message;
};

std::vector<TimedMessage> instrumentScore (int productId)
{
    // The drum kit sounds only on its own notes (kick, snare, closed hi-hat).
    const bool drums = productId == drumKitId;
    const int notes[] = { drums ? 36 : 60, drums ? 38 : 64, drums ? 42 : 67 };
    return {
        { 0, juce::MidiMessage::noteOn (1, notes[0], static_cast<juce::uint8> (100)) },
        { 3, juce::MidiMessage::noteOn (1, notes[1], static_cast<juce::uint8> (90)) },
        { 7, juce::MidiMessage::noteOn (1, notes[2], static_cast<juce::uint8> (80)) },
        { 12000, juce::MidiMessage::pitchWheel (1, 8192 + 4096) },
        { 18000, juce::MidiMessage::controllerEvent (1, 64, 127) },
        { 20000, juce::MidiMessage::noteOff (1, notes[0]) },
        { 20001, juce::MidiMessage::noteOff (1, notes[1]) },
        { 20002, juce::MidiMessage::noteOff (1, notes[2]) },
        { 26000, juce::MidiMessage::pitchWheel (1, 8192) },
        { 30000, juce::MidiMessage::controllerEvent (1, 64, 0) },
    };
}

Render render (int productId, bool randomSetting)
{
    Processor processor (productId);
    if (randomSetting)
    {
        Lcg settings (0x2545f4914f6cdd1du * static_cast<std::uint64_t> (productId + 1));
        for (int i = 0; i < processor.spec.paramCount; ++i)
            if (auto* parameter = processor.parameters.getParameter (processor.spec.params[i].id))
                parameter->setValueNotifyingHost (static_cast<float> (settings.next01()));
    }
    processor.prepareToPlay (rate, block);

    const bool instrument = kivsuite::isInstrument (productId);
    const auto score = instrumentScore (productId);
    std::size_t nextMessage = 0;

    Lcg noise (noiseSeed);
    Hash hash;
    double energy = 0.0;
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    for (int start = 0; start < frames; start += block)
    {
        const int length = std::min (block, frames - start);
        buffer.setSize (2, length, false, false, true);
        for (int i = 0; i < length; ++i)
        {
            const float level = noiseLevels[((start + i) / levelStepFrames) % std::size (noiseLevels)];
            for (int channel = 0; channel < 2; ++channel)
                buffer.setSample (channel, i, instrument ? 0.0f : level * static_cast<float> (2.0 * noise.next01() - 1.0));
        }

        midi.clear();
        if (instrument)
            for (; nextMessage < score.size() && score[nextMessage].frame < start + length; ++nextMessage)
                midi.addEvent (score[nextMessage].message, score[nextMessage].frame - start);

        processor.processBlock (buffer, midi);
        for (int i = 0; i < length; ++i)
            for (int channel = 0; channel < 2; ++channel)
            {
                const float sample = buffer.getSample (channel, i);
                hash.add (sample);
                energy += static_cast<double> (sample) * sample;
            }
    }
    return { hash.value, energy };
}

std::string key (int productId, const char* scenario) { return std::to_string (productId) + " " + scenario; }

std::map<std::string, std::string> readHashes()
{
    std::map<std::string, std::string> hashes;
    std::ifstream file (hashFile());
    std::string line;
    while (std::getline (file, line))
    {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields (line);
        std::string id, scenario, value;
        if (fields >> id >> scenario >> value)
            hashes[id + " " + scenario] = value;
    }
    return hashes;
}

bool regenerating()
{
    const char* flag = std::getenv ("KIV_GOLDEN_REGENERATE");
    return flag != nullptr && std::strcmp (flag, "1") == 0;
}

/** In regenerate mode every product's test records its hashes here; the file is rewritten,
    sorted by product, after each one so that a filtered run keeps the others' lines. */
void recordHash (const std::string& name, const std::string& value)
{
    static std::mutex lock;
    const std::lock_guard<std::mutex> guard (lock);
    auto hashes = readHashes();
    hashes[name] = value;

    std::map<std::pair<int, std::string>, std::string> sorted;
    for (const auto& [k, v] : hashes)
        sorted[{ std::stoi (k), k.substr (k.find (' ') + 1) }] = v;

    std::ofstream file (hashFile(), std::ios::trunc);
    file << "# product scenario FNV-1a-64 of the rendered samples (tests/plugin/GoldenRenderTest.cpp)\n";
    for (const auto& [k, v] : sorted)
        file << k.first << " " << k.second << " " << v << "\n";
}

std::string hex (std::uint64_t value)
{
    std::ostringstream text;
    text << std::hex << value;
    return text.str();
}

class GoldenRender : public ::testing::TestWithParam<int>
{
};
} // namespace

TEST_P (GoldenRender, RendersAreBitIdenticalToTheRecordedOnes)
{
    const int id = GetParam();
    const auto recorded = readHashes();
    for (const char* scenario : { "defaults", "random" })
    {
        const auto rendered = render (id, std::strcmp (scenario, "random") == 0);
        const auto value = hex (rendered.hash);
        if (std::strcmp (scenario, "defaults") == 0)
        {
            EXPECT_GT (rendered.energy, 1.0e-6) << "product " << id << " renders silence at its defaults";
        }
        if (regenerating())
        {
            recordHash (key (id, scenario), value);
            continue;
        }
        const auto found = recorded.find (key (id, scenario));
        ASSERT_NE (found, recorded.end()) << "no recorded hash for " << key (id, scenario) << " (regenerate with KIV_GOLDEN_REGENERATE=1)";
        EXPECT_EQ (value, found->second) << kivsuite::makeProductSpec (id).name << ", scenario " << scenario;
    }
}

INSTANTIATE_TEST_SUITE_P (EveryProduct, GoldenRender, ::testing::Range (kivsuite::firstProductId, kivsuite::lastProductId + 1),
                          [] (const ::testing::TestParamInfo<int>& product) {
                              std::string name = kivsuite::makeProductSpec (product.param).name;
                              name.erase (std::remove_if (name.begin(), name.end(), [] (char c) { return ! std::isalnum (static_cast<unsigned char> (c)); }), name.end());
                              return "Id" + std::to_string (product.param) + "_" + name;
                          });
