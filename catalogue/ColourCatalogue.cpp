/*
 * Maps a product ID to the texts, accent and parameter list of one colour product. The entry
 * starts with a fallback accent, the switch replaces that accent and fills in the product's own
 * controls, and two shared controls, output and mix, are appended after it. Because they come
 * last, their position depends on how many controls the product has. The result is plain data
 * returned by value, and an ID without a case still yields a usable entry.
 */
#include "CatalogueBuilder.h"

namespace kivsuite
{
namespace
{
    constexpr std::uint32_t colourFallbackAccent = 0xFF414748;
    // Mix runs from 0 to 1 in this family, so 1 is the top of the range.
    constexpr float defaultMix = 1.0f;
    constexpr float halfMix = 0.5f; // the vocal-presence product (51) defaults to an even blend

    // Shared by the whole family, so a change of range or default here reaches each colour product
    // at once. The fields are ID, label, minimum, maximum, default and unit.
    constexpr ParamSpec colourOutput { "output", "Output", -24.0f, 12.0f, 0.0f, "dB" };
} // namespace

// The longest lists have five controls of their own, which makes seven with the shared pair. A
// full entry drops further parameters silently, so a longer list must leave two places free or it
// loses output or mix.
ProductSpec makeColourSpec (int id)
{
    using catalogue::fillEntry;

    // The style comes from the ID, not from the cases: 21 gives 1 and 54 gives 4. Renumbering a
    // product therefore changes its style too.
    auto spec = catalogue::startEntry (id, colourFallbackAccent);

    switch (id)
    {
        // The ID and the label may differ, as with "tone" shown as "HF trim". Parameters are
        // looked up by ID, so a label can be reworded without touching code that asks for "tone".
        case 21:
            spec.accent = 0xFF626C51;
            fillEntry (spec, "Xandel", "MULTITRACK TAPE COLOUR",
                       { { "drive", "Drive", 0.0f, 24.0f, 6.0f, "dB" },
                         { "speed", "Speed", 7.5f, 30.0f, 15.0f, "ips" },
                         { "bias", "Bias", -1.0f, 1.0f, 0.0f, "" },
                         { "wow", "Wow", 0.0f, 1.0f, 0.1f, "" },
                         { "tone", "HF trim", -12.0f, 6.0f, -1.0f, "dB" } });
            break;

        // Air is neutral at 0 dB, while drive and head bump start above their minimum, so the
        // defaults are not a flat setting.
        case 22:
            spec.accent = 0xFFADB2AE;
            fillEntry (spec, "Yorvel", "MASTER TAPE PROCESSOR",
                       { { "drive", "Drive", 0.0f, 18.0f, 3.0f, "dB" },
                         { "bump", "Head bump", 0.0f, 8.0f, 2.0f, "dB" },
                         { "air", "High trim", -9.0f, 6.0f, 0.0f, "dB" },
                         { "softness", "Softness", 0.5f, 2.0f, 1.0f, "" } });
            break;

        case 23:
            spec.accent = 0xFF383D42;
            fillEntry (spec, "Zelmar", "CASSETTE / WOW / FLUTTER",
                       { { "drive", "Drive", 0.0f, 24.0f, 4.0f, "dB" },
                         { "age", "Age", 0.0f, 1.0f, 0.3f, "" },
                         { "noise", "Noise", 0.0f, 1.0f, 0.05f, "" },
                         { "flutter", "Flutter", 0.0f, 1.0f, 0.2f, "" },
                         { "bandwidth", "Bandwidth", 2000.0f, 16000.0f, 9000.0f, "Hz" } });
            break;

        // The ID "bias" is also used by 21 and 28, but with other limits: 0.6 either way here, 1
        // and 0.5 there. Code that reads it cannot assume one range.
        case 24:
            spec.accent = 0xFFBB9862;
            fillEntry (spec, "Aubrel", "ASYMMETRIC TUBE-STYLE COLOUR",
                       { { "drive", "Drive", 0.0f, 30.0f, 6.0f, "dB" },
                         { "bias", "Asymmetry", -0.6f, 0.6f, 0.12f, "" },
                         { "tone", "Tone", -1.0f, 1.0f, 0.0f, "" } });
            break;

        case 25:
            spec.accent = 0xFF647889;
            fillEntry (spec, "Belmic", "FREQUENCY-DEPENDENT SATURATION",
                       { { "drive", "Drive", 0.0f, 30.0f, 6.0f, "dB" },
                         { "low", "Low emphasis", 0.0f, 12.0f, 3.0f, "dB" },
                         { "damp", "Damping", 1000.0f, 18000.0f, 12000.0f, "Hz" } });
            break;

        case 26:
            spec.accent = 0xFF8B8F8B;
            fillEntry (spec, "Quessel", "PRE-EMPHASIS CONSOLE COLOUR",
                       { { "input", "Input", -18.0f, 18.0f, 0.0f, "dB" },
                         { "tone", "Tone", -6.0f, 6.0f, 0.0f, "dB" },
                         { "drive", "Drive", 0.0f, 24.0f, 3.0f, "dB" } });
            break;

        // Symmetry stops at 0.1, so a value inside the range is never zero.
        case 27:
            spec.accent = 0xFFA79752;
            fillEntry (spec, "Sorvel", "DIODE-STYLE CLIPPER",
                       { { "drive", "Drive", 0.0f, 36.0f, 9.0f, "dB" },
                         { "symmetry", "Symmetry", 0.1f, 1.0f, 0.6f, "" },
                         { "tone", "Tone", 1000.0f, 18000.0f, 10000.0f, "Hz" } });
            break;

        // The gain-like control is called "fuzz" here, so code that looks for "drive" finds
        // nothing in this product.
        case 28:
            spec.accent = 0xFF3C4140;
            fillEntry (spec, "Epsel", "CASCADED EPSEL",
                       { { "fuzz", "Fuzz", 0.0f, 36.0f, 12.0f, "dB" },
                         { "bias", "Bias", -0.5f, 0.5f, 0.0f, "" },
                         { "tone", "Tone", 500.0f, 10000.0f, 4000.0f, "Hz" } });
            break;

        // Fold has no unit and starts at 1, unlike the decibel drives of the neighbouring
        // products.
        case 29:
            spec.accent = 0xFFA66B43;
            fillEntry (spec, "Yallim", "SYMMETRIC WAVEFOLD ENGINE",
                       { { "fold", "Fold", 1.0f, 12.0f, 2.0f, "" },
                         { "symmetry", "Symmetry", 0.2f, 1.0f, 1.0f, "" },
                         { "offset", "Offset", -0.5f, 0.5f, 0.0f, "" } });
            break;

        case 30:
            spec.accent = 0xFFC0B7A1;
            fillEntry (spec, "Grelby", "DIGITAL DEGRADATION",
                       { { "bits", "Bits", 3.0f, 16.0f, 12.0f, "" },
                         { "rate", "Sample rate", 1000.0f, 48000.0f, 18000.0f, "Hz" },
                         { "jitter", "Clock jitter", 0.0f, 0.8f, 0.1f, "" },
                         { "filter", "Filter", 500.0f, 18000.0f, 10000.0f, "Hz" } });
            break;

        // IDs 31 to 48 have no case and end in the fallback.
        case 49:
            spec.accent = 0xFFBBA579;
            fillEntry (spec, "Sevrin", "PRESENCE / CLARITY / WEIGHT",
                       { { "front", "Front", 0.0f, 1.0f, 0.3f, "" },
                         { "clarity", "Clarity", 0.0f, 12.0f, 3.0f, "dB" },
                         { "weight", "Weight", 0.0f, 9.0f, 2.0f, "dB" },
                         { "body", "Body frequency", 100.0f, 400.0f, 180.0f, "Hz" } });
            break;

        // Scale counts through its label: 0 chromatic, 1 major, 2 minor. With key 0 the defaults
        // are C major, which the pitched benchmark relies on for its 220 Hz tone.
        case 50:
            spec.accent = 0xFF6B7885;
            fillEntry (spec, "Wemral", "MONOPHONIC PITCH CORRECTION",
                       { { "key", "Key C=0", 0.0f, 11.0f, 0.0f, "" },
                         { "scale", "Chromatic/Major/Minor", 0.0f, 2.0f, 1.0f, "" },
                         { "retune", "Retune", 1.0f, 400.0f, 40.0f, "ms" },
                         { "amount", "Amount", 0.0f, 1.0f, 1.0f, "" } });
            break;

        // The voices default to 4 and 7 semitones up, a major third and a fifth. This is the one
        // product whose mix starts at one half, chosen by ID after the switch.
        case 51:
            spec.accent = 0xFFC8BEA5;
            fillEntry (spec, "Varnel", "KEY-AWARE DUAL HARMONY",
                       { { "key", "Key C=0", 0.0f, 11.0f, 0.0f, "" },
                         { "scale", "Chromatic/Major/Minor", 0.0f, 2.0f, 1.0f, "" },
                         { "interval1", "Voice 1", -12.0f, 12.0f, 4.0f, "st" },
                         { "interval2", "Voice 2", -12.0f, 12.0f, 7.0f, "st" },
                         { "spread", "Spread", 0.0f, 1.0f, 0.7f, "" } });
            break;

        case 52:
            spec.accent = 0xFF685241;
            fillEntry (spec, "Ulvane", "THREE-STAGE GUITAR PREAMP",
                       { { "gain", "Gain", 0.0f, 42.0f, 16.0f, "dB" },
                         { "bass", "Bass", -12.0f, 12.0f, 0.0f, "dB" },
                         { "mid", "Mid", -12.0f, 12.0f, 0.0f, "dB" },
                         { "treble", "Treble", -12.0f, 12.0f, 0.0f, "dB" },
                         { "presence", "Presence", 0.0f, 1.0f, 0.3f, "" } });
            break;

        // Low cut ends at 500 Hz and high cut begins at 1000 Hz, so the two cannot cross at any
        // setting.
        case 53:
            spec.accent = 0xFF7B603D;
            fillEntry (spec, "Tamsel", "CABINET IR / EARLY REFLECTIONS",
                       { { "lowcut", "Low cut", 20.0f, 500.0f, 70.0f, "Hz" },
                         { "highcut", "High cut", 1000.0f, 18000.0f, 8000.0f, "Hz" },
                         { "room", "Room", 0.0f, 1.0f, 0.15f, "" } });
            break;

        // Same accent as the fallback, but set on its own, so changing the constant leaves this
        // product as it is.
        case 54:
            spec.accent = 0xFF414748;
            fillEntry (spec, "Hathel", "BASS PREAMP AND DRIVE",
                       { { "drive", "Drive", 0.0f, 30.0f, 9.0f, "dB" },
                         { "low", "Low", -12.0f, 12.0f, 2.0f, "dB" },
                         { "mid", "Mid", -12.0f, 12.0f, 0.0f, "dB" },
                         { "high", "High", -12.0f, 12.0f, 0.0f, "dB" } });
            break;

        // No controls of its own, so the finished entry has exactly the shared two.
        default:
            fillEntry (spec, "Unknown", "UNSUPPORTED", {});
            break;
    }

    // Every colour product, and the fallback, closes with the same output trim and blend.
    catalogue::appendParameter (spec, colourOutput);
    // Must stay after the switch, because fillEntry resets the parameter count and would discard
    // anything appended earlier.
    catalogue::appendParameter (spec, { "mix", "Mix", 0.0f, 1.0f, id == 51 ? halfMix : defaultMix, "" });
    return spec;
}

} // namespace kivsuite
