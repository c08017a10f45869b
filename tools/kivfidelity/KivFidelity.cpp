// kivfidelity: renders every product through the normal engines and through the exact-maths
// engines (every fast function replaced by the standard one) over one scenario table, and
// compares them sample by sample. Where the two part beyond the tolerance it checks whether the
// setting is chaotic: the exact build against itself with its input nudged by one unit in the
// last place. If that parts as far, the long-term spectra are compared instead.
//
// Usage: kivfidelity [--seconds S] [--chaos] [first-id last-id] (renders of 0.5 s by default;
// --chaos runs the chaos test on every scenario, within the tolerance or not). Prints one line per product; exits 1 if any product
// misses (neither within the tolerance nor shown chaotic with matching spectra).

#include "catalogue/ProductSpec.h"
#include "tests/support/Spectrum.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#define KIV_FIDELITY_SPACE kivsuite
#include "FidelityRender.h"
#undef KIV_FIDELITY_SPACE
#define KIV_FIDELITY_SPACE kivsuite_exact
#include "FidelityRender.h"

namespace
{
namespace normal = kivsuite::fidelity;
namespace exact = kivsuite_exact::fidelity;

constexpr double absoluteTolerance = 1e-5;
constexpr double relativeTolerance = 1e-4; // of the exact output's RMS
constexpr double spectralTolerance = 0.5;  // dB in each third-octave band
constexpr double chaoticShare = 0.1;       // self-divergence at least this share of the miss (or of the tolerance)

struct Difference
{
    double largest = 0.0;
    long frame = -1;
};

Difference differenceOf (const std::vector<float>& a, const std::vector<float>& b)
{
    Difference d;
    for (std::size_t i = 0; i < std::min (a.size(), b.size()); ++i)
    {
        const double e = std::fabs (static_cast<double> (a[i]) - static_cast<double> (b[i]));
        if (! (e <= d.largest)) // a NaN counts as the largest difference
        {
            d.largest = std::isnan (e) ? HUGE_VAL : e;
            d.frame = static_cast<long> (i / 2);
        }
    }
    return d;
}

double rmsOf (const std::vector<float>& x)
{
    double sum = 0.0;
    for (float v : x)
        sum += static_cast<double> (v) * v;
    return x.empty() ? 0.0 : std::sqrt (sum / static_cast<double> (x.size()));
}

/** Power in each third-octave band (20 Hz up to the Nyquist frequency) of both channels, from
    Hann-windowed segments that overlap by half (Welch). */
std::vector<double> thirdOctaveBands (const std::vector<float>& stereo, double rate)
{
    constexpr std::size_t size = 16384;
    std::vector<double> power (size / 2 + 1, 0.0);
    const std::size_t frames = stereo.size() / 2;
    for (int channel = 0; channel < 2; ++channel)
        for (std::size_t start = 0; start + size <= frames; start += size / 2)
        {
            std::vector<std::complex<double>> a (size);
            for (std::size_t i = 0; i < size; ++i)
            {
                const double w = 0.5 - 0.5 * std::cos (2.0 * 3.14159265358979323846 * static_cast<double> (i) / size);
                a[i] = w * stereo[2 * (start + i) + static_cast<std::size_t> (channel)];
            }
            kivtest::spectrum::fftInPlace (a);
            for (std::size_t k = 0; k < power.size(); ++k)
                power[k] += std::norm (a[k]);
        }

    std::vector<double> bands;
    for (int k = -17;; ++k)
    {
        const double centre = 1000.0 * std::pow (2.0, k / 3.0);
        const double low = centre * std::pow (2.0, -1.0 / 6.0), high = centre * std::pow (2.0, 1.0 / 6.0);
        if (high > rate / 2)
            break;
        double sum = 0.0;
        for (std::size_t bin = 0; bin < power.size(); ++bin)
        {
            const double f = static_cast<double> (bin) * rate / size;
            if (f >= low && f < high)
                sum += power[bin];
        }
        bands.push_back (sum);
    }
    return bands;
}

/** The largest difference in dB between the two spectra's bands, over the bands that carry more
    than -100 dB of the total power (empty bands say nothing about a match). */
double spectralDifference (const std::vector<double>& a, const std::vector<double>& b)
{
    double total = 0.0;
    for (double v : a)
        total += v;
    double largest = 0.0;
    for (std::size_t i = 0; i < std::min (a.size(), b.size()); ++i)
    {
        if (a[i] < 1e-10 * total && b[i] < 1e-10 * total)
            continue;
        if (a[i] <= 0.0 || b[i] <= 0.0)
            return HUGE_VAL;
        largest = std::max (largest, std::fabs (10.0 * std::log10 (a[i] / b[i])));
    }
    return largest;
}

struct ProductResult
{
    std::string line;
    std::vector<std::string> chaosLines;
    bool miss = false;
    int differing = 0;
};

double renderSeconds = 0.5;
bool chaosEverywhere = false;

ProductResult compareProduct (int id)
{
    ProductResult result;
    const auto spec = kivsuite::makeProductSpec (id);
    double worstShare = -1.0, worstDiff = 0.0, worstRms = 0.0;
    std::string worstScenario;
    int chaotic = 0;
    int differing = 0;

    for (int s = 0; s < normal::scenarioCount (id); ++s)
    {
        const normal::RenderRequest request { id, s, renderSeconds, false };
        const auto fast = normal::render (request);
        const auto designed = exact::render ({ id, s, renderSeconds, false });
        const auto d = differenceOf (fast, designed);
        const double rms = rmsOf (designed);
        const double tolerance = std::max (absoluteTolerance, relativeTolerance * rms);
        const double share = d.largest / tolerance;
        if (share > worstShare)
        {
            worstShare = share;
            worstDiff = d.largest;
            worstRms = rms;
            worstScenario = normal::scenarioName (id, s);
        }
        differing += d.largest > 0.0 ? 1 : 0;
        const bool beyond = d.largest > tolerance;
        if (! beyond && ! chaosEverywhere)
            continue;

        // Beyond the tolerance: chaotic if the exact build parts from itself as far when its
        // input moves by one unit in the last place; then the long-term spectra must agree.
        const auto nudged = exact::render ({ id, s, renderSeconds, true });
        const double self = differenceOf (designed, nudged).largest;
        const bool isChaotic = self >= chaoticShare * std::max (d.largest, tolerance);
        double spectral = HUGE_VAL;
        if (isChaotic || chaosEverywhere)
        {
            const double rate = std::string (normal::scenarioName (id, s)).find ("96 kHz") != std::string::npos ? 96000.0 : 44100.0;
            spectral = spectralDifference (thirdOctaveBands (normal::render ({ id, s, std::max (1.0, renderSeconds), false }), rate),
                                           thirdOctaveBands (exact::render ({ id, s, std::max (1.0, renderSeconds), false }), rate));
        }
        const bool matched = isChaotic && spectral <= spectralTolerance;
        result.miss = result.miss || (beyond && ! matched);
        chaotic += beyond && matched ? 1 : 0;
        char spectra[64] = "spectra not compared";
        if (spectral < HUGE_VAL)
            std::snprintf (spectra, sizeof spectra, "third-octave bands within %.2f dB", spectral);
        char text[320];
        std::snprintf (text, sizeof text, "    %-24s max |diff| %.3g at frame %ld, RMS %.3g; self-divergence %.3g (%s); %s -> %s",
                       normal::scenarioName (id, s), d.largest, d.frame, rms, self, isChaotic ? "chaotic" : "not chaotic", spectra,
                       ! beyond ? "within" : matched ? "chaotic, spectra match"
                                                     : "MISS");
        result.chaosLines.emplace_back (text);
    }

    const char* verdict = result.miss ? "MISS" : (chaotic > 0 ? "chaotic" : "within");
    char text[320];
    std::snprintf (text, sizeof text, "%2d %-10s max |diff| %9.3g  RMS %9.3g  worst %-24s bits differ in %d of %d  %s", id, spec.name,
                   worstDiff, worstRms, worstScenario.c_str(), differing, normal::scenarioCount (id), verdict);
    result.line = text;
    result.differing = differing;
    return result;
}
} // namespace

int main (int argc, char** argv)
{
    int first = kivsuite::firstProductId, last = kivsuite::lastProductId;
    if (argc >= 3 && std::string (argv[1]) == "--seconds")
    {
        renderSeconds = std::clamp (std::atof (argv[2]), 0.05, 20.0);
        argc -= 2;
        argv += 2;
    }
    if (argc >= 2 && std::string (argv[1]) == "--chaos")
    {
        chaosEverywhere = true;
        --argc;
        ++argv;
    }
    if (argc == 3)
    {
        first = std::atoi (argv[1]);
        last = std::atoi (argv[2]);
    }
    else if (argc != 1)
        first = 0; // the usage below
    if (first < kivsuite::firstProductId || last > kivsuite::lastProductId || first > last)
    {
        std::fprintf (stderr, "usage: kivfidelity [first-id last-id] (IDs %d to %d)\n", kivsuite::firstProductId, kivsuite::lastProductId);
        return 2;
    }

    std::vector<ProductResult> results (static_cast<std::size_t> (last - first + 1));
    std::atomic<int> next { first };
    const auto work = [&] {
        for (int id = next++; id <= last; id = next++)
            results[static_cast<std::size_t> (id - first)] = compareProduct (id);
    };
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < std::max (1u, std::min (2u, std::thread::hardware_concurrency())); ++i)
        threads.emplace_back (work);
    for (auto& t : threads)
        t.join();

    int misses = 0, differing = 0;
    std::printf ("tolerance: %g absolute or %g of the exact output's RMS, whichever is larger\n", absoluteTolerance, relativeTolerance);
    for (const auto& r : results)
    {
        std::printf ("%s\n", r.line.c_str());
        for (const auto& c : r.chaosLines)
            std::printf ("%s\n", c.c_str());
        misses += r.miss ? 1 : 0;
        differing += r.differing;
    }
    std::printf ("%d of %d products miss\n", misses, static_cast<int> (results.size()));
    if (differing == 0 && first == kivsuite::firstProductId && last == kivsuite::lastProductId)
    {
        // The exact build always parts from the normal one in some last bits somewhere: if it
        // never does, it is not the exact build.
        std::printf ("the two builds agree bit for bit everywhere: the exact-maths switch took no effect\n");
        return 1;
    }
    return misses == 0 ? 0 : 1;
}
