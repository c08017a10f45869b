/*
 * Turns a product's parameter values into a list of filter sections with an output level and a
 * mix, then designs that list at one sample rate and evaluates its combined response.
 * equaliserGraph starts from an empty graph and fills it through Builder, so a case that breaks
 * early returns no sections, 0 dB and full mix. DesignedEqualiser copies what it needs from the
 * graph in design, and response only reads that copy. Before the first design, response gives 1 at
 * every frequency.
 */
#include "EqualiserGraphs.h"

#include "catalogue/ProductIds.h"

namespace kivsuite
{
namespace
{
    constexpr float percent = 0.01f;

    // Slopes of product 11's shelves (boost low, cut low, cut high) and the q values of the
    // fixed-q sections of 12 and 14.
    constexpr double rundelLowBoostSlope = 0.7;
    constexpr double rundelLowCutSlope = 0.55;
    constexpr double rundelHighCutSlope = 0.65;
    constexpr double butterworthQ = 0.707;
    constexpr double consoleShelfSlope = 0.7;
    constexpr double consoleLowShelfHz = 110.0;
    constexpr double consoleHighShelfHz = 9000.0;
    constexpr double foundationShelfSlope = 0.8;

    class Builder
    {
    public:
        // Keeps a reference, so the graph must outlive the builder.
        explicit Builder (EqualiserGraph& g) : graph (g) {}

        // Appends in call order, which is the order of the series chain. A section beyond
        // maximumGraphSections is dropped silently; the twelve graphic bands fill the array
        // exactly.
        void add (BiquadType type, double frequency, double q, double gainDb) noexcept
        {
            if (graph.sectionCount < maximumGraphSections)
                graph.sections[static_cast<std::size_t> (graph.sectionCount++)] = { type, frequency, q, gainDb };
        }

    private:
        EqualiserGraph& graph;
    };

    // Widens a parameter for the double-precision section fields. The index is not checked, so v
    // must hold every value its product's case reads.
    double at (const float* v, int i) noexcept { return static_cast<double> (v[i]); }
} // namespace

EqualiserGraph equaliserGraph (int productId, const float* v, int curve, const float* bandGainsDb) noexcept
{
    EqualiserGraph graph;
    Builder chain (graph);

    switch (productId)
    {
        case products::rundel: // low_boost, low_cut, low_freq, high_boost, high_cut, high_freq, bandwidth, output
            if (curve != 0)
                break;
            chain.add (BiquadType::LowShelf, at (v, 2), rundelLowBoostSlope, at (v, 0));
            // The cut parameter is a positive amount, hence the minus sign. With low_freq at 100
            // and low_cut at 4, this is a -4 dB shelf at 180 Hz.
            chain.add (BiquadType::LowShelf, rundelLowCutFactor * at (v, 2), rundelLowCutSlope, -at (v, 1));
            chain.add (BiquadType::Peak, at (v, 5), at (v, 6), at (v, 3));
            chain.add (BiquadType::HighShelf, rundelHighCutFactor * at (v, 5), rundelHighCutSlope, -at (v, 4));
            graph.outputDb = v[7];
            break;

        case products::mireth: // hpf, low, mid_freq, mid_gain, mid_q, high, output, mix
            if (curve != 0)
                break;
            // A high-pass takes no gain parameter, so its gain is passed as 0.
            chain.add (BiquadType::HighPass, at (v, 0), butterworthQ, 0.0);
            chain.add (BiquadType::LowShelf, consoleLowShelfHz, consoleShelfSlope, at (v, 1));
            chain.add (BiquadType::Peak, at (v, 2), at (v, 4), at (v, 3));
            chain.add (BiquadType::HighShelf, consoleHighShelfHz, consoleShelfSlope, at (v, 5));
            graph.outputDb = v[6];
            graph.mix = v[7] * percent;
            break;

        case products::yaskel: // frequency, gain, slope, output, mix
            if (curve != 0)
                break;
            // For shelves the q argument carries the slope.
            chain.add (BiquadType::HighShelf, at (v, 0), at (v, 2), at (v, 1));
            graph.outputDb = v[3];
            graph.mix = v[4] * percent;
            break;

        case products::gorvan: // low_cut, fundamental, boost, resonance, output, mix
            if (curve != 0)
                break;
            chain.add (BiquadType::HighPass, at (v, 0), at (v, 3), 0.0);
            chain.add (BiquadType::LowShelf, at (v, 1), foundationShelfSlope, at (v, 2));
            graph.outputDb = v[4];
            graph.mix = v[5] * percent;
            break;

        case products::tessar: // gain1 .. gain6, frequency (scale), q
            if (curve != 0)
                break;
            // Output and mix keep their defaults here. With the scale at 2, the first band moves
            // from 60 to 120 Hz.
            for (std::size_t b = 0; b < sixBandCentresHz.size(); ++b)
                chain.add (BiquadType::Peak, at (v, 6) * sixBandCentresHz[b], at (v, 7), at (v, static_cast<int> (b)));
            break;

        case products::palomb: // gain1 .. gain12, master
            if (curve != 0)
                break;
            for (std::size_t b = 0; b < graphicBandsHz.size(); ++b)
            {
                const double gain = at (v, static_cast<int> (b));
                // The magnitude makes boost and cut equally narrow: a gain of 6 or -6 dB gives q =
                // 1.1 + 0.54 = 1.64.
                chain.add (BiquadType::Peak, graphicBandsHz[b], graphicBaseQ + graphicQPerDb * std::fabs (gain), gain);
            }
            graph.outputDb = v[12];
            break;

        case products::vintro: // range1 .. range4, frequency (scale), q, threshold, mix
            // Curve 1 reads bandGainsDb, so a null pointer must leave here with an empty graph.
            if (curve != 0 && (curve != 1 || bandGainsDb == nullptr))
                break;
            for (std::size_t b = 0; b < dynamicBellCentresHz.size(); ++b)
            {
                // Only the gains differ between the curves; frequencies and q come from the same
                // parameters.
                const double gain = curve == 0 ? at (v, static_cast<int> (b)) : static_cast<double> (bandGainsDb[b]);
                chain.add (BiquadType::Peak, at (v, 4) * dynamicBellCentresHz[b], at (v, 5), gain);
            }
            graph.mix = v[7] * percent;
            break;

        case products::essary: // mid_low, mid_high, side_low, side_high, low_freq, high_freq, output, mix
        {
            if (curve != 0 && curve != 1)
                break;
            // Index of the low shelf's gain, with the high shelf's right after it: v[0] and v[1]
            // for mid, v[2] and v[3] for side. Both curves share the frequencies, output and mix.
            const int low = curve == 0 ? 0 : 2;
            chain.add (BiquadType::LowShelf, at (v, 4), midSideShelfSlope, at (v, low));
            chain.add (BiquadType::HighShelf, at (v, 5), midSideShelfSlope, at (v, low + 1));
            graph.outputDb = v[6];
            graph.mix = v[7] * percent;
            break;
        }

        default:
            break;
    }
    return graph;
}

//==============================================================================
void DesignedEqualiser::design (const EqualiserGraph& graph, double sampleRate) noexcept
{
    // Kept because response must evaluate the coefficients at the rate they were designed for.
    rate = sampleRate;
    sectionCount = graph.sectionCount;
    // Entries past sectionCount may hold an earlier, longer design; response stops at the count
    // and never reads them.
    for (int k = 0; k < sectionCount; ++k)
    {
        const auto& d = graph.sections[static_cast<std::size_t> (k)];
        auto& section = sections[static_cast<std::size_t> (k)];
        section.reset();
        designBiquad (section, d.type, d.frequency, d.q, d.gainDb, sampleRate);
    }
    outputGain = decibelsToGain (graph.outputDb);
    mix = graph.mix;
}

std::complex<double> DesignedEqualiser::response (double frequency) const noexcept
{
    std::complex<double> h (1.0, 0.0);
    for (int k = 0; k < sectionCount; ++k)
        h *= biquadResponse (sections[static_cast<std::size_t> (k)], frequency, rate);

    h *= static_cast<double> (outputGain);
    const auto m = static_cast<double> (mix);
    // The blend is made on complex values, so phase counts: with mix 0.5, h = 2 gives 1.5, while h
    // = -1 cancels the dry signal to 0.
    return (1.0 - m) + m * h;
}

} // namespace kivsuite
