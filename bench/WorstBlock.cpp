// kiv_worst_block: the slowest 512-frame block of one product and scenario, for products whose
// work comes in bursts (a pitch analysis every 768 frames, a long convolution). Every block of a
// run is timed in CPU time; the run is repeated from a fresh processor, each block keeping its
// fastest time, so that what a shared machine adds now and then (other processes, interrupts)
// drops out while the cost the block itself carries stays. Prints the mean and the worst block
// time in microseconds.
//
//   kiv_worst_block --product 51 --scenario pitched [--blocks 400] [--runs 7]
//
// bench/kivbench.py worst runs it for 50, 51 and 53; see bench/README.md.
#include "BenchScenario.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <vector>

namespace
{
constexpr int defaultBlocks = 400;
constexpr int defaultRuns = 7;
constexpr int maximumBlocks = 100000;
constexpr int maximumRuns = 1000;

int usage()
{
    std::fprintf (stderr, "usage: kiv_worst_block --product ID|shell --scenario NAME [--blocks N] [--runs R]\n");
    return 2;
}
} // namespace

int main (int argc, char** argv)
{
    kivbench::Product product;
    kivbench::Scenario scenario {};
    std::vector<kivbench::CountOption> counts { { "--blocks", defaultBlocks, maximumBlocks }, { "--runs", defaultRuns, maximumRuns } };
    if (! kivbench::parseCommandLine (argc, argv, product, scenario, counts))
        return usage();
    const int blocks = counts[0].value, runs = counts[1].value;

    const juce::ScopedJuceInitialiser_GUI juce;
    std::vector<double> fastest (static_cast<std::size_t> (blocks), std::numeric_limits<double>::infinity());

    for (int run = 0; run < runs; ++run)
    {
        kivbench::ScenarioRunner runner (product, scenario);
        for (auto& best : fastest)
        {
            runner.prepareNextBlock();
            const double start = kivbench::threadSeconds();
            runner.processBlock();
            best = std::min (best, kivbench::threadSeconds() - start);
        }
    }

    double sum = 0.0;
    for (const double t : fastest)
        sum += t;
    std::printf ("%.3f %.3f\n", 1.0e6 * sum / blocks, 1.0e6 * *std::max_element (fastest.begin(), fastest.end()));
    return 0;
}
