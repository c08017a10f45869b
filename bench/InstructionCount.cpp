// kiv_instruction_count: one product and scenario of the block routine, for counting instructions
// under callgrind. Collection is switched on only around the processBlock calls; the counts of
// the first N blocks and of the following N blocks are dumped separately, so that
// (Ir(2N) - Ir(N)) / (N x 512) is the cost per frame with every set-up cost left out.
//
//   valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file=out
//            kiv_instruction_count --product 46 --scenario steady --blocks 32
//
// bench/kivbench.py runs it and does the arithmetic; see bench/README.md.
#include "BenchScenario.h"
#include "engines/dsp/WideLanes.h"

#include <juce_events/juce_events.h>
#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>

namespace
{
constexpr int defaultBlocks = 32;
constexpr int maximumBlocks = 100000;

int usage()
{
    std::fprintf (stderr, "usage: kiv_instruction_count --product ID|shell --scenario steady|gliding|tail|idle|notes1|notes8|notes16|pitched|ir2048|drums16 [--blocks N]\n");
    return 2;
}
} // namespace

int main (int argc, char** argv)
{
    kivbench::Product product;
    kivbench::Scenario scenario {};
    std::vector<kivbench::CountOption> counts { { "--blocks", defaultBlocks, maximumBlocks } };
    if (! kivbench::parseCommandLine (argc, argv, product, scenario, counts))
        return usage();
    const int blocks = counts[0].value;

    // KIV_PLAIN_LANES=1 counts the plain builds, as a processor without AVX2 runs them.
    if (const char* plain = std::getenv ("KIV_PLAIN_LANES"); plain != nullptr && *plain != '\0' && *plain != '0')
        kivsuite::dsp::allowWideLanes (false);

    const juce::ScopedJuceInitialiser_GUI juce;
    kivbench::ScenarioRunner runner (product, scenario);

    for (int half = 0; half < 2; ++half)
    {
        for (int b = 0; b < blocks; ++b)
        {
            runner.prepareNextBlock();
            CALLGRIND_TOGGLE_COLLECT;
            runner.processBlock();
            CALLGRIND_TOGGLE_COLLECT;
        }
        CALLGRIND_DUMP_STATS_AT (half == 0 ? "first N blocks" : "second N blocks");
    }

    std::printf ("%s %s %d blocks of %d frames%s\n", product.name().c_str(), kivbench::scenarioName (scenario), blocks,
                 kivbench::blockSize, RUNNING_ON_VALGRIND ? "" : " (not under valgrind: nothing counted)");
    return 0;
}
