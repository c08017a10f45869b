// kivrender's Standard MIDI File reader on hand-made files: formats 0 and 1, running status,
// tempo changes in another track, SMPTE time, skipped chunks and events, and every kind of
// damage it must refuse with a reason.

#include "MidiFileReader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<std::uint8_t>;
using kivrender::readMidiFile;

// The left operand is taken by value and returned, so a chain such as at (...) + at (...) + at
// (...) grows one vector from left to right and leaves named operands unchanged.
Bytes operator+ (Bytes a, const Bytes& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

// Works from the low seven bits upwards, putting each higher group in front with its top bit set,
// so only the last byte has that bit clear. 480 becomes 0x83 0x60, and 0 still gives one byte. A
// value above 28 bits would come out as five bytes.
Bytes variableLength (std::uint32_t value)
{
    Bytes bytes { static_cast<std::uint8_t> (value & 0x7f) };
    while ((value >>= 7) != 0)
        bytes.insert (bytes.begin(), static_cast<std::uint8_t> ((value & 0x7f) | 0x80));
    return bytes;
}

// The big-endian length is taken from the body, so a chunk built here always announces its true
// size. A case that needs a wrong length has to alter or cut the bytes afterwards. `type` must
// have at least four characters.
Bytes chunk (const char* type, const Bytes& body)
{
    Bytes bytes (type, type + 4);
    const auto n = static_cast<std::uint32_t> (body.size());
    bytes = bytes + Bytes { static_cast<std::uint8_t> (n >> 24), static_cast<std::uint8_t> (n >> 16), static_cast<std::uint8_t> (n >> 8), static_cast<std::uint8_t> (n) };
    return bytes + body;
}

// Format and track count are written as a zero byte and a low byte, so they must stay below 256.
// The division uses both bytes: 480 becomes 0x01 0xe0. With the six-byte body the whole chunk is
// 14 bytes long.
Bytes header (int format, int tracks, int division)
{
    return chunk ("MThd", { 0, static_cast<std::uint8_t> (format), 0, static_cast<std::uint8_t> (tracks),
                            static_cast<std::uint8_t> (division >> 8), static_cast<std::uint8_t> (division) });
}

/** An event after `ticks`: the delta time then the bytes. */
Bytes at (std::uint32_t ticks, const Bytes& event) { return variableLength (ticks) + event; }

// The value goes into three bytes, highest first: 500000 becomes 0x07 0xa1 0x20. Anything above
// 0xffffff would lose its upper bits.
Bytes tempo (std::uint32_t microsecondsPerQuarter)
{
    return { 0xff, 0x51, 0x03, static_cast<std::uint8_t> (microsecondsPerQuarter >> 16), static_cast<std::uint8_t> (microsecondsPerQuarter >> 8),
             static_cast<std::uint8_t> (microsecondsPerQuarter) };
}

// Holds no delta time, so it has to go through at() before it joins a track.
const Bytes endOfTrack { 0xff, 0x2f, 0x00 };

kivrender::MidiFileContents read (const Bytes& file) { return readMidiFile (file.data(), file.size()); }
} // namespace

TEST (MidiFileReader, FormatZeroWithRunningStatus)
{
    // 480 ticks per quarter at the default 120 bpm: one tick is 1/960 s.
    const auto track = at (0, { 0x90, 60, 100 }) + at (0, { 64, 90 }) // running status: a second note-on
                       + at (480, { 60, 0 }) + at (0, { 64, 0 })      // and two note-ons at velocity 0
                       + at (240, { 0xe0, 0x00, 0x50 })               // pitch wheel
                       + at (240, endOfTrack);
    const auto contents = read (header (0, 1, 480) + chunk ("MTrk", track));

    EXPECT_EQ (contents.format, 0);
    // Fatal on purpose: the loop below indexes `expected`, which has five rows, by the position in
    // `messages`.
    ASSERT_EQ (contents.messages.size(), 5u);
    const struct
    {
        double seconds;
        std::uint8_t status, a, b;
    } expected[] = {
        { 0.0, 0x90, 60, 100 },
        { 0.0, 0x90, 64, 90 },
        { 0.5, 0x90, 60, 0 },
        { 0.5, 0x90, 64, 0 },
        { 0.75, 0xe0, 0x00, 0x50 },
    };
    // Ticks 0, 480 and 720 at 1/960 s each give 0, 0.5 and 0.75 s. Messages that relied on running
    // status must come back with their status byte filled in, and a note-on at velocity 0 must
    // stay 0x90 rather than turn into a note-off.
    for (std::size_t i = 0; i < contents.messages.size(); ++i)
    {
        const auto& m = contents.messages[i];
        EXPECT_DOUBLE_EQ (m.seconds, expected[i].seconds) << "message " << i;
        EXPECT_EQ (m.size, 3);
        EXPECT_EQ (m.bytes[0], expected[i].status) << "message " << i;
        EXPECT_EQ (m.bytes[1], expected[i].a) << "message " << i;
        EXPECT_EQ (m.bytes[2], expected[i].b) << "message " << i;
    }
    // The marker lies at tick 960, 240 ticks after the last message, so a length taken from the
    // messages alone would be 0.75.
    EXPECT_DOUBLE_EQ (contents.lengthSeconds, 1.0) << "the end-of-track marker sets the length";
}

TEST (MidiFileReader, FormatOneTempoMapAppliesToEveryTrack)
{
    // Track 1: 120 bpm, then 60 bpm from tick 960, then 240 bpm from tick 1920.
    const auto conductor = at (0, tempo (500000)) + at (960, tempo (1000000)) + at (960, tempo (250000)) + at (0, endOfTrack);
    // Track 2: notes at ticks 480, 960, 1440, 2400 (program change with one data byte between).
    const auto notes = at (480, { 0x91, 50, 64 }) + at (480, { 0xc1, 5 }) + at (480, { 0x81, 50, 0 }) + at (960, { 0x91, 52, 64 }) + at (0, endOfTrack);
    // The header announces two tracks although three chunks follow, so the unknown chunk between
    // them must be skipped by its length and not counted as a track.
    const auto contents = read (header (1, 2, 960) + chunk ("MTrk", conductor) + chunk ("XFoo", { 1, 2, 3 }) + chunk ("MTrk", notes));

    // Only the second track's channel messages are listed; the tempo events shape the times but
    // add no entries.
    ASSERT_EQ (contents.messages.size(), 4u);
    EXPECT_DOUBLE_EQ (contents.messages[0].seconds, 0.25); // half a beat at 120 bpm
    EXPECT_DOUBLE_EQ (contents.messages[1].seconds, 0.5);  // the change at tick 960 applies from it on
    EXPECT_EQ (contents.messages[1].size, 2);
    EXPECT_DOUBLE_EQ (contents.messages[2].seconds, 1.0);   // half a beat at 60 bpm
    EXPECT_DOUBLE_EQ (contents.messages[3].seconds, 1.625); // 1.5 s to tick 1920, then half a beat at 240 bpm
    // The first track ends at tick 1920, which is 1.5 s, so the length has to come from the track
    // that ends last.
    EXPECT_DOUBLE_EQ (contents.lengthSeconds, 1.625);
}

TEST (MidiFileReader, SmpteTimeSysExAndMetaEventsAreReadPast)
{
    // 25 frames per second, 40 ticks per frame: a tick is a millisecond; tempo does not apply.
    const int division = (0x100 - 25) << 8 | 40;
    // The tempo event would change the times below if it were applied. The SysEx event yields no
    // message, but its delta still counts, which puts the note-on at tick 20. The track name adds
    // no ticks, and 1000 more lead to 1020, or 1.02 s.
    const auto track = at (0, tempo (1000000)) + at (10, { 0xf0, 0x03, 0x7e, 0x09, 0xf7 }) + at (10, { 0x90, 69, 1 })
                       + at (0, { 0xff, 0x03, 0x04, 'n', 'a', 'm', 'e' }) + at (1000, { 0x80, 69, 0 });
    const auto contents = read (header (0, 1, division) + chunk ("MTrk", track)); // no end-of-track marker: accepted

    ASSERT_EQ (contents.messages.size(), 2u);
    EXPECT_DOUBLE_EQ (contents.messages[0].seconds, 0.02);
    EXPECT_DOUBLE_EQ (contents.messages[1].seconds, 1.02);
}

TEST (MidiFileReader, RefusesWhatIsNotAMidiFileOrIsDamaged)
{
    const auto note = at (0, { 0x90, 60, 100 }) + at (10, { 0x80, 60, 0 }) + at (0, endOfTrack);
    const auto good = header (0, 1, 96) + chunk ("MTrk", note);
    // The body of `note` is three events of four bytes each. Dropping the last four leaves 8 bytes
    // under a length field that still says 12, the two numbers the message must quote.
    const Bytes cut (good.begin(), good.end() - 4);
    auto lyingHeader = good;
    // Byte 7 is the lowest byte of the length that follows the four type characters. It was 6, and
    // only 26 bytes follow the field.
    lyingHeader[7] = 200; // header length beyond the file

    struct Case
    {
        const char* what;
        Bytes file;
        const char* message;
    };
    // Each row pairs a file with a fragment of the reason expected for it. The five-byte delta is
    // spelled out by hand to hold exactly the bytes wanted. In the running status row the first
    // note-on is complete, and the empty meta event after it must cancel its status, so the next
    // 60 has none to use. The overlong meta event claims 32 bytes and brings one.
    const std::vector<Case> cases = {
        { "empty", {}, "not a MIDI file" },
        { "a WAV file", Bytes { 'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E' }, "not a MIDI file" },
        { "header cut short", Bytes { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0 }, "header chunk is cut short" },
        { "header length past the end", lyingHeader, "header chunk is cut short" },
        { "format 2", header (2, 1, 96) + chunk ("MTrk", note), "format 2 is not supported" },
        { "format 0 with two tracks", header (0, 2, 96) + chunk ("MTrk", note) + chunk ("MTrk", note), "announces 2 tracks for format 0" },
        { "no tracks", header (1, 0, 96), "announces 0 tracks" },
        { "zero ticks per quarter", header (0, 1, 0) + chunk ("MTrk", note), "0 ticks per quarter" },
        { "bad SMPTE rate", header (0, 1, (0x100 - 23) << 8 | 4) + chunk ("MTrk", note), "SMPTE" },
        { "track cut off", cut, "claims 12 bytes but the file ends after 8" },
        { "missing track", header (1, 2, 96) + chunk ("MTrk", note), "announces 2 tracks but the file ends after 1" },
        { "event cut off", header (0, 1, 96) + chunk ("MTrk", at (0, { 0x90, 60 })), "track 1 ends inside an event" },
        { "data byte first", header (0, 1, 96) + chunk ("MTrk", at (0, { 60, 100 })), "data byte without a status" },
        { "running status after a meta event", header (0, 1, 96) + chunk ("MTrk", at (0, { 0x90, 60, 1 }) + at (0, { 0xff, 0x01, 0x00 }) + at (0, { 60, 0 })),
          "data byte without a status" },
        { "status where data belongs", header (0, 1, 96) + chunk ("MTrk", at (0, { 0x90, 0x90, 1 })), "status byte where a data byte belongs" },
        { "five-byte delta", header (0, 1, 96) + chunk ("MTrk", Bytes { 0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 60, 1 }), "longer than four bytes" },
        { "meta longer than the track", header (0, 1, 96) + chunk ("MTrk", at (0, { 0xff, 0x01, 0x20, 'x' })), "runs past the end of the track" },
        { "tempo of two bytes", header (0, 1, 96) + chunk ("MTrk", at (0, { 0xff, 0x51, 0x02, 0x07, 0xa1 })), "malformed tempo" },
        { "tempo of zero", header (0, 1, 96) + chunk ("MTrk", at (0, tempo (0))), "malformed tempo" },
        { "real-time byte in a track", header (0, 1, 96) + chunk ("MTrk", at (0, { 0xf8 })), "system message" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        try
        {
            read (c.file);
            // Reached only if read() returns without throwing. The failure is not fatal, so the
            // remaining cases still run.
            ADD_FAILURE() << "accepted";
        }
        catch (const kivrender::MidiFileError& error)
        {
            // Looks for the fragment anywhere in the text, so the wording around it may change
            // without breaking the test.
            EXPECT_NE (std::string (error.what()).find (c.message), std::string::npos) << error.what();
        }
    }
}
