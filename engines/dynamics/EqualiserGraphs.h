#pragma once

#include "DynamicsBlocks.h"

#include "catalogue/ProductIds.h"

#include <array>
#include <complex>

/** The filter graphs of the equaliser products 11 to 18: which second-order sections they run in
    series, with which derived frequencies, q values and gains, and what follows the chain. The
    dynamics engine designs its sections from these graphs and the editor's spectrum view draws
    their response, so the two always agree. Plain values, no allocation; any thread. */
namespace kivsuite
{

inline constexpr int firstEqualiserId = products::rundel;
inline constexpr int lastEqualiserId = products::essary;
inline constexpr int maximumGraphSections = 12;

/** Centre frequencies of the bands of the six-band (15), graphic (16) and dynamic-bell (17)
    equalisers, in Hz; 15 and 17 scale theirs by their "frequency" parameter. */
inline constexpr std::array<double, 6> sixBandCentresHz { 60.0, 180.0, 540.0, 1600.0, 4800.0, 12000.0 };
inline constexpr std::array<double, 12> graphicBandsHz { 31.0, 63.0, 125.0, 250.0, 500.0, 1000.0,
                                                         2000.0, 3000.0, 4000.0, 6000.0, 8000.0, 16000.0 };
inline constexpr std::array<double, 4> dynamicBellCentresHz { 120.0, 600.0, 2800.0, 9000.0 };

/** Product 11's cut shelves sit above their boost partners by these factors. */
inline constexpr double rundelLowCutFactor = 1.8;
inline constexpr double rundelHighCutFactor = 1.3;

/** The graphic equaliser's bands narrow as they are boosted or cut: q = 1.1 + 0.09 |gain dB|. */
inline constexpr double graphicBaseQ = 1.1;
inline constexpr double graphicQPerDb = 0.09;

/** The shelves of the mid/side equaliser (18) have the slope 0.7. */
inline constexpr double midSideShelfSlope = 0.7;

/** One section of a chain: its shape and the arguments of designBiquad. */
struct SectionDesign
{
    BiquadType type = BiquadType::Peak;
    double frequency = 1000.0;
    double q = 1.0;
    double gainDb = 0.0;
};

/** A product's series chain and what follows it: an output gain (1 when the product has none)
    and the mix with the dry signal as a share (1 when the product has no mix). */
struct EqualiserGraph
{
    std::array<SectionDesign, maximumGraphSections> sections {};
    int sectionCount = 0;
    float outputDb = 0.0f;
    float mix = 1.0f;
};

/** The graph of product 11 to 18 for parameter values in catalogue order (limited to their
    ranges). Curve 0 is the product's own settings (17: every band at its full range; 18: the
    mid signal's shelves); curve 1 is 17 with the band gains in dB of `bandGainsDb` (four
    values) and 18's side shelves. Any other product or curve: no sections, unity. */
EqualiserGraph equaliserGraph (int productId, const float* values, int curve, const float* bandGainsDb) noexcept;

/** A graph's sections designed at one rate with designBiquad, to evaluate its response at any
    number of frequencies. */
class DesignedEqualiser
{
public:
    void design (const EqualiserGraph& graph, double sampleRate) noexcept;

    /** The complex response at a frequency in Hz: the sections' product, then the output gain
        (10^(0.05 dB) in single precision, as the engine applies it), then the mix,
        H = (1 - mix) + mix H. */
    std::complex<double> response (double frequency) const noexcept;

private:
    std::array<CachedBiquad, maximumGraphSections> sections {};
    int sectionCount = 0;
    double rate = 48000.0;
    float outputGain = 1.0f;
    float mix = 1.0f;
};

} // namespace kivsuite
