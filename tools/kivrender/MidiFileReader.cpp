/*
 * Parses a MIDI file held in memory into one list of channel messages in time order, each stamped
 * in seconds. readMidiFile checks the header, then walks the chunks and hands each track to
 * readTrack, which decodes it through a bounds-checked TrackReader. The tracks append to shared
 * event and tempo lists and raise a shared last tick. Only after the last track are both lists
 * sorted and ticks turned into seconds, because a tempo change in one track affects the others.
 * Malformed input ends the parse with a MidiFileError, so no partial result is returned.
 */
#include "MidiFileReader.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace kivrender
{
namespace
{
    constexpr std::uint32_t defaultMicrosecondsPerQuarter = 500000; // 120 beats per minute
    // A four-byte tag followed by a four-byte big-endian length that does not count these eight
    // bytes.
    constexpr std::size_t chunkHeaderBytes = 8;
    constexpr std::size_t minimumHeaderLength = 6;
    // Four bytes of seven bits give at most 28 bits, so a decoded number fits in 32 bits.
    constexpr int maximumVariableLengthBytes = 4;

    constexpr std::uint8_t metaStatus = 0xff;
    constexpr std::uint8_t sysExStatus = 0xf0;
    constexpr std::uint8_t sysExContinuation = 0xf7;
    constexpr std::uint8_t endOfTrack = 0x2f;
    constexpr std::uint8_t setTempo = 0x51;

    [[noreturn]] void damaged (const std::string& reason)
    {
        throw MidiFileError ("damaged MIDI file: " + reason);
    }

    // The caller must have checked that the bytes are there, and more than four would push the top
    // ones out of the result. The bytes 07 a1 20 give 500000.
    std::uint32_t bigEndian (const std::uint8_t* p, int bytes)
    {
        std::uint32_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value = (value << 8) | p[i];
        return value;
    }

    /** Reads the bytes of one track chunk. */
    class TrackReader
    {
    public:
        // Keeps a pointer into the caller's buffer without copying, so the buffer must outlive the
        // reader. The track number serves only the error messages.
        TrackReader (const std::uint8_t* begin, std::size_t length, int trackNumber)
            : data (begin), size (length), track (trackNumber) {}

        bool atEnd() const noexcept { return position >= size; }

        std::uint8_t byte()
        {
            if (position >= size)
                fail ("ends inside an event");
            return data[position++];
        }

        std::uint8_t peek()
        {
            if (position >= size)
                fail ("ends inside an event");
            return data[position];
        }

        // Each byte adds seven bits, high bits first, and a clear top bit marks the last byte. For
        // 81 48 the value is 1 after the first byte, then 1 * 128 + 72 = 200.
        std::uint32_t variableLength()
        {
            std::uint32_t value = 0;
            for (int i = 0; i < maximumVariableLengthBytes; ++i)
            {
                const auto b = byte();
                value = (value << 7) | (b & 0x7fu);
                if ((b & 0x80u) == 0)
                    return value;
            }
            fail ("holds a number longer than four bytes");
        }

        const std::uint8_t* skip (std::uint32_t count)
        {
            // position never exceeds size, so this subtraction cannot wrap, whereas position +
            // count could overflow where size_t has 32 bits.
            if (count > size - position)
                fail ("has an event that runs past the end of the track");
            const auto* start = data + position;
            position += count;
            return start;
        }

        [[noreturn]] void fail (const std::string& reason) const
        {
            damaged ("track " + std::to_string (track) + " " + reason + " (byte " + std::to_string (position) + " of the track)");
        }

    private:
        const std::uint8_t* data;
        std::size_t size;
        std::size_t position = 0;
        int track;
    };

    // Keeps the track and reading order beside the message, so that events on the same tick can be
    // sorted predictably.
    struct TickEvent
    {
        std::uint64_t tick = 0;
        int track = 0;
        std::size_t order = 0;
        TimedMidiMessage message;
    };

    struct TempoChange
    {
        std::uint64_t tick = 0;
        std::uint32_t microsecondsPerQuarter = defaultMicrosecondsPerQuarter;
    };

    /** Data bytes of a channel message by its status nibble. */
    int dataBytesFor (std::uint8_t status) noexcept
    {
        const auto kind = status & 0xf0u;
        return kind == 0xc0u || kind == 0xd0u ? 1 : 2;
    }

    // Appends to events and tempos and only ever raises lastTick, so the caller can pass the same
    // three objects for every track. Ticks start again from 0 in each track.
    void readTrack (TrackReader& reader, int track, std::vector<TickEvent>& events, std::vector<TempoChange>& tempos,
                    std::uint64_t& lastTick)
    {
        std::uint64_t tick = 0;
        std::uint8_t runningStatus = 0;

        while (! reader.atEnd())
        {
            tick += reader.variableLength();
            // Done before the event is decoded, so meta events count too. An end-of-track event
            // placed after the last note therefore lengthens the piece.
            lastTick = std::max (lastTick, tick);

            // Only peeked at, because under running status this byte is already the first data
            // byte and must stay for the loop below.
            std::uint8_t status = reader.peek();
            if (status < 0x80)
            {
                if (runningStatus == 0)
                    reader.fail ("has a data byte without a status byte");
                status = runningStatus; // running status: the data byte is left to read
            }
            else
            {
                reader.byte();
            }

            if (status == metaStatus)
            {
                // Meta and system exclusive events cancel running status, so the next channel
                // message must carry its own status byte. The value 0 stands for none, which no
                // real status byte can equal.
                runningStatus = 0;
                const auto type = reader.byte();
                const auto length = reader.variableLength();
                const auto* payload = reader.skip (length);
                // Bytes left in the chunk after this event are ignored. The caller moves on by the
                // chunk length, not by how far the reader got.
                if (type == endOfTrack)
                    return;
                if (type == setTempo)
                {
                    // A tempo must be exactly three bytes and not zero. Both errors are folded
                    // into 0 here and rejected together.
                    const auto microseconds = length == 3 ? bigEndian (payload, 3) : 0;
                    if (microseconds == 0)
                        reader.fail ("has a malformed tempo");
                    tempos.push_back ({ tick, microseconds });
                }
                continue;
            }

            if (status == sysExStatus || status == sysExContinuation)
            {
                runningStatus = 0;
                reader.skip (reader.variableLength());
                continue;
            }

            // Meta and system exclusive events were handled above, so what passes this test is a
            // channel message from 0x80 to 0xef.
            if (status >= 0xf0)
                reader.fail ("holds a system message that has no place in a file");

            runningStatus = status;
            TickEvent event;
            event.tick = tick;
            event.track = track;
            // The list is shared by the tracks, so this index grows in file order and is unique
            // for each event.
            event.order = events.size();
            event.message.bytes[0] = status;
            event.message.size = 1 + dataBytesFor (status);
            for (int i = 1; i < event.message.size; ++i)
            {
                const auto value = reader.byte();
                if (value >= 0x80)
                    reader.fail ("has a status byte where a data byte belongs");
                event.message.bytes[static_cast<std::size_t> (i)] = value;
            }
            events.push_back (event);
        }
    }
} // namespace

MidiFileContents readMidiFile (const std::uint8_t* data, std::size_t size)
{
    // The size is tested first, so memcmp never reads beyond a short buffer.
    if (size < chunkHeaderBytes || std::memcmp (data, "MThd", 4) != 0)
        throw MidiFileError ("not a MIDI file (it does not start with an MThd header)");

    const std::size_t headerLength = bigEndian (data + 4, 4);
    // The minimum of six bytes covers the three fields read below. A longer header is accepted,
    // and its extra bytes are stepped over when position is set.
    if (headerLength < minimumHeaderLength || headerLength > size - chunkHeaderBytes)
        damaged ("the header chunk is cut short");

    MidiFileContents contents;
    contents.format = static_cast<int> (bigEndian (data + 8, 2));
    contents.trackCount = static_cast<int> (bigEndian (data + 10, 2));
    const auto division = bigEndian (data + 12, 2);

    if (contents.format > 1)
        throw MidiFileError ("MIDI file format " + std::to_string (contents.format) + " is not supported (only 0 and 1)");
    if (contents.trackCount == 0 || (contents.format == 0 && contents.trackCount != 1))
        damaged ("the header announces " + std::to_string (contents.trackCount) + " tracks for format " + std::to_string (contents.format));

    // Ticks per quarter note, or SMPTE frames per second and ticks per frame.
    double secondsPerTickFixed = 0.0;
    double ticksPerQuarter = 0.0;
    // A set top bit selects SMPTE time, with the negated frame rate in the high byte. For e728 the
    // high byte is -25 and the low byte 40, so a tick lasts 1 / (25 * 40) = 0.001 seconds.
    if ((division & 0x8000u) != 0)
    {
        const int framesPerSecond = -static_cast<int> (static_cast<std::int8_t> (division >> 8));
        const int ticksPerFrame = static_cast<int> (division & 0xffu);
        if ((framesPerSecond != 24 && framesPerSecond != 25 && framesPerSecond != 29 && framesPerSecond != 30) || ticksPerFrame == 0)
            damaged ("the header has an invalid SMPTE time division");
        // 29 stands for the 29.97 drop-frame rate, which is exactly 30000 / 1001.
        const double frames = framesPerSecond == 29 ? 30000.0 / 1001.0 : framesPerSecond;
        secondsPerTickFixed = 1.0 / (frames * ticksPerFrame);
    }
    else
    {
        if (division == 0)
            damaged ("the header gives 0 ticks per quarter note");
        ticksPerQuarter = division;
    }

    std::vector<TickEvent> events;
    std::vector<TempoChange> tempos;
    std::uint64_t lastTick = 0;

    std::size_t position = chunkHeaderBytes + headerLength;
    int tracksRead = 0;
    while (tracksRead < contents.trackCount)
    {
        // position stays at or below size, since each chunk length is checked before it is added.
        // Neither subtraction here nor the one below can wrap.
        if (size - position < chunkHeaderBytes)
            damaged ("the header announces " + std::to_string (contents.trackCount) + " tracks but the file ends after "
                     + std::to_string (tracksRead));

        const auto* chunk = data + position;
        const std::size_t length = bigEndian (chunk + 4, 4);
        if (length > size - position - chunkHeaderBytes)
            damaged ("chunk " + std::to_string (tracksRead + 1) + " claims " + std::to_string (length) + " bytes but the file ends after "
                     + std::to_string (size - position - chunkHeaderBytes));

        if (std::memcmp (chunk, "MTrk", 4) == 0)
        {
            // Only track chunks count towards the announced number, and reading stops once it is
            // reached, whatever follows.
            ++tracksRead;
            TrackReader reader (chunk + chunkHeaderBytes, length, tracksRead);
            readTrack (reader, tracksRead, events, tempos, lastTick);
        }
        position += chunkHeaderBytes + length; // chunks of other kinds are skipped
    }

    // Tempo changes from every track apply to all; at equal ticks the later one wins.
    std::stable_sort (tempos.begin(), tempos.end(), [] (const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
    // Track number and reading order break ties, so messages of one track on the same tick keep
    // their order in the file.
    std::stable_sort (events.begin(), events.end(), [] (const TickEvent& a, const TickEvent& b) {
        if (a.tick != b.tick)
            return a.tick < b.tick;
        return a.track != b.track ? a.track < b.track : a.order < b.order;
    });

    // Ticks to seconds in one sweep over the events and the tempo changes, both in tick order.
    std::size_t nextTempo = 0;
    std::uint64_t segmentStart = 0;
    double segmentSeconds = 0.0;
    // With SMPTE time ticksPerQuarter is still 0, so the fixed value must be chosen before the
    // division. Otherwise the default tempo holds until the first change.
    double secondsPerTick = secondsPerTickFixed > 0.0 ? secondsPerTickFixed : defaultMicrosecondsPerQuarter * 1.0e-6 / ticksPerQuarter;
    // Must be called with ticks that never decrease, because passed tempo changes are not
    // revisited and a tick before segmentStart would wrap the unsigned subtraction. With 480 ticks
    // per quarter and a change to 250000 at tick 480, tick 960 gives 0.5 + 480 * 0.25 / 480 = 0.75
    // seconds. Tempo changes are ignored under SMPTE time.
    const auto secondsAt = [&] (std::uint64_t tick) {
        // A change at exactly this tick applies from it on; the time of the tick is the same.
        for (; secondsPerTickFixed == 0.0 && nextTempo < tempos.size() && tempos[nextTempo].tick < tick; ++nextTempo)
        {
            segmentSeconds += static_cast<double> (tempos[nextTempo].tick - segmentStart) * secondsPerTick;
            segmentStart = tempos[nextTempo].tick;
            secondsPerTick = tempos[nextTempo].microsecondsPerQuarter * 1.0e-6 / ticksPerQuarter;
        }
        return segmentSeconds + static_cast<double> (tick - segmentStart) * secondsPerTick;
    };

    contents.messages.reserve (events.size());
    for (auto& event : events)
    {
        event.message.seconds = secondsAt (event.tick);
        contents.messages.push_back (event.message);
    }
    contents.lengthSeconds = secondsAt (lastTick); // lastTick is at or after every event
    return contents;
}

} // namespace kivrender
