/*
 * Maps a product ID to the texts, accent and parameter list of one dynamics, equaliser or filter
 * product. Each entry starts with the family accent, which a case may replace, and fillEntry then
 * stores the controls in the order written. Nothing is appended after the switch, so a product has
 * an output or mix control only where its own list names one. The result is plain data returned by
 * value, and equal IDs give equal entries.
 */
#include "CatalogueBuilder.h"

namespace kivsuite
{
namespace
{
    // Products 3, 6, 10, 12, 15, 17 and 18 keep this accent, as does the fallback, so changing it
    // recolours all of them together.
    constexpr std::uint32_t dynamicsDefaultAccent = 0xFFB7BAC0;
} // namespace

// Where a mix control exists it runs from 0 to 100 percent, not from 0 to 1 as in the colour
// family, so code serving both families has to scale by the range or unit.
ProductSpec makeDynamicsSpec (int id)
{
    using catalogue::fillEntry;

    // The style is the remainder by 5, so 17 gives 2 and 5, 10, 15 and 20 give 0. The cases never
    // change it.
    auto spec = catalogue::startEntry (id, dynamicsDefaultAccent);

    switch (id)
    {
        // The shortest attack, 0.02 ms, is 0.96 of a sample at 48 kHz, so code that turns it into
        // samples must cope with less than one. The ratio starts at 2, so this control has no 1:1
        // setting.
        case 2:
            spec.accent = 0xFF404650;
            fillEntry (spec, "Torvik", "Fast feedback compressor",
                       { { "input", "Input", -12.0f, 36.0f, 12.0f, "dB" },
                         { "attack", "Attack", 0.02f, 5.0f, 0.2f, "ms" },
                         { "release", "Release", 20.0f, 1200.0f, 100.0f, "ms" },
                         { "ratio", "Ratio", 2.0f, 20.0f, 4.0f, ":1" },
                         { "output", "Output", -30.0f, 18.0f, -6.0f, "dB" },
                         { "colour", "Iron", 0.0f, 1.0f, 0.25f, "" },
                         { "mix", "Mix", 0.0f, 100.0f, 100.0f, "%" } });
            break;

        // A ratio of 1 is allowed and means no compression above the threshold; a knee of 0 dB is
        // likewise a valid setting.
        case 3: // keeps the family default accent
            fillEntry (spec, "Bramel", "Linked bus compressor",
                       { { "threshold", "Threshold", -48.0f, 0.0f, -18.0f, "dB" },
                         { "ratio", "Ratio", 1.0f, 10.0f, 4.0f, ":1" },
                         { "attack", "Attack", 0.1f, 100.0f, 10.0f, "ms" },
                         { "release", "Release", 30.0f, 1500.0f, 200.0f, "ms" },
                         { "sc_hpf", "SC HPF", 20.0f, 500.0f, 80.0f, "Hz" },
                         { "knee", "Knee", 0.0f, 18.0f, 6.0f, "dB" },
                         { "makeup", "Makeup", -12.0f, 24.0f, 0.0f, "dB" },
                         { "mix", "Mix", 0.0f, 100.0f, 100.0f, "%" } });
            break;

        // Drive starts at +6 dB and output at -3 dB, so the default settings are not neutral in
        // level.
        case 4:
            spec.accent = 0xFFC4AA78;
            fillEntry (spec, "Quillon", "Program-dependent variable mu",
                       { { "drive", "Drive", 0.0f, 24.0f, 6.0f, "dB" },
                         { "threshold", "Threshold", -36.0f, 0.0f, -12.0f, "dB" },
                         { "recovery", "Recovery", 60.0f, 2000.0f, 400.0f, "ms" },
                         { "balance", "Balance", -6.0f, 6.0f, 0.0f, "dB" },
                         { "attack", "Attack", 1.0f, 100.0f, 20.0f, "ms" },
                         { "warmth", "Warmth", 0.0f, 1.0f, 0.3f, "" },
                         { "output", "Output", -24.0f, 18.0f, -3.0f, "dB" },
                         { "mix", "Mix", 0.0f, 100.0f, 100.0f, "%" } });
            break;

        // "Blend" takes the place of the usual "mix" and starts at 50 percent, so a search for
        // "mix" finds nothing here. Attack and sustain are times in milliseconds.
        case 5:
            spec.accent = 0xFFA73732;
            fillEntry (spec, "Zandor", "Aligned parallel destruction",
                       { { "crush", "Crush", 0.0f, 100.0f, 60.0f, "%" },
                         { "attack", "Attack", 0.1f, 50.0f, 3.0f, "ms" },
                         { "sustain", "Sustain", 30.0f, 1500.0f, 250.0f, "ms" },
                         { "blend", "Blend", 0.0f, 100.0f, 50.0f, "%" },
                         { "tone", "Tone", 500.0f, 18000.0f, 8000.0f, "Hz" },
                         { "output", "Output", -24.0f, 12.0f, 0.0f, "dB" } });
            break;

        // Attack and sustain are gains in decibels that may be negative, although product 5 uses
        // the same IDs for times. The unit, not the ID, tells them apart.
        case 6: // keeps the family default accent
            fillEntry (spec, "Hesper", "Dual-envelope transient shaping",
                       { { "attack", "Attack", -18.0f, 18.0f, 3.0f, "dB" },
                         { "sustain", "Sustain", -18.0f, 18.0f, 0.0f, "dB" },
                         { "sensitivity", "Sensitivity", 0.0f, 100.0f, 50.0f, "%" },
                         { "length", "Length", 20.0f, 500.0f, 100.0f, "ms" },
                         { "output", "Output", -24.0f, 12.0f, 0.0f, "dB" },
                         { "mix", "Mix", 0.0f, 100.0f, 100.0f, "%" } });
            break;

        // Range is a positive number of decibels, from 0 to 90, unlike the signed ranges of
        // product 17. Hold and hysteresis may both be 0, so neither can be used as a divisor
        // unchecked.
        case 7:
            spec.accent = 0xFF414E45;
            fillEntry (spec, "Lumiro", "Hysteretic gate and expander",
                       { { "threshold", "Threshold", -80.0f, 0.0f, -40.0f, "dB" },
                         { "range", "Range", 0.0f, 90.0f, 60.0f, "dB" },
                         { "hold", "Hold", 0.0f, 500.0f, 50.0f, "ms" },
                         { "release", "Release", 5.0f, 1500.0f, 100.0f, "ms" },
                         { "attack", "Attack", 0.05f, 50.0f, 1.0f, "ms" },
                         { "hysteresis", "Hysteresis", 0.0f, 18.0f, 6.0f, "dB" },
                         { "expansion", "Expansion", 1.0f, 20.0f, 8.0f, ":1" },
                         { "mix", "Mix", 0.0f, 100.0f, 100.0f, "%" } });
            break;

        // Listen is described like any other control, as a range from 0 to 1 without a unit.
        // Nothing in the entry marks it as a switch, so the code that reads it has to decide where
        // on begins.
        case 8:
            spec.accent = 0xFFE7DDC8;
            fillEntry (spec, "Fennic", "Split-band sibilance control",
                       { { "frequency", "Frequency", 2000.0f, 12000.0f, 6500.0f, "Hz" },
                         { "threshold", "Threshold", -60.0f, 0.0f, -24.0f, "dB" },
                         { "range", "Range", 0.0f, 24.0f, 9.0f, "dB" },
                         { "listen", "Listen", 0.0f, 1.0f, 0.0f, "" },
                         { "width", "Width", 0.4f, 4.0f, 1.0f, "Q" },
                         { "release", "Release", 10.0f, 300.0f, 70.0f, "ms" },
                         { "mix", "Mix", 0.0f, 100.0f, 100.0f, "%" } });
            break;

        // At 48 kHz the lookahead spans 4.8 to 480 samples, with 240 as the default. The low end
        // is not a whole number, so a delay in samples needs rounding. The ceiling cannot exceed 0
        // dB.
        case 9:
            spec.accent = 0xFF30333A;
            fillEntry (spec, "Ostrel", "Lookahead sample-peak limiter",
                       { { "ceiling", "Ceiling", -18.0f, 0.0f, -1.0f, "dB" },
                         { "lookahead", "Lookahead", 0.1f, 10.0f, 5.0f, "ms" },
                         { "release", "Release", 5.0f, 1000.0f, 100.0f, "ms" },
                         { "input", "Input", -12.0f, 36.0f, 0.0f, "dB" },
                         { "mix", "Mix", 0.0f, 100.0f, 100.0f, "%" } });
            break;

        // The low crossover ends at 1000 Hz and the high one starts at 1200 Hz, so the bands keep
        // their order at any setting. Widening either range past the other would lose that. Each
        // band has its own threshold, but ratio and makeup are shared.
        case 10: // keeps the family default accent
            fillEntry (spec, "Calveth", "Complementary three-band compression",
                       { { "low_x", "Low Crossover", 60.0f, 1000.0f, 180.0f, "Hz" },
                         { "high_x", "High Crossover", 1200.0f, 12000.0f, 3500.0f, "Hz" },
                         { "low_threshold", "Low Threshold", -48.0f, 0.0f, -18.0f, "dB" },
                         { "mid_threshold", "Mid Threshold", -48.0f, 0.0f, -18.0f, "dB" },
                         { "high_threshold", "High Threshold", -48.0f, 0.0f, -18.0f, "dB" },
                         { "ratio", "Ratio", 1.0f, 12.0f, 3.0f, ":1" },
                         { "makeup", "Makeup", -12.0f, 24.0f, 0.0f, "dB" },
                         { "mix", "Mix", 0.0f, 100.0f, 100.0f, "%" } });
            break;

        // Boost and cut are separate controls that both count upwards from 0 dB, so a cut of 6 dB
        // is stored as 6, not -6. Both can be raised at the same shelf together. There is no mix
        // control.
        case 11:
            spec.accent = 0xFFB8794B;
            fillEntry (spec, "Rundel", "Interacting passive-style curves",
                       { { "low_boost", "Low Boost", 0.0f, 18.0f, 0.0f, "dB" },
                         { "low_cut", "Low Cut", 0.0f, 18.0f, 0.0f, "dB" },
                         { "low_freq", "Low Frequency", 30.0f, 300.0f, 80.0f, "Hz" },
                         { "high_boost", "High Boost", 0.0f, 18.0f, 0.0f, "dB" },
                         { "high_cut", "High Cut", 0.0f, 18.0f, 0.0f, "dB" },
                         { "high_freq", "High Frequency", 2000.0f, 16000.0f, 8000.0f, "Hz" },
                         { "bandwidth", "Bandwidth", 0.3f, 3.0f, 0.7f, "Q" },
                         { "output", "Output", -18.0f, 12.0f, 0.0f, "dB" } });
            break;

        // The high-pass default equals its minimum of 20 Hz, and the gains all start at 0 dB.
        case 12: // keeps the family default accent
            fillEntry (spec, "Mireth", "Console channel equalizer",
                       { { "hpf", "HPF", 20.0f, 400.0f, 20.0f, "Hz" },
                         { "low", "Low", -18.0f, 18.0f, 0.0f, "dB" },
                         { "mid_freq", "Mid Frequency", 150.0f, 8000.0f, 1000.0f, "Hz" },
                         { "mid_gain", "Mid Gain", -18.0f, 18.0f, 0.0f, "dB" },
                         { "mid_q", "Mid Q", 0.3f, 5.0f, 0.8f, "Q" },
                         { "high", "High", -18.0f, 18.0f, 0.0f, "dB" },
                         { "output", "Output", -18.0f, 18.0f, 0.0f, "dB" },
                         { "mix", "Mix", 0.0f, 100.0f, 100.0f, "%" } });
            break;

        // The frequency range reaches 20 kHz, which is close to half of a 44.1 kHz sample rate
        // (22.05 kHz), a point to remember before raising the limit.
        case 13:
            spec.accent = 0xFFDBCCA0;
            fillEntry (spec, "Yaskel", "Variable-turnover high shelf",
                       { { "frequency", "Frequency", 2000.0f, 20000.0f, 10000.0f, "Hz" },
                         { "gain", "Gain", -18.0f, 18.0f, 0.0f, "dB" },
                         { "slope", "Slope", 0.25f, 1.0f, 0.7f, "" },
                         { "output", "Output", -18.0f, 18.0f, 0.0f, "dB" },
                         { "mix", "Mix", 0.0f, 100.0f, 100.0f, "%" } });
            break;

        // Low cut reaches 150 Hz while the fundamental goes down to 30 Hz. The ranges overlap, so
        // the cut may be set above the frequency being boosted. The default boost is 3 dB, not
        // flat.
        case 14:
            spec.accent = 0xFF485C72;
            fillEntry (spec, "Gorvan", "Resonant bass foundation",
                       { { "low_cut", "Low Cut", 15.0f, 150.0f, 25.0f, "Hz" },
                         { "fundamental", "Fundamental", 30.0f, 350.0f, 80.0f, "Hz" },
                         { "boost", "Boost", -18.0f, 18.0f, 3.0f, "dB" },
                         { "resonance", "Resonance", 0.5f, 3.0f, 0.707f, "Q" },
                         { "output", "Output", -18.0f, 18.0f, 0.0f, "dB" },
                         { "mix", "Mix", 0.0f, 100.0f, 100.0f, "%" } });
            break;

        // The band frequencies appear only as labels; the entry stores just a gain for each, so
        // rewording "60 Hz" does not move a band. The first five are spaced by about a factor of
        // three (60, 180, 540, 1.6k, 4.8k). The list has neither output nor mix.
        case 15: // keeps the family default accent
            fillEntry (spec, "Tessar", "Six independent gain bands",
                       { { "gain1", "60 Hz", -18.0f, 18.0f, 0.0f, "dB" },
                         { "gain2", "180 Hz", -18.0f, 18.0f, 0.0f, "dB" },
                         { "gain3", "540 Hz", -18.0f, 18.0f, 0.0f, "dB" },
                         { "gain4", "1.6 kHz", -18.0f, 18.0f, 0.0f, "dB" },
                         { "gain5", "4.8 kHz", -18.0f, 18.0f, 0.0f, "dB" },
                         { "gain6", "12 kHz", -18.0f, 18.0f, 0.0f, "dB" },
                         { "frequency", "Frequency Scale", 0.5f, 1.5f, 1.0f, "x" },
                         { "q", "Global Q", 0.25f, 10.0f, 1.0f, "Q" } });
            break;

        // The longest list of the family: twelve gains at positions 0 to 11 and the master at 12.
        // maxParameters has to be at least 13, because appendParameter drops what does not fit
        // without reporting it, and the master would be the first to go. As in product 15, the
        // frequencies are labels only.
        case 16:
            spec.accent = 0xFF34373D;
            fillEntry (spec, "Palomb", "Twelve proportional-Q bands",
                       { { "gain1", "31 Hz", -15.0f, 15.0f, 0.0f, "dB" },
                         { "gain2", "63 Hz", -15.0f, 15.0f, 0.0f, "dB" },
                         { "gain3", "125 Hz", -15.0f, 15.0f, 0.0f, "dB" },
                         { "gain4", "250 Hz", -15.0f, 15.0f, 0.0f, "dB" },
                         { "gain5", "500 Hz", -15.0f, 15.0f, 0.0f, "dB" },
                         { "gain6", "1 kHz", -15.0f, 15.0f, 0.0f, "dB" },
                         { "gain7", "2 kHz", -15.0f, 15.0f, 0.0f, "dB" },
                         { "gain8", "3 kHz", -15.0f, 15.0f, 0.0f, "dB" },
                         { "gain9", "4 kHz", -15.0f, 15.0f, 0.0f, "dB" },
                         { "gain10", "6 kHz", -15.0f, 15.0f, 0.0f, "dB" },
                         { "gain11", "8 kHz", -15.0f, 15.0f, 0.0f, "dB" },
                         { "gain12", "16 kHz", -15.0f, 15.0f, 0.0f, "dB" },
                         { "master", "Master", -24.0f, 12.0f, 0.0f, "dB" } });
            break;

        // The ranges are signed, and each starts at -6 dB, so the bands are not neutral by
        // default. Threshold, Q and frequency scale exist once and serve all four bands.
        case 17: // keeps the family default accent
            fillEntry (spec, "Vintro", "Four independently detected dynamic bells",
                       { { "range1", "Low Range", -18.0f, 18.0f, -6.0f, "dB" },
                         { "range2", "Low Mid Range", -18.0f, 18.0f, -6.0f, "dB" },
                         { "range3", "High Mid Range", -18.0f, 18.0f, -6.0f, "dB" },
                         { "range4", "High Range", -18.0f, 18.0f, -6.0f, "dB" },
                         { "frequency", "Frequency Scale", 0.5f, 2.0f, 1.0f, "x" },
                         { "q", "Q", 0.4f, 5.0f, 1.0f, "Q" },
                         { "threshold", "Threshold", -60.0f, 0.0f, -24.0f, "dB" },
                         { "mix", "Mix", 0.0f, 100.0f, 100.0f, "%" } });
            break;

        // Mid and side have separate gains but share the two shelf frequencies. Low frequency
        // stops at 1000 Hz and high begins at 1500 Hz, so they cannot swap places.
        case 18: // keeps the family default accent
            fillEntry (spec, "Essary", "Normalized mid/side shelves",
                       { { "mid_low", "Mid Low", -18.0f, 18.0f, 0.0f, "dB" },
                         { "mid_high", "Mid High", -18.0f, 18.0f, 0.0f, "dB" },
                         { "side_low", "Side Low", -18.0f, 18.0f, 0.0f, "dB" },
                         { "side_high", "Side High", -18.0f, 18.0f, 0.0f, "dB" },
                         { "low_freq", "Low Frequency", 40.0f, 1000.0f, 180.0f, "Hz" },
                         { "high_freq", "High Frequency", 1500.0f, 16000.0f, 6000.0f, "Hz" },
                         { "output", "Output", -18.0f, 18.0f, 0.0f, "dB" },
                         { "mix", "Mix", 0.0f, 100.0f, 100.0f, "%" } });
            break;

        // Tracking is given in octaves: four octaves above the default 3000 Hz would be 3000 x 16
        // = 48000 Hz, and four below 187.5 Hz. The cutoff range alone therefore does not bound a
        // cutoff moved by tracking.
        case 19:
            spec.accent = 0xFF4B443C;
            fillEntry (spec, "Drovel", "2x nonlinear four-pole ladder",
                       { { "cutoff", "Cutoff", 20.0f, 20000.0f, 3000.0f, "Hz" },
                         { "resonance", "Resonance", 0.0f, 1.0f, 0.2f, "" },
                         { "drive", "Drive", 0.0f, 30.0f, 6.0f, "dB" },
                         { "tracking", "Envelope Tracking", -4.0f, 4.0f, 0.0f, "oct" },
                         { "response", "Response", 1.0f, 500.0f, 50.0f, "ms" },
                         { "output", "Output", -24.0f, 12.0f, 0.0f, "dB" },
                         { "mix", "Mix", 0.0f, 100.0f, 100.0f, "%" } });
            break;

        // Vowel covers five whole positions, 0 to 4, but is a float like the others, so values in
        // between are possible. The default rate of 0.4 Hz is one cycle in 2.5 s, and a rate of 0
        // is valid, so a period must not be computed by dividing without a check.
        case 20:
            spec.accent = 0xFFD9C99D;
            fillEntry (spec, "Kaspen", "Morphing parallel vowel resonators",
                       { { "vowel", "Vowel", 0.0f, 4.0f, 0.0f, "" },
                         { "morph", "Morph", -1.0f, 1.0f, 0.0f, "" },
                         { "rate", "Rate", 0.0f, 8.0f, 0.4f, "Hz" },
                         { "depth", "Depth", 0.0f, 2.0f, 0.4f, "" },
                         { "resonance", "Resonance", 1.0f, 15.0f, 5.0f, "Q" },
                         { "shift", "Shift", -12.0f, 12.0f, 0.0f, "st" },
                         { "output", "Output", -18.0f, 18.0f, 0.0f, "dB" },
                         { "mix", "Mix", 0.0f, 100.0f, 100.0f, "%" } });
            break;

        // IDs without a case, 1 among them, get texts and no parameters at all, so loops over
        // paramCount do nothing. The colour family's fallback differs, since it still ends up with
        // two controls.
        default:
            fillEntry (spec, "Dynamics / EQ", "Unsupported catalog ID: bypass", {});
            break;
    }

    return spec;
}

} // namespace kivsuite
