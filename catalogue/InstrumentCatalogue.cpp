/*
 * Turns an instrument ID into a ProductSpec holding an accent colour, a name, a short description
 * and a parameter table. makeProductSpec sends IDs from 55 upwards here, and because familyOf sets
 * no upper limit, 63 and above arrive too and take the fallback branch. startEntry opens the
 * entry, the switch replaces its accent, and fillEntry receives the texts and rows. Rows are
 * positional and follow the member order of ParamSpec: id, name, minimum, maximum, default, unit.
 * Swapping two floats still compiles, so check the order when editing.
 */
#include "CatalogueBuilder.h"

namespace kivsuite
{
namespace
{
    // Accent handed to startEntry whatever the ID is. The known cases assign their own colour
    // afterwards; the fallback branch is the one that leaves the entry's accent as startEntry set
    // it.
    constexpr std::uint32_t instrumentDefaultAccent = 0xFF777777;
} // namespace

ProductSpec makeInstrumentSpec (int id)
{
    using catalogue::fillEntry;

    auto spec = catalogue::startEntry (id, instrumentDefaultAccent);

    // The eight products open with the same output, attack and decay ranges, and all but 61 go on
    // with the same sustain and release ranges; only defaults differ. Output starts at -9 dB in
    // each, a linear gain of about 0.35. The minimum attack, decay and release times are above
    // zero, so none of these stages can be set to zero length.
    switch (id)
    {
        // Fifteen rows. Filter envelope depth is in octaves, so it multiplies a frequency: 1.8
        // octaves above the default cutoff of 4500 Hz is 4500 * 2^1.8, about 15.7 kHz, still
        // inside the 18 kHz cutoff range. Pulse width stops at 0.1 and 0.9, which keeps the pulse
        // from collapsing to a constant level.
        case 55:
            spec.accent = 0xFFB48A51;
            fillEntry (spec, "Imbrel", "Polyphonic dual oscillator subtractive",
                       { { "output", "Output", -48.0f, 6.0f, -9.0f, "dB" },
                         { "attack", "Attack", 0.001f, 5.0f, 0.008f, "s" },
                         { "decay", "Decay", 0.01f, 12.0f, 0.35f, "s" },
                         { "sustain", "Sustain", 0.0f, 1.0f, 0.7f, "" },
                         { "release", "Release", 0.005f, 8.0f, 0.3f, "s" },
                         { "shape", "Saw / Pulse", 0.0f, 1.0f, 0.25f, "" },
                         { "detune", "Oscillator Detune", 0.0f, 35.0f, 8.0f, "cent" },
                         { "pulse", "Pulse Width", 0.1f, 0.9f, 0.5f, "" },
                         { "cutoff", "Cutoff", 30.0f, 18000.0f, 4500.0f, "Hz" },
                         { "resonance", "Resonance", 0.0f, 1.0f, 0.18f, "" },
                         { "filterenv", "Filter Envelope", 0.0f, 5.0f, 1.8f, "oct" },
                         { "tracking", "Key Tracking", 0.0f, 1.0f, 0.5f, "" },
                         { "lforate", "Vibrato Rate", 0.05f, 15.0f, 5.0f, "Hz" },
                         { "lfodepth", "Vibrato Depth", 0.0f, 1.0f, 0.02f, "st" },
                         { "spread", "Stereo Spread", 0.0f, 1.0f, 0.6f, "" } });
            break;

        // Shares many ids with 55 but not their ranges or positions: the filter envelope reaches 6
        // octaves instead of 5, and "pulse" sits one row earlier because there is no detune row.
        // Code that reads values by index therefore needs a separate layout for each ID.
        case 56:
            spec.accent = 0xFFD9C99B;
            fillEntry (spec, "Jastel", "Legato lead and bass circuit",
                       { { "output", "Output", -48.0f, 6.0f, -9.0f, "dB" },
                         { "attack", "Attack", 0.001f, 5.0f, 0.008f, "s" },
                         { "decay", "Decay", 0.01f, 12.0f, 0.35f, "s" },
                         { "sustain", "Sustain", 0.0f, 1.0f, 0.7f, "" },
                         { "release", "Release", 0.005f, 8.0f, 0.3f, "s" },
                         { "shape", "Saw / Pulse", 0.0f, 1.0f, 0.7f, "" },
                         { "pulse", "Pulse Width", 0.1f, 0.9f, 0.45f, "" },
                         { "sub", "Sub Oscillator", 0.0f, 1.0f, 0.3f, "" },
                         { "cutoff", "Cutoff", 30.0f, 18000.0f, 1800.0f, "Hz" },
                         { "resonance", "Resonance", 0.0f, 1.0f, 0.3f, "" },
                         { "filterenv", "Filter Envelope", 0.0f, 6.0f, 2.5f, "oct" },
                         { "glide", "Glide", 0.0f, 2.0f, 0.08f, "s" },
                         { "drive", "Drive", 0.0f, 6.0f, 1.0f, "" } });
            break;

        // Operators 2 to 4 have an index row and operator 1 has none. Index and feedback are in
        // radians, while ratios are plain multipliers: with ratio 2 at 2.0, a 220 Hz note puts
        // that operator at 440 Hz. The ratio maxima differ too, 8 for operator 1, 12 for 2 and 3,
        // and 16 for 4.
        case 57:
            spec.accent = 0xFF718E9D;
            fillEntry (spec, "Korvel", "Four operator, 2x sampled FM graph",
                       { { "output", "Output", -48.0f, 6.0f, -9.0f, "dB" },
                         { "attack", "Attack", 0.001f, 5.0f, 0.008f, "s" },
                         { "decay", "Decay", 0.01f, 12.0f, 0.35f, "s" },
                         { "sustain", "Sustain", 0.0f, 1.0f, 0.7f, "" },
                         { "release", "Release", 0.005f, 8.0f, 0.3f, "s" },
                         { "ratio1", "Operator 1 Ratio", 0.25f, 8.0f, 1.0f, "" },
                         { "ratio2", "Operator 2 Ratio", 0.25f, 12.0f, 2.0f, "" },
                         { "ratio3", "Operator 3 Ratio", 0.25f, 12.0f, 3.0f, "" },
                         { "ratio4", "Operator 4 Ratio", 0.25f, 16.0f, 1.0f, "" },
                         { "index2", "Operator 2 Index", 0.0f, 8.0f, 2.0f, "rad" },
                         { "index3", "Operator 3 Index", 0.0f, 8.0f, 1.0f, "rad" },
                         { "index4", "Operator 4 Index", 0.0f, 8.0f, 0.5f, "rad" },
                         { "feedback", "Operator 4 Feedback", 0.0f, 2.0f, 0.2f, "rad" },
                         { "algorithm", "Chain / Parallel Pairs", 0.0f, 1.0f, 0.0f, "" },
                         { "moddecay", "Modulator Decay", 0.02f, 8.0f, 1.2f, "s" },
                         { "modsustain", "Modulator Sustain", 0.0f, 1.0f, 0.25f, "" } });
            break;

        // Table family is a float from 0 to 2, since ParamSpec has no field for stepped choices.
        // Scan depth ends at 0.5, half the position range: a swing of that size either way around
        // position 0.5 covers exactly 0 to 1, and the defaults, 0.3 with 0.15, cover 0.15 to 0.45.
        case 58:
            spec.accent = 0xFF7DB7C7;
            fillEntry (spec, "Lemvar", "Original spectral tables with mip interpolation",
                       { { "output", "Output", -48.0f, 6.0f, -9.0f, "dB" },
                         { "attack", "Attack", 0.001f, 5.0f, 0.008f, "s" },
                         { "decay", "Decay", 0.01f, 12.0f, 0.35f, "s" },
                         { "sustain", "Sustain", 0.0f, 1.0f, 0.7f, "" },
                         { "release", "Release", 0.005f, 8.0f, 0.3f, "s" },
                         { "table", "Table Family", 0.0f, 2.0f, 0.0f, "" },
                         { "position", "Spectral Position", 0.0f, 1.0f, 0.3f, "" },
                         { "warp", "Spectral Warp", 0.0f, 1.0f, 0.15f, "" },
                         { "cutoff", "Cutoff", 30.0f, 18000.0f, 9000.0f, "Hz" },
                         { "resonance", "Resonance", 0.0f, 1.0f, 0.1f, "" },
                         { "scanrate", "Scan Rate", 0.01f, 12.0f, 0.3f, "Hz" },
                         { "scandepth", "Scan Depth", 0.0f, 0.5f, 0.15f, "" } });
            break;

        // Sustain defaults to 0 and decay to 2.5 s, so a held note dies away by itself, as a
        // struck sound does, instead of settling at a level.
        case 59:
            spec.accent = 0xFFC9B98E;
            fillEntry (spec, "Morvaine", "Struck tine modes and velocity FM",
                       { { "output", "Output", -48.0f, 6.0f, -9.0f, "dB" },
                         { "attack", "Attack", 0.001f, 5.0f, 0.008f, "s" },
                         { "decay", "Decay", 0.01f, 12.0f, 2.5f, "s" },
                         { "sustain", "Sustain", 0.0f, 1.0f, 0.0f, "" },
                         { "release", "Release", 0.005f, 8.0f, 0.18f, "s" },
                         { "tone", "Tone", 0.0f, 1.0f, 0.6f, "" },
                         { "tine", "Tine", 0.0f, 1.0f, 0.45f, "" },
                         { "inharmonic", "Inharmonicity", 0.0f, 0.04f, 0.008f, "" },
                         { "tremrate", "Tremolo Rate", 0.1f, 12.0f, 4.0f, "Hz" },
                         { "tremdepth", "Tremolo Depth", 0.0f, 1.0f, 0.25f, "" },
                         { "drive", "Pickup Drive", 0.0f, 5.0f, 0.5f, "" } });
            break;

        // Drawbar ids run the footage digits together: "draw513" is 5 1/3 ft and "draw223" is 2
        // 2/3 ft. The nine rows keep the usual organ order, with 5 1/3 ft ahead of 8 ft, and
        // default to 8, 5, 8, 5, 3, 2, 0, 0, 0. Sustain is 1, so a held key stays at full level.
        // With 20 rows this is the longest table here, leaving 12 of the 32 slots free.
        case 60:
            spec.accent = 0xFFA77C4D;
            fillEntry (spec, "Nalder", "Coherent tonewheels and nine drawbars",
                       { { "output", "Output", -48.0f, 6.0f, -9.0f, "dB" },
                         { "attack", "Attack", 0.001f, 5.0f, 0.003f, "s" },
                         { "decay", "Decay", 0.01f, 12.0f, 0.35f, "s" },
                         { "sustain", "Sustain", 0.0f, 1.0f, 1.0f, "" },
                         { "release", "Release", 0.005f, 8.0f, 0.025f, "s" },
                         { "draw16", "16 ft", 0.0f, 8.0f, 8.0f, "" },
                         { "draw513", "5 1/3 ft", 0.0f, 8.0f, 5.0f, "" },
                         { "draw8", "8 ft", 0.0f, 8.0f, 8.0f, "" },
                         { "draw4", "4 ft", 0.0f, 8.0f, 5.0f, "" },
                         { "draw223", "2 2/3 ft", 0.0f, 8.0f, 3.0f, "" },
                         { "draw2", "2 ft", 0.0f, 8.0f, 2.0f, "" },
                         { "draw135", "1 3/5 ft", 0.0f, 8.0f, 0.0f, "" },
                         { "draw113", "1 1/3 ft", 0.0f, 8.0f, 0.0f, "" },
                         { "draw1", "1 ft", 0.0f, 8.0f, 0.0f, "" },
                         { "percussion", "Percussion", 0.0f, 1.0f, 0.35f, "" },
                         { "percharm", "Percussion Harmonic", 2.0f, 3.0f, 3.0f, "" },
                         { "percdecay", "Percussion Decay", 0.03f, 2.0f, 0.3f, "s" },
                         { "leakage", "Leakage", 0.0f, 0.1f, 0.01f, "" },
                         { "rotary", "Rotary Rate", 0.0f, 8.0f, 0.8f, "Hz" },
                         { "depth", "Rotary Depth", 0.0f, 1.0f, 0.35f, "" } });
            break;

        // The one instrument without sustain and release rows. Index 3, which is sustain in the
        // other seven, is "body" here, so shared envelope code must not assume the five-row
        // opening. Kit pitch spans 12 semitones each way, a frequency factor from 0.5 to 2.
        case 61:
            spec.accent = 0xFFC87843;
            fillEntry (spec, "Orsel", "GM kick, snare, clap, hats, toms and metal",
                       { { "output", "Output", -48.0f, 6.0f, -9.0f, "dB" },
                         { "attack", "Attack", 0.001f, 5.0f, 0.001f, "s" },
                         { "decay", "Decay", 0.01f, 12.0f, 0.6f, "s" },
                         { "body", "Body", 0.0f, 1.0f, 0.7f, "" },
                         { "tail", "Tail", 0.05f, 2.0f, 0.5f, "" },
                         { "pitch", "Kit Pitch", -12.0f, 12.0f, 0.0f, "st" },
                         { "tone", "Tone", 0.0f, 1.0f, 0.6f, "" },
                         { "kick", "Kick Level", 0.0f, 2.0f, 1.0f, "" },
                         { "snare", "Snare Level", 0.0f, 2.0f, 1.0f, "" },
                         { "hat", "Hat Level", 0.0f, 2.0f, 0.6f, "" },
                         { "clap", "Clap Level", 0.0f, 2.0f, 0.8f, "" },
                         { "tom", "Tom Level", 0.0f, 2.0f, 0.8f, "" },
                         { "metal", "Cymbal / Bell Level", 0.0f, 2.0f, 0.5f, "" } });
            break;

        // Both pitch rows are in semitones. The default drop of 12 is one octave, a frequency
        // ratio of 2, and the maximum of 36 is three octaves, a ratio of 8. As in 59, zero sustain
        // with a long decay lets a held note fade out.
        case 62:
            spec.accent = 0xFFDC884A;
            fillEntry (spec, "Pivrel", "Pitch-drop bass with legato glide",
                       { { "output", "Output", -48.0f, 6.0f, -9.0f, "dB" },
                         { "attack", "Attack", 0.001f, 5.0f, 0.008f, "s" },
                         { "decay", "Decay", 0.01f, 12.0f, 2.0f, "s" },
                         { "sustain", "Sustain", 0.0f, 1.0f, 0.0f, "" },
                         { "release", "Release", 0.005f, 8.0f, 0.2f, "s" },
                         { "pitch", "Tune", -24.0f, 24.0f, 0.0f, "st" },
                         { "drop", "Pitch Drop", 0.0f, 36.0f, 12.0f, "st" },
                         { "dropdecay", "Pitch Decay", 0.005f, 0.5f, 0.045f, "s" },
                         { "glide", "Glide", 0.0f, 2.0f, 0.1f, "s" },
                         { "drive", "Drive", 0.0f, 12.0f, 2.0f, "" },
                         { "click", "Click", 0.0f, 1.0f, 0.1f, "" } });
            break;

        // Taken for 63 and above, and for IDs below 55 if this builder is called directly. The row
        // list is empty, unlike the time family's fallback, which carries a Mix row.
        default:
            fillEntry (spec, "Unknown Instrument", "Unsupported instrument", {});
            break;
    }

    return spec;
}

} // namespace kivsuite
