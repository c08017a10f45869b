#include "InstrumentEngine.h"

#include <cmath>

namespace kivsuite
{

InstrumentEngine::InstrumentEngine (int id)
    : productId (id),
      spec (makeInstrumentSpec (id))
{
}

void InstrumentEngine::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    allNotesOff();
    prepared = true;
}

void InstrumentEngine::process (float& left, float& right, const float*) noexcept
{
    // No synthesis model runs yet: every instrument is silent.
    left = 0.0f;
    right = 0.0f;
}

void InstrumentEngine::noteOn (int note, float velocity) noexcept
{
    if (note < 0 || note >= noteCount || ! std::isfinite (velocity))
        return;
    if (velocity <= 0.0f)
    {
        noteOff (note);
        return;
    }
    heldNotes[static_cast<std::size_t> (note)] = true;
}

void InstrumentEngine::noteOff (int note) noexcept
{
    if (note >= 0 && note < noteCount)
        heldNotes[static_cast<std::size_t> (note)] = false;
}

void InstrumentEngine::allNotesOff() noexcept
{
    heldNotes.fill (false);
}

void InstrumentEngine::setPitchBend (float semitones) noexcept
{
    if (! std::isfinite (semitones))
    {
        pitchBend = 0.0;
        return;
    }
    pitchBend = std::fmax (-maximumBendSemitones, std::fmin (maximumBendSemitones, static_cast<double> (semitones)));
}

} // namespace kivsuite
