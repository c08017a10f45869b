/*
 * Answers, for one catalogue ID, which feeds, faders, meters and drawings its interface uses.
 * productFacts starts from familyFacts; an equaliser then goes through addEqualiserFacts and
 * returns at once, while any other ID may get a longer tail and then its own case in the switch.
 * The helpers all write into the same ProductFacts, a local value that is returned, so calls share
 * no mutable state. Parameter ids and fader indices written here must match the product's
 * catalogue entry, where an index is the position in params; reordering those parameters means
 * changing the fader runs too.
 */
#include "ProductFacts.h"

#include "catalogue/ProductIds.h"
#include "catalogue/ProductSpec.h"
#include "engines/dynamics/EqualiserGraphs.h"

#include <initializer_list>

namespace kivsuite
{
namespace
{
    constexpr double reverbAndDelayTailSeconds = 30.0;
    constexpr double instrumentTailSeconds = 10.0;

    // One id per possible node, so an index below maxSpectrumNodes is also valid here.
    const char* const bandGainIds[maxSpectrumNodes] { "gain1", "gain2", "gain3", "gain4", "gain5", "gain6",
                                                      "gain7", "gain8", "gain9", "gain10", "gain11", "gain12" };
    // Only four ids: a centre array used with this table must have no more than four entries,
    // because setScaledBands limits its loop by the centres and the nodes, not by the ids.
    const char* const bandRangeIds[] { "range1", "range2", "range3", "range4" };

    // Replaces the node list from the start. Nodes past maxSpectrumNodes are dropped without
    // notice, which keeps the writes inside the array.
    void setNodes (SpectrumFacts& spectrum, std::initializer_list<SpectrumNodeFacts> nodes) noexcept
    {
        spectrum.nodeCount = 0;
        for (const auto& node : nodes)
            if (spectrum.nodeCount < maxSpectrumNodes)
                spectrum.nodes[static_cast<std::size_t> (spectrum.nodeCount++)] = node;
    }

    /** Bands at fixed centres scaled by the shared "frequency" parameter, with the shared "q". */
    template <typename Centres>
    void setScaledBands (SpectrumFacts& spectrum, const Centres& centresHz, const char* const* gainIds) noexcept
    {
        spectrum.nodeCount = 0;
        for (std::size_t b = 0; b < centresHz.size() && b < spectrum.nodes.size(); ++b)
        {
            const auto centre = static_cast<float> (centresHz[b]);
            // The centre goes in twice, as defaultHz and as frequencyScale, because "frequency" is
            // here a factor on the centre and not a value in hertz.
            spectrum.nodes[b] = { gainIds[b], "frequency", "q", centre, centre };
            ++spectrum.nodeCount;
        }
    }

    // Replaces the whole illustration and also turns on the reduction meter, so it suits only
    // products that report gain reduction. The outer labels are fixed; a caller names the two
    // boxes between them.
    void setDetector (ProductFacts& facts, Illustration drawing, const char* stage, const char* action) noexcept
    {
        facts.reductionMeter = true;
        facts.illustration = { drawing, "DYNAMICS / DETECTOR ARCHITECTURE", { "INPUT", stage, action, "RETURN" } };
    }

    // Changes the labels only. The drawing and caption keep their defaults, threeBoxes and the
    // signal architecture caption, so call it on facts whose illustration has not been replaced.
    void setThreeBoxes (ProductFacts& facts, const char* first, const char* second, const char* third) noexcept
    {
        facts.illustration.labels = { first, second, third, nullptr };
    }

    /** What a whole family shares; the products then add their own. */
    ProductFacts familyFacts (int id) noexcept
    {
        // Products outside the instrument family leave here with the plain defaults: no MIDI, no
        // rails and a tail of 0 seconds.
        ProductFacts facts;
        if (familyOf (id) == Family::instrument)
        {
            facts.midi = true;
            facts.tailSeconds = instrumentTailSeconds;
            facts.woodenRails = true;
        }
        return facts;
    }

    void addEqualiserFacts (ProductFacts& facts, int id) noexcept
    {
        using namespace products;

        facts.spectrumFeed = true;
        // The empty braces set all four labels to null, so none of the default box labels remain.
        facts.illustration = { Illustration::none, nullptr, {} };
        auto& spectrum = facts.spectrum;
        spectrum.curves = 1;

        switch (id)
        {
            case rundel: // the cut shelves sit above their boost partners and pull the other way
                // Each cut shares the frequency parameter of its boost. The fifth value scales
                // that frequency and the sixth scales the gain: -1 turns a cut of 4 into -4. Where
                // they are left out, both scales stay at 1.
                setNodes (spectrum, { { "low_boost", "low_freq", nullptr, 80.0f },
                                      { "low_cut", "low_freq", nullptr, 80.0f, static_cast<float> (rundelLowCutFactor), -1.0f },
                                      { "high_boost", "high_freq", "bandwidth", 8000.0f },
                                      { "high_cut", "high_freq", nullptr, 8000.0f, static_cast<float> (rundelHighCutFactor), -1.0f } });
                break;
            case mireth:
                // A null gain marks a node that moves in frequency only, as with "hpf". The "low"
                // and "high" nodes have a gain but no frequency parameter, so they stay at 110 and
                // 9000 Hz.
                setNodes (spectrum, { { nullptr, "hpf", nullptr, 20.0f },
                                      { "low", nullptr, nullptr, 110.0f },
                                      { "mid_gain", "mid_freq", "mid_q", 1000.0f },
                                      { "high", nullptr, nullptr, 9000.0f } });
                break;
            case yaskel:
                // The "slope" parameter takes the q place, so the node's third control changes the
                // slope here.
                setNodes (spectrum, { { "gain", "frequency", "slope", 10000.0f } });
                break;
            case gorvan:
                setNodes (spectrum, { { nullptr, "low_cut", "resonance", 25.0f }, { "boost", "fundamental", nullptr, 80.0f } });
                break;
            case tessar:
                spectrum.style = SpectrumStyle::linkedGains;
                setScaledBands (spectrum, sixBandCentresHz, bandGainIds);
                // Both ends of a run are included, so 0 to 5 makes six faders.
                facts.faders[0] = { 0, 5 };
                break;
            case palomb:
                spectrum.nodeCount = 0;
                // This loop has no limit besides the band table itself, so graphicBandsHz must not
                // grow past maxSpectrumNodes, the size of both the node array and bandGainIds.
                for (std::size_t b = 0; b < graphicBandsHz.size(); ++b)
                    spectrum.nodes[static_cast<std::size_t> (spectrum.nodeCount++)] = { bandGainIds[b], nullptr, nullptr,
                                                                                        static_cast<float> (graphicBandsHz[b]) };
                // Thirteen faders, one more than a spectrum can have nodes, so the faders and the
                // nodes do not pair up one to one.
                facts.faders[0] = { 0, 12 };
                break;
            case vintro: // curve 0: every band at its full range; curve 1: the bands as they act now
                spectrum.curves = 2;
                spectrum.style = SpectrumStyle::dynamicRanges;
                setScaledBands (spectrum, dynamicBellCentresHz, bandRangeIds);
                // Set directly and not through setDetector, which would put a detector drawing
                // back in place of Illustration::none.
                facts.reductionMeter = true;
                facts.faders[0] = { 0, 3 };
                break;
            case essary: // curve 0: the mid shelves; curve 1: the side shelves, whose nodes sit lower
                spectrum.curves = 2;
                spectrum.style = SpectrumStyle::midSide;
                // Mid and side nodes share their frequency parameters and would coincide at equal
                // gains; the final true lowers the side ones. The two 1.0 values before it are the
                // defaults, written out only to reach that last field.
                setNodes (spectrum, { { "mid_low", "low_freq", nullptr, 180.0f },
                                      { "mid_high", "high_freq", nullptr, 6000.0f },
                                      { "side_low", "low_freq", nullptr, 180.0f, 1.0f, 1.0f, true },
                                      { "side_high", "high_freq", nullptr, 6000.0f, 1.0f, 1.0f, true } });
                break;
            // An ID in the equaliser range without a case keeps one curve and no nodes.
            default:
                break;
        }
    }
} // namespace

ProductFacts productFacts (int id) noexcept
{
    using namespace products;

    auto facts = familyFacts (id);

    // The early return keeps the equalisers out of the switch below, so a case added there for one
    // of them would have no effect.
    if (id >= firstEqualiserId && id <= lastEqualiserId)
    {
        addEqualiserFacts (facts, id);
        return facts;
    }

    // A test on the ID range, 31 to 40, so the order of the constants matters. The time products
    // from kelmar on keep a tail of 0, and the instruments keep the 10 seconds set by familyFacts.
    if (id >= alvern && id <= jovane)
        facts.tailSeconds = reverbAndDelayTailSeconds;

    // An ID without a case keeps its family's facts: 63 counts as an instrument, so it has MIDI,
    // wooden rails and a 10 second tail, with the default three boxes.
    switch (id)
    {
        // Dynamics: the detectors and their reduction meter.
        case torvik: setDetector (facts, Illustration::feedbackDetector, "DETECTOR", "GAIN"); break;
        case bramel:
        case quillon: setDetector (facts, Illustration::detector, "DETECTOR", "GAIN"); break;
        case zandor: setDetector (facts, Illustration::parallelDetector, "DETECTOR", "GAIN"); break;
        case hesper:
            setDetector (facts, Illustration::detector, "FAST / SLOW", "TRANSIENT");
            facts.faders[0] = { 0, 1 };
            break;
        case lumiro: setDetector (facts, Illustration::detector, "HYSTERESIS", "GATE"); break;
        case fennic: setDetector (facts, Illustration::detector, "SIBILANCE", "BAND GAIN"); break;
        case ostrel:
            setDetector (facts, Illustration::detector, "LOOKAHEAD", "LIMIT");
            // Two runs of one parameter each: 0 and 3 are faders, while 1 and 2 between them are
            // not.
            facts.faders = { { { 0, 0 }, { 3, 3 } } };
            break;
        case calveth:
            setDetector (facts, Illustration::detector, "3 BANDS", "COMPRESSION");
            // The run starts at 2, so the first two parameters are not faders and 2, 3 and 4 are.
            facts.faders[0] = { 2, 4 };
            break;
        case drovel: setThreeBoxes (facts, "DRIVE", "4-POLE LADDER", "ENVELOPE FOLLOW"); break;
        case kaspen: setThreeBoxes (facts, "VOWEL MORPH", "3 RESONATORS", "MOTION"); break;

        // Colour.
        case xandel: facts.illustration = { Illustration::tapeReels, "TAPE / DECORATIVE REELS", {} }; break;
        case yorvel: facts.illustration = { Illustration::largeTapeReels, "TAPE / DECORATIVE REELS", {} }; break;
        case zelmar: facts.illustration = { Illustration::cassette, "CASSETTE / DECORATIVE TRANSPORT", {} }; break;
        case aubrel: setThreeBoxes (facts, "DRIVE", "ASYMMETRY", "TONE"); break;
        case belmic: setThreeBoxes (facts, "LOW EMPHASIS", "SATURATION", "DAMPING"); break;
        case quessel: setThreeBoxes (facts, "PRE-EMPHASIS", "DRIVE", "OUTPUT"); break;
        case sorvel: setThreeBoxes (facts, "DRIVE", "DIODE SHAPING", "TONE"); break;
        case epsel: setThreeBoxes (facts, "BIAS", "CASCADED FUZZ", "TONE"); break;
        case yallim: setThreeBoxes (facts, "OFFSET", "FOLD / SYMMETRY", "OUTPUT"); break;
        case grelby: setThreeBoxes (facts, "SAMPLE CLOCK", "QUANTIZATION", "FILTER"); break;
        case sevrin: setThreeBoxes (facts, "FRONT", "CLARITY", "WEIGHT"); break;
        case wemral: setThreeBoxes (facts, "KEY / SCALE", "RETUNE", "AMOUNT"); break;
        case varnel: setThreeBoxes (facts, "KEY / SCALE", "DUAL HARMONY", "SPREAD"); break;
        case ulvane: facts.illustration = { Illustration::threeSpeakers, "CABINET / DECORATIVE GRILLE", {} }; break;
        case tamsel:
            // The only product that takes an impulse response; the other two cabinets differ from
            // it in this flag as well as in the drawing.
            facts.impulseResponse = true;
            facts.illustration = { Illustration::twoSpeakers, "CABINET / DECORATIVE GRILLE", {} };
            break;
        case hathel: facts.illustration = { Illustration::oneSpeaker, "CABINET / DECORATIVE GRILLE", {} }; break;

        // Time.
        case alvern: facts.illustration = { Illustration::chamber, "CHAMBER / SPACE ILLUSTRATION", {} }; break;
        case brisel: facts.illustration = { Illustration::plate, "PLATE / MECHANICAL ILLUSTRATION", {} }; break;
        case corwyl: facts.illustration = { Illustration::springs, "SPRINGS / MECHANICAL ILLUSTRATION", {} }; break;
        case delvane: facts.illustration = { Illustration::room, "ROOM / SPACE ILLUSTRATION", {} }; break;
        case elmora: facts.illustration = { Illustration::hall, "HALL / SPACE ILLUSTRATION", {} }; break;
        case faruel: facts.illustration = { Illustration::tapeReels, "TAPE / DECORATIVE REELS", {} }; break;
        case gisbel: setThreeBoxes (facts, "CLOCK", "BUCKET DELAY", "FEEDBACK"); break;
        case hovrel: setThreeBoxes (facts, "LEFT TIME", "CROSSFEED", "RIGHT TIME"); break;
        case istrel:
            setThreeBoxes (facts, "4 TAP POSITIONS", "GAIN / PAN", "FEEDBACK");
            facts.barredSections = 4; // one per tap
            break;
        case jovane: facts.illustration = { Illustration::shimmer, "SHIMMER / SPACE ILLUSTRATION", {} }; break;
        case kelmar: setThreeBoxes (facts, "MODULATION", "6 DELAY VOICES", "STEREO SUM"); break;
        case lorvic: setThreeBoxes (facts, "OFFSET", "ZERO CROSSING", "WET POLARITY"); break;
        case marnel: setThreeBoxes (facts, "SWEEP", "ALL-PASS STAGES", "REGENERATION"); break;
        case nevrin:
            facts.illustration = { Illustration::horn, "HORN / ROTOR ILLUSTRATION", {} };
            // Set by hand because nevrin, ID 44, belongs to the time family, and familyFacts gives
            // rails to instruments only.
            facts.woodenRails = true;
            break;
        case ombrel: setThreeBoxes (facts, "RATE / SHAPE", "AMPLITUDE", "STEREO PHASE"); break;
        case parvel: setThreeBoxes (facts, "MID / SIDE", "BASS FOLD", "BALANCE"); break;
        case quorin: setThreeBoxes (facts, "MICRO PITCH", "GRAIN WINDOW", "VOICE IMAGE"); break;
        case rasmel: setThreeBoxes (facts, "HILBERT PAIR", "SIDEBAND / RING", "STEREO OFFSET"); break;

        // Instruments.
        case imbrel: setThreeBoxes (facts, "DUAL OSCILLATOR", "LADDER FILTER", "AMPLITUDE"); break;
        case jastel: setThreeBoxes (facts, "OSCILLATOR / SUB", "FILTER / DRIVE", "LEGATO"); break;
        case korvel:
            setThreeBoxes (facts, "4 FM OPERATORS", "CHAIN / PAIRS", "AMPLITUDE");
            facts.barredSections = 4; // one per operator
            break;
        case lemvar: setThreeBoxes (facts, "SPECTRAL TABLE", "SCAN / WARP", "FILTER"); break;
        case morvaine: setThreeBoxes (facts, "STRUCK TINES", "PICKUP", "TREMOLO"); break;
        case nalder:
            setThreeBoxes (facts, "9 TONEWHEELS", "PERCUSSION", "ROTARY");
            // Indices 5 to 13 are nine faders, the same number as the tonewheels in the label
            // above.
            facts.faders[0] = { 5, 13 }; // the drawbars
            break;
        case orsel:
            facts.illustration = { Illustration::drumPads, "GM VOICE MAP / DECORATIVE PADS", {} };
            // Indices 7 to 12 are six faders; the parameters before and after them are drawn as
            // other controls.
            facts.faders[0] = { 7, 12 }; // the voice levels
            break;
        case pivrel: setThreeBoxes (facts, "PITCH DROP", "DRIVE / CLICK", "AMPLITUDE"); break;
        default: break;
    }
    return facts;
}

bool isFader (const ProductFacts& facts, int index) noexcept
{
    // An unused run keeps its defaults, first 0 and last -1. No index is both at least 0 and at
    // most -1, so such a run never matches and needs no flag of its own.
    for (const auto& run : facts.faders)
        if (index >= run.first && index <= run.last)
            return true;
    return false;
}

} // namespace kivsuite
