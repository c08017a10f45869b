// A process hosting one activated instance of a bundle that is never run spends (next to) no CPU
// time: no thread of the plug-in's wakes up to look for work that is not there. Measured as the
// CPU time of all the process's threads over five seconds; the limit, 0.05 % of a core (2.5 ms
// in the five seconds), is far above what waiting threads cost and far below a thread that
// polls (a 1 ms poll costs about 0.8 %). CPU time, not wall time: a busy machine slows the
// threads but does not add to what they use.

#include "support/BundleHost.h"
#include "support/Lv2AndStandalone.h"
#include "support/Lv2Host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>

#include <unistd.h>

namespace
{
constexpr double rate = 48000.0;
constexpr int maximumBlock = 512;
constexpr auto settle = std::chrono::seconds (3); // the parameter tree's timer has slowed to its idle pace
constexpr auto window = std::chrono::seconds (5);
constexpr double limitPercent = 0.05;

struct ThreadTimes
{
    juce::String name;
    double cpuSeconds = 0.0;
    unsigned long long wakeUps = 0;
};

/** Each thread of this process by its ID: its name, the CPU time it used so far (the scheduler's
    own nanosecond account in /proc/self/task/<tid>/schedstat) and how often it was switched in. */
std::map<juce::String, ThreadTimes> threadTimes()
{
    std::map<juce::String, ThreadTimes> threads;
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        std::ifstream stat (task.getChildFile ("schedstat").getFullPathName().toStdString());
        unsigned long long runNanoseconds = 0, waitNanoseconds = 0, switches = 0;
        if (stat >> runNanoseconds >> waitNanoseconds >> switches)
            threads[task.getFileName()] = { task.getChildFile ("comm").loadFileAsString().trim(),
                                            static_cast<double> (runNanoseconds) * 1.0e-9, switches };
    }
    return threads;
}

/** Per cent of one core that the process's other threads used while this one slept through the
    window; the threads that used any time are listed. */
double idlePercent (const std::string& what)
{
    std::this_thread::sleep_for (settle);
    const auto before = threadTimes();
    std::this_thread::sleep_for (window);
    const auto after = threadTimes();

    // The thread that measures is the test's, not the host's.
    const auto measuring = juce::String (static_cast<int> (::gettid()));
    double used = 0.0;
    std::ostringstream busiest;
    for (const auto& [tid, thread] : after)
    {
        if (tid == measuring)
            continue;
        const auto earlier = before.find (tid);
        const auto spent = thread.cpuSeconds - (earlier != before.end() ? earlier->second.cpuSeconds : 0.0);
        const auto wakeUps = thread.wakeUps - (earlier != before.end() ? earlier->second.wakeUps : 0);
        used += spent;
        if (spent > 1.0e-4)
            busiest << "  thread " << tid << " \"" << thread.name << "\": " << spent * 1000.0 << " ms, "
                    << wakeUps << " wake-ups\n";
    }
    const auto percent = 100.0 * used / std::chrono::duration<double> (window).count();
    std::cout << what << ": " << used * 1000.0 << " ms of CPU in 5 s, " << percent << " % of a core\n"
              << busiest.str();
    ::testing::Test::RecordProperty ("idle_cpu_percent", juce::String (percent, 5).toStdString());
    return percent;
}

/** A CI bundle built in this tree: the first effect of the list. */
int idleProductId()
{
    const auto ids = kivtest::builtBundleIds();
    return ids.contains (2) ? 2 : ids.getFirst();
}
} // namespace

TEST (IdleCpu, ActivatedVst3InstanceThatIsNeverRun)
{
    const int id = idleProductId();
    auto instance = kivtest::loadBundle (id, rate, maximumBlock);
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (rate, maximumBlock);

    EXPECT_LT (idlePercent ("VST3 ID " + std::to_string (id)), limitPercent);
    instance->releaseResources();
}

TEST (IdleCpu, ActivatedLv2InstanceThatIsNeverRun)
{
    const int id = idleProductId();
    const auto bundle = kivtest::lv2BundlePath (id);
    if (bundle.isEmpty())
        GTEST_SKIP() << "no LV2 bundle in this tree";

    kivtest::Lv2Host host (bundle.toStdString(), kivtest::lv2PluginUri (id).toStdString(), rate, maximumBlock);
    ASSERT_TRUE (host.error().empty()) << host.error();
    host.activate();

    EXPECT_LT (idlePercent ("LV2 ID " + std::to_string (id)), limitPercent);
    host.deactivate();
}
