#pragma once

#include <array>

/** What the shell and the editor need to know about a product beyond its catalogue entry: which
    feeds and files it takes, how long it rings, which controls are faders, what its spectrum
    view edits and what its faceplate illustration shows. One table answers for every ID, so that
    nothing outside it compares catalogue IDs. Plain values of string literals; any thread. */
namespace kivsuite
{

/** The drawing in the faceplate's illustration bay. */
enum class Illustration
{
    none,             // the equalisers: their spectrum view covers the bay
    detector,         // four boxes from input to return
    feedbackDetector, // ... with the return feeding the detector
    parallelDetector, // ... with the dry input bypassing to the return
    tapeReels,
    largeTapeReels,
    cassette,
    chamber, // rooms in perspective, from the deepest back wall to the shallowest
    room,
    hall,
    shimmer,
    plate,
    springs,
    horn, // grilles
    threeSpeakers,
    twoSpeakers,
    oneSpeaker,
    drumPads,
    threeBoxes
};

struct IllustrationFacts
{
    Illustration drawing = Illustration::threeBoxes;
    const char* caption = "SIGNAL ARCHITECTURE / ILLUSTRATION";

    /** The boxes' labels, left to right: four for the detectors, three for `threeBoxes`. */
    std::array<const char*, 4> labels { "INPUT", "SHAPING", "RETURN", nullptr };
};

/** One draggable node of the spectrum view. Parameters are named by catalogue id; null where the
    node has none (a fixed frequency, say). */
struct SpectrumNodeFacts
{
    const char* gain = nullptr;
    const char* frequency = nullptr;
    const char* q = nullptr;
    float defaultHz = 1000.0f; // the node's frequency without a frequency parameter
    float frequencyScale = 1.0f;
    float gainScale = 1.0f;
    bool lowered = false; // drawn a little below its gain, to tell it from a node at the same place
};

/** How the spectrum view titles and explains its curves. */
enum class SpectrumStyle
{
    filterResponse,
    linkedGains,   // shared frequency and Q; the nodes drag individual gains
    dynamicRanges, // shared frequency and Q; the nodes drag individual ranges over the active response
    midSide
};

inline constexpr int maxSpectrumNodes = 12;

struct SpectrumFacts
{
    int curves = 0; // response curves drawn; 0 for a product without a spectrum view
    SpectrumStyle style = SpectrumStyle::filterResponse;
    std::array<SpectrumNodeFacts, maxSpectrumNodes> nodes {};
    int nodeCount = 0;
};

/** Parameters first to last (catalogue indices) that are drawn as vertical faders. */
struct FaderRun
{
    int first = 0;
    int last = -1;
};

struct ProductFacts
{
    bool spectrumFeed = false;    // the processor feeds its output to the spectrum view
    bool impulseResponse = false; // takes a cabinet impulse response from a file and the state
    double tailSeconds = 0.0;
    bool midi = false;           // plays from MIDI and the on-screen keyboard
    bool reductionMeter = false; // shows its gain reduction
    bool woodenRails = false;
    int barredSections = 0; // the first n faceplate sections get an accent bar
    std::array<FaderRun, 2> faders {};
    IllustrationFacts illustration {};
    SpectrumFacts spectrum {};
};

/** The facts of any catalogue ID; IDs outside the products get those of their family's
    fallback entry. */
ProductFacts productFacts (int id) noexcept;

/** True when parameter `index` of the product is drawn as a vertical fader. */
bool isFader (const ProductFacts& facts, int index) noexcept;

} // namespace kivsuite
