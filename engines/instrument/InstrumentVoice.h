#pragma once

#include "../dsp/Cached.h"

#include <array>
#include <cstdint>
#include <limits>

namespace kivsuite
{

/** One voice of the instrument engine. A free voice has note -1 and pitch 60, everything else
    zero; starting a note resets the whole record.

    Envelope stages: 1 attack, 2 decay, 3 sustain, 4 release (drum voices use no stage). */
struct InstrumentVoice
{
    static constexpr int attackStage = 1;
    static constexpr int decayStage = 2;
    static constexpr int sustainStage = 3;
    static constexpr int releaseStage = 4;

    /** sqrt(1/2): the constant-power gain of each side at the centre (-3 dB). */
    static constexpr double centreGain = 0.70710678118654752440;

    int note = -1; // MIDI note, -1 when free
    int stage = 0;
    int drumType = 0;      // drum product: which drum the voice plays
    bool held = false;     // key still down
    std::uint64_t age = 0; // note-counter stamp of the note start (or legato change)
    double pitch = 60.0;   // current pitch in semitones (glides on mono products)
    double time = 0.0;     // seconds since the note started
    float velocity = 0.0f; // 0..1
    // Amplitude envelope. Double, not float: a slow decay approaches the sustain level in steps
    // far below a float's resolution, and in float it would stall short of the sustain stage.
    double envelope = 0.0;
    float fmFeedback = 0.0f;             // FM product: last output of operator 4
    std::array<float, 2> filterState {}; // the two integrators of the voice filter
    float noiseLowpass = 0.0f;           // drum product: low-passed noise
    std::array<double, 6> phases {};     // oscillator phases in cycles, [0, 1)

    // Values derived from the record above, kept with the key they were computed from so that
    // the exponentials and tangents run only when their inputs change.
    dsp::Cached<double, double> frequency;  // in Hz, from pitch + bend
    dsp::Cached<double, double> filterGain; // tan(pi fc / fs), from the filter corner fc in Hz
    // Kept by hand: a fresh voice holds the centre gains for position 0 without computing them.
    double panKey = 0.0;                                // pan position
    double panLeft = centreGain, panRight = centreGain; // its gains
    // Models with several partials: their increments for a voice frequency and a parameter,
    // and which of them lie below the muting limit (bit i for partial i).
    double partialsFrequency = std::numeric_limits<double>::quiet_NaN();
    double partialsParameter = std::numeric_limits<double>::quiet_NaN();
    std::array<double, 4> partialIncrements {};
    unsigned int audiblePartials = 0;
    // The wavetable product: its mip levels and increment for the frequency they were chosen for.
    double tableFrequency = std::numeric_limits<double>::quiet_NaN();
    int tableLevel = 1, tableNextLevel = 2;
    double tableLevelFraction = 0.0, tableIncrement = 0.0;

    bool isFree() const noexcept { return note < 0; }
};

} // namespace kivsuite
