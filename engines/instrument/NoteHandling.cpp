// Note handling of the instrument engine: mono legato with key stamps and hand-back, polyphonic
// allocation and stealing, the drum map with the closed-hat choke, and pitch bend.
#include "InstrumentEngine.h"

#include "InstrumentParameters.h"

#include <algorithm>
#include <cmath>

namespace kivsuite
{
namespace
{
    namespace ip = instrumentparams;

    constexpr int noDrum = -1;
    constexpr int openHat = 3;
    constexpr int firstDrumNote = 35;

    /** General MIDI percussion notes 35 to 59 to drum types: 0 kick, 1 snare, 2 closed hat,
        3 open hat, 4 clap, 5 tom, 6 cymbal, 7 cowbell. 54 and 58 have no drum. */
    constexpr int drumMap[] = {
        0, 0,    // 35, 36 kicks
        1,       // 37 side stick, played as a snare
        1,       // 38 snare
        4,       // 39 clap
        1,       // 40 snare
        5,       // 41 tom
        2,       // 42 closed hat
        5,       // 43 tom
        2,       // 44 pedal hat, closed
        5,       // 45 tom
        3,       // 46 open hat
        5, 5,    // 47, 48 toms
        6,       // 49 crash
        5,       // 50 tom
        6, 6, 6, // 51, 52, 53 ride, china, bell
        noDrum,  // 54 tambourine
        6,       // 55 splash
        7,       // 56 cowbell
        6,       // 57 crash
        noDrum,  // 58 vibraslap
        6,       // 59 ride
    };

    int drumTypeFor (int note) noexcept
    {
        const int index = note - firstDrumNote;
        if (index < 0 || index >= static_cast<int> (std::size (drumMap)))
            return noDrum;
        return drumMap[index];
    }

    bool chokesOpenHat (int note) noexcept { return note == 42 || note == 44; }

    bool isValidNote (int note) noexcept { return note >= 0 && note < InstrumentEngine::noteCount; }
} // namespace

void InstrumentEngine::startVoice (InstrumentVoice& voice, int note, float velocity, int drumType) noexcept
{
    if (voice.isFree())
        ++soundingVoices;
    voice = InstrumentVoice {};
    voice.note = note;
    voice.held = true;
    voice.stage = InstrumentVoice::attackStage;
    voice.velocity = velocity;
    voice.pitch = note;
    voice.drumType = drumType;
    voice.age = ++noteCounter;
}

void InstrumentEngine::freeVoice (InstrumentVoice& voice) noexcept
{
    if (! voice.isFree())
        --soundingVoices;
    voice = InstrumentVoice {};
}

InstrumentVoice& InstrumentEngine::chooseVoice (int note) noexcept
{
    for (auto& voice : voices)
        if (voice.note == note)
            return voice; // a repeated note restarts its own voice

    for (auto& voice : voices)
        if (voice.isFree())
            return voice;

    // Steal: released voices before held ones, and the oldest among equals.
    auto* chosen = &voices[0];
    for (auto& voice : voices)
    {
        const bool better = chosen->held && ! voice.held;
        const bool asGoodAndOlder = chosen->held == voice.held && voice.age < chosen->age;
        if (better || asGoodAndOlder)
            chosen = &voice;
    }
    return *chosen;
}

//==============================================================================
void InstrumentEngine::noteOn (int note, float velocity) noexcept
{
    if (! isValidNote (note) || ! std::isfinite (velocity) || spec.paramCount == 0)
        return;
    if (velocity <= 0.0f)
    {
        noteOff (note);
        return;
    }
    velocity = std::min (velocity, 1.0f);

    if (isMono())
    {
        const auto stamp = ++noteCounter;
        keyStamps[static_cast<std::size_t> (note)] = stamp;
        keyVelocities[static_cast<std::size_t> (note)] = velocity;

        auto& voice = voices[0];
        if (! voice.isFree() && voice.held)
        {
            // Legato: the envelope runs on and the pitch glides to the new key.
            voice.note = note;
            voice.age = stamp;
        }
        else
        {
            startVoice (voice, note, 0.0f, 0);
        }
        voice.velocity = velocity;
        return;
    }

    int drumType = 0;
    if (productId == ip::orsel::id)
    {
        drumType = drumTypeFor (note);
        if (drumType == noDrum)
            return;
        if (chokesOpenHat (note))
            for (auto& voice : voices)
                if (! voice.isFree() && voice.drumType == openHat)
                    freeVoice (voice);
    }

    startVoice (chooseVoice (note), note, velocity, drumType);
}

void InstrumentEngine::noteOff (int note) noexcept
{
    if (! isValidNote (note) || productId == ip::orsel::id)
        return; // drums play out

    if (isMono())
    {
        keyStamps[static_cast<std::size_t> (note)] = 0;

        auto& voice = voices[0];
        if (voice.note == note)
        {
            // Hand the voice back to the most recently pressed key that is still down.
            const auto latest = std::max_element (keyStamps.begin(), keyStamps.end());
            if (*latest != 0)
            {
                const auto key = static_cast<std::size_t> (latest - keyStamps.begin());
                voice.note = static_cast<int> (key);
                voice.velocity = keyVelocities[key];
                return;
            }
        }
    }

    for (auto& voice : voices)
    {
        if (voice.note == note)
        {
            voice.held = false;
            voice.stage = InstrumentVoice::releaseStage;
        }
    }
}

void InstrumentEngine::allNotesOff() noexcept
{
    voices.fill (InstrumentVoice {});
    soundingVoices = 0;
    keyStamps.fill (0);
    keyVelocities.fill (0.0f);
    noteCounter = 0;
    outputSmoother.fill (0.0f);
}

void InstrumentEngine::setPitchBend (float semitones) noexcept
{
    if (! std::isfinite (semitones))
    {
        pitchBend = 0.0;
        return;
    }
    pitchBend = std::clamp (static_cast<double> (semitones), -maximumBendSemitones, maximumBendSemitones);
}

//==============================================================================
bool InstrumentEngine::isNoteHeld (int note) const noexcept
{
    if (! isValidNote (note))
        return false;
    if (isMono())
        return keyStamps[static_cast<std::size_t> (note)] != 0;

    return std::any_of (voices.begin(), voices.end(), [note] (const InstrumentVoice& voice) { return voice.note == note && voice.held; });
}

} // namespace kivsuite
