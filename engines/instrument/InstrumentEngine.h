#pragma once

#include "../../catalogue/ProductSpec.h"

#include <array>

namespace kivsuite
{

/** The engine of the instrument family (IDs 55 to 62): MIDI-played synthesisers and drums.
    An ID without a product, or an engine that was never prepared, outputs silence.

    Not thread-safe: prepare, process and the note calls never overlap. */
class InstrumentEngine
{
public:
    /** Pitch bend is limited to this many semitones either way. */
    static constexpr double maximumBendSemitones = 48.0;

    explicit InstrumentEngine (int productId);

    InstrumentEngine (const InstrumentEngine&) = delete;
    InstrumentEngine& operator= (const InstrumentEngine&) = delete;

    /** Stores the rate and frees every voice. Prepare only. */
    void prepare (double newSampleRate);

    /** Writes one stereo output frame into left and right. Audio thread. */
    void process (float& left, float& right, const float* values) noexcept;

    /** Note number 0..127, velocity 0..1 (0 or less is a note-off). Audio thread. */
    void noteOn (int note, float velocity) noexcept;
    void noteOff (int note) noexcept;
    void allNotesOff() noexcept;

    /** Stores the bend in semitones: non-finite as 0, limited to +-48. */
    void setPitchBend (float semitones) noexcept;

    int getProductId() const noexcept { return productId; }
    double getSampleRate() const noexcept { return sampleRate; }
    bool isPrepared() const noexcept { return prepared; }
    double getPitchBend() const noexcept { return pitchBend; }
    const ProductSpec& getSpec() const noexcept { return spec; }

    /** True between a note's noteOn and its noteOff (or allNotesOff). */
    bool isNoteHeld (int note) const noexcept { return note >= 0 && note < noteCount && heldNotes[static_cast<std::size_t> (note)]; }

private:
    static constexpr int noteCount = 128;

    int productId;
    ProductSpec spec;
    double sampleRate = 48000.0;
    bool prepared = false;
    double pitchBend = 0.0;
    std::array<bool, noteCount> heldNotes {};
};

} // namespace kivsuite
