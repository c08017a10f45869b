// kiv_suite_benchmark: wall-clock time of Processor's block routine for every product and
// scenario (and for the shell alone), with Google Benchmark. Each iteration is one 512-frame
// block at 48 kHz; only the processBlock call is timed (manual timing), its input, MIDI and
// automation are set up outside the clock. The clock is the thread's CPU time where the system
// has one, so that time slices given to other processes on a shared machine are not counted.
//
//   kiv_suite_benchmark --benchmark_filter='^(46|shell)/' --benchmark_repetitions=5
//
// Benchmarks are named "<ID or shell>/<scenario>"; with repetitions, the "min" aggregate is the
// figure to quote (the machine's other work only ever adds time). bench/kivbench.py turns the
// JSON output into the table of bench/RESULTS.md.
#include "BenchScenario.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <algorithm>

namespace
{
void runScenario (benchmark::State& state, kivbench::Product product, kivbench::Scenario scenario)
{
    kivbench::ScenarioRunner runner (product, scenario);
    for (auto _ : state)
    {
        runner.prepareNextBlock();
        const double start = kivbench::threadSeconds();
        runner.processBlock();
        state.SetIterationTime (kivbench::threadSeconds() - start);
    }
    state.SetItemsProcessed (state.iterations() * kivbench::blockSize);
}

double minimum (const std::vector<double>& values)
{
    return values.empty() ? 0.0 : *std::min_element (values.begin(), values.end());
}

void registerProduct (const kivbench::Product& product)
{
    for (const auto scenario : kivbench::scenariosFor (product))
    {
        const auto name = product.name() + "/" + kivbench::scenarioName (scenario);
        benchmark::RegisterBenchmark (name.c_str(), runScenario, product, scenario)
            ->UseManualTime()
            ->Unit (benchmark::kNanosecond)
            ->ComputeStatistics ("min", minimum);
    }
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;

    registerProduct (kivbench::Product { 46, true });
    for (int id = kivsuite::firstProductId; id <= kivsuite::lastProductId; ++id)
        registerProduct (kivbench::Product { id, false });

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
