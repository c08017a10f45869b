#pragma once

// Running a command line tool from a test as a child process.

#include <juce_core/juce_core.h>

namespace kivtest
{
struct CommandResult
{
    int exitCode = -1;
    juce::String output; ///< stdout and stderr together
};

/** Runs a command to its end (killing it after `timeoutMs`) and collects what it printed. The
    child inherits this process's environment. */
inline CommandResult runCommand (const juce::StringArray& command, int timeoutMs = 120000)
{
    CommandResult result;
    juce::ChildProcess child;
    if (! child.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return result;

    result.output = child.readAllProcessOutput();
    if (! child.waitForProcessToFinish (timeoutMs))
        child.kill();
    result.exitCode = static_cast<int> (child.getExitCode());
    return result;
}
} // namespace kivtest
