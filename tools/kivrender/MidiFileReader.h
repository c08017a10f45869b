#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace kivrender
{

/** A Standard MIDI File that cannot be read: not a MIDI file, damaged, or of a kind not
    supported. The message is one line without a trailing full stop. */
struct MidiFileError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

/** One channel message of the file (note, controller, program, pressure or pitch wheel) at
    its time in seconds from the start of the file. */
struct TimedMidiMessage
{
    double seconds = 0.0;
    std::array<std::uint8_t, 3> bytes {};
    int size = 0;
};

struct MidiFileContents
{
    int format = 0; // 0 (one track) or 1 (simultaneous tracks)
    int trackCount = 0;

    /** Every channel message of every track, in time order (ties keep track and file order). */
    std::vector<TimedMidiMessage> messages;

    /** Time of the last event of any kind, end-of-track markers included: the file's length. */
    double lengthSeconds = 0.0;
};

/** Reads a Standard MIDI File of format 0 or 1 from memory: running status, tempo changes in
    any track, ticks per quarter note or SMPTE time, foreign chunks skipped. System exclusive and
    meta events other than tempo are read past and dropped. Throws MidiFileError with the reason
    when the bytes are not a MIDI file, are damaged (a chunk or an event running past its end, a
    data byte without a status, a malformed tempo) or hold a format other than 0 and 1. */
MidiFileContents readMidiFile (const std::uint8_t* data, std::size_t size);

} // namespace kivrender
