/*
 * Turns a product ID from 31 to 48 into its catalogue entry: a name, a short description, an
 * accent colour and a list of parameter rows. makeTimeSpec starts the entry with a colour looked
 * up from the ID, then a switch adds texts and rows; an ID outside the range ends in a placeholder
 * with a single Mix control. A row reads id, label, minimum, maximum, default and unit. The editor
 * builds its sliders from these numbers, and ValueText derives decimals and accepted typed units
 * from them, so a changed limit also changes how a value is shown and read.
 */
#include "CatalogueBuilder.h"

namespace kivsuite
{
namespace
{
    // These two limits size the accent table and guard its lookup, so they have to move together
    // with the table and the switch. If the last ID became 49 without a new colour, C++ would fill
    // the extra element with zero, a fully transparent colour, and still compile.
    constexpr int firstTimeId = 31;
    constexpr int lastTimeId = 48;

    /** Accent colours of IDs 31 to 48, indexed by ID - 31. */
    constexpr std::uint32_t timeAccents[lastTimeId - firstTimeId + 1] = {
        0xFFBBA06A,
        0xFFB6BBBE,
        0xFFB8AB8A,
        0xFF727C7B,
        0xFF4E695F,
        0xFF73734D,
        0xFFC6BDA3,
        0xFF445C77,
        0xFF777D81,
        0xFF9EB8C9,
        0xFFB7A77F,
        0xFF44494E,
        0xFF75637F,
        0xFFA78D61,
        0xFFB8AA8A,
        0xFFA5AFB4,
        0xFF515B65,
        0xFF6D7977,
    };

    constexpr std::uint32_t timeFallbackAccent = 0xFF9BADAF;

    // The placeholder's one row. It repeats the range and the 0.35 default of the Mix rows below,
    // apart from ID 46, which starts at 1.
    constexpr ParamSpec timeMix { "mix", "Mix", 0.0f, 1.0f, 0.35f, "" };
} // namespace

ProductSpec makeTimeSpec (int id)
{
    using catalogue::fillEntry;

    // Tested before the table is indexed: ID 30 would otherwise read element -1, and ID 49 element
    // 18, one past the end.
    const bool known = id >= firstTimeId && id <= lastTimeId;
    // The conditional evaluates just the chosen side, so an unknown ID does not touch the table.
    // ID 40 takes element 9, which is 0xFF9EB8C9.
    auto spec = catalogue::startEntry (id, known ? timeAccents[id - firstTimeId] : timeFallbackAccent);

    // A case must end in break, because running on would call fillEntry again with the next
    // product's data. Row order matters as well: the editor picks a slider's style and position by
    // parameter index.
    switch (id)
    {
        // Decay shows two decimals unless the parameter is stepped: its span of 11.85 asks for
        // one, but the lower limit 0.15 is written with two, and valueDecimals takes the larger.
        // Typed as "250 ms" it becomes 0.25, since the row's unit is s.
        case 31:
            fillEntry (spec, "Alvern", "Diffused eight-line chamber",
                       { { "size", "Size", 0.4f, 2.0f, 1.0f, "" },
                         { "decay", "Decay", 0.15f, 12.0f, 2.5f, "s" },
                         { "predelay", "Predelay", 0.0f, 200.0f, 15.0f, "ms" },
                         { "damping", "Damping", 500.0f, 18000.0f, 6500.0f, "Hz" },
                         { "diffusion", "Diffusion", 0.0f, 0.8f, 0.65f, "" },
                         { "width", "Width", 0.0f, 2.0f, 1.0f, "" },
                         { "mix", "Mix", 0.0f, 1.0f, 0.35f, "" } });
            break;

        case 32:
            fillEntry (spec, "Brisel", "Cross-coupled all-pass plate",
                       { { "decay", "Decay", 0.15f, 12.0f, 2.5f, "s" },
                         { "diffusion", "Diffusion", 0.0f, 0.8f, 0.7f, "" },
                         { "predelay", "Predelay", 0.0f, 200.0f, 15.0f, "ms" },
                         { "damping", "Damping", 500.0f, 18000.0f, 6500.0f, "Hz" },
                         { "modulation", "Modulation", 0.0f, 1.0f, 0.2f, "" },
                         { "width", "Width", 0.0f, 2.0f, 1.0f, "" },
                         { "mix", "Mix", 0.0f, 1.0f, 0.35f, "" } });
            break;

        case 33:
            fillEntry (spec, "Corwyl", "Three dispersive waveguides",
                       { { "tension", "Tension", 0.0f, 1.0f, 0.5f, "" },
                         { "decay", "Decay", 0.15f, 12.0f, 2.5f, "s" },
                         { "tone", "Tone", 500.0f, 12000.0f, 4500.0f, "Hz" },
                         { "dispersion", "Dispersion", 0.0f, 0.85f, 0.65f, "" },
                         { "drive", "Drive", 1.0f, 5.0f, 1.0f, "" },
                         { "width", "Width", 0.0f, 2.0f, 1.0f, "" },
                         { "mix", "Mix", 0.0f, 1.0f, 0.35f, "" } });
            break;

        // Early / Late has no unit and runs from 0 to 1, so "50 %" is read as 0.5. Size reaches 2,
        // beyond the limit of 1 in the percent rule, so a percentage typed there is refused and
        // the slider keeps its value.
        case 34:
            fillEntry (spec, "Delvane", "Image taps and short scattering tank",
                       { { "size", "Size", 0.3f, 2.0f, 1.0f, "" },
                         { "earlylate", "Early / Late", 0.0f, 1.0f, 0.5f, "" },
                         { "damping", "Damping", 500.0f, 18000.0f, 6500.0f, "Hz" },
                         { "decay", "Decay", 0.15f, 12.0f, 2.5f, "s" },
                         { "predelay", "Predelay", 0.0f, 200.0f, 15.0f, "ms" },
                         { "width", "Width", 0.0f, 2.0f, 1.0f, "" },
                         { "mix", "Mix", 0.0f, 1.0f, 0.35f, "" } });
            break;

        case 35:
            fillEntry (spec, "Elmora", "Modulated comb bank and diffusion",
                       { { "size", "Size", 0.5f, 2.0f, 1.0f, "" },
                         { "decay", "Decay", 0.15f, 12.0f, 2.5f, "s" },
                         { "modulation", "Modulation", 0.0f, 1.0f, 0.4f, "" },
                         { "width", "Width", 0.0f, 2.0f, 1.0f, "" },
                         { "damping", "Damping", 500.0f, 18000.0f, 6500.0f, "Hz" },
                         { "predelay", "Predelay", 0.0f, 200.0f, 15.0f, "ms" },
                         { "mix", "Mix", 0.0f, 1.0f, 0.35f, "" } });
            break;

        // Time spans 1790 ms and is therefore shown without decimals, while "1.5 s" typed into it
        // becomes 1500.
        case 36:
            fillEntry (spec, "Faruel", "Saturating tape echo",
                       { { "time", "Time", 10.0f, 1800.0f, 360.0f, "ms" },
                         { "feedback", "Feedback", 0.0f, 0.95f, 0.4f, "" },
                         { "age", "Age", 0.0f, 1.0f, 0.3f, "" },
                         { "tone", "Tone", 500.0f, 16000.0f, 6500.0f, "Hz" },
                         { "wow", "Wow", 0.0f, 1.0f, 0.3f, "" },
                         { "width", "Width", 0.0f, 2.0f, 1.0f, "" },
                         { "mix", "Mix", 0.0f, 1.0f, 0.35f, "" } });
            break;

        // Clock noise ends at 0.01. A typed percentage is a share of 1, not of the range: "50 %"
        // gives 0.5, far above the upper limit, and parseValueText does not clamp it.
        case 37:
            fillEntry (spec, "Gisbel", "Clocked bucket approximation",
                       { { "time", "Time", 10.0f, 1500.0f, 280.0f, "ms" },
                         { "feedback", "Feedback", 0.0f, 0.95f, 0.4f, "" },
                         { "colour", "Clock colour", 0.0f, 1.0f, 0.5f, "" },
                         { "tone", "Tone", 500.0f, 12000.0f, 4500.0f, "Hz" },
                         { "noise", "Clock noise", 0.0f, 0.01f, 0.0f, "" },
                         { "width", "Width", 0.0f, 2.0f, 1.0f, "" },
                         { "mix", "Mix", 0.0f, 1.0f, 0.35f, "" } });
            break;

        case 38:
            fillEntry (spec, "Hovrel", "Free-time crossed stereo echo",
                       { { "timeL", "Time L", 1.0f, 2000.0f, 300.0f, "ms" },
                         { "timeR", "Time R", 1.0f, 2000.0f, 450.0f, "ms" },
                         { "feedback", "Feedback", 0.0f, 0.95f, 0.4f, "" },
                         { "crossfeed", "Crossfeed", 0.0f, 1.0f, 0.65f, "" },
                         { "damping", "Damping", 500.0f, 18000.0f, 6500.0f, "Hz" },
                         { "width", "Width", 0.0f, 2.0f, 1.0f, "" },
                         { "mix", "Mix", 0.0f, 1.0f, 0.35f, "" } });
            break;

        // Four taps of three rows plus three shared rows make fifteen, the longest list here. The
        // editor gives an empty rectangle to a slider whose index reaches
        // FaceplateLayout::maxParams, so check that limit before adding rows. Gains and pans go
        // down to -1, which lets "-50 %" through as -0.5.
        case 39:
            fillEntry (spec, "Istrel", "Four independently placed taps",
                       { { "time1", "Tap 1 time", 1.0f, 2000.0f, 150.0f, "ms" },
                         { "gain1", "Tap 1 gain", -1.0f, 1.0f, 0.7f, "" },
                         { "pan1", "Tap 1 pan", -1.0f, 1.0f, -0.8f, "" },
                         { "time2", "Tap 2 time", 1.0f, 2000.0f, 300.0f, "ms" },
                         { "gain2", "Tap 2 gain", -1.0f, 1.0f, 0.5f, "" },
                         { "pan2", "Tap 2 pan", -1.0f, 1.0f, 0.8f, "" },
                         { "time3", "Tap 3 time", 1.0f, 2000.0f, 450.0f, "ms" },
                         { "gain3", "Tap 3 gain", -1.0f, 1.0f, 0.35f, "" },
                         { "pan3", "Tap 3 pan", -1.0f, 1.0f, -0.3f, "" },
                         { "time4", "Tap 4 time", 1.0f, 2000.0f, 600.0f, "ms" },
                         { "gain4", "Tap 4 gain", -1.0f, 1.0f, 0.25f, "" },
                         { "pan4", "Tap 4 pan", -1.0f, 1.0f, 0.3f, "" },
                         { "feedback", "Feedback", 0.0f, 0.95f, 0.4f, "" },
                         { "damping", "Damping", 500.0f, 18000.0f, 6500.0f, "Hz" },
                         { "mix", "Mix", 0.0f, 1.0f, 0.35f, "" } });
            break;

        // Shift starts at its upper limit. Shimmer feedback has the plain id feedback but ends at
        // 0.8, not at the 0.95 of the echo entries, so code that goes by this id must not assume
        // one range.
        case 40:
            fillEntry (spec, "Jovane", "Pitch-fed scattering reverb",
                       { { "shift", "Shift", -12.0f, 12.0f, 12.0f, "st" },
                         { "decay", "Decay", 0.15f, 12.0f, 2.5f, "s" },
                         { "feedback", "Shimmer feedback", 0.0f, 0.8f, 0.45f, "" },
                         { "damping", "Damping", 500.0f, 18000.0f, 6500.0f, "Hz" },
                         { "size", "Size", 0.5f, 2.0f, 1.0f, "" },
                         { "width", "Width", 0.0f, 2.0f, 1.0f, "" },
                         { "mix", "Mix", 0.0f, 1.0f, 0.35f, "" } });
            break;

        // The lowest Delay, 12 ms, lies above the largest Depth, 10 ms, so delay minus depth stays
        // at 2 ms or more. Changing either limit can break that.
        case 41:
            fillEntry (spec, "Kelmar", "Six fractional-delay voices",
                       { { "rate", "Rate", 0.02f, 10.0f, 0.4f, "Hz" },
                         { "depth", "Depth", 0.0f, 10.0f, 3.0f, "ms" },
                         { "voices", "Voices", 1.0f, 6.0f, 6.0f, "" },
                         { "width", "Width", 0.0f, 2.0f, 1.0f, "" },
                         { "delay", "Delay", 12.0f, 40.0f, 20.0f, "ms" },
                         { "mix", "Mix", 0.0f, 1.0f, 0.35f, "" } });
            break;

        // The row with the id delay is labelled Offset and is signed. Its span of 10 calls for one
        // decimal, where -0.04 would print as "-0.0"; formatValue drops the sign and gives "0.0".
        case 42:
            fillEntry (spec, "Lorvic", "Latency-compensated through-zero flange",
                       { { "delay", "Offset", -5.0f, 5.0f, 0.0f, "ms" },
                         { "depth", "Depth", 0.0f, 5.0f, 3.0f, "ms" },
                         { "feedback", "Feedback", -0.9f, 0.9f, 0.3f, "" },
                         { "throughzero", "Through zero", 0.0f, 1.0f, 1.0f, "" },
                         { "rate", "Rate", 0.02f, 10.0f, 0.4f, "Hz" },
                         { "polarity", "Wet polarity", -1.0f, 1.0f, 1.0f, "" },
                         { "mix", "Mix", 0.0f, 1.0f, 0.35f, "" } });
            break;

        // The label Stereo phase belongs to the id spread here but to the id phase in ID 45, so
        // look rows up by id and within their own product.
        case 43:
            fillEntry (spec, "Marnel", "Variable two-to-twelve-stage phaser",
                       { { "stages", "Stages", 2.0f, 12.0f, 12.0f, "" },
                         { "rate", "Rate", 0.02f, 10.0f, 0.4f, "Hz" },
                         { "depth", "Depth", 0.0f, 1.0f, 0.7f, "" },
                         { "feedback", "Feedback", -0.85f, 0.85f, 0.4f, "" },
                         { "centre", "Centre", 100.0f, 3000.0f, 700.0f, "Hz" },
                         { "spread", "Stereo phase", 0.0f, 180.0f, 90.0f, "deg" },
                         { "mix", "Mix", 0.0f, 1.0f, 0.35f, "" } });
            break;

        case 44:
            fillEntry (spec, "Nevrin", "Accelerating split-band rotor",
                       { { "fast", "Fast", 0.0f, 1.0f, 0.0f, "" },
                         { "acceleration", "Acceleration", 0.1f, 5.0f, 1.0f, "s" },
                         { "balance", "Horn balance", 0.0f, 1.0f, 0.6f, "" },
                         { "mic", "Mic distance", 0.0f, 1.0f, 0.6f, "" },
                         { "crossover", "Crossover", 300.0f, 1800.0f, 800.0f, "Hz" },
                         { "drive", "Drive", 1.0f, 4.0f, 1.0f, "" },
                         { "mix", "Mix", 0.0f, 1.0f, 0.35f, "" } });
            break;

        case 45:
            fillEntry (spec, "Ombrel", "Harmonic-shaped tremolo and pan",
                       { { "rate", "Rate", 0.02f, 10.0f, 0.4f, "Hz" },
                         { "shape", "Shape", 0.0f, 1.0f, 0.0f, "" },
                         { "depth", "Depth", 0.0f, 1.0f, 0.8f, "" },
                         { "phase", "Stereo phase", 0.0f, 180.0f, 0.0f, "deg" },
                         { "pan", "Pan mode", 0.0f, 1.0f, 0.0f, "" },
                         { "mix", "Mix", 0.0f, 1.0f, 0.35f, "" } });
            break;

        // Mix starts at 1 here, unlike the 0.35 of the other entries, so this row cannot be
        // replaced by timeMix. The id rotation carries the label Balance.
        case 46:
            fillEntry (spec, "Parvel", "Mid-side width and bass fold",
                       { { "width", "Width", 0.0f, 2.0f, 1.0f, "" },
                         { "bassmono", "Bass mono", 0.0f, 1.0f, 1.0f, "" },
                         { "frequency", "Bass cutoff", 40.0f, 500.0f, 150.0f, "Hz" },
                         { "rotation", "Balance", -1.0f, 1.0f, 0.0f, "" },
                         { "output", "Output", -18.0f, 12.0f, 0.0f, "dB" },
                         { "mix", "Mix", 0.0f, 1.0f, 1.0f, "" } });
            break;

        case 47:
            fillEntry (spec, "Quorin", "Opposed micro-pitch voices",
                       { { "detune", "Detune", 0.0f, 30.0f, 9.0f, "cent" },
                         { "delay", "Delay", 1.0f, 80.0f, 18.0f, "ms" },
                         { "spread", "Spread", 0.0f, 1.0f, 1.0f, "" },
                         { "window", "Grain window", 10.0f, 80.0f, 35.0f, "ms" },
                         { "balance", "Voice balance", -1.0f, 1.0f, 0.0f, "" },
                         { "mix", "Mix", 0.0f, 1.0f, 0.35f, "" } });
            break;

        // Shift spans 4000 Hz and shows whole numbers. Fine spans 20, which calls for one decimal,
        // so it can show steps that Shift's box rounds off.
        case 48:
            fillEntry (spec, "Rasmel", "Hilbert sideband and ring modulation",
                       { { "shift", "Shift", -2000.0f, 2000.0f, 100.0f, "Hz" },
                         { "fine", "Fine", -10.0f, 10.0f, 0.0f, "Hz" },
                         { "ring", "Ring blend", 0.0f, 1.0f, 0.0f, "" },
                         { "stereo", "Stereo offset", -100.0f, 100.0f, 0.0f, "Hz" },
                         { "output", "Output", -18.0f, 12.0f, 0.0f, "dB" },
                         { "mix", "Mix", 0.0f, 1.0f, 0.35f, "" } });
            break;

        default:
            // An ID outside the limits already has this colour. The assignment matters for an ID
            // inside them that has no case of its own: it arrives with a table colour, and this
            // gives both kinds of placeholder the same look.
            spec.accent = timeFallbackAccent;
            fillEntry (spec, "Time / Space", "Unsupported ID", { timeMix });
            break;
    }

    return spec;
}

} // namespace kivsuite
